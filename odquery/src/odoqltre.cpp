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

#include <cstring>
#include <new>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "oqltext.h"

// ---- OdOqlTreeNode ------------------------------------------------------------------------------

OdOqlTreeNode::OdOqlTreeNode(int32_t kind, OdSymbol* symbol) : Kind(kind), Symbol(symbol) {}

// Lets go of the symbol and the analyser's result without deleting them: the node only points at
// them, and the symbol lives in the tree's table.
OdOqlTreeNode::~OdOqlTreeNode() {
    Symbol = nullptr;
    AnalyserResult = nullptr;
    // The children belong to the pool: only the list's links are dropped.
    Children.Clear(0);
}

// ---- OdOqlTree ----------------------------------------------------------------------------------

namespace {

// With no error manager the message is dropped, so callers also signal the failure through their
// return value.
void Report(OdOqlErrorMgr* errors, int32_t code, const char* text) {
    if (errors) errors->AddError(code, OdString(text));
}

}  // namespace

// Without a database no dictionary is taken over here, and FindClassSymbol finds no class while
// Dictionary is null.
OdOqlTree::OdOqlTree(OdBase* database, OdOqlTypeSys* typeSys, OdOqlErrorMgr* errorMgr)
    : TypeSys(typeSys), ErrorMgr(errorMgr) {
    for (OdOqlTreeNode*& slot : Nodes) slot = nullptr;
    if (database) {
        Dictionary = database->GetDictionary();
        TypeMgr = database->GetTypeMgr();
    }
    // The type of "this" stays unknown until SetThisClass finds a class.
    ThisType = OdOqlStaticTypes::Basic(OdOQL_UNKNOWN);
    SymTab = new (std::nothrow) OdSymTab(typeSys, errorMgr);
    if (!SymTab) ODAX_assert("(this->SymTab != 0)", __FILE__, __LINE__);
}

// Frees what the tree owns: the kept parse with its value copies, the pool's nodes, the symbol
// table and the bound parameter values. The type system, error manager and dictionary are only
// pointed at.
OdOqlTree::~OdOqlTree() {
    Kept.reset();
    DestroyNodes();
    delete SymTab;
    ClearParameters();
}

// Deletes by pool index and not by walking the tree, so nodes that were never linked to a parent
// go too, and each node goes once.
void OdOqlTree::DestroyNodes() {
    for (int32_t i = 0; i < NodeCount; ++i) {
        delete Nodes[i];
        Nodes[i] = nullptr;
    }
    NodeCount = 0;
}

// Makes the tree ready for another parse. ThisType and the bound parameters are left as they are,
// so values bound earlier are still found afterwards.
void OdOqlTree::Reset() {
    DestroyNodes();
    if (SymTab) SymTab->Clear();
    // Generated names start at 1 again. That fits only because the table was emptied too:
    // otherwise a new node would meet an old symbol of the same name.
    SymbolCounter = 0;
    TypeErrorFlag = 0;
    TypeErrorCode = 0;
    RootNode = nullptr;
    CurrentNode = nullptr;
    StarNode = nullptr;  // it was a node of the pool
    ThisNode = nullptr;
    LiteralChecked = 0;
    Kept.reset();
}

// The result is 0 even when the class is not found, and ThisType then keeps its former value. An
// incomplete class is still taken, with the type error noted by FindClassSymbol.
int OdOqlTree::SetThisClass(const char* className) {
    OdOqlType* type = nullptr;
    if (className && FindClassSymbol(className, &type) && type) ThisType = type;
    return 0;
}

// Hangs node below the current node and makes it the current one, so inserting A, B and C in turn
// gives the chain A, B, C and not three siblings. The node is not entered in the pool here; only
// NewLeaf and the NewNode methods do that.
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

// The first level that is not 0 stays: after levels 1 and 2 the code is 1. The flag is raised on
// each call.
void OdOqlTree::NoteTypeError(int32_t level) {
    if (TypeErrorCode == 0) TypeErrorCode = level;
    TypeErrorFlag = 1;
}

