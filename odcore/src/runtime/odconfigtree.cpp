/*
 * Holds configuration as a tree of named sections, each with a set of key and value texts and a
 * linked list of child sections that it owns. OdConfigMemoryTree follows a path of names from the
 * root to read, change, list or serialize the data, and lets a section inherit keys from its
 * ancestors when the owner's flags ask for it. Reloading from a source or a queue builds a
 * separate tree first and then moves its contents under the existing root, so a failed read
 * changes nothing. OdConfigFileTree adds checks on what may be stored. Changes are reported to the
 * owner, if there is one.
 */
#include <odcore/odconfigtree.h>

#include <odcore/odconfigsource.h>
#include <odcore/odconfigstore.h>
#include <odcore/smartmemqueue.h>

#include <odbasics/oderror.h>
#include <odbasics/odstream.h>

#include <memory>
#include <string>
#include <vector>

#include "odconfigconv.h"

namespace {

constexpr int kMaxDepth = 32;          // deepest section nesting accepted from the wire
constexpr std::size_t kMaxLexeme = 16383;  // longest text the file scanner reads back

bool HasControl(const std::string& t) {
    // Bytes are read as unsigned: as a signed char, anything above 0x7F would be negative and
    // count as a control character.
    for (unsigned char c : t)
        if (c < 0x20 && c != '\t') return true;
    return false;
}

// Whether the scanner's trim leaves the text as it is. The scanner trims what OdString::Trim
// takes for space (blanks, 0x01-0x20, 0x7F, 0x80-0xA0 among others): the check asks the same trim.
bool Trimmed(const std::string& t) {
    if (t.empty()) return true;
    const OdString read(t.c_str());
    OdString trimmed = read;
    trimmed.Trim();
    // Trimming only removes characters, so equal lengths mean equal text.
    return trimmed.Len() == read.Len();
}

// Tells the owner, when there is one, that the tree changed (after the change).
void TellOwner(OdConfigStore* owner) {
    if (owner) owner->Changed();
}

// Holds the owner's lock when the tree has an owner.
class OwnerLock {
public:
    // Callers pass mode 0 to read and 1 to change the tree. Without an owner nothing is locked.
    OwnerLock(OdConfigStore* owner, int mode) {
        if (owner) guard = std::make_unique<OdConfigMutexObj>(owner, mode);
    }

private:
    std::unique_ptr<OdConfigMutexObj> guard;
};

// Covers the node, its later siblings and everything below them, so pass the first child to reach
// a whole level. Siblings are looped over and only depth recurses.
void SetConfig(OdConfigTreeNode* node, OdConfigStore* config) {
    for (; node; node = node->nextSibling) {
        node->config = config;
        SetConfig(node->firstChild, config);
    }
}

// A section without keys prints no header, but its children are still visited. The root has an
// empty path, so its own keys appear under "[]".
void DumpNode(const OdConfigTreeNode& node, const std::string& path, OdOutStreamStub& out) {
    if (node.keys.GetPairNum() > 0) {
        out << "[" << path.c_str() << "]" << endl;
        for (uint32_t i = 0; i < node.keys.GetPairNum(); ++i) {
            const OdString* key = nullptr;
            const OdString* value = nullptr;
            node.keys.Element(i, key, value);
            out << key->StrGet() << " = " << value->StrGet() << endl;
        }
        out << endl;
    }
    for (const OdConfigTreeNode* child = node.firstChild; child; child = child->nextSibling) {
        // The empty root path gets no separator: a section B inside A prints as "A\B", not "\A\B".
        std::string childPath = path.empty() ? OdConfigText(child->name)
                                             : path + "\\" + OdConfigText(child->name);
        DumpNode(*child, childPath, out);
    }
}

// Writes the number of keys, the pairs, the number of children, then each child's name followed by
// its own record in the same form. A root with a=1 and one empty section S gives 1, "a", "1", 1,
// "S", 0, 0. ReadNode depends on this exact order. An error stops the walk but leaves in the queue
// what was already put there.
int WriteNode(const OdConfigTreeNode& node, SmartMemQueue* queue) {
    const uint32_t keys = node.keys.GetPairNum();
    uint32_t children = 0;
    for (const OdConfigTreeNode* c = node.firstChild; c; c = c->nextSibling) ++children;
    // The counts travel as int16_t. One above 32767 would not survive the cast, and ReadNode
    // rejects negative counts.
    if (keys > INT16_MAX || children > INT16_MAX) return OdERR_ILLEGAL_PARAM;
    int rc = queue->Put(static_cast<int16_t>(keys));
    for (uint32_t i = 0; rc == 0 && i < keys; ++i) {
        const OdString* key = nullptr;
        const OdString* value = nullptr;
        node.keys.Element(i, key, value);
        rc = queue->Put(*key);
        if (rc == 0) rc = queue->Put(*value);
    }
    if (rc == 0) rc = queue->Put(static_cast<int16_t>(children));
    for (const OdConfigTreeNode* c = node.firstChild; rc == 0 && c; c = c->nextSibling) {
        rc = queue->Put(c->name);
        if (rc == 0) rc = WriteNode(*c, queue);
    }
    return rc;
}

// Reads the record WriteNode produces into the node. On an error the node keeps what was read so
// far, so callers pass a scratch tree.
int ReadNode(OdConfigTreeNode& node, SmartMemQueue* queue, int depth) {
    // The root is depth 0, so 32 levels of sections below it are accepted and the 33rd is refused.
    // This bounds the recursion, whose depth the queue's data decides.
    if (depth > kMaxDepth) return OdERR_ILLEGAL_PARAM;
    int16_t keys = 0;
    int rc = queue->Get(keys);
    if (rc != 0) return rc;
    if (keys < 0) return OdERR_ILLEGAL_PARAM;
    for (int16_t i = 0; i < keys; ++i) {
        OdString key;
        OdString value;
        if ((rc = queue->Get(key)) != 0) return rc;
        if ((rc = queue->Get(value)) != 0) return rc;
        if ((rc = node.keys.Set(key, value)) != 0) return rc;
    }
    int16_t children = 0;
    if ((rc = queue->Get(children)) != 0) return rc;
    if (children < 0) return OdERR_ILLEGAL_PARAM;
    for (int16_t i = 0; i < children; ++i) {
        OdString name;
        if ((rc = queue->Get(name)) != 0) return rc;
        // A name repeated under one parent is merged into the section already there. A second
        // section of that name would be unreachable, since FindChild returns the first match.
        OdConfigTreeNode* child = node.FindChild(name);
        if (!child) child = node.AddChild(name);
        if (!child) return OdERR_OUT_OF_MEMORY;
        if ((rc = ReadNode(*child, queue, depth + 1)) != 0) return rc;
    }
    return 0;
}

}  // namespace

