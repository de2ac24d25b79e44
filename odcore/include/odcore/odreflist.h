// The references a stored record holds, as the reference walk of the descriptions collects them
// (CollectRefs of every meta type, member and layout entry): one OdRefElement per reference met,
// in record order. The object manager keeps one list per object it has read or written and walks
// it for its locks on trees of objects; the client side of the communication keeps lists of its
// own in it with flag words of its own.
#pragma once

#include <odcore/odcore_export.h>

#include <odbasics/odvarray.h>
#include <odtypes/odobjid.h>

#include <cstdint>
#include <type_traits>

class OdBase;
class OdRef;

// Flags of a list element filled by the reference walk; other bits stay 0 there.
inline constexpr uint32_t OdREF_WITH_OWNER = 0x0008;  // from a member whose modifier has bit 8
inline constexpr uint32_t OdREF_ON_DEMAND = 0x0200;   // the value of a lazy reference

// Mode bits of CollectRefs.
// During a reorganisation: clear a reference whose object cannot be found any more.
inline constexpr uint16_t OdCOLLECT_CLEAR_LOST = 0x0002;

struct OdRefElement {
    OdRef reference;
    uint32_t flags = 0;
};
static_assert(std::is_trivially_copyable_v<OdRefElement>,
              "list elements are copied as bytes");

class ODCORE_EXPORT OdRefList : public OdLList {
public:
    // Empty, no initial capacity.
    OdRefList();
    OdRefList(const OdRefList& other);
    ~OdRefList() override;
    // Replaces the content by a copy of other's elements; this list.
    OdRefList& operator=(const OdRefList& other);

    // Appends (reference, flags) behind the last element: 0, or -501 when memory runs out.
    int CopyIn(const OdRef& reference, uint32_t flags);
    // 0 with the element at index; -502 past the end, the outputs untouched.
    int CopyOut(int index, OdRef& reference, uint32_t& flags) const;
};

// Brings a reference into base up to date (the current block id and class id of the object it
// names): 0, or non-zero when the object cannot be found. The reference walk of a
// reorganisation asks it; the storage manager installs it (null: none).
using OdRefRefresher = int (*)(OdBase* base, OdRef& reference);
// Installs the refresher (null removes it) and returns the previous one. Without one, a
// reorganisation's reference walk leaves every record as it is.
ODCORE_EXPORT OdRefRefresher OdSetRefRefresher(OdRefRefresher refresher);