// Finds the class in the dictionary, gets a type for it (a kept one if it fits, else a new one)
// and enters it in the table under name. Null means that no class symbol could be had, and type is
// then left unset; NewLeaf goes on to make an ordinary symbol in that case.
OdSymbol* OdOqlTree::FindClassSymbol(const char* name, OdOqlType** type) {
    if (!name || !Dictionary || !SymTab) return nullptr;
    OdMetaType* desc = nullptr;
    // Without a type system the dictionary is still asked, but a class found that way ends in the
    // fatal report below, because only the type system makes class types.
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
        // The description has to be set before IsComplete is asked, since a new class type knows
        // nothing of its class until then.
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
        // The name may already have been in the table with another type, so the error type is set
        // explicitly.
        if (symbol) symbol->SetType(error);
        NoteTypeError(1);
    }
    // The caller gets the class type even when the symbol carries the error type; the noted type
    // error tells the two cases apart.
    if (type) *type = cls;
    return symbol;
}

namespace {

// Converts each class's name once and shares it between the check and the registering. The
// reference stays good while the map grows, as an unordered_map does not move its elements.
const std::string& SymbolName(OdOqlClass* cls, std::unordered_map<OdOqlClass*, std::string>& names) {
    auto [at, made] = names.try_emplace(cls);
    if (made) at->second = OqlBytes(cls->KindName);
    return at->second;
}

// Whether registering cls and what its members reach agrees with the table: every name not in
// it yet, or standing for that very class (registered before, with what it reaches).
bool FitsTable(OdSymTab* table, OdOqlClass* cls, std::unordered_map<OdOqlClass*, std::string>& names,
               std::unordered_set<OdOqlClass*>& seen) {
    // A name that is already present settles the question without going deeper. A symbol that was
    // given the error type does not match its class and makes the check fail.
    if (OdSymbol* symbol = table->Find(SymbolName(cls, names).c_str(), 0)) return symbol->type == cls;
    // Classes may refer to each other in a circle. With A reaching B and B reaching A, the second
    // visit to A ends here, and the first visit still decides about A.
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
    // The class is entered before its members are followed, which ends the recursion on circles:
    // if A reaches B and C, and B reaches A, the order is A, B, C, and the visit from B back to A
    // returns at the Find above.
    table->FindOrInsert(name.c_str(), cls, 0);
    cls->SymTab = table;
    for (OdOqlClass* reached : cls->Referenced) Register(table, reached, names);
}

}  // namespace

// Gives the type system's kept class for meta, or null when there is none or when it clashes with
// names in this table; FindClassSymbol then builds a new one.
OdOqlClass* OdOqlTree::TakeKeptClass(OdMetaClass* meta) {
    OdOqlClass* kept = TypeSys ? TypeSys->KeptClass(Dictionary, meta) : nullptr;
    if (!kept) return nullptr;
    // A name of the table that stands for something else would have changed what building
    // the class here gives: then it is built for this query alone.
    std::unordered_map<OdOqlClass*, std::string> names;
    std::unordered_set<OdOqlClass*> seen;
    // The whole reach is checked before anything is registered, so a refusal leaves the table
    // unchanged.
    if (!FitsTable(SymTab, kept, names, seen)) return nullptr;
    Register(SymTab, kept, names);
    return kept;
}

// Makes a node without children whose symbol is shared by name. A symbol already in the table
// wins, then a class of that name, and only then is a new symbol made; type counts only in this
// last case. Two leaves named "x" are two nodes with one symbol.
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
    // From here on the pool owns the leaf, and DestroyNodes or RestoreParsed deletes it.
    Nodes[NodeCount++] = leaf;
    return leaf;
}

// Makes an inner node with a symbol of its own, whose generated name joins two underscores, the
// kind's name, an underscore and a running number. With the counter at 4, a kind named "X" gives
// "__X_5".
OdOqlTreeNode* OdOqlTree::NewNode(int32_t kind, OdOqlType* type, OdOqlTreeNode* c1,
                                  OdOqlTreeNode* c2, OdOqlTreeNode* c3, OdOqlTreeNode* c4) {
    // Tested here as well as in NewNodeForSymbol, so that a full pool neither uses up a number nor
    // leaves a symbol without a node.
    if (NodeCount >= kPoolSize) {
        Report(ErrorMgr, OdOQL_ERR_FATAL, "creating new OQL-tree node: too much nodes");
        return nullptr;
    }
    std::string name = "__";
    // Only the low 16 bits choose the name: kind 0x10005 looks up 5. The node itself keeps the
    // full kind.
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
    // Null children are skipped and leave no gap: given a, null and b, the node has two children
    // and b is the second.
    for (OdOqlTreeNode* child : {c1, c2, c3, c4}) AddChild(node, child);
    Nodes[NodeCount++] = node;
    return node;
}