// ---- sections ----------------------------------------------------------------------------------

OdConfigTreeNode::OdConfigTreeNode(const OdString& name, OdConfigStore* config, OdConfigTreeNode* parent)
    : name(name), config(config), parent(parent), keys(1) {}

// Frees the whole subtree. The node does not unlink itself from its parent, so deleting a single
// section requires taking it out of the parent's list first.
OdConfigTreeNode::~OdConfigTreeNode() {
    OdConfigTreeNode* child = firstChild;
    while (child) {
        // The link must be read before the delete, as it lives in the deleted node.
        OdConfigTreeNode* next = child->nextSibling;
        delete child;
        child = next;
    }
}

OdConfigTreeNode* OdConfigTreeNode::FindChild(const OdString& childName) const {
    for (OdConfigTreeNode* c = firstChild; c; c = c->nextSibling)
        if (c->name == childName) return c;
    return nullptr;
}

// Appends at the end, so children keep the order in which they were added, and GetChildName counts
// in that order. Duplicates are not checked here: MakeSection and ReadNode call FindChild first.
OdConfigTreeNode* OdConfigTreeNode::AddChild(const OdString& childName) {
    auto* child = new (std::nothrow) OdConfigTreeNode(childName, config, this);
    if (!child) return nullptr;
    OdConfigTreeNode** link = &firstChild;
    while (*link) link = &(*link)->nextSibling;
    *link = child;
    return child;
}

