// The alias store of a stored dictionary: the OdClassNameAlias objects of the dictionary,
// searched through extents of the class sorted by "OdCNAodaxNameIdx" or "OdCNAaliasNameIdx" and
// stored or deleted outside any transaction of the calling thread.
#include <odcore/odallset.h>
#include <odcore/odclassalias.h>
#include <odcore/odclassdict.h>
#include <odcore/odinit.h>
#include <odcore/odsrchspec.h>
#include <odcore/odstatictab.h>
#include <odcore/odtransaction.h>

#include <odbasics/oderror.h>
#include <odtypes/odtypeentry.h>

#include <memory>
#include <new>

namespace {

constexpr int kNoIndex = -2020;
constexpr int kKeyNotFound = -2026;
constexpr int kEndOfSet = -2005;
// Search mode of a name look-up with two string components.
constexpr unsigned short kNameLookup = 1;

// The thread's current transaction is none for a scope: the pairs belong to the dictionary.
class NoTransaction {
public:
    NoTransaction() : root(OdBase::ODAX() ? *OdBase::ODAX() : nullptr) {
        // Keeps the transaction that was current, so that the destructor can put it back on every
        // return path and scopes can nest. Without a root both ends do nothing.
        if (root) previous = root->SetCurrentTransaction(nullptr);
    }
    ~NoTransaction() {
        if (root) root->SetCurrentTransaction(previous);
    }
    // A copy would restore the previous transaction a second time.
    NoTransaction(const NoTransaction&) = delete;
    NoTransaction& operator=(const NoTransaction&) = delete;

private:
    OdRoot* root;
    const OdTransaction* previous = nullptr;
};

class AliasAllSet : public OdAllSet {
public:
    explicit AliasAllSet(OdBase* dictionary) : OdAllSet(dictionary, nullptr) {}
    // Tells the base set which class's objects to run over.
    const OdClassIdentifier& GetDescIdentifier() const override {
        return OdClassNameAlias::ClassIdentifier;
    }
};

// Takes over the caller's hold: an object of another class is forgotten here and null returned, so
// the caller has nothing left to release.
OdClassNameAlias* AsAlias(OdObject* object) {
    auto* pair = dynamic_cast<OdClassNameAlias*>(object);
    if (!pair && object) object->Forget();
    return pair;
}

class DictionaryAliasExtent : public OdAliasExtent {
public:
    explicit DictionaryAliasExtent(OdBase* dictionary) : set(dictionary) {}
    AliasAllSet& Set() { return set; }

    // Positions the set, and Next goes on from that position. A found pair comes only with 0,
    // never with kKeyNotFound.
    int Search(const OdString& name, const OdString& key, OdClassNameAlias*& found) override {
        found = nullptr;
        NoTransaction none;
        // The search specifications take pointers to strings that are not const, so local copies
        // are made; they have to live until baseSearch returns.
        OdString nameValue = name;
        OdString keyValue = key;
        OdSrchSpec specs[2] = {{OdT_STRING, &nameValue, 1}, {OdT_STRING, &keyValue, 1}};
        OdObject* object = nullptr;
        const int rc = set.baseSearch(&object, specs, kNameLookup, 2, nullptr, nullptr);
        if (rc == kEndOfSet) return kKeyNotFound;
        if (rc != 0) return rc;
        found = AsAlias(object);
        return found ? 0 : kKeyNotFound;
    }
    int Next(OdClassNameAlias*& next) override {
        next = nullptr;
        NoTransaction none;
        OdObject* object = nullptr;
        // Moves one object on from the current position, so a Search must have set that position
        // first.
        const int rc = set.Get(object, 1, OdCURRENT);
        if (rc != 0) return rc;
        next = AsAlias(object);
        // An object that is no alias pair ends the walk as if the set were exhausted.
        return next ? 0 : kEndOfSet;
    }
    void Unget(OdClassNameAlias* object) override {
        if (object) object->Forget();
    }

private:
    AliasAllSet set;
};

class DictionaryAliasStore : public OdAliasStore {
public:
    explicit DictionaryAliasStore(OdClassDict* dictionary) : dictionary(dictionary) {}

    int OpenExtent(int byAlias, OdAliasExtent*& extent) override {
        extent = nullptr;
        // On a dictionary that is not open this answer puts OdClassAliases into state 2.
        if (!dictionary || dictionary->GetState() != OdOPENED) return kNoIndex;
        NoTransaction none;
        auto made = std::make_unique<DictionaryAliasExtent>(dictionary);
        const int rc = made->Set().SortByIndex(
            OdString(byAlias ? "OdCNAaliasNameIdx" : "OdCNAodaxNameIdx"), 0);
        if (rc != 0) return rc;
        // Ownership passes to the caller, and OdClassAliases::Close deletes the extent. Until here
        // the unique_ptr frees it if sorting fails.
        extent = made.release();
        return 0;
    }
    int Store(OdClassNameAlias* alias) override {
        if (!alias) return OdERR_ILLEGAL_PARAM;
        NoTransaction none;
        // A pair that already has a base keeps it; a failed Assign is returned before anything is
        // stored.
        const int assigned = alias->GetBase() ? 0 : alias->Assign(dictionary);
        return assigned != 0 ? assigned : alias->Store(OdDEEP);
    }
    int Delete(OdClassNameAlias* alias) override {
        if (!alias) return OdERR_ILLEGAL_PARAM;
        NoTransaction none;
        return alias->Delete(OdSHALLOW);
    }

private:
    OdClassDict* dictionary;
};

}  // namespace

// A null dictionary gives a null store, which OdClassAliases::Open reports as kNoIndex.
std::unique_ptr<OdAliasStore> OdMakeDictionaryAliasStore(OdClassDict* dictionary) {
    if (!dictionary) return nullptr;
    return std::make_unique<DictionaryAliasStore>(dictionary);
}
