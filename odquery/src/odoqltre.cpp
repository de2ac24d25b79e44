// The parse tree: node pool, leaves and their shared symbols, generated names, class symbols and
// the bound parameter values.
#include <odquery/odoqlerror.h>
#include <odquery/odoqltree.h>
#include <odquery/odoqltype.h>
#include <odquery/odoqltypesys.h>
#include <odquery/odoqlvalue.h>
#include <odquery/odsymtab.h>

#include <odbasics/oderror.h>
#include <odcore/odbase.h>
#include <odcore/odclassdict.h>
#include <odcore/odmeta.h>

#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "oqltext.h"

// ---- OdOqlTreeNode ------------------------------------------------------------------------------

OdOqlTreeNode::OdOqlTreeNode(int32_t kind, OdSymbol* symbol) : Kind(kind), Symbol(symbol) {}

OdOqlTreeNode::~OdOqlTreeNode() {
    Symbol = nullptr;
    AnalyserResult = nullptr;
    // The children belong to the pool: only the list's links are dropped.
    Children.Clear(0);
}

// ---- OdOqlTree ----------------------------------------------------------------------------------

namespace {

void Report(OdOqlErrorMgr* errors, int32_t code, const char* text) {
    if (errors) errors->AddError(code, OdString(text));
}

}  // namespace

OdOqlTree::OdOqlTree(OdBase* database, OdOqlTypeSys* typeSys, OdOqlErrorMgr* errorMgr)
    : TypeSys(typeSys), ErrorMgr(errorMgr) {
    for (OdOqlTreeNode*& slot : Nodes) slot = nullptr;
    if (database) {
        Dictionary = database->GetDictionary();
        TypeMgr = database->GetTypeMgr();
    }
    ThisType = OdOqlStaticTypes::Basic(OdOQL_UNKNOWN);
    SymTab = new (std::nothrow) OdSymTab(typeSys, errorMgr);
    if (!SymTab) ODAX_assert("(this->SymTab != 0)", __FILE__, __LINE__);
}

OdOqlTree::~OdOqlTree() {
    DestroyNodes();
    delete SymTab;
    ClearParameters();
}

void OdOqlTree::DestroyNodes() {
    for (int32_t i = 0; i < NodeCount; ++i) {
        delete Nodes[i];
        Nodes[i] = nullptr;
    }
    NodeCount = 0;
}

void OdOqlTree::Reset() {
    DestroyNodes();
    if (SymTab) SymTab->Clear();
    SymbolCounter = 0;
    TypeErrorFlag = 0;
    TypeErrorCode = 0;
    RootNode = nullptr;
    CurrentNode = nullptr;
    StarNode = nullptr;  // it was a node of the pool
    ThisNode = nullptr;
}

int OdOqlTree::SetThisClass(const char* className) {
    OdOqlType* type = nullptr;
    if (className && FindClassSymbol(className, &type) && type) ThisType = type;
    return 0;
}

int OdOqlTree::Insert(OdOqlTreeNode* node) {
    if (!node) {
        Report(ErrorMgr, OdOQL_ERR_FATAL, "inserting an object into the OQL parsetree");
        return OdOQL_ERR_FATAL;
    }
    node->Parent = CurrentNode;
    if (!RootNode)
        RootNode = node;
    else
        CurrentNode->Children.Add(node, 1);
    CurrentNode = node;
    return 0;
}

void OdOqlTree::NoteTypeError(int32_t level) {
    if (TypeErrorCode == 0) TypeErrorCode = level;
    TypeErrorFlag = 1;
}

OdSymbol* OdOqlTree::FindClassSymbol(const char* name, OdOqlType** type) {
    if (!name || !Dictionary || !SymTab) return nullptr;
    OdMetaType* desc = nullptr;
    if (TypeSys) {
        desc = TypeSys->LookUpClass(Dictionary, name);
    } else if (Dictionary->Get(desc, OdString(name)) != 0) {
        desc = nullptr;
    }
    if (!desc) return nullptr;
    OdMetaClass* meta = desc->AsMetaClass();
    if (!meta) return nullptr;  // a description that is no class names no class
    OdOqlClass* cls = TakeKeptClass(meta);
    if (!cls) {
        cls = TypeSys ? TypeSys->NewClass(SymTab) : nullptr;
        if (!cls) {
            Report(ErrorMgr, OdOQL_ERR_FATAL, "creating new OQL-tree leaf: could not create type");
            return nullptr;
        }
        cls->SetMetaClass(meta);
    }
    OdSymbol* symbol = nullptr;
    if (cls->IsComplete()) {
        symbol = SymTab->FindOrInsert(name, cls, 0);
    } else {
        OdString text("creating type ");
        text += cls->Name;
        if (ErrorMgr) ErrorMgr->AddError(OdOQL_ERR_TYPE, text);
        OdOqlType* error = OdOqlStaticTypes::Basic(OdOQL_TYPEERROR);
        symbol = SymTab->FindOrInsert(name, error, 0);
        if (symbol) symbol->SetType(error);
        NoteTypeError(1);
    }
    if (type) *type = cls;
    return symbol;
}