// Appends child and returns parent in every case, so a missing child does no harm. Nothing here
// takes child out of a former parent's list, and children are chained through their own links, so
// the caller must not pass one that is still in another list.
OdOqlTreeNode* OdOqlTree::AddChild(OdOqlTreeNode* parent, OdOqlTreeNode* child) {
    if (parent && child) {
        child->Parent = parent;
        parent->Children.Add(child, 1);
    }
    return parent;
}

// ---- bound parameters ---------------------------------------------------------------------------

int OdOqlTree::BindParameter(int32_t number, OdOqlValue* value, char typeId) {
    // The tree takes over value whatever the outcome, so it is deleted even when the number is
    // below 1. The caller must not use or delete it after a refusal.
    if (number < 1 || !value) {
        delete value;
        return -1;
    }
    OdOqlBoundParameter& slot = Parameters[number];
    // A new binding replaces the old value, but binding the same object again must not delete it.
    if (slot.Value != value) delete slot.Value;
    slot.Value = value;
    slot.TypeId = typeId;
    return 0;
}

// The pointer leads into the map's own entry, so it must not be used after ClearParameters, and a
// later BindParameter for the same number changes what it shows.
const OdOqlBoundParameter* OdOqlTree::FindParameter(int32_t number) const {
    auto it = Parameters.find(number);
    return it == Parameters.end() ? nullptr : &it->second;
}

void OdOqlTree::ClearParameters() {
    // The entries hold plain pointers, so clearing the map alone would leak the values.
    for (auto& entry : Parameters) delete entry.second.Value;
    Parameters.clear();
}

// ---- the kept parse -----------------------------------------------------------------------------

struct OdOqlTree::KeptParse {
    // The state of one pool node. The pointers lead to the live nodes and symbols and not to
    // copies, so a kept parse is of use only while those same objects exist; Reset drops it for
    // that reason.
    struct Node {
        OdOqlTreeNode* Parent;
        int32_t Kind;
        OdSymbol* Symbol;
        std::vector<OdOqlTreeNode*> Children;
        int32_t AnalyserLink;
        OdSymbol* AnalyserResult;
        int16_t AnalyserMark;
        uint16_t Options;
    };
    // The state of one table symbol. Self is the live symbol that gets the state back, while Tag
    // and Value are copies that later changes to the symbol cannot reach.
    struct Symbol {
        OdSymbol* Self;
        std::string Tag;
        OdOqlType* Type;
        std::unique_ptr<OdOqlValue> Value;  // null for a parameter's: it is bound anew
        bool Parameter;
        int32_t Scope;
        OdSymbol* BaseSymbol;
        std::vector<OdSymbol*> Derived;
        OdOqlType* CastType;
        int16_t ExtentFlag;
        OdOqlTreeNode* DeclNode;
        int32_t Level;
    };
    std::vector<Node> Nodes;      // by pool index
    std::vector<Symbol> Symbols;  // in insertion order
    // This symbol and the count mark where the table ended, so that symbols added later can be cut
    // off.
    OdSymbol* LastSymbol = nullptr;
    int32_t SymbolCount = 0;
    int32_t ScopeCounter = 0;
    int32_t SymbolCounter = 0;
    OdOqlTreeNode* RootNode = nullptr;
    OdOqlTreeNode* CurrentNode = nullptr;
    OdOqlTreeNode* StarNode = nullptr;
    OdOqlTreeNode* ThisNode = nullptr;
    int16_t TypeErrorFlag = 0;
    int32_t TypeErrorCode = 0;
    OdOqlType* ThisType = nullptr;
    // The length of the type system's list at that moment; types added later are dropped on the
    // way back.
    int32_t TypeCount = 0;
};

