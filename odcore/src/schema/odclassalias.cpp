// Class-name aliases of a dictionary: opening the two sorted extents, looking a pair up past the
// significance of its index, registering and removing pairs.
#include <odcore/odchecker.h>
#include <odcore/odclassalias.h>
#include <odcore/odclassdict.h>
#include <odcore/odstatictab.h>

#include <odbasics/oderror.h>

#include <cstring>
#include <memory>
#include <new>

namespace {

// Open also moves to state 2 when the store reports this code, and look-ups then answer
// kKeyNotFound without touching an extent.
constexpr int kNoIndex = -2020;     // "there is no index for this member"
constexpr int kKeyNotFound = -2026; // "key was not found"
constexpr int kKeyStored = -2028;   // "key is already stored within a unique index"
// LookUp turns this code into kKeyNotFound, so its callers see a plain miss.
constexpr int kEndOfSet = -2005;
// Characters of the class name each index keys on.
constexpr short kOdaxNameSignificance = 20;
// Two aliases that first differ at character 51 are equal to the index, so LookUp compares the
// whole text itself.
constexpr short kAliasSignificance = 50;

// Compares the full text, past any index significance; a null StrGet counts as empty because
// strcmp must not get a null pointer.
bool SameText(const OdString& a, const OdString& b) {
    const char* x = a.StrGet();
    const char* y = b.StrGet();
    return std::strcmp(x ? x : "", y ? y : "") == 0;
}

// The reference points into the pair, so it may be used only while the pair is still held.
const OdString& NameOf(const OdClassNameAlias* pair, bool byAlias) {
    return byAlias ? pair->aliasClassName : pair->odaxClassName;
}

}  // namespace

OdAliasExtent::~OdAliasExtent() = default;
OdAliasStore::~OdAliasStore() = default;

// The store is borrowed here: ownedStore stays empty, and the caller must keep the store alive as
// long as this object.
OdClassAliases::OdClassAliases(OdBase* dictionary, OdAliasStore* store)
    : dictionary(dictionary), store(store) {}

// The store pointer is read from ownedStore after the move, so ownedStore has to be declared
// before store in the class. A null ownStore leads Open to kNoIndex.
OdClassAliases::OdClassAliases(OdBase* dictionary, std::unique_ptr<OdAliasStore> ownStore)
    : dictionary(dictionary), ownedStore(std::move(ownStore)), store(ownedStore.get()) {}

OdClassAliases::~OdClassAliases() { Close(); }

// Returns to state 1, from which the next operation opens again. It takes no lock itself, because
// Open calls it with openMutex held and that mutex is not recursive.
void OdClassAliases::Close() {
    delete byAlias;
    delete byOdaxName;
    byAlias = nullptr;
    byOdaxName = nullptr;
    state = 1;
}

// Moves state from 1 (not opened) to 0 (both extents usable) or 2 (no index).
int OdClassAliases::Open() {
    std::lock_guard<std::mutex> guard(openMutex);
    // A thread that waited for the mutex gets 0 here even when the other one ended in state 2, so
    // callers must test state again afterwards.
    if (state != 1) return 0;
    if (!store) {
        state = 2;
        return kNoIndex;
    }
    int rc = byAlias ? 0 : store->OpenExtent(1, byAlias);
    if (rc == 0 && !byOdaxName) rc = store->OpenExtent(0, byOdaxName);
    if (rc == 0 && byAlias && byOdaxName) {
        state = 0;
        return 0;
    }
    // One extent alone is of no use: a half-opened pair is dropped. Errors other than kNoIndex
    // leave state 1, so the next call tries again.
    Close();
    if (rc == kNoIndex) state = 2;
    return rc != 0 ? rc : kNoIndex;
}

// On 0 the caller holds match and must give it back with Unget; on any other result match is null.
int OdClassAliases::LookUp(OdAliasExtent* extent, bool aliasOrder, const OdString& name,
                           const OdString& key, OdClassNameAlias*& match) {
    match = nullptr;
    const short significance = aliasOrder ? kAliasSignificance : kOdaxNameSignificance;
    OdClassNameAlias* found = nullptr;
    int rc = extent->Search(name, key, found);
    // A search can land on a pair that only shares the indexed characters. With alias order and a
    // 60-character name, the last 10 characters are unknown to the index, so the walk below checks
    // its neighbours.
    if ((rc == 0 || rc == kKeyNotFound) && found && !SameText(NameOf(found, aliasOrder), name)) {
        // The index keys on the first characters only: names that agree there follow each other.
        extent->Unget(found);
        OdClassNameAlias* next = nullptr;
        while ((rc = extent->Next(next)) == 0 && next) {
            if (SameText(next->odaxKey, key) && SameText(NameOf(next, aliasOrder), name)) {
                match = next;
                return 0;
            }
            // Computed before Unget, since next may not be read once it is given back. The first
            // pair with another prefix ends the run, and no later one can match.
            const bool samePrefix =
                NameOf(next, aliasOrder).Compare(name, significance, 1) == 0;
            extent->Unget(next);
            if (!samePrefix) return kKeyNotFound;
        }
        // A result of 0 here means Next succeeded without a pair, which counts as the end; real
        // errors go through unchanged.
        return rc == kEndOfSet || rc == 0 ? kKeyNotFound : rc;
    }
    if (rc == 0 && found) {
        match = found;
        return 0;
    }
    if (found) extent->Unget(found);
    return rc == kEndOfSet || rc == 0 ? kKeyNotFound : rc;
}

