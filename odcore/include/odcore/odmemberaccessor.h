// Reflective member access: reads and writes a named member of an object whose class is known
// only through its description. An accessor selects one entry of the class's member layout (by
// name, position or member description), is bound to an object (a persistent object through its
// GetBaseAddress, or raw memory of an embedded class), and hands out the member's address, its
// object pointer, lazy reference or set, each after checking the member's kind. It also steps
// through the layout like an iterator and descends into embedded members.
//
// Address of the selected member: object address + the class's addrPointOffset + the entry's
// memory offset (the object address itself without class or entry). The layout lists the base
// classes' entries first, then the class's own. The accessor owns nothing and takes no lock.
#pragma once

#include <odcore/odcallback.h>
#include <odcore/odcore_export.h>

#include <odtypes/odstring.h>

#include <cstdint>

class OdObject;
class OdOnDemand;
class OdObjectSet;
class OdSet;
class OdMember;
class OdMemberParam;
class OdMetaClass;
class OdMetaNonPersClass;
class OdClassId;

// Result codes of member access.
inline constexpr int OdERR_ACCESSOR_NO_MEMBER = -2111;  // "no member description via member accessor"
inline constexpr int OdERR_ACCESSOR_NO_OBJECT = -2112;  // "member accessor has no object to work with"
inline constexpr int OdERR_ACCESSOR_WRONG_KIND = -2113; // "member accessor found wrong or no decription"
inline constexpr int OdERR_ACCESSOR_MEMBER_NOT_FOUND = -2105;  // "member not found"
inline constexpr int OdERR_ACCESSOR_CLASS_NOT_FOUND = -2003;   // embedded member's class missing
// The type code that asks _Get for no type check.
inline constexpr char OdACCESSOR_ANY_TYPE = 100;

class ODCORE_EXPORT OdMemberAccessor {
public:
    // Every constructor switches the type check on.
    OdMemberAccessor();
    // Bound to the object (its class description and GetBaseAddress; null leaves both null),
    // then the entry selected as by the matching operator[].
    OdMemberAccessor(OdObject* object, const OdString& name);
    OdMemberAccessor(OdObject* object, unsigned long position);
    OdMemberAccessor(OdObject* object, OdMember* member);
    // The class alone, no object.
    OdMemberAccessor(OdMetaClass* cls, const OdString& name);
    OdMemberAccessor(OdMetaClass* cls, unsigned long position);
    OdMemberAccessor(OdMetaClass* cls, OdMember* member);
    // Raw memory of an embedded class.
    OdMemberAccessor(void* address, OdMetaNonPersClass* cls, const OdString& name);
    OdMemberAccessor(void* address, OdMetaNonPersClass* cls, unsigned long position);
    OdMemberAccessor(void* address, OdMetaNonPersClass* cls, OdMember* member);
    OdMemberAccessor(const OdMemberAccessor& other) = default;
    OdMemberAccessor& operator=(const OdMemberAccessor& other);
    virtual ~OdMemberAccessor();

    // ---- selection; a failed look-up is no error: the entry becomes null and the next access
    // answers -2111 ----
    // The last layout entry of that name: a derived class's member hides a base member of the
    // same name.
    OdMemberAccessor& operator[](const OdString& name);
    // The entry at that position; null past the end or without class.
    OdMemberAccessor& operator[](unsigned long position);
    // The first entry of that member description.
    OdMemberAccessor& operator[](OdMember* member);
    // Rebinds to another object (its class and base address); the entry stays. Null changes
    // nothing.
    OdMemberAccessor& Of(OdObject* object);
    // Replaces the object address only.
    OdMemberAccessor& Of(void* address);

    // ---- queries ----
    // The selected member's name into name (left as it is without one); returns name.
    OdString& GetMemberName(OdString& name) const;
    // The basic type code of a basic-type member, 100 otherwise.
    char GetTypeId() const;
    OdMember* GetMemberDesc() const;
    void* GetCurrentObject() const { return objectAddress; }
    OdMetaClass* GetClassDesc() const { return cls; }
    void SetTypeCheck(uint16_t on) { typeCheck = on; }
    uint16_t GetTypeCheck() const { return typeCheck; }

    // ---- stepping through the layout (postfix forms return the accessor before the step).
    // An entry not in the layout makes the entry null; before the first or past the last entry
    // the entry is null. ----
    OdMemberAccessor& Reset();
    OdMemberAccessor& operator++();
    OdMemberAccessor operator++(int);
    OdMemberAccessor& operator--();
    OdMemberAccessor operator--(int);
    // Moves by steps entries (negative: backwards); without class nothing changes.
    OdMemberAccessor& Next(long steps);

    // ---- values ----
    // The member's address: -2111 without entry, -2112 without object; with a type code other
    // than 100 and the type check on, -2113 unless the member is a basic-type member of that
    // code (the address is then left untouched). 0.
    virtual int _Get(void** address, char typeCode) const;
    // The object the pointer member holds (null for none): -2113 when the member's type is no
    // persistent class.
    int Get(OdObject*& object) const;
    // ref := the lazy reference in the member: -2113 (ref emptied) for another kind.
    int Get(OdOnDemand& ref) const;
    // The member's set of lazy references or persistent objects; -2113 (null) for another kind.
    int Get(OdObjectSet*& set) const;
    // The member's value set of basic values or embedded objects; -2113 (null) otherwise.
    int Get(OdSet*& set) const;
    // Descends into an embedded member: inner gets its class, the first entry and the member's
    // address; its type check stays. -2111, -2112, -2105 for an entry without member, -2113 for a
    // member that is not an embedded class member, -2003 when its type is no class.
    int Get(OdMemberAccessor& inner) const;
    // Replaces the pointer stored in a pointer member: -2112 without object, -2111 without entry,
    // -2113 unless the member is a pointer member whose class admits the object. The new object
    // is remembered before it is stored; the old one is then released with ForgetCycle(depth)
    // (its result is not reported). The same object again changes nothing. 0.
    int Set(OdObject* object, OdDepthMode depth);
    // The member's lazy reference := ref: -2113 when the member is no lazy reference or ref's
    // class does not fit it.
    int Set(OdOnDemand& ref);

    // ---- type checks; a null member never passes ----
    // A basic-type member of that code.
    static bool CheckType(OdMember* member, char typeCode);
    // The member's type description has that class id.
    static bool CheckType(OdMember* member, const OdClassId& id);
    // A pointer member whose class is the object's class or a base of it (null is admitted).
    static bool CheckType(OdMember* member, OdObject* object);
    // A lazy-reference member whose referenced class is ref's class or a base of it.
    static bool CheckType(OdMember* member, OdOnDemand& ref);
    // True when cls is base or derives from it (depth first over the base relations).
    static bool IsBaseClass(OdMetaClass* base, OdMetaClass* cls);

private:
    void Bind(OdObject* object);
    // The position of the entry in the layout, or -1.
    long PositionOf(const OdMemberParam* entry) const;
    OdMemberParam* EntryAt(long position) const;
    // The member's address without type check, for the typed accesses.
    void* MemberAddress() const;

    void* objectAddress = nullptr;
    OdMetaClass* cls = nullptr;
    OdMemberParam* entry = nullptr;
    uint16_t typeCheck = 1;
};