namespace {

// Matches the names that RebindParameter builds, such as "$3".
bool IsParameterName(const char* tag) { return tag && tag[0] == '$'; }

// Whether value holds what kept holds, as a value of the same kind.
bool SameValue(const OdOqlValue* value, const OdOqlValue* kept) {
    // A null on either side counts as different, even when both are null. The equal dynamic types
    // are what makes the static casts below valid.
    if (!value || !kept || typeid(*value) != typeid(*kept)) return false;
    if (const auto* text = dynamic_cast<const OdOqlStringValue*>(kept))
        return static_cast<const OdOqlStringValue*>(value)->GetText().Compare(text->GetText()) == 0 &&
               static_cast<const OdOqlStringValue*>(value)->GetText().GetCodeSet() ==
                   text->GetText().GetCodeSet();
    // For a size of 0 or less, equal sizes are enough. A negative size must not reach memcmp,
    // where it would turn into a huge count.
    return value->GetSize() == kept->GetSize() &&
           (kept->GetSize() <= 0 ||
            std::memcmp(value->GetData(), kept->GetData(), static_cast<size_t>(kept->GetSize())) == 0);
}

}  // namespace

// Records nodes, symbols and counters so that RestoreParsed can undo what an analysis changes. A
// former kept parse goes first, and the new one is stored only at the very end, so after a result
// of -1 nothing is kept.
int OdOqlTree::KeepParsed() {
    Kept.reset();
    if (!SymTab) return -1;
    auto kept = std::make_unique<KeptParse>();
    kept->Nodes.reserve(static_cast<size_t>(NodeCount));
    for (int32_t i = 0; i < NodeCount; ++i) {
        OdOqlTreeNode* node = Nodes[i];
        KeptParse::Node entry{node->Parent, node->Kind, node->Symbol, {}, node->AnalyserLink,
                              node->AnalyserResult, node->AnalyserMark, node->Options};
        // The children are copied out in order, because the list's links sit in the child nodes
        // and change when a child is moved.
        for (VListObj* child = node->Children.Front(); child; child = child->GetNext())
            entry.Children.push_back(static_cast<OdOqlTreeNode*>(child));
        kept->Nodes.push_back(std::move(entry));
    }
    for (OdSymbol* symbol = SymTab->GetFirst(); symbol; symbol = symbol->TableNext) {
        // A result handle is the analysis's: a parse that holds one is no parse to come back to.
        if (symbol->Handle) return -1;
        const bool parameter = IsParameterName(symbol->tag);
        KeptParse::Symbol entry{symbol,
                                symbol->tag ? symbol->tag : "",
                                symbol->type,
                                std::unique_ptr<OdOqlValue>(parameter ? nullptr : OdOqlCopyValue(symbol->Value)),
                                parameter,
                                symbol->Scope,
                                symbol->BaseSymbol,
                                {},
                                symbol->CastType,
                                symbol->ExtentFlag,
                                symbol->DeclNode,
                                symbol->Level};
        for (VListObj* at = symbol->Derived.Front(); at; at = at->GetNext())
            entry.Derived.push_back(static_cast<SymObj*>(at)->Symbol);
        kept->Symbols.push_back(std::move(entry));
    }
    kept->LastSymbol = SymTab->GetLast();
    kept->SymbolCount = SymTab->GetCount();
    kept->ScopeCounter = SymTab->ScopeCounter;
    kept->SymbolCounter = SymbolCounter;
    kept->RootNode = RootNode;
    kept->CurrentNode = CurrentNode;
    kept->StarNode = StarNode;
    kept->ThisNode = ThisNode;
    kept->TypeErrorFlag = TypeErrorFlag;
    kept->TypeErrorCode = TypeErrorCode;
    kept->ThisType = ThisType;
    kept->TypeCount = TypeSys ? TypeSys->GetTypeList().GetCount() : 0;
    Kept = std::move(kept);
    return 0;
}

