// The served-object registry: its table of entries sorted by id, the ids from the process-wide
// counter, the look-ups by id and by kind and names, and the removal of what a finished
// transaction left registered.
#include <odcore/odcomregmgr.h>

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odchecker.h>
#include <odcore/odconfigstore.h>
#include <odcore/odinit.h>
#include <odcore/odtransaction.h>

#include <odbasics/oderror.h>
#include <odsys/odsynchro.h>

#include <algorithm>
#include <atomic>

#include "odcomregmgr_p.h"

namespace {

// The switch as the last registry read it; nothing but SmartServices reads it back.
std::atomic<uint16_t> smartServices{0};

// Ids are handed out by one counter for the whole process, so that a registry never knows an id
// that another registry gave; 0 and 1 are skipped when the counter wraps.
std::atomic<uint32_t> idCounter{OdSERVICE_ID_REGISTRATION + 1};

// How often GetServiceId searches again when the entry it found went meanwhile.
constexpr int kSearchAttempts = 16;

uint32_t NextCounterValue() {
    for (;;) {
        const uint32_t id = idCounter.fetch_add(1, std::memory_order_relaxed);
        if (id > OdSERVICE_ID_REGISTRATION) return id;
    }
}

const OdClient* CallingClient() {
    OdTransaction* transaction = OdComRegCallingTransaction();
    return transaction ? transaction->GetClient() : nullptr;
}

// Kinds whose objects belong to the database as a whole rather than to one client's work.
bool IsDatabaseWideKind(uint16_t kind) {
    return kind == OdSERVICE_REGISTRATION || kind == OdSERVICE_ADMIN ||
           kind == OdSERVICE_BUCKET || kind == OdSERVICE_EXCEPT;
}

// Whether the object matches the registration question for its kind.
bool MatchesNames(OdComReg* object, uint16_t kind, const OdString& name1, const OdString& name2) {
    if (kind == OdSERVICE_REGISTRATION || kind == OdSERVICE_ADMIN) return true;
    OdString own;
    object->GetName1(own);
    if (!(own == name1)) return false;
    if (kind == OdSERVICE_BUCKET) return true;
    OdString second;
    object->GetName2(second);
    return second == name2;
}

}  // namespace

// Holds the registry's section; the section lets the thread that holds it enter again, which
// Clean needs while the objects it destroys unregister themselves.
class OdComRegMgr::Section {
public:
    explicit Section(OdCritSect* section) : section(section) {
        if (section) section->Begin();
    }
    ~Section() {
        if (section) section->Exit();
    }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

private:
    OdCritSect* section;
};

OdComRegMgr::OdComRegMgr(OdBase* database)
    : database(database),
      registrationService(new OdRegistrationService(database)),
      section(OdCritSect::Make("OdComRegMgr")) {
    entries.reserve(5);
    if (OdRoot* root = OdComRegRoot()) {
        unsigned short value = 0;
        if (root->GetConfig() && root->GetConfig()->Get(OdString("smartServices"), value) == 0)
            smartServices = value != 0 ? 1 : 0;
        else
            smartServices = 0;
    }
}

OdComRegMgr::~OdComRegMgr() {
    delete registrationService;
    registrationService = nullptr;
    delete section;
    section = nullptr;
}

uint16_t OdComRegMgr::SmartServices() { return smartServices.load(); }

uint32_t OdComRegMgr::GetCount() {
    Section hold(section);
    return static_cast<uint32_t>(entries.size());
}

int32_t OdComRegMgr::Find(uint32_t id) const {
    auto found = std::lower_bound(entries.begin(), entries.end(), id,
                                  [](const Entry& entry, uint32_t key) { return entry.id < key; });
    if (found == entries.end() || found->id != id) return -1;
    return static_cast<int32_t>(found - entries.begin());
}

uint32_t OdComRegMgr::NewId() const {
    uint32_t id = NextCounterValue();
    // Only after the counter wrapped can an id still be in use here.
    while (Find(id) >= 0) id = NextCounterValue();
    return id;
}

