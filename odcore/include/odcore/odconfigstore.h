// The kernel's configuration: a layered store of string values addressed by a key inside a
// section, sections nesting like directories. One transient in-memory tree holds values set at
// run time; file trees are loaded from configuration files. A lookup asks the transient tree
// first, then the file trees from the most recently added one, so a run-time value hides the
// file's value without changing the file.
//
// The kernel reads the same settings again and again (a debug switch on every step of a
// dictionary set, the settings of every database opened). Each thread remembers what it read
// from a store under the store's change mark, and answers the same read from there while the
// mark stands; every write (a key set or deleted, a tree added, removed, reloaded, emptied or
// replaced, the flags changed) draws a new mark, so a changed setting is read at once. Reads are
// remembered only while the trace of [debug] "config" is off, and only while every tree in the
// chain is one of the store's own memory or file trees (a tree of another kind or owner may
// change without telling the store).
//
// It implements odbasics' configuration interface, through which the libraries below the kernel
// read their settings once it is installed with DefaultConfig.
#pragma once

#include <odcore/odcore_export.h>

#include <odbasics/odconfig.h>
#include <odtypes/odstring.h>

#include <atomic>
#include <cstdint>

class OdRW_Mutex;
class OdOutStreamStub;
class OdConfigTree;
class OdConfigMemoryTree;
class OdConfigSource;
class SmartMemQueue;

// Configuration flag: a key absent from its section is looked for in the enclosing sections, and
// a path that does not exist in full ends at its deepest existing section.
inline constexpr uint32_t OdCONFIG_INHERIT = 2;

// Longest section path the character-string forms use.
inline constexpr int OdCONFIG_MAX_PATH = 31;

class ODCORE_EXPORT OdConfigStore : public OdConfig {
public:
    // The transient tree only; inheritance on.
    OdConfigStore();
    // Inheritance off; the transient tree, and a file tree when the file is found (the name
    // through ODINIFILE, ODPATH and the search path ".").
    explicit OdConfigStore(const OdString& fileName);
    ~OdConfigStore() override;

    // State of the first file tree's source: 0 found, 2 not found; 4 without a file tree.
    int32_t GetState();
    const OdString& GetFileName();
    const OdString& GetPath();

    // Typed lookups. 0, -2751 (absent) or -2752 (wrong type); the variable changes only on 0.
    // A section is an array of names ended by an empty string; null names the root.
    int Get(const OdString& key, OdString& value, const OdString* section = nullptr);
    int Get(const OdString& key, unsigned short& value, const OdString* section = nullptr);
    int Get(const OdString& key, int32_t& value, const OdString* section = nullptr);

    // odbasics' forms on character strings (section: null-terminated array, at most 31 names).
    // The text form copies the value, or the default already in the buffer, back into the
    // caller's buffer of OdCONFIG_TEXT_SIZE bytes, cut to 1024 characters.
    int Get(const char* key, char*& value, const char** section) override;
    int Get(const char* key, unsigned short& value, const char** section) override;
    int Get(const char* key, int32_t& value, const char** section) override;

    OdString GetString(const OdString& key);
    OdString GetString(const OdString& key, OdString& value);
    int16_t GetShort(const OdString& key, int16_t defaultValue);
    int32_t GetLong(const OdString& key, int32_t defaultValue);

    // Writing into the transient tree; the file is never touched. 0, or -2751 when the section
    // cannot be made.
    int Set(const OdString& key, const OdString& value, const OdString* section = nullptr);
    int Set(const OdString& key, unsigned short value, const OdString* section = nullptr);
    int Set(const OdString& key, int32_t value, const OdString* section = nullptr);

    // Trees.
    OdConfigTree* MakeConfigTree(OdConfigSource* source);
    OdConfigTree* AddConfigTree(OdConfigTree* tree);
    OdConfigTree* GetConfigTree(OdConfigSource* source);
    OdConfigTree* GetConfigTree(int treeId);
    OdConfigTree* GetNextConfigTree(OdConfigTree* tree);
    int DeleteConfigTree(OdConfigSource* source);
    int RemoveConfigTree(OdConfigTree* tree);
    OdConfigMemoryTree* GetTransientTree() const { return transient; }

    // Splits a section path text at "/" and "\" into at most max - 2 names and the empty
    // terminator. 1, or -1 when names had to be dropped.
    static int SplitPath(const OdString& text, OdString* parts, int max);