// Puts the tree back to the state KeepParsed recorded. The kept parse itself stays, so this can be
// done again after each analysis. Without a kept parse nothing happens.
void OdOqlTree::RestoreParsed() {
    if (!Kept || !SymTab) return;
    KeptParse& kept = *Kept;
    // The nodes made since (the organiser's operators, a receiver's "this") go first.
    const auto keptNodes = static_cast<int32_t>(kept.Nodes.size());
    // The pool only grows at its end, so everything past the kept length is newer: with 12 nodes
    // kept and 15 now, indices 12 to 14 are deleted.
    for (int32_t i = keptNodes; i < NodeCount; ++i) {
        delete Nodes[i];
        Nodes[i] = nullptr;
    }
    NodeCount = keptNodes;
    // Children are chained through their own links: every list is emptied before any is
    // chained again, so that a child moved between parents is never in two lists.
    for (int32_t i = 0; i < NodeCount; ++i) Nodes[i]->Children.Clear(0);
    for (int32_t i = 0; i < NodeCount; ++i) {
        OdOqlTreeNode* node = Nodes[i];
        const KeptParse::Node& entry = kept.Nodes[static_cast<size_t>(i)];
        node->Parent = entry.Parent;
        node->Kind = entry.Kind;
        node->Symbol = entry.Symbol;
        for (OdOqlTreeNode* child : entry.Children) node->Children.Add(child, 1);
        node->AnalyserLink = entry.AnalyserLink;
        node->AnalyserResult = entry.AnalyserResult;
        node->AnalyserMark = entry.AnalyserMark;
        node->Options = entry.Options;
    }
    // Cuts off the symbols added since, so that the loop below has to deal only with those that
    // were there when the parse was kept.
    SymTab->TruncateAfter(kept.LastSymbol, kept.SymbolCount);
    SymTab->ScopeCounter = kept.ScopeCounter;
    for (KeptParse::Symbol& entry : kept.Symbols) {
        OdSymbol* symbol = entry.Self;
        if (!symbol->tag || entry.Tag != symbol->tag) symbol->SetTag(entry.Tag.c_str());
        symbol->type = entry.Type;
        // A value that still matches is left in place, which saves a copy. Parameters are passed
        // over: they keep their present value until RebindParameter gives them another.
        if (!entry.Parameter && !SameValue(symbol->Value, entry.Value.get()))
            symbol->SetValue(OdOqlCopyValue(entry.Value.get()));
        // KeepParsed refuses a table with any handle, so null is the recorded state.
        symbol->SetHandle(nullptr);
        symbol->Scope = entry.Scope;
        symbol->BaseSymbol = entry.BaseSymbol;
        // The counts are compared first, so the walk below cannot run past the end of the live
        // list.
        bool sameDerived = symbol->Derived.GetCount() == static_cast<int32_t>(entry.Derived.size());
        VListObj* at = symbol->Derived.Front();
        for (size_t k = 0; sameDerived && k < entry.Derived.size(); ++k, at = at->GetNext())
            sameDerived = static_cast<SymObj*>(at)->Symbol == entry.Derived[k];
        if (!sameDerived) {
            symbol->Derived.Clear(1);
            for (OdSymbol* derived : entry.Derived) symbol->Derived.Add(new SymObj(derived), 1);
        }
        symbol->CastType = entry.CastType;
        symbol->ExtentFlag = entry.ExtentFlag;
        symbol->DeclNode = entry.DeclNode;
        symbol->Level = entry.Level;
    }
    // The next analysis generates the same names again: with 7 kept, the next node gets 8. The
    // symbols that used those numbers were cut off above.
    SymbolCounter = kept.SymbolCounter;
    RootNode = kept.RootNode;
    CurrentNode = kept.CurrentNode;
    StarNode = kept.StarNode;
    ThisNode = kept.ThisNode;
    TypeErrorFlag = kept.TypeErrorFlag;
    TypeErrorCode = kept.TypeErrorCode;
    ThisType = kept.ThisType;
    // Comes last, when the symbols and ThisType have their old types back and no longer refer to
    // the types being dropped.
    if (TypeSys) TypeSys->GetTypeList().KeepOldest(kept.TypeCount);
}

void OdOqlTree::DropParsed() { Kept.reset(); }

// Gives the symbol of a parameter in the parsed query a new value, so number 3 goes to "$3"; the
// map filled by BindParameter is not touched. The value is taken over in every case and is deleted
// when the query has no such parameter.
int OdOqlTree::RebindParameter(int32_t number, OdOqlValue* value) {
    const std::string name = "$" + std::to_string(number);
    OdSymbol* symbol = SymTab ? SymTab->Find(name.c_str(), 0) : nullptr;
    if (!symbol || !value) {
        delete value;
        return -1;
    }
    symbol->SetValue(value);
    return 0;
}