// Drops children and keys but keeps the name, parent and config, so the node stays usable in its
// place.
void OdConfigTreeNode::Clear() {
    OdConfigTreeNode* child = firstChild;
    while (child) {
        OdConfigTreeNode* next = child->nextSibling;
        delete child;
        child = next;
    }
    firstChild = nullptr;
    keys = OdTupleSet(1);
}

// Moves the children and keys of another node here and leaves that one empty. The other node must
// not be this one, because this one is cleared first.
void OdConfigTreeNode::TakeContents(OdConfigTreeNode& other) {
    Clear();
    firstChild = other.firstChild;
    // Without this the other node's destructor would delete the children that now belong here.
    other.firstChild = nullptr;
    // Only the direct children have a new parent. Get climbs these pointers when keys are
    // inherited.
    for (OdConfigTreeNode* c = firstChild; c; c = c->nextSibling) c->parent = this;
    SetConfig(firstChild, config);
    keys = other.keys;
    other.keys = OdTupleSet(1);
}

OdConfigTreeRoot::OdConfigTreeRoot(OdConfigStore* config)
    : OdConfigTreeNode(OdString("\\"), config, nullptr) {}

OdConfigTreeRoot::~OdConfigTreeRoot() = default;

// ---- OdConfigTree ------------------------------------------------------------------------------

OdConfigTree::OdConfigTree(OdConfigStore* owner) : owner(owner) {}
OdConfigTree::OdConfigTree(OdConfigStore* owner, OdConfigSource* source)
    : source(source), owner(owner) {}
OdConfigTree::~OdConfigTree() = default;

// Looks the text up first and converts it afterwards. If the lookup fails, its error is returned
// and value is not touched.
int OdConfigTree::Get(const OdString& key, unsigned short& value, const OdString* section) const {
    OdString text;
    const int rc = Get(key, text, section);
    return rc != 0 ? rc : OdConfigTextToBool(text, value);
}

int OdConfigTree::Get(const OdString& key, int32_t& value, const OdString* section) const {
    OdString text;
    const int rc = Get(key, text, section);
    return rc != 0 ? rc : OdConfigTextToLong(text, value);
}

// Any non-zero value is stored as "true".
int OdConfigTree::Set(const OdString& key, unsigned short value, const OdString* section) {
    return Set(key, OdString(value ? "true" : "false"), section);
}

int OdConfigTree::Set(const OdString& key, int32_t value, const OdString* section) {
    return Set(key, OdString(static_cast<long>(value)), section);
}

int OdConfigTree::NeedUpdate() { return 0; }
int OdConfigTree::DoUpdate() { return 0; }

// ---- OdConfigMemoryTree ------------------------------------------------------------------------

OdConfigMemoryTree::OdConfigMemoryTree(OdConfigStore* owner) : OdConfigTree(owner), root(owner) {}

OdConfigMemoryTree::OdConfigMemoryTree(OdConfigStore* owner, OdConfigSource* source)
    : OdConfigTree(owner, source), root(owner) {}

// The tree owns its source, so a source must come from new and must not be shared between trees.
OdConfigMemoryTree::~OdConfigMemoryTree() {
    delete source;
    source = nullptr;
}

// A tree without an owner does not inherit.
bool OdConfigMemoryTree::Inherits() const {
    return owner && (owner->GetConfigFlags() & OdCONFIG_INHERIT);
}

// A path is an array of names ended by an empty string; null or an empty first name means the
// root. If a name is missing, the result is the deepest section reached when keys are inherited,
// else null. For the path A, B with only A present, that is A or null.
OdConfigTreeNode* OdConfigMemoryTree::FindSection(const OdString* section) const {
    auto* node = const_cast<OdConfigTreeRoot*>(&root);
    OdConfigTreeNode* current = node;
    for (int i = 0; section && !section[i].IsEmpty(); ++i) {
        OdConfigTreeNode* child = current->FindChild(section[i]);
        if (!child) return Inherits() ? current : nullptr;
        current = child;
    }
    return current;
}

