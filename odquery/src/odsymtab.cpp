// The symbol table of a query.
#include <odquery/odoqlerror.h>
#include <odquery/odoqlhandle.h>
#include <odquery/odoqltype.h>
#include <odquery/odoqlvalue.h>
#include <odquery/odsymtab.h>

#include <odbasics/oderror.h>

#include <cstring>
#include <new>
#include <vector>


// ---- lists of symbols ---------------------------------------------------------------------------

SymObj::~SymObj() = default;

SymList::~SymList() { Clear(1); }

// ---- OdSymbol -----------------------------------------------------------------------------------

OdSymbol::OdSymbol(const char* name, OdOqlType* type, OdSymTab* table, int32_t scope)
    : Scope(scope), Table(table) {
    if (name) SetTag(name);
    // SetType asserts on null, so a symbol made without a type skips the call.
    if (type) SetType(type);
}

// The symbol owns its tag, value and handle and frees them here; the type and cast type are only
// borrowed.
OdSymbol::~OdSymbol() {
    delete[] tag;
    delete Value;
    delete Handle;
    Derived.Clear(1);
}

// Stores a private copy, with null stored as an empty string, so tag is null after this call only
// if the allocation failed. The old tag is freed before the copy, so name must not point into it.
// The symbol stays in the bucket chain of its earlier name.
void OdSymbol::SetTag(const char* name) {
    delete[] tag;
    tag = nullptr;
    if (!name) name = "";
    const size_t length = std::strlen(name) + 1;
    tag = new (std::nothrow) char[length];
    if (!tag) {
        ODAX_assert("(this->tag != 0)", __FILE__, __LINE__);
        return;
    }
    std::memcpy(tag, name, length);
}

void OdSymbol::SetType(OdOqlType* newType) {
    if (newType != type) type = newType;
    if (!type) ODAX_assert("(this->type != 0)", __FILE__, __LINE__);
}

void OdSymbol::SetCastType(OdOqlType* newType) {
    if (newType != CastType) CastType = newType;
}

// Takes ownership of value and deletes the previous one. Passing the value already held must
// return early, or it would be deleted while still in use.
void OdSymbol::SetValue(OdOqlValue* value) {
    if (value == Value) return;
    delete Value;
    Value = value;
}

void OdSymbol::SetHandle(OdOqlHandle* handle) {
    if (handle == Handle) return;
    delete Handle;
    Handle = handle;
}

// ---- OdSymTab -----------------------------------------------------------------------------------

OdSymTab::OdSymTab(OdOqlTypeSys* typeSys, OdOqlErrorMgr* errorMgr)
    : TypeSys(typeSys), ErrorMgr(errorMgr) {
    for (OdSymbol*& b : Buckets) b = nullptr;
}

OdSymTab::~OdSymTab() { Clear(); }

// Doubles the running hash and XORs in each byte: "ab" gives 97, then 194 ^ 98 = 160, before the
// remainder. The mask keeps h within 0..16383, so doubling can't overflow and the result is a
// valid bucket index. The int8_t cast makes bytes above 127 hash alike whether char is signed or
// not. Null hashes to 0.
int32_t OdSymTab::Hash(const char* name) {
    int32_t h = 0;
    for (const char* p = name; p && *p; ++p) {
        const int32_t c = static_cast<int8_t>(*p);
        h = ((2 * h) ^ c) & 0x3FFF;
    }
    return h % kBuckets;
}

// Each inserted symbol hangs in one bucket chain as well as in the table list, so deleting along
// the chains alone frees them all.
void OdSymTab::Clear() {
    for (OdSymbol*& head : Buckets) {
        OdSymbol* s = head;
        while (s) {
            OdSymbol* next = s->ChainNext;
            delete s;
            s = next;
        }
        head = nullptr;
    }
    Count = 0;
    First = Last = nullptr;
    ScopeCounter = 0;
}

// Matches name and scope exactly; enclosing scopes are not tried, so a caller wanting them must
// ask for each.
OdSymbol* OdSymTab::Find(const char* name, int32_t scope) {
    if (!name) return nullptr;
    for (OdSymbol* s = Buckets[Hash(name)]; s; s = s->ChainNext)
        if (s->tag && std::strcmp(s->tag, name) == 0 && s->Scope == scope) return s;
    return nullptr;
}

// An existing symbol is returned as it is, and the type argument is then ignored. The table owns a
// new symbol.
OdSymbol* OdSymTab::FindOrInsert(const char* name, OdOqlType* type, int32_t scope) {
    if (OdSymbol* found = Find(name, scope)) return found;
    OdSymbol* symbol = new (std::nothrow) OdSymbol(name, type, this, scope);
    // The constructor can't report a failed tag copy, so the tag is tested along with the symbol
    // itself.
    if (!symbol || !symbol->tag) {
        delete symbol;
        if (ErrorMgr) ErrorMgr->AddError(-3099, OdString("could not allocate new symboltable entry"));
        return nullptr;
    }
    // The new symbol goes to the front of its bucket but to the end of the table list, which
    // therefore keeps insertion order; TruncateAfter depends on that.
    OdSymbol*& head = Buckets[Hash(symbol->tag)];
    symbol->ChainNext = head;
    head = symbol;
    if (Last)
        Last->TableNext = symbol;
    else
        First = symbol;
    Last = symbol;
    ++Count;
    return symbol;
}