bool OdComRegMgr::IsRegisteredFor(const Entry& entry, const OdClient* client) {
    return std::find(entry.clients.begin(), entry.clients.end(), client) != entry.clients.end();
}

int OdComRegMgr::Register(OdComReg* object) {
    if (!object || object->GetDatabase() != database) return OdERR_ILLEGAL_PARAM;
    Section hold(section);
    const int32_t present = Find(object->serviceId);
    if (present >= 0 && entries[present].object == object) return 0;
    Entry entry;
    entry.object = object;
    entry.id = NewId();
    entry.owner = OdComRegCallingTransaction();
    entry.clients.push_back(CallingClient());
    object->serviceId = entry.id;
    auto place = std::upper_bound(entries.begin(), entries.end(), entry.id,
                                  [](uint32_t key, const Entry& e) { return key < e.id; });
    entries.insert(place, std::move(entry));
    return 0;
}

int OdComRegMgr::Unregister(OdComReg* object) {
    if (!object) return OdERR_SERVICE_NOT_AVAILABLE;
    const uint32_t id = object->serviceId;
    object->serviceId = OdSERVICE_ID_NONE;
    Section hold(section);
    const int32_t position = Find(id);
    if (position < 0 || entries[position].object != object) return OdERR_SERVICE_NOT_AVAILABLE;
    entries.erase(entries.begin() + position);
    return 0;
}

int OdComRegMgr::GetService(uint32_t id, OdComReg*& object) {
    object = nullptr;
    if (id == OdSERVICE_ID_NONE) return OdERR_SERVICE_NOT_AVAILABLE;
    if (id == OdSERVICE_ID_REGISTRATION) {
        object = registrationService;
        return 0;
    }
    const OdClient* client = CallingClient();
    Section hold(section);
    const int32_t position = Find(id);
    if (position < 0) return OdERR_SERVICE_NOT_AVAILABLE;
    // An object of the database (administration, class storage, events) named outside any
    // transaction also reaches the transactions of the clients: outside one the registry tells
    // no clients apart, and the server's connections keep their own record of what they were
    // named. A cursor stays with the client it was made for.
    const Entry& entry = entries[position];
    const bool namedToAll =
        IsDatabaseWideKind(entry.object->GetServiceKind()) && IsRegisteredFor(entry, nullptr);
    if (!namedToAll && !IsRegisteredFor(entry, client)) return OdERR_SERVICE_NOT_AVAILABLE;
    object = entry.object;
    return 0;
}

int OdComRegMgr::GetServiceId(uint16_t kind, const OdString& name1, const OdString& name2,
                              uint32_t& id) {
    const OdClient* client = CallingClient();
    const bool shared = IsDatabaseWideKind(kind);
    OdLocalBucket* bucket = nullptr;
    // The entry found may go between the two holds of the section (its object destroyed by
    // another thread): the search is then made again, a bounded number of times.
    for (int attempt = 0;; ++attempt) {
        id = OdSERVICE_ID_NONE;
        {
            Section hold(section);
            for (const Entry& entry : entries) {
                if (entry.object->GetServiceKind() != kind) continue;
                if (!shared && !IsRegisteredFor(entry, client)) continue;
                if (!MatchesNames(entry.object, kind, name1, name2)) continue;
                id = entry.id;
                break;
            }
        }
        if (id == OdSERVICE_ID_NONE && kind == OdSERVICE_BUCKET) id = ServedBucketId(name1);
        if (id == OdSERVICE_ID_NONE) return OdERR_SERVICE_NOT_AVAILABLE;

        Section hold(section);
        const int32_t position = Find(id);
        if (position < 0) {
            id = OdSERVICE_ID_NONE;
            if (attempt < kSearchAttempts) continue;
            return OdERR_SERVICE_NOT_AVAILABLE;
        }
        Entry& entry = entries[position];
        if (kind == OdSERVICE_BUCKET) {
            bucket = dynamic_cast<OdLocalBucket*>(entry.object);
            if (bucket && !OdComRegMayReadClass(*bucket)) {
                id = OdSERVICE_ID_NONE;
                return OdERR_SERVICE_NOT_AVAILABLE;
            }
        }
        if (!IsRegisteredFor(entry, client)) entry.clients.push_back(client);
        break;
    }
    if (kind != OdSERVICE_BUCKET) return 0;
    OdComReg* object = nullptr;
    const int result = GetService(id, object);
    if (result == 0 && bucket && object == bucket) bucket->JoinIndexServices();
    return result;
}

