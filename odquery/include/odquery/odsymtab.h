// The symbol table of one query's parse tree, its symbols, symbol lists and the analyser's
// symbol associations.
//
// A name may stand once per scope number. Symbols are chained twice: per hash bucket (1009 heads,
// newest first) and in insertion order. The hash of a name: h = 0; for each byte c, taken as a
// signed 8-bit value, h = ((2 * h) XOR c) AND 0x3FFF; the bucket is h modulo 1009 ("ab" gives 160,
// "select" 660). The table owns its symbols; a symbol owns its name, value and bound handle.
// Errors go to the query's error manager: -3099 "could not allocate new symboltable entry",
// -3013 "removing symbol <name> from symboltable".
#pragma once

#include <odquery/odcountcondition.h>
#include <odquery/odquery_export.h>
#include <odquery/oqlvlist.h>

#include <cstdint>

class OdOqlType;
class OdOqlValue;
class OdOqlHandle;
class OdOqlTypeSys;
class OdOqlErrorMgr;
class OdOqlTreeNode;
class OdSymTab;
class OdSymbol;

// An entry of a SymList; refers to a symbol it does not own.
class ODQUERY_EXPORT SymObj : public VListObj {
public:
    explicit SymObj(OdSymbol* symbol = nullptr) : Symbol(symbol) {}
    ~SymObj() override;
    OdSymbol* Symbol;
};

// A list of symbol entries; it owns the entries (not the symbols).
class ODQUERY_EXPORT SymList : public VList {
public:
    SymList() = default;
    ~SymList() override;
    int32_t Cursor = 0;  // the index an iteration with GetAt(Cursor, 0) stands at
};

class ODQUERY_EXPORT OdSymbol {
public:
    // Name copied (when not null) and type set (when not null); everything else empty.
    OdSymbol(const char* name, OdOqlType* type, OdSymTab* table, int32_t scope);
    // Frees the name, destroys value and handle, empties Derived.
    ~OdSymbol();
    OdSymbol(const OdSymbol&) = delete;
    OdSymbol& operator=(const OdSymbol&) = delete;

    // Copies name (ODAX_assert "(this->tag != 0)" when it cannot be allocated).
    void SetTag(const char* name);
    // Replaces the type when it differs; null is reported (ODAX_assert "(this->type != 0)").
    void SetType(OdOqlType* newType);
    void SetCastType(OdOqlType* newType);
    // Takes value over, destroying the one held before (nothing when it is the same).
    void SetValue(OdOqlValue* value);
    // Takes handle over, destroying the one held before (nothing when it is the same).
    void SetHandle(OdOqlHandle* handle);
    // BaseSymbol when set, else the symbol itself.
    OdSymbol* GetBase() { return BaseSymbol ? BaseSymbol : this; }

    const char* GetTag() const { return tag; }
    OdOqlType* GetType() const { return type; }
    OdOqlValue* GetValue() const { return Value; }
    OdOqlHandle* GetHandle() const { return Handle; }

    OdSymbol* ChainNext = nullptr;   // next of the same hash bucket
    OdSymbol* TableNext = nullptr;   // next in insertion order
    char* tag = nullptr;             // the name, owned
    OdOqlType* type = nullptr;       // not owned
    OdOqlValue* Value = nullptr;     // owned
    int32_t Scope = 0;
    OdOqlHandle* Handle = nullptr;   // owned
    OdSymTab* Table = nullptr;
    OdSymbol* BaseSymbol = nullptr;  // not owned
    SymList Derived;                 // symbols derived from this one
    OdOqlType* CastType = nullptr;   // the saved type, not owned
    int16_t ExtentFlag = 0;          // 1 when the name stands for a class extent
    OdOqlTreeNode* DeclNode = nullptr;
    int32_t Level = 0;
};

class ODQUERY_EXPORT OdSymTab {
public:
    static constexpr int32_t kBuckets = 1009;

    // Neither the type system nor the error manager is owned.
    OdSymTab(OdOqlTypeSys* typeSys, OdOqlErrorMgr* errorMgr);
    ~OdSymTab();
    OdSymTab(const OdSymTab&) = delete;
    OdSymTab& operator=(const OdSymTab&) = delete;

    // The bucket of a name.
    static int32_t Hash(const char* name);

    // Destroys every symbol; buckets empty; Count, First, Last, ScopeCounter 0.
    void Clear();
    // The newest symbol of name and scope, or null.
    OdSymbol* Find(const char* name, int32_t scope);
    // Find, else a new symbol of name, type and scope (an existing one keeps its type). Null
    // with -3099 added when no symbol can be made.
    OdSymbol* FindOrInsert(const char* name, OdOqlType* type, int32_t scope);
    // Unlinks and destroys the symbol of name and scope: 0; -3013 (added to the error manager)
    // when there is none.
    int Remove(const char* name, int32_t scope);
    // Unlinks and destroys every symbol inserted after last (all of them when last is null),
    // newest first; Count becomes count. For a table brought back to an earlier state.
    void TruncateAfter(OdSymbol* last, int32_t count);
    // The first symbol after after (from the first when null) in insertion order whose type is a
    // class type; null when none.
    OdSymbol* NextClassSymbol(OdSymbol* after);

    int32_t GetCount() const { return Count; }
    OdSymbol* GetFirst() const { return First; }
    OdSymbol* GetLast() const { return Last; }
    OdSymbol* GetBucket(int32_t index) const {
        return index >= 0 && index < kBuckets ? Buckets[index] : nullptr;
    }
    OdOqlTypeSys* GetTypeSys() const { return TypeSys; }
    OdOqlErrorMgr* GetErrorMgr() const { return ErrorMgr; }

    int32_t ScopeCounter = 0;

private:
    int32_t Count = 0;  // insertions since creation or Clear; removal does not lower it
    OdSymbol* First = nullptr;
    OdSymbol* Last = nullptr;
    OdSymbol* Buckets[kBuckets];
    OdOqlTypeSys* TypeSys;
    OdOqlErrorMgr* ErrorMgr;
};

// An iteration variable and the collection it ranges over.
class ODQUERY_EXPORT OdSymbolAssoc : public VListObj {
public:
    OdSymbolAssoc(OdSymbol* symbol, OdSymbol* outerSymbol, OdOqlTreeNode* node);
    ~OdSymbolAssoc() override;

    OdSymbol* Symbol;
    OdSymbol* OuterSymbol;
    OdOqlTreeNode* Node;
    OdCountCondition CountCondition;
};

// The associations of one scope; the list owns its elements.
class ODQUERY_EXPORT OdSymbolAssocList : public VList {
public:
    OdSymbolAssocList() = default;
    ~OdSymbolAssocList() override;

    // Does nothing.
    void VisitAll() override;
    // The element whose Symbol is symbol, or null.
    OdSymbolAssoc* Find(OdSymbol* symbol);
    using VList::Find;
    // OuterSymbol of Find(symbol), or null.
    OdSymbol* FindOuter(OdSymbol* symbol);
    // A new list with a new element of equal fields for each element, in order (caller owns).
    OdSymbolAssocList* Copy();
};