int OdClassAliases::Translate(bool aliasOrder, const OdString& name, const OdString& key,
                              OdString& out, const char* traceName) {
    if (state == 1) {
        const int rc = Open();
        // kNoIndex may pass: once state is 2, the test below reports it as a name not found.
        if (rc != 0 && rc != kNoIndex) return rc;
    }
    if (state == 2) return kKeyNotFound;
    MTXChecker reader(traceName, 0, dictionary);
    OdAliasExtent* extent = aliasOrder ? byAlias : byOdaxName;
    OdClassNameAlias* match = nullptr;
    const int rc = LookUp(extent, aliasOrder, name, key, match);
    if (rc != 0) return rc;
    // Copied before Unget, because the names belong to the pair. On every failure out keeps its
    // old value.
    out = aliasOrder ? match->odaxClassName : match->aliasClassName;
    extent->Unget(match);
    return 0;
}

int OdClassAliases::GetAliasClassName(const OdString& odaxName, const OdString& key,
                                      OdString& alias) {
    return Translate(false, odaxName, key, alias, "OdClassDict::GetAliasClassName");
}

int OdClassAliases::GetODAXClassName(const OdString& alias, const OdString& key,
                                     OdString& odaxName) {
    return Translate(true, alias, key, odaxName, "OdClassDict::GetODAXClassName");
}

// A pair is refused when its class name or its alias is already stored under the same key, so both
// directions stay unambiguous.
int OdClassAliases::RegisterAliasClassName(const OdString& odaxName, const OdString& key,
                                           const OdString& alias) {
    if (state == 1) {
        const int rc = Open();
        if (rc != 0) return rc;
    }
    MTXChecker writer("OdClassDict::RegisterClassNameAlias", 1, dictionary);
    if (state == 0) {
        // The look-ups run inside the writer lock, without taking the reader lock again.
        for (bool aliasOrder : {false, true}) {
            OdAliasExtent* extent = aliasOrder ? byAlias : byOdaxName;
            OdClassNameAlias* match = nullptr;
            if (LookUp(extent, aliasOrder, aliasOrder ? alias : odaxName, key, match) == 0) {
                extent->Unget(match);
                return kKeyStored;
            }
        }
    }
    if (!store) return kNoIndex;
    auto* pair = new (std::nothrow) OdClassNameAlias(odaxName, key, alias);
    if (!pair) return OdERR_OUT_OF_MEMORY;
    const int rc = store->Store(pair);
    // Gives up the hold from the creation, whether or not Store succeeded; pair must not be used
    // after this.
    pair->Forget();
    return rc;
}

int OdClassAliases::RemoveAliasClassName(const OdString& alias, const OdString& key) {
    if (state == 1) {
        const int rc = Open();
        if (rc != 0) return rc;
    }
    if (state == 2) return kKeyNotFound;
    MTXChecker writer("OdClassDict::RemoveClassNameAlias", 1, dictionary);
    OdClassNameAlias* match = nullptr;
    const int rc = LookUp(byAlias, true, alias, key, match);
    if (rc != 0) return rc;
    // The pair must still be held while it is deleted, so Unget follows, and it runs for a failed
    // deletion too.
    const int deleted = store->Delete(match);
    byAlias->Unget(match);
    return deleted;
}

// ---- the dictionary's alias operations ---------------------------------------------------------

OdClassAliases& OdClassDict::GetAliases() {
    // A dictionary without a store of its own set searches its stored pairs.
    std::call_once(aliasesMade, [this] {
        // Concurrent first calls build one set of aliases between them, and the choice of store is
        // not made again later.
        aliases = aliasStore ? std::make_unique<OdClassAliases>(this, aliasStore)
                             : std::make_unique<OdClassAliases>(this, OdMakeDictionaryAliasStore(this));
    });
    return *aliases;
}

int OdClassDict::GetAliasClassName(const OdString& odaxName, const OdString& key,
                                   OdString& alias) {
    return GetAliases().GetAliasClassName(odaxName, key, alias);
}

int OdClassDict::GetODAXClassName(const OdString& alias, const OdString& key,
                                  OdString& odaxName) {
    return GetAliases().GetODAXClassName(alias, key, odaxName);
}

int OdClassDict::RegisterAliasClassName(const OdString& odaxName, const OdString& key,
                                        const OdString& alias) {
    return GetAliases().RegisterAliasClassName(odaxName, key, alias);
}

int OdClassDict::RemoveAliasClassName(const OdString& alias, const OdString& key) {
    return GetAliases().RemoveAliasClassName(alias, key);
}