// Creates the missing sections along the path. Null means an allocation failed; sections created
// before that stay in the tree.
OdConfigTreeNode* OdConfigMemoryTree::MakeSection(const OdString* section) {
    OdConfigTreeNode* current = &root;
    for (int i = 0; section && !section[i].IsEmpty(); ++i) {
        OdConfigTreeNode* child = current->FindChild(section[i]);
        if (!child) child = current->AddChild(section[i]);
        if (!child) return nullptr;
        current = child;
    }
    return current;
}

// Looks in the section, then with inheritance in each ancestor up to the root, so the nearest
// definition wins. value is written only when the key is found.
int OdConfigMemoryTree::Get(const OdString& key, OdString& value, const OdString* section) const {
    for (const OdConfigTreeNode* node = FindSection(section); node;) {
        const OdString* found = nullptr;
        if (node->keys.Find(key, found) == 0) {
            value = *found;
            return 0;
        }
        node = Inherits() ? node->parent : nullptr;
    }
    return OdERR_CONFIG_NOT_FOUND;
}

int OdConfigMemoryTree::Set(const OdString& key, const OdString& value, const OdString* section) {
    OwnerLock lock(owner, 1);
    OdConfigTreeNode* node = MakeSection(section);
    if (!node) return OdERR_CONFIG_NOT_FOUND;
    const int rc = node->keys.Set(key, value);
    // The lock is still held here, so the owner's Changed runs under it.
    TellOwner(owner);
    return rc;
}

int OdConfigMemoryTree::DeleteTuple(const OdString& key, const OdString* section) {
    OwnerLock lock(owner, 1);
    OdConfigTreeNode* node = FindSection(section);
    if (!node) return OdERR_CONFIG_NOT_FOUND;
    const int rc = node->keys.Delete(key);
    TellOwner(owner);
    return rc;
}

int OdConfigMemoryTree::GetChildName(const OdString* section, int index, OdString& name) const {
    OwnerLock lock(owner, 0);
    const OdConfigTreeNode* node = FindSection(section);
    if (!node) return OdERR_CONFIG_NOT_FOUND;
    // A negative index means the first child, while GetTuple refuses one.
    if (index < 0) index = 0;
    const OdConfigTreeNode* child = node->firstChild;
    for (int i = 0; child && i < index; ++i) child = child->nextSibling;
    if (!child) return OdERR_CONFIG_NOT_FOUND;
    name = child->name;
    return 0;
}

int OdConfigMemoryTree::GetChildNumber(const OdString* section, int& count) const {
    OwnerLock lock(owner, 0);
    const OdConfigTreeNode* node = FindSection(section);
    if (!node) return OdERR_CONFIG_NOT_FOUND;
    count = 0;
    for (const OdConfigTreeNode* c = node->firstChild; c; c = c->nextSibling) ++count;
    return 0;
}

// A missing section and an index past the last pair give different errors, so a caller can count
// up until OdERR_END_OF_SET.
int OdConfigMemoryTree::GetTuple(const OdString* section, int index, OdString& key,
                                 OdString& value) const {
    OwnerLock lock(owner, 0);
    const OdConfigTreeNode* node = FindSection(section);
    if (!node) return OdERR_CONFIG_NOT_FOUND;
    const OdString* k = nullptr;
    const OdString* v = nullptr;
    // The sign is tested before the cast, which would turn -1 into 4294967295.
    if (index < 0 || node->keys.Element(static_cast<uint32_t>(index), k, v) != 0)
        return OdERR_END_OF_SET;
    key = *k;
    value = *v;
    return 0;
}

int OdConfigMemoryTree::GetTupleNumber(const OdString* section, int& count) const {
    OwnerLock lock(owner, 0);
    const OdConfigTreeNode* node = FindSection(section);
    if (!node) return OdERR_CONFIG_NOT_FOUND;
    count = static_cast<int>(node->keys.GetPairNum());
    return 0;
}

int OdConfigMemoryTree::NeedUpdate() { return source ? source->NeedUpdate() : 0; }