int OdSymTab::Remove(const char* name, int32_t scope) {
    OdSymbol* previous = nullptr;
    OdSymbol* symbol = name ? Buckets[Hash(name)] : nullptr;
    while (symbol && !(symbol->tag && std::strcmp(symbol->tag, name) == 0 && symbol->Scope == scope)) {
        previous = symbol;
        symbol = symbol->ChainNext;
    }
    if (!symbol) {
        if (ErrorMgr) {
            OdString text("removing symbol ");
            text << (name ? name : "") << " from symboltable";
            ErrorMgr->AddError(-3013, text);
        }
        return -3013;
    }
    if (previous)
        previous->ChainNext = symbol->ChainNext;
    else
        Buckets[Hash(name)] = symbol->ChainNext;
    // The table list is singly linked, so the predecessor has to be searched for; it stays null
    // when the symbol is the first.
    OdSymbol* before = nullptr;
    for (OdSymbol* s = First; s && s != symbol; s = s->TableNext) before = s;
    if (before)
        before->TableNext = symbol->TableNext;
    else
        First = symbol->TableNext;
    if (Last == symbol) Last = before;
    delete symbol;
    return 0;
}

// Drops the symbols inserted after last, or all of them when last is null. With A, B, C, D and
// last = B, D is deleted first, then C. The count is taken from the caller unchecked, here 2, so
// it must have been noted together with last.
void OdSymTab::TruncateAfter(OdSymbol* last, int32_t count) {
    std::vector<OdSymbol*> newer;
    for (OdSymbol* s = last ? last->TableNext : First; s; s = s->TableNext) newer.push_back(s);
    for (auto at = newer.rbegin(); at != newer.rend(); ++at) {
        OdSymbol* symbol = *at;
        // A symbol sits in the bucket of the name it was inserted with; a renamed one is
        // looked for in every bucket.
        auto unlink = [&](int32_t bucket) {
            for (OdSymbol** link = &Buckets[bucket]; *link; link = &(*link)->ChainNext) {
                if (*link != symbol) continue;
                *link = symbol->ChainNext;
                return true;
            }
            return false;
        };
        if (!unlink(Hash(symbol->tag)))
            for (int32_t bucket = 0; bucket < kBuckets && !unlink(bucket); ++bucket) {
            }
        delete symbol;
    }
    Last = last;
    if (last)
        last->TableNext = nullptr;
    else
        First = nullptr;
    Count = count;
}

// Steps through the class symbols in insertion order: pass null to start, then the previous
// result, until null comes back.
OdSymbol* OdSymTab::NextClassSymbol(OdSymbol* after) {
    if (Count == 0) return nullptr;
    for (OdSymbol* s = after ? after->TableNext : First; s; s = s->TableNext)
        if (s->type && s->type->IsClass()) return s;
    return nullptr;
}

// ---- associations -------------------------------------------------------------------------------

OdSymbolAssoc::OdSymbolAssoc(OdSymbol* symbol, OdSymbol* outerSymbol, OdOqlTreeNode* node)
    : Symbol(symbol), OuterSymbol(outerSymbol), Node(node) {}

OdSymbolAssoc::~OdSymbolAssoc() = default;

OdSymbolAssocList::~OdSymbolAssocList() { Clear(1); }

void OdSymbolAssocList::VisitAll() {}

OdSymbolAssoc* OdSymbolAssocList::Find(OdSymbol* symbol) {
    for (int32_t i = 0; i < GetCount(); ++i) {
        auto* assoc = static_cast<OdSymbolAssoc*>(GetAt(i, 0));
        if (assoc && assoc->Symbol == symbol) return assoc;
    }
    return nullptr;
}

// Null means either that the symbol has no association or that its association has no outer
// symbol.
OdSymbol* OdSymbolAssocList::FindOuter(OdSymbol* symbol) {
    OdSymbolAssoc* assoc = Find(symbol);
    return assoc ? assoc->OuterSymbol : nullptr;
}

// The associations are new objects, but the symbols and nodes they point to are shared with this
// list. The caller owns the returned list.
OdSymbolAssocList* OdSymbolAssocList::Copy() {
    auto* copy = new OdSymbolAssocList();
    for (int32_t i = 0; i < GetCount(); ++i) {
        auto* assoc = static_cast<OdSymbolAssoc*>(GetAt(i, 0));
        auto* element = new OdSymbolAssoc(assoc->Symbol, assoc->OuterSymbol, assoc->Node);
        // Not a constructor argument, so it has to be carried over separately.
        element->CountCondition = assoc->CountCondition;
        copy->Add(element, 1);
    }
    return copy;
}