namespace {

const std::string& SymbolName(OdOqlClass* cls, std::unordered_map<OdOqlClass*, std::string>& names) {
    auto [at, made] = names.try_emplace(cls);
    if (made) at->second = OqlBytes(cls->KindName);
    return at->second;
}

// Whether registering cls and what its members reach agrees with the table: every name not in
// it yet, or standing for that very class (registered before, with what it reaches).
bool FitsTable(OdSymTab* table, OdOqlClass* cls, std::unordered_map<OdOqlClass*, std::string>& names,
               std::unordered_set<OdOqlClass*>& seen) {
    if (OdSymbol* symbol = table->Find(SymbolName(cls, names).c_str(), 0)) return symbol->type == cls;
    if (!seen.insert(cls).second) return true;
    for (OdOqlClass* reached : cls->Referenced)
        if (!FitsTable(table, reached, names, seen)) return false;
    return true;
}

// Registers cls and what its members reach in the order building them would have: the class
// first, then member by member, each class once.
void Register(OdSymTab* table, OdOqlClass* cls, std::unordered_map<OdOqlClass*, std::string>& names) {
    const std::string& name = SymbolName(cls, names);
    if (table->Find(name.c_str(), 0)) return;
    table->FindOrInsert(name.c_str(), cls, 0);
    cls->SymTab = table;
    for (OdOqlClass* reached : cls->Referenced) Register(table, reached, names);
}

}  // namespace

OdOqlClass* OdOqlTree::TakeKeptClass(OdMetaClass* meta) {
    OdOqlClass* kept = TypeSys ? TypeSys->KeptClass(Dictionary, meta) : nullptr;
    if (!kept) return nullptr;
    // A name of the table that stands for something else would have changed what building
    // the class here gives: then it is built for this query alone.
    std::unordered_map<OdOqlClass*, std::string> names;
    std::unordered_set<OdOqlClass*> seen;
    if (!FitsTable(SymTab, kept, names, seen)) return nullptr;
    Register(SymTab, kept, names);
    return kept;
}

OdOqlTreeNode* OdOqlTree::NewLeaf(int32_t kind, const char* name, OdOqlType* type) {
    if (NodeCount >= kPoolSize) {
        Report(ErrorMgr, OdOQL_ERR_FATAL, "creating new OQL-tree leaf: too much nodes");
        return nullptr;
    }
    if (!name) name = "";
    OdSymbol* symbol = SymTab ? SymTab->Find(name, 0) : nullptr;
    if (!symbol) symbol = FindClassSymbol(name);
    if (!symbol && SymTab) symbol = SymTab->FindOrInsert(name, type, 0);
    if (!symbol) {
        Report(ErrorMgr, OdOQL_ERR_FATAL,
               "creating new OQL-tree leaf: could not find or create symbol");
        return nullptr;
    }
    OdOqlTreeNode* leaf = new (std::nothrow) OdOqlTreeNode(kind, symbol);
    if (!leaf) {
        Report(ErrorMgr, OdOQL_ERR_FATAL, "creating new OQL-tree node: could not create new node");
        return nullptr;
    }
    Nodes[NodeCount++] = leaf;
    return leaf;
}

OdOqlTreeNode* OdOqlTree::NewNode(int32_t kind, OdOqlType* type, OdOqlTreeNode* c1,
                                  OdOqlTreeNode* c2, OdOqlTreeNode* c3, OdOqlTreeNode* c4) {
    if (NodeCount >= kPoolSize) {
        Report(ErrorMgr, OdOQL_ERR_FATAL, "creating new OQL-tree node: too much nodes");
        return nullptr;
    }
    std::string name = "__";
    name += OdOqlNodeNameTable().Get(static_cast<int16_t>(kind & 0xFFFF));
    name += "_";
    name += std::to_string(++SymbolCounter);
    OdSymbol* symbol = SymTab ? SymTab->FindOrInsert(name.c_str(), type, 0) : nullptr;
    if (!symbol) {
        Report(ErrorMgr, OdOQL_ERR_FATAL,
               "creating new OQL-tree node: could not find or create symbol");
        return nullptr;
    }
    return NewNodeForSymbol(kind, symbol, c1, c2, c3, c4);
}

OdOqlTreeNode* OdOqlTree::NewNodeForSymbol(int32_t kind, OdSymbol* symbol, OdOqlTreeNode* c1,
                                           OdOqlTreeNode* c2, OdOqlTreeNode* c3,
                                           OdOqlTreeNode* c4) {
    if (NodeCount >= kPoolSize) {
        Report(ErrorMgr, OdOQL_ERR_FATAL, "creating new OQL-tree node: too much nodes");
        return nullptr;
    }
    OdOqlTreeNode* node = new (std::nothrow) OdOqlTreeNode(kind, symbol);
    if (!node) {
        Report(ErrorMgr, OdOQL_ERR_FATAL, "creating new OQL-tree node: could not create new node");
        return nullptr;
    }
    for (OdOqlTreeNode* child : {c1, c2, c3, c4}) AddChild(node, child);
    Nodes[NodeCount++] = node;
    return node;
}

OdOqlTreeNode* OdOqlTree::AddChild(OdOqlTreeNode* parent, OdOqlTreeNode* child) {
    if (parent && child) {
        child->Parent = parent;
        parent->Children.Add(child, 1);
    }
    return parent;
}

// ---- bound parameters ---------------------------------------------------------------------------

int OdOqlTree::BindParameter(int32_t number, OdOqlValue* value, char typeId) {
    if (number < 1 || !value) {
        delete value;
        return -1;
    }
    OdOqlBoundParameter& slot = Parameters[number];
    if (slot.Value != value) delete slot.Value;
    slot.Value = value;
    slot.TypeId = typeId;
    return 0;
}

const OdOqlBoundParameter* OdOqlTree::FindParameter(int32_t number) const {
    auto it = Parameters.find(number);
    return it == Parameters.end() ? nullptr : &it->second;
}

void OdOqlTree::ClearParameters() {
    for (auto& entry : Parameters) delete entry.second.Value;
    Parameters.clear();
}
