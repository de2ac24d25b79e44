// Class-name aliases of a dictionary: per key (a program or binding that registered the pair)
// the dictionary translates between the name it knows a class by and an alias, both ways. The
// pairs are OdClassNameAlias objects of the dictionary, searched through two extents sorted by
// the indexes "OdCNAodaxNameIdx" (odaxClassName, significance 20, then odaxKey) and
// "OdCNAaliasNameIdx" (aliasClassName, significance 50, then odaxKey).
//
// OdClassAliases holds the alias operations and their state; the extents and the storing of
// pairs come from an OdAliasStore, which the stored dictionary provides with its index-sorted
// extents. Each class name and each alias has at most one pair per key.
#pragma once

#include <odcore/odcore_export.h>

#include <odtypes/odstring.h>

#include <atomic>
#include <memory>
#include <mutex>

class OdBase;
class OdClassDict;
class OdClassNameAlias;

// One extent of the pairs sorted by one alias index.
class ODCORE_EXPORT OdAliasExtent {
public:
    virtual ~OdAliasExtent();
    // Searches the index for (name, key): 0 with the pair found; -2026 with the object at the
    // place the pair would stand (null at the end); other errors. The object is lent until
    // Unget.
    virtual int Search(const OdString& name, const OdString& key, OdClassNameAlias*& found) = 0;
    // The object after the one last handed out: 0; -2005 at the end.
    virtual int Next(OdClassNameAlias*& next) = 0;
    // Gives back an object handed out by Search or Next.
    virtual void Unget(OdClassNameAlias* object) = 0;
};

// What the alias operations need of the dictionary's storage.
class ODCORE_EXPORT OdAliasStore {
public:
    virtual ~OdAliasStore();
    // Makes the extent sorted by "OdCNAaliasNameIdx" (byAlias 1) or "OdCNAodaxNameIdx" (0),
    // ascending, on the dictionary and outside any transaction of the calling thread: 0 with
    // the extent (owned by the caller); -2020 when the dictionary has no such index.
    virtual int OpenExtent(int byAlias, OdAliasExtent*& extent) = 0;
    // Stores a new pair in the dictionary (no transaction, depth 3): the store's result.
    virtual int Store(OdClassNameAlias* alias) = 0;
    // Deletes a stored pair (depth 1): the deletion's result.
    virtual int Delete(OdClassNameAlias* alias) = 0;
};

// The alias operations of one dictionary. Look-ups hold the dictionary's reader lock,
// registering and removing its writer lock (null dictionary: no lock).
class ODCORE_EXPORT OdClassAliases {
public:
    // Extents not opened (state 1). Neither the dictionary nor the store is owned.
    OdClassAliases(OdBase* dictionary, OdAliasStore* store);
    // The same with a store of its own, destroyed with the aliases.
    OdClassAliases(OdBase* dictionary, std::unique_ptr<OdAliasStore> ownStore);
    ~OdClassAliases();
    OdClassAliases(const OdClassAliases&) = delete;
    OdClassAliases& operator=(const OdClassAliases&) = delete;

    // alias := the alias of odaxName under key: 0; -2026 without a pair (also when the
    // dictionary has no alias index); an error of opening the extents.
    int GetAliasClassName(const OdString& odaxName, const OdString& key, OdString& alias);
    // odaxName := the class name of alias under key; results as GetAliasClassName.
    int GetODAXClassName(const OdString& alias, const OdString& key, OdString& odaxName);
    // Stores the pair (odaxName, key, alias): the store's result; -2028 when odaxName or alias
    // already has a pair under key; an error of opening the extents.
    int RegisterAliasClassName(const OdString& odaxName, const OdString& key,
                               const OdString& alias);
    // Deletes the pair of alias under key: the deletion's result; -2026 without a pair.
    int RemoveAliasClassName(const OdString& alias, const OdString& key);
    // Destroys the extents: state 1 again (the next operation opens them anew).
    void Close();

    // 1 extents not opened, 0 opened, 2 the dictionary has no alias index.
    int GetState() const { return state; }

private:
    int Open();
    // The other name of the pair of name under key, looked up in the extent of aliasOrder
    // (the alias extent when true) under the reader lock.
    int Translate(bool aliasOrder, const OdString& name, const OdString& key, OdString& out,
                  const char* traceName);
    // The pair of name under key in the extent, compared on name over significance characters:
    // 0 with the object (lent), -2026 without one.
    int LookUp(OdAliasExtent* extent, bool byAlias, const OdString& name, const OdString& key,
               OdClassNameAlias*& match);

    OdBase* dictionary;
    std::unique_ptr<OdAliasStore> ownedStore;  // declared first: destroyed after the extents
    OdAliasStore* store;
    OdAliasExtent* byOdaxName = nullptr;
    OdAliasExtent* byAlias = nullptr;
    std::atomic<int> state{1};
    std::mutex openMutex;  // one opening at a time
};

// The store of a stored dictionary: its OdClassNameAlias objects, stored and deleted in the
// dictionary outside any transaction of the calling thread, and searched through extents of the
// class sorted by the alias indexes (search mode 1: the two names of the key compared exactly
// over the lengths the index keeps). Null for a null dictionary.
ODCORE_EXPORT std::unique_ptr<OdAliasStore> OdMakeDictionaryAliasStore(OdClassDict* dictionary);