    // Locks.
    void BeginReading();
    void EndReading();
    void BeginWriting();
    void EndWriting();

    void ActivateConfigFlags(uint32_t mask) {
        flags |= mask;
        Changed();
    }
    void DeActivateConfigFlags(uint32_t mask) {
        flags &= ~mask;
        Changed();
    }
    uint32_t GetConfigFlags() const { return flags; }

    // The store's change mark: drawn anew from one count of the process at creation and at every
    // change, so no two stores and no two states of one store share a mark.
    uint64_t GetChangeMark() const { return changeMark.load(std::memory_order_acquire); }
    // Draws a new change mark. The trees call it after every write; whoever changes a tree's
    // sections directly (GetRoot) calls it afterwards.
    void Changed();

    // Reloads every file tree whose source changed; a file that fails to load keeps its tree.
    int Update();
    // Empties every file tree.
    int Empty();
    // Writes every file tree back to its file. Values set at run time are never written.
    int Commit();
    void Dump(OdOutStreamStub& out);

    int ToMemQueue(SmartMemQueue* queue);
    // Replaces the contents of the trees with the received ones (new trees for unknown ids). A
    // malformed queue changes nothing and returns the failing code.
    int FromMemQueue(SmartMemQueue* queue);
    // FromMemQueue for a configuration that comes from a peer: the keys that name code
    // (OdConfigKeyNamesCode) stay as they are. A tree received for an id must hold exactly the
    // code-naming keys of this store's tree of that id (none for a new id): same sections, same
    // values, none added or removed; otherwise -2310 and nothing changes, the first difference
    // written to the debug output. When a code-naming value of this store or of the queue takes
    // text from a variable ("$(name)"), the keys of [variables] and of the root are held to the
    // same rule. Other keys change freely.
    int FromMemQueueKeepingCode(SmartMemQueue* queue);
    // The same test between two stores, without changing either: 0 when every tree of
    // replacement (the transient tree and each file tree, by id) holds exactly the code-naming
    // keys of current's tree of that id; else -2310, the difference to the debug output.
    static int CompareCodeKeys(OdConfigStore& current, OdConfigStore& replacement);

    // The process-wide trace switch: -2 not yet read, 0 off, 1 on.
    static int32_t GetTraceSwitch();
    static void SetTraceSwitch(int32_t value);

    OdConfigStore(const OdConfigStore&) = delete;
    OdConfigStore& operator=(const OdConfigStore&) = delete;

private:
    // FromMemQueue, refusing a change of the code-naming keys when keepCode is set.
    int ReplaceTrees(SmartMemQueue* queue, bool keepCode);
    void MakeMutex();
    int LookupString(const OdString& key, OdString& value, const OdString* section);
    void Expand(OdString& value);
    void Trace(const OdString& key, const OdString* section, int result, const char* value);
    void UpdateTraceSwitch();
    // Whether reads may be remembered now: trace off, only the store's own trees, no variable
    // being expanded.
    bool RemembersReads() const;
    // Looks at the chain after it changed (under the write lock) and draws a new mark.
    void ChainChanged();

    OdRW_Mutex* mutex = nullptr;
    OdConfigTree* fileTrees = nullptr;
    OdConfigMemoryTree* transient = nullptr;
    uint32_t flags = 0;
    int32_t treeCounter = 0;
    std::atomic<uint64_t> changeMark{0};
    std::atomic<bool> ownTreesOnly{true};
};

// Whether a configuration key names code, whatever its section and the case of its letters:
// "loadModule" (a module to load, and the switch of [debug]), "defaultModulePath" (the directory
// modules are loaded from), "library" and "function" (of [debug/memory]).
ODCORE_EXPORT bool OdConfigKeyNamesCode(const OdString& key);

// Holds the configuration's lock for the guard's lifetime: mode 0 reading, other modes writing.
class ODCORE_EXPORT OdConfigMutexObj {
public:
    OdConfigMutexObj(OdConfigStore* config, int mode);
    ~OdConfigMutexObj();

    OdConfigMutexObj(const OdConfigMutexObj&) = delete;
    OdConfigMutexObj& operator=(const OdConfigMutexObj&) = delete;

private:
    OdConfigStore* config;
    int mode;
};
