// Configuration trees: sections nested by name, each with an ordered list of keys and string
// values, optionally tied to a source that loads and saves them.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/odparams.h>

#include <odtypes/odstring.h>

#include <cstdint>

class OdConfigStore;
class OdConfigSource;
class OdOutStreamStub;
class SmartMemQueue;

// One section.
class ODCORE_EXPORT OdConfigTreeNode {
public:
    OdConfigTreeNode(const OdString& name, OdConfigStore* config, OdConfigTreeNode* parent);
    virtual ~OdConfigTreeNode();  // destroys the children and the keys

    // The child of that name (first equal name), or null.
    OdConfigTreeNode* FindChild(const OdString& name) const;
    // Appends an empty child of that name.
    OdConfigTreeNode* AddChild(const OdString& name);
    // Destroys all children and removes all keys.
    void Clear();
    // Moves the children and keys of other into this section (this section's own are dropped).
    void TakeContents(OdConfigTreeNode& other);

    OdString name;
    OdConfigStore* config;
    OdConfigTreeNode* parent;
    OdConfigTreeNode* firstChild = nullptr;
    OdConfigTreeNode* nextSibling = nullptr;
    OdTupleSet keys;

    OdConfigTreeNode(const OdConfigTreeNode&) = delete;
    OdConfigTreeNode& operator=(const OdConfigTreeNode&) = delete;
};

// The root section, named "\".
class ODCORE_EXPORT OdConfigTreeRoot : public OdConfigTreeNode {
public:
    explicit OdConfigTreeRoot(OdConfigStore* config);
    ~OdConfigTreeRoot() override;
};

class ODCORE_EXPORT OdConfigTree {
public:
    explicit OdConfigTree(OdConfigStore* owner);
    OdConfigTree(OdConfigStore* owner, OdConfigSource* source);
    virtual ~OdConfigTree();

    virtual int Get(const OdString& key, OdString& value, const OdString* section) const = 0;
    virtual int Get(const OdString& key, unsigned short& value, const OdString* section) const;
    virtual int Get(const OdString& key, int32_t& value, const OdString* section) const;
    virtual int Set(const OdString& key, const OdString& value, const OdString* section) = 0;
    virtual int Set(const OdString& key, unsigned short value, const OdString* section);
    virtual int Set(const OdString& key, int32_t value, const OdString* section);
    virtual int DeleteTuple(const OdString& key, const OdString* section) = 0;
    virtual int GetChildName(const OdString* section, int index, OdString& name) const = 0;
    virtual int GetChildNumber(const OdString* section, int& count) const = 0;
    virtual int GetTuple(const OdString* section, int index, OdString& key, OdString& value) const = 0;
    virtual int GetTupleNumber(const OdString* section, int& count) const = 0;
    virtual int NeedUpdate();  // 0
    virtual int DoUpdate();    // 0
    virtual int Empty() = 0;
    virtual void Dump(OdOutStreamStub& out) const = 0;
    virtual int ToMemQueue(SmartMemQueue* queue) const = 0;
    virtual int FromMemQueue(SmartMemQueue* queue) = 0;

    OdConfigSource* GetConfigSource() const { return source; }
    int32_t& GetTreeId() { return treeId; }
    OdConfigStore* GetOwner() const { return owner; }

    OdConfigTree* next = nullptr;

    OdConfigTree(const OdConfigTree&) = delete;
    OdConfigTree& operator=(const OdConfigTree&) = delete;

protected:
    int32_t treeId = 0;
    OdConfigSource* source = nullptr;
    OdConfigStore* owner;
};

class ODCORE_EXPORT OdConfigMemoryTree : public OdConfigTree {
public:
    explicit OdConfigMemoryTree(OdConfigStore* owner);
    OdConfigMemoryTree(OdConfigStore* owner, OdConfigSource* source);
    ~OdConfigMemoryTree() override;  // destroys the source, then the sections

    using OdConfigTree::Get;
    using OdConfigTree::Set;
    int Get(const OdString& key, OdString& value, const OdString* section) const override;
    int Set(const OdString& key, const OdString& value, const OdString* section) override;
    int DeleteTuple(const OdString& key, const OdString* section) override;
    int GetChildName(const OdString* section, int index, OdString& name) const override;
    int GetChildNumber(const OdString* section, int& count) const override;
    int GetTuple(const OdString* section, int index, OdString& key, OdString& value) const override;
    int GetTupleNumber(const OdString* section, int& count) const override;
    int NeedUpdate() override;
    // Loads the source into a fresh tree and takes its contents only when the load succeeded,
    // so a file that cannot be read leaves the tree as it was.
    int DoUpdate() override;
    int Empty() override;
    void Dump(OdOutStreamStub& out) const override;
    int ToMemQueue(SmartMemQueue* queue) const override;
    int FromMemQueue(SmartMemQueue* queue) override;

    // Section walks: for reading (null when missing, or the deepest existing section with the
    // inheritance flag) and for writing (missing sections are made).
    OdConfigTreeNode* FindSection(const OdString* section) const;
    OdConfigTreeNode* MakeSection(const OdString* section);
    OdConfigTreeRoot& GetRoot() { return root; }
    const OdConfigTreeRoot& GetRoot() const { return root; }

protected:
    bool Inherits() const;

    OdConfigTreeRoot root;
};

// The tree that MakeConfigTree makes for a source. Its contents go back to a file, so it refuses
// keys, values and section names that the file grammar could not read back unchanged.
class ODCORE_EXPORT OdConfigFileTree : public OdConfigMemoryTree {
public:
    OdConfigFileTree(OdConfigStore* owner, OdConfigSource* source);
    ~OdConfigFileTree() override;

    using OdConfigMemoryTree::Set;
    // -2002 for a key, value or section name the file could not hold.
    int Set(const OdString& key, const OdString& value, const OdString* section) override;
};

// Whether a key, value or section name can be written to a configuration file and read back
// unchanged by its scanner.
ODCORE_EXPORT bool OdConfigWritableKey(const OdString& key);
ODCORE_EXPORT bool OdConfigWritableValue(const OdString& value);
ODCORE_EXPORT bool OdConfigWritableSectionName(const OdString& name);
// Whether a whole section path (its names joined by '\\') reads back as that path.
ODCORE_EXPORT bool OdConfigWritableSectionPath(const OdString& path);