int OdConfigMemoryTree::DoUpdate() {
    if (!source) return 0;
    // Having no owner, this tree takes no lock and reports no change while it is being filled.
    OdConfigMemoryTree fresh(nullptr);
    const int rc = source->Load(&fresh);
    if (rc != 0) return rc;  // the tree keeps what it held
    Empty();
    // The loaded nodes carry no config yet; the move gives them this tree's.
    root.TakeContents(fresh.root);
    TellOwner(owner);
    return 0;
}

int OdConfigMemoryTree::Empty() {
    root.Clear();
    TellOwner(owner);
    return 0;
}

void OdConfigMemoryTree::Dump(OdOutStreamStub& out) const { DumpNode(root, std::string(), out); }

int OdConfigMemoryTree::ToMemQueue(SmartMemQueue* queue) const {
    if (!queue) return OdERR_ILLEGAL_PARAM;
    return WriteNode(root, queue);
}

// On failure the tree is unchanged, but entries already taken from the queue are not put back.
int OdConfigMemoryTree::FromMemQueue(SmartMemQueue* queue) {
    if (!queue) return OdERR_ILLEGAL_PARAM;
    // Read everything first: a queue that breaks off leaves the tree as it was.
    OdConfigTreeRoot fresh(owner);
    const int rc = ReadNode(fresh, queue, 0);
    if (rc != 0) return rc;
    Empty();
    root.TakeContents(fresh);
    TellOwner(owner);
    return 0;
}

// ---- OdConfigFileTree --------------------------------------------------------------------------

OdConfigFileTree::OdConfigFileTree(OdConfigStore* owner, OdConfigSource* source)
    : OdConfigMemoryTree(owner, source) {}

OdConfigFileTree::~OdConfigFileTree() = default;

// Checks everything before the tree is touched, so a refused call creates no sections.
int OdConfigFileTree::Set(const OdString& key, const OdString& value, const OdString* section) {
    if (!OdConfigWritableKey(key) || !OdConfigWritableValue(value)) return OdERR_ILLEGAL_PARAM;
    for (int i = 0; section && !section[i].IsEmpty(); ++i)
        if (!OdConfigWritableSectionName(section[i])) return OdERR_ILLEGAL_PARAM;
    // This check concerns a path of exactly one name. section[1] may be read only because
    // section[0] is not the terminator.
    if (section && !section[0].IsEmpty() && section[1].IsEmpty() &&
        !OdConfigWritableSectionPath(section[0]))
        return OdERR_ILLEGAL_PARAM;
    return OdConfigMemoryTree::Set(key, value, section);
}

// ---- what a configuration file can hold --------------------------------------------------------

bool OdConfigWritableKey(const OdString& key) {
    const std::string t = OdConfigText(key);
    // The longest key is 16382 characters. Unlike a value, a key may not be empty.
    if (t.empty() || t.size() > kMaxLexeme - 1 || HasControl(t) || !Trimmed(t)) return false;
    if (t.front() == '#' || t.front() == ';') return false;  // would read as a comment line
    // These are refused anywhere in the key, while the comment signs matter only at its start:
    // "a#b" passes, "a=b" does not.
    return t.find_first_of("=[") == std::string::npos;
}

bool OdConfigWritableValue(const OdString& value) {
    const std::string t = OdConfigText(value);
    // An empty value passes. A tab is accepted inside the text but not at either end, where the
    // trim would remove it.
    if (t.size() > kMaxLexeme - 1 || HasControl(t) || !Trimmed(t)) return false;
    return t.find_first_of("#;") == std::string::npos;  // the scanner ends a value there
}

bool OdConfigWritableSectionPath(const OdString& path) {
    // "[[]" would read as the root selector "[]" after an opening bracket.
    return OdConfigText(path) != "[";
}

bool OdConfigWritableSectionName(const OdString& name) {
    const std::string t = OdConfigText(name);
    if (t.empty() || t.size() > kMaxLexeme || HasControl(t)) return false;
    // A backslash joins names into a path, so it cannot be part of one. Blanks at the ends are
    // accepted here, unlike in keys and values.
    return t.find_first_of("]/\\") == std::string::npos;
}