uint32_t OdComRegMgr::ServedBucketId(const OdString& name1) {
    OdLocalAdmin* admin = database ? dynamic_cast<OdLocalAdmin*>(database->GetAdmin()) : nullptr;
    if (!admin) return OdSERVICE_ID_NONE;
    OdBucket* bucket = nullptr;
    {
        MTXChecker reader("OdComRegMgr::GetServiceId", 0, database);
        if (!OdComRegMayReadServedClass(*admin, name1)) return OdSERVICE_ID_NONE;
        if (admin->GetServedBucket(name1, bucket) != 0 || !bucket) return OdSERVICE_ID_NONE;
    }
    // A storage opened before this database was served is entered now; it leaves the table
    // itself when it is destroyed.
    if (bucket->GetServiceId() == OdSERVICE_ID_NONE && dynamic_cast<OdLocalBucket*>(bucket))
        Register(bucket);
    Section hold(section);
    const int32_t position = Find(bucket->GetServiceId());
    return position >= 0 && entries[position].object == bucket ? bucket->GetServiceId()
                                                                : OdSERVICE_ID_NONE;
}

int OdComRegMgr::Clean(uint16_t kind, OdTransactionResource* resource) {
    if (!resource) return 0;
    // Work outside any transaction owns nothing that a transaction's end may destroy.
    const OdTransaction* owner = resource->EndingTransaction();
    if (!owner) return 0;
    Section hold(section);
    int removed = 0;
    if (kind == 0 || kind == OdSERVICE_BUCKET_CRU) removed += CleanWalk(kind, owner, true);
    removed += CleanWalk(kind, owner, false);
    return removed;
}

int OdComRegMgr::CleanWalk(uint16_t kind, const OdTransaction* owner, bool filterCursorsOnly) {
    int removed = 0;
    size_t index = 0;
    while (index < entries.size()) {
        const Entry& entry = entries[index];
        OdComReg* object = entry.object;
        // Objects of the database as a whole (a class storage belongs to the object manager)
        // outlive the transaction that happened to register them.
        if (entry.owner != owner || (kind != 0 && object->GetServiceKind() != kind) ||
            IsDatabaseWideKind(object->GetServiceKind())) {
            ++index;
            continue;
        }
        OdLocalBucketCru* cursor = nullptr;
        if (object->GetServiceKind() == OdSERVICE_BUCKET_CRU) {
            auto* position = dynamic_cast<OdPositionSpec*>(object);
            cursor = position ? position->cast2OdLocalBucketCru() : nullptr;
            if (cursor && !cursor->bucket) cursor = nullptr;
        }
        if (filterCursorsOnly && cursor && !cursor->IsFilter()) {
            ++index;
            continue;
        }
        const size_t before = entries.size();
        if (cursor) {
            if (cursor->bucket->DeleteCru(cursor) != 0) delete cursor;
        } else {
            delete object;
        }
        // An object that did not unregister itself must not stay behind as a dangling entry.
        auto left = std::find_if(entries.begin(), entries.end(),
                                 [object](const Entry& e) { return e.object == object; });
        if (left != entries.end()) entries.erase(left);
        const size_t gone = before - entries.size();
        removed += static_cast<int>(gone);
        // Entries before this one may have gone too: step back over as many, then on.
        index = index + 1 > gone ? index + 1 - gone : 0;
    }
    return removed;
}
