// The entries of an extent's tree nodes handed out by a search (odindexleaf.h): kept as stored,
// with their identities in a rising array for the bisection, decoded when one is found.
#include <odcore/odindexleaf.h>

#include <odbasics/codec.h>

#include <algorithm>
#include <utility>

namespace {
constexpr uint8_t kHostMode = 1;
constexpr int32_t kStoredObjIdLength = 10;
constexpr int32_t kStoredClassIdLength = 4;
constexpr size_t kEntryLength = kStoredObjIdLength + kStoredClassIdLength;
}  // namespace

OdIndexLeafService::~OdIndexLeafService() = default;

void OdExtentLeafEntries::Begin(const void* onFile, uint32_t changesNow, const void* by) {
    bytes.clear();
    identities.clear();
    held = false;
    // The version-2 stored forms (other lengths, class numbers mapped through a table) are left
    // to the search.
    collecting = !Getodloadv2objids() && !Getodloadv2odregs();
    answered = 0;
    file = onFile;
    changes = changesNow;
    resource = by;
}

void OdExtentLeafEntries::Add(const uint8_t* stored, int32_t count, int32_t keyLength,
                              int32_t dataLength) {
    if (!collecting) return;
    if (!stored || count <= 0 || keyLength != kStoredObjIdLength ||
        dataLength != kStoredClassIdLength) {
        collecting = false;
        return;
    }
    const size_t before = bytes.size();
    bytes.insert(bytes.end(), stored, stored + static_cast<size_t>(count) * kEntryLength);
    // The identity as OdObjIdLoad decodes the current form in mode 1: block, low word, high half.
    for (const uint8_t* key = bytes.data() + before; key < bytes.data() + bytes.size();
         key += kEntryLength) {
        const uint64_t identity = uint64_t{ShortLoadOne(key + 8, kHostMode)} << 32 |
                                  LongLoadOne(key + 4, kHostMode);
        // The keys of a node and of the nodes after it run strictly upwards; anything else is
        // left to the search.
        if (!identities.empty() && identity <= identities.back()) {
            collecting = false;
            return;
        }
        identities.push_back(identity);
    }
}

void OdExtentLeafEntries::Sink(void* context, const uint8_t* stored, int32_t count,
                               int32_t keyLength, int32_t dataLength) {
    static_cast<OdExtentLeafEntries*>(context)->Add(stored, count, keyLength, dataLength);
}

void OdExtentLeafEntries::End() {
    held = collecting && !identities.empty();
    collecting = false;
}

void OdExtentLeafEntries::Clear() {
    held = false;
    collecting = false;
    file = nullptr;
    resource = nullptr;
}

// A swap, so that from keeps the storage of these for its next collection.
void OdExtentLeafEntries::Take(OdExtentLeafEntries& from) { std::swap(*this, from); }

bool OdExtentLeafEntries::Find(const OdObjId& id, OdRef& entry) const {
    if (!held) return false;
    const uint64_t wanted = KeyOf(id);
    const auto at = std::lower_bound(identities.begin(), identities.end(), wanted);
    if (at == identities.end() || *at != wanted) return false;
    const uint8_t* key = bytes.data() + static_cast<size_t>(at - identities.begin()) * kEntryLength;
    const uint8_t* datum = key + kStoredObjIdLength;
    // As OdObjIdLoad and OdClassIdLoad decode the current forms in mode 1: the 10 bytes of an
    // object id (block, low word, high half), the 4 of a class id (class, version).
    entry = OdRef(OdObjId(ShortLoadOne(key + 8, kHostMode), LongLoadOne(key + 4, kHostMode),
                          LongLoadOne(key, kHostMode)),
                  0, OdClassId(ShortLoadOne(datum, kHostMode), ShortLoadOne(datum + 2, kHostMode)));
    ++answered;
    return true;
}
