// The type checker: the query type of each node from its kind and its operands' types, with the
// rules of operators, collection expressions, selects and programs, constructors, casts and path
// steps. A failed rule yields "typeerror" and one message; its level says whether the problem may
// still vanish when a select's projection is typed again (0) or is final (1).
#include <odquery/odoqlerror.h>
#include <odquery/odoqltree.h>
#include <odquery/odoqltype.h>
#include <odquery/odoqltypesys.h>
#include <odquery/odsymtab.h>

#include <odbasics/oderror.h>

#include <string>

#include "oqlnode.h"
#include "oqltext.h"

namespace {

using oqlnode::NameOf;
using oqlnode::Static;
using oqlnode::TypeOf;

std::string TypeName(OdOqlType* type) { return type ? OqlBytes(type->GetName()) : ""; }

OdOqlType* ElementOf(OdOqlType* type) { return type ? type->GetBaseType(0) : nullptr; }

// A missing type is compatible with nothing, so a rule that asks Compatible fails on an untyped
// operand without a null test of its own. The first argument is the one asked, so keep their
// order.
bool Compatible(OdOqlType* x, OdOqlType* y) { return x && y && x->IsCompatible(y) != 0; }

bool ListOrArray(OdOqlType* t) { return t && (t->IsList() || t->IsArray()); }
bool SetOrBag(OdOqlType* t) { return t && (t->IsSet() || t->IsBag()); }
bool PlainCollection(OdOqlType* t) { return t && t->GetKind() == OdOqlTypeKindCollection; }

// A missing node, symbol or type makes this a no-op, so a null type does not erase the one a
// symbol already has.
void GiveType(OdOqlTreeNode* node, OdOqlType* type) {
    if (node && node->Symbol && type) node->Symbol->SetType(type);
}

// One call of the type checker.
class Check {
public:
    // kind is held by reference because Comparison may replace it after reading the options, and
    // the caller has to see the new kind.
    Check(OdOqlTree* tree, int32_t& kind, OdOqlTreeNode* a, OdOqlTreeNode* b, OdOqlTreeNode* c)
        : tree(tree), kind(kind), a(a), b(b), c(c), sys(tree ? tree->GetTypeSys() : nullptr) {}

    OdOqlType* Run();

private:
    // Rule outcomes.
    void Fail(const std::string& text, int32_t lvl = 0, int32_t number = 0) {
        // Finish recognises a failure by the null result, so a result set earlier in the rule has
        // to go. Nothing is reported here; a second Fail would replace the outcome of the first.
        result = nullptr;
        detail = text;
        level = lvl;
        errorNumber = number;
    }
    // Records an error on the tree without a message and without touching result, so the rule
    // still chooses the type it returns. A code that is already set stays; final raises only a
    // code of 0 to 1.
    void Silent(bool final) {
        if (final && tree->TypeErrorCode == 0) tree->TypeErrorCode = 1;
        tree->TypeErrorFlag = 1;
    }
    OdOqlType* Finish();

    void UnaryArithmetic();
    void Arithmetic();
    void Mod();
    void Connective();
    void Not();
    void Comparison();
    void Count();
    void Aggregate();
    void Element();
    void FirstLast();
    void ListToSet();
    void Flatten();
    void SetOperation();
    void Membership();
    void Quantifier();
    void Ith();
    void Sublist();
    void ListRange();
    void Select();
    void FromList();
    void VariableDecl();
    void Group();
    void Order();
    void Projection();
    void Program();
    void Define();
    void DefineExtent();
    void CollectionConstructor();
    void FieldList();
    void Field();
    void ExpressionList();
    void ObjectConstructor();
    void Cast();
    void PathStep();

    OdOqlType* Bool() const { return Static(OdOQL_ODBOOLEAN); }

    OdOqlTree* tree;
    int32_t& kind;
    OdOqlTreeNode* a;
    OdOqlTreeNode* b;
    OdOqlTreeNode* c;
    OdOqlTypeSys* sys;
    OdOqlType* result = nullptr;
    std::string detail;
    int32_t level = 0;
    int32_t errorNumber = 0;
};

// Each rule reads the types held by the operand nodes, then sets result or calls Fail, and Finish
// turns that into the returned type. Operands must therefore be typed before the node above them.
OdOqlType* Check::Run() {
    switch (kind) {
        case OdNK_ABS: case OdNK_UNARY_MINUS: case OdNK_UNARY_PLUS: UnaryArithmetic(); break;
        case OdNK_DIV: case OdNK_MINUS: case OdNK_MULT: case OdNK_PLUS: Arithmetic(); break;
        case OdNK_MOD: Mod(); break;
        case OdNK_DIFF: case OdNK_EQUAL: case OdNK_GREATER_EQUAL: case OdNK_GREATER_THEN:
        case OdNK_LESS_EQUAL: case OdNK_LIKE: case OdNK_LESS_THEN: Comparison(); break;
        case OdNK_AND: case OdNK_OR: Connective(); break;
        case OdNK_NOT: Not(); break;
        case OdNK_COUNT: Count(); break;
        case OdNK_AVG: case OdNK_MAX: case OdNK_MIN: case OdNK_SUM: Aggregate(); break;
        case OdNK_ELEMENT: Element(); break;
        case OdNK_FIRST: case OdNK_LAST: FirstLast(); break;
        case OdNK_LISTTOSET: ListToSet(); break;
        case OdNK_FLATTEN: Flatten(); break;
        case OdNK_EXCEPT: case OdNK_INTERSECT: case OdNK_UNION: SetOperation(); break;
        case OdNK_IN: Membership(); break;
        case OdNK_EXISTS: case OdNK_FORALL: Quantifier(); break;
        case OdNK_ITH: Ith(); break;
        case OdNK_SUBLIST: Sublist(); break;
        case OdNK_LISTRANGE: ListRange(); break;
        case OdNK_DSF: case OdNK_DSFG: case OdNK_DSFW: case OdNK_DSFWG:
        case OdNK_SF: case OdNK_SFG: case OdNK_SFW: case OdNK_SFWG: Select(); break;
        case OdNK_FROM: FromList(); break;
        case OdNK_VARIABLE_DECL: VariableDecl(); break;
        case OdNK_GROUP: Group(); break;
        case OdNK_HAVING: Fail(""); break;
        case OdNK_SORT: case OdNK_SORT_ASC: case OdNK_SORT_DESC: Order(); break;
        case OdNK_PROJECTION: Projection(); break;
        case OdNK_QUERY_PROG: Program(); break;
        case OdNK_DEFINE: Define(); break;
        case OdNK_DEFINE_EXTENT: DefineExtent(); break;
        case OdNK_EMPTY_QUERY: result = Static(OdOQL_VOID); break;
        case OdNK_SET: case OdNK_BAG: case OdNK_LIST: case OdNK_ARRAY: CollectionConstructor(); break;
        case OdNK_EMPTY_SET: case OdNK_EMPTY_BAG: case OdNK_EMPTY_LIST: case OdNK_EMPTY_ARRAY:
            CollectionConstructor();
            break;
        case OdNK_STRUCT: result = TypeOf(a); break;
        case OdNK_FIELDS: FieldList(); break;
        case OdNK_FIELD_DECL: Field(); break;
        case OdNK_ACTUAL_PARAMETERS: ExpressionList(); break;
        case OdNK_CREATE: case OdNK_CREATE_NO_ARG: case OdNK_TUPLE_OBJ: ObjectConstructor(); break;
        case OdNK_CAST: Cast(); break;
        case OdNK_PATH_EXPR: PathStep(); break;
        case OdNK_DEREFERENCE: case OdNK_ID: case OdNK_THIS: result = TypeOf(a); break;
        case OdNK_METHOD_CALL: result = TypeOf(b); break;
        // A kind without a rule is typed "unknown" and not "typeerror", so it adds no message and
        // leaves the tree's error flag alone.
        default: result = Static(OdOQL_UNKNOWN); break;
    }
    return Finish();
}

// A non-null result is returned at once, even if it is the "typeerror" type itself. Rules that
// return that type on purpose, such as PathStep, therefore add no message here and rely on Silent
// to mark the tree.
OdOqlType* Check::Finish() {
    if (result) return result;
    result = Static(OdOQL_TYPEERROR);
    // The first non-zero code stays. A failure of level 0 leaves the code at 0, so a later failure
    // of level 1 can still make it final.
    if (tree->TypeErrorCode == 0) tree->TypeErrorCode = level;
    tree->TypeErrorFlag = 1;
    std::string message = "type error: ";
    if (errorNumber == 0) {
        message += OdOqlErrMsgTable().Get(static_cast<int16_t>(kind & 0xFFFF));
        message += detail;
    } else {
        char buffer[OdERROR_BUFSIZE];
        message += OdError(buffer, nullptr, errorNumber, 0);
        message += " ";
        message += detail;
    }
    if (errorNumber == 0) errorNumber = OdOQL_ERR_TYPE;
    if (tree->GetErrorMgr()) tree->GetErrorMgr()->AddError(errorNumber, OdString(message.c_str()));
    return result;
}

// ---- operators ----------------------------------------------------------------------------------

void Check::UnaryArithmetic() {
    result = TypeOf(a);
    if (!result) Fail("");
}

// The result has the left operand's type, so the order counts: if int and float are compatible,
// int + float is typed int and float + int is typed float.
void Check::Arithmetic() {
    OdOqlType* t1 = TypeOf(a);
    OdOqlType* t2 = TypeOf(b);
    if (t1 && t1->IsBasic() && t1->IsNumeric() && t2 && t2->IsBasic() && t2->IsNumeric() &&
        Compatible(t1, t2))
        result = t1;
    else
        Fail(": operands of basic arithmetic type expected", 1);
}

void Check::Mod() {
    OdOqlType* t1 = TypeOf(a);
    if (t1 && t1->IsInteger() && Compatible(t1, TypeOf(b)))
        result = t1;
    else
        Fail(": operands of integer type expected", 1);
}

void Check::Connective() {
    if (Compatible(TypeOf(a), Bool()) && Compatible(TypeOf(b), Bool()))
        result = Bool();
    else
        Fail(": operands must be of boolean type", 1);
}

void Check::Not() {
    if (Compatible(TypeOf(a), Bool()))
        result = Bool();
    else
        Fail(": boolean type argument expected", 1);
}

// The order is fixed: a free identifier is resolved, literals are checked, a target is chosen, the
// options are read, and then the types are compared. Target is, where possible, the side that
// names something, partner the other side.
void Check::Comparison() {
    // An identifier not typed yet may be a member of a from variable's class.
    auto isFree = [](OdOqlTreeNode* n) {
        return n && n->Kind == OdNK_ID && n->Symbol &&
               (n->Symbol->GetType() == Static(OdOQL_UNKNOWN) ||
                n->Symbol->GetType() == Static(OdOQL_TYPEERROR));
    };
    OdOqlTreeNode* target = nullptr;
    OdOqlTreeNode* partner = nullptr;
    if (isFree(a)) {
        target = a;
        partner = b;
    } else if (isFree(b)) {
        target = b;
        partner = a;
    }
    if (target) tree->ResolveFreeMember(target);

    const int literal = tree->CheckConstructedLiteral(a, b);
    // 1 asks for the second check, which must return 0; -1 is reported as a format error; another
    // answer leaves the operands to the ordinary type comparison.
    if (literal == 1) {
        if (tree->CheckComparedLiteral(a, b) != 0) {
            Fail(": operands must be of the same basic types", 1);
            return;
        }
    } else if (literal == -1) {
        Fail(": format error", 1);
        return;
    }

    if (!target) {
        // For x.age = 5 the path on the left becomes the target. For 5 = x.age the left side is
        // neither an identifier nor a path, so the right side does.
        if (a && (a->Kind == OdNK_ID || a->Kind == OdNK_PATH_EXPR)) {
            target = a;
            partner = b;
        } else {
            target = b;
            partner = a;
        }
    }
    OdOqlType* T = TypeOf(target);
    OdOqlType* P = TypeOf(partner);

    if (c) {
        kind = tree->ReadOptions(c, kind);
        // With OdNK_EQUAL_FT a target that is not basic is accepted as it is; this has to precede
        // the compatibility test, which could reject it.
        if (kind == OdNK_EQUAL_FT && !(T && T->IsBasic())) {
            result = Bool();
            return;
        }
    }
    if (!Compatible(T, P)) {
        Fail(": operands must be of the same basic types", 1);
        return;
    }
    // A class-valued target compared with an object identity is typed as that identity.
    if (P && P->IsIdentity() && T && (T->IsClass() || T->IsCollection())) {
        OdOqlTreeNode* step = target->GetChildCount() > 0
                                  ? target->GetChild(target->GetChildCount() - 1)
                                  : target;
        if (step && step->Symbol) {
            // The old type is saved as the cast type first; in the reverse order the symbol would
            // save the identity type and lose its own.
            step->Symbol->SetCastType(step->Symbol->GetType());
            step->Symbol->SetType(P);
        }
    }
    result = Bool();
}

// ---- collection expressions ---------------------------------------------------------------------

void Check::Count() {
    if (!a || !a->Symbol || !a->Symbol->GetType()) {
        result = Static(OdOQL_UNKNOWN);
        GiveType(a, result);
        return;
    }
    OdOqlType* t1 = TypeOf(a);
    if (t1->IsCollection())
        result = Static(OdOQL_INT);
    else
        Fail(": collection type argument expected");
}

// One rule serves all four kinds, so the average of ints is typed int as well. The argument is
// compared with a collection<int> and then a collection<float>; int is tried first and wins if
// both would match.
void Check::Aggregate() {
    OdOqlType* t1 = TypeOf(a);
    OdOqlStaticTypes* statics = OdOqlStaticTypes::Current();
    const OdString kindName = statics ? statics->KindName(4) : OdString("collection");
    OdOqlType* ints = sys ? sys->NewCollection(Static(OdOQL_INT), kindName) : nullptr;
    OdOqlType* floats = sys ? sys->NewCollection(Static(OdOQL_FLOAT), kindName) : nullptr;
    if (Compatible(ints, t1))
        result = Static(OdOQL_INT);
    else if (Compatible(floats, t1))
        result = Static(OdOQL_FLOAT);
    else
        Fail(": collection<int> or collection<float> as argument expected");
}

void Check::Element() {
    OdOqlType* t1 = TypeOf(a);
    if (!(t1 && t1->IsCollection())) return Fail(": collection type argument expected");
    result = ElementOf(t1);
    if (!result) Fail("");
}

void Check::FirstLast() {
    OdOqlType* t1 = TypeOf(a);
    if (!ListOrArray(t1)) return Fail(": list or array type argument expected");
    result = ElementOf(t1);
    if (!result) Fail("");
}

void Check::ListToSet() {
    OdOqlType* t1 = TypeOf(a);
    if (!(t1 && t1->IsList())) return Fail(": list type argument expected");
    OdOqlType* element = ElementOf(t1);
    if (!element || !sys) return Fail("");
    result = sys->NewSet(element);
}

// Removes one level of nesting. set<bag<int>> gives bag<int>, list<array<int>> gives array<int>,
// and set<list<int>> gives set<int>, because an outer collection without order cannot put the
// inner lists in sequence.
void Check::Flatten() {
    OdOqlType* t1 = TypeOf(a);
    OdOqlType* e = t1 && t1->IsCollection() ? ElementOf(t1) : nullptr;
    if (!e || !e->IsCollection()) return Fail(": collection<collection>T>> type argument expected");
    // This comes before the test for plain collections, so collection<set<int>> is accepted and
    // yields set<int>; after that test it would fail.
    if (SetOrBag(e)) {
        result = e;
        return;
    }
    if (PlainCollection(e) || PlainCollection(t1)) return Fail(": illegal types in argument list");
    OdOqlType* ee = ElementOf(e);
    if (!ee || !sys) return Fail("");
    if (ListOrArray(t1))
        result = e->IsList() ? static_cast<OdOqlType*>(sys->NewList(ee))
                             : static_cast<OdOqlType*>(sys->NewArray(ee));
    else
        result = sys->NewSet(ee);
}

// Two sets give the left set's type. One bag is enough to make the result a bag: set<int> union
// bag<int> is typed by the bag, and two bags by the left one.
void Check::SetOperation() {
    OdOqlType* t1 = TypeOf(a);
    OdOqlType* t2 = TypeOf(b);
    const char* text = ": set or bag types expected as operands";
    if (!SetOrBag(t1) || !SetOrBag(t2)) return Fail(text);
    const bool compatible = Compatible(ElementOf(t1), ElementOf(t2));
    if (t1->IsSet() && t2->IsSet() && compatible)
        result = t1;
    else if ((t1->IsBag() || t2->IsBag()) && compatible)
        result = t1->IsBag() ? t1 : t2;
    else
        Fail(text);
}

void Check::Membership() {
    const int r = tree->ResolveExtent(b);
    const std::string na = NameOf(a);
    const std::string nb = NameOf(b);
    const std::string expression = "\"" + na + " in " + nb + "\"";
    // A negative answer is passed on as the error number, so the message takes its text from
    // OdError. A symbol that is no extent fails with number 0 and gets the text of the node kind.
    if (r < 0 || (b && b->Symbol && b->Symbol->ExtentFlag == 0))
        return Fail(": the identifier \"" + nb + "\" in membership testing expression " +
                        expression +
                        " must be an identifier for an extent; other collection types not "
                        "supported yet.",
                    1, r < 0 ? r : 0);
    OdOqlType* T = TypeOf(a);
    OdOqlType* E = ElementOf(TypeOf(b));
    // The test goes both ways: with Student derived from Person, a Person may be tested against an
    // extent of Student and a Student against an extent of Person.
    if (E && T && (T->IsBaseClassOf(E) || E->IsBaseClassOf(T)))
        result = Bool();
    else
        Fail(": the type of the identifier \"" + na + "\" in membership testing expression " +
                 expression + " must be in the same inheritance graph as type \"" + nb + "\"",
             1);
}

void Check::Quantifier() {
    OdOqlType* t1 = TypeOf(a);
    const bool collection = t1 && t1->IsCollection();
    // The form exists (query) has no condition. A "for all" node without b is not handled here and
    // fails below for want of a boolean type.
    if (kind == OdNK_EXISTS && !b) {
        if (collection)
            result = Bool();
        else
            Fail(": 'exists (query)'; query must have a collection as result");
        return;
    }
    if (collection && Compatible(TypeOf(b), Bool()))
        result = Bool();
    else if (kind == OdNK_EXISTS)
        Fail(": 'exists x in e1:e2'; e1 must be of collection type and e2 of boolean type");
    else
        Fail(": 'for all x in e1:e2'; e1 must be of collection type and e2 of boolean type");
}

void Check::Ith() {
    OdOqlType* t1 = TypeOf(a);
    OdOqlType* element = ElementOf(t1);
    if (ListOrArray(t1) && element && Compatible(TypeOf(b), Static(OdOQL_INT)))
        result = element;
    else
        Fail(": list or array type with integer index expected");
}

void Check::Sublist() {
    OdOqlType* t1 = TypeOf(a);
    if (ListOrArray(t1) && Compatible(TypeOf(b), Static(OdOQL_INT)) &&
        Compatible(TypeOf(c), Static(OdOQL_INT)))
        result = t1;
    else
        Fail(": list or array type with integer indices expected");
}

void Check::ListRange() {
    OdOqlType* t1 = TypeOf(a);
    OdOqlType* t2 = TypeOf(b);
    if (t1 && t2 && t1->IsArithmetic() && t2->IsArithmetic() && Compatible(t1, t2) && sys)
        result = sys->NewList(t1);
    else
        Fail(": operands must be of the same scalar type");
}

// ---- selects and programs -----------------------------------------------------------------------

void Check::Select() {
    OdOqlType* t1 = TypeOf(a);
    // A projection starts as "unknown" in Projection and has to be settled before the select is
    // typed; one that is still unknown here is a final error.
    if (Compatible(t1, Static(OdOQL_UNKNOWN)))
        return Fail(": identifier " + NameOf(a) + " has unknown type", 1);
    const bool where = kind == OdNK_DSFW || kind == OdNK_DSFWG || kind == OdNK_SFW ||
                       kind == OdNK_SFWG;
    if (where && !Compatible(TypeOf(c), Bool()))
        return Fail(": 'where'-clause must be of boolean type");
    if (!sys) return Fail("");
    // The range test relies on the four OdNK_DSF kinds having neighbouring values with no OdNK_SF
    // kind between them. They give a set, the OdNK_SF kinds a bag, which may hold duplicates.
    if (kind >= OdNK_DSF && kind <= OdNK_DSFWG)
        result = sys->NewSet(t1);
    else
        result = sys->NewBag(t1);
}

void Check::FromList() {
    if (!b) {
        result = TypeOf(a);
        if (!result) Fail("");
        return;
    }
    OdOqlType* voidType = Static(OdOQL_VOID);
    if (!(Compatible(TypeOf(a), voidType) && Compatible(TypeOf(b), voidType))) {
        GiveType(b, Static(OdOQL_TYPEERROR));
        Silent(false);
    }
    result = voidType;
}

void Check::VariableDecl() {
    OdOqlTreeNode* variable = b ? a : nullptr;
    OdOqlTreeNode* collection = b ? b : a;
    const int r = tree->ResolveExtent(collection);
    // Two messages result: this one names the collection, and the one Finish adds carries the text
    // of the number r.
    if (r < 0) {
        std::string text = "type error: at \"" + NameOf(collection) + "\" ";
        text += OdOqlErrMsgTable().Get(OdNK_VARIABLE_DECL);
        if (tree->GetErrorMgr())
            tree->GetErrorMgr()->AddError(OdOQL_ERR_TYPE, OdString(text.c_str()));
        return Fail("", 0, r);
    }
    OdOqlType* D = TypeOf(collection);
    OdOqlType* E = ElementOf(D);
    // An unknown type counts as a collection here, which keeps it from being handed to the
    // variable in the else branch.
    const bool collects = D && (D->IsCollection() || Compatible(D, Static(OdOQL_UNKNOWN)));
    if (collects) {
        if (E && variable) GiveType(variable, E);
    } else {
        GiveType(variable, D);
    }
    // The declaration is typed by the whole collection, not by its element: for x in Persons, x
    // gets the element type and the node the type of Persons.
    result = D;
    if (!result) Fail("");

    // select * takes the type of what it selects: the element type without a variable, the
    // variable itself with one.
    OdSymTab* symbols = tree->GetSymTab();
    OdSymbol* star = symbols ? symbols->Find("*", 0) : nullptr;
    if (star) {
        if (!variable) {
            OdOqlType* type = collects ? E : D;
            if (type) star->SetType(type);
        } else if (variable->Symbol) {
            tree->ReplaceStarSymbol(variable->Symbol);
        }
    }
}

void Check::Group() {
    // The builder makes a group node over the grouping item alone; without the grouped
    // collection and the fields there is nothing this rule can give.
    OdOqlType* t2 = TypeOf(b);
    OdOqlType* t3 = TypeOf(c);
    OdOqlType* E = ElementOf(t2);
    if (!b || !c || !(t2 && t2->IsCollection()) || !E || !(t3 && t3->IsStruct()) || !sys)
        return Fail(": illegal types in statement");
    GiveType(a, E);
    OdOqlTuple* partition = sys->NewTuple(t2, OdString("partition"));
    if (!partition) return Fail("");
    // Extends the struct of c in place, so other holders of that type see the new field too.
    // Grouping a set<P> into a struct with field k gives a set of structs with k and partition,
    // the latter typed set<P>.
    t3->AddBaseType(partition, 0);
    result = sys->NewSet(t3);
}

void Check::Order() {
    auto unsettled = [](OdOqlType* t) {
        return !t || Compatible(t, Static(OdOQL_UNKNOWN)) || Compatible(t, Static(OdOQL_TYPEERROR));
    };
    OdOqlType* t1 = TypeOf(a);
    // An item without a usable type gets one more try through ResolveFreeMember, and its type is
    // read again because the resolution works on the node.
    if (unsettled(t1) && a) {
        tree->ResolveFreeMember(a);
        t1 = TypeOf(a);
    }
    if (unsettled(t1))
        return Fail(": identifier '" + NameOf(a) + "' in ORDER BY clause is of an unknown type", 1);
    if (!t1->IsBasic())
        return Fail(": identifier '" + NameOf(a) +
                        "' in ORDER BY clause must be of a basic type (like string or int)",
                    1);
    a->Kind = kind;
    result = t1;
}

void Check::Projection() {
    if (!a) return Fail(": comma separated projections not supported yet", 1, -2999);
    // The node becomes an identifier of type "unknown", which is the form that Comparison treats
    // as free and that Select refuses until a type has been found.
    a->Kind = OdNK_ID;
    result = Static(OdOQL_UNKNOWN);
    GiveType(a, result);
}

void Check::Program() {
    OdOqlType* t1 = TypeOf(a);
    if (!b) {
        result = t1;
        if (!result) Fail("");
        return;
    }
    // An error in the first part spoils the second: it is marked "typeerror" as well, so the
    // result read below carries the error on, and the tree's code becomes final without a second
    // message.
    if (Compatible(t1, Static(OdOQL_TYPEERROR))) {
        GiveType(b, Static(OdOQL_TYPEERROR));
        Silent(true);
    }
    result = TypeOf(b);
    if (!result) Fail("");
}

void Check::Define() {
    if (!Compatible(TypeOf(a), Static(OdOQL_UNKNOWN)))
        return Fail(": identifier " + NameOf(a) + " is already typed", 1);
    GiveType(a, TypeOf(b));
    result = Static(OdOQL_VOID);
}

void Check::DefineExtent() {
    if (!Compatible(TypeOf(a), Static(OdOQL_UNKNOWN)))
        return Fail(": identifier " + NameOf(a) + " is already typed", 1);
    OdOqlType* t2 = TypeOf(b);
    if (!t2 || Compatible(t2, Static(OdOQL_UNKNOWN)))
        return Fail(": identifier " + NameOf(b) + " has unknown type", 1);
    if (!sys) return Fail("");
    if (a && a->Symbol) {
        // An extent over T is typed bag<T>. The flag is what Membership asks for before it accepts
        // the name after "in".
        a->Symbol->SetType(sys->NewBag(t2));
        a->Symbol->ExtentFlag = 1;
    }
    result = Static(OdOQL_VOID);
}

// ---- constructors and object access -------------------------------------------------------------

void Check::CollectionConstructor() {
    if (!sys) return Fail("");
    // The empty forms hold nothing: their element type is "void".
    const bool empty = kind >= OdNK_EMPTY_ARRAY && kind <= OdNK_EMPTY_SET;
    OdOqlType* element = empty ? Static(OdOQL_VOID) : TypeOf(a);
    switch (kind) {
        case OdNK_SET: case OdNK_EMPTY_SET: result = sys->NewSet(element); break;
        case OdNK_BAG: case OdNK_EMPTY_BAG: result = sys->NewBag(element); break;
        case OdNK_LIST: case OdNK_EMPTY_LIST: result = sys->NewList(element); break;
        default: result = sys->NewArray(element); break;
    }
    if (!result) Fail("");
}

// The struct grows one field at a time: a node with a single field makes a new struct, and each
// node above it adds its own field to that same object. Two fields take two calls but share one
// struct type.
void Check::FieldList() {
    OdOqlType* t1 = TypeOf(a);
    if (!b) {
        if (!(t1 && t1->IsTuple())) return Fail(": tuple type expected");
        OdOqlStruct* fields = sys ? sys->NewStruct() : nullptr;
        if (!fields) return Fail("");
        fields->AddBaseType(t1, 0);
        result = fields;
        return;
    }
    OdOqlType* t2 = TypeOf(b);
    if (t1 && t1->IsTuple() && t2 && t2->IsStruct()) {
        t2->AddBaseType(t1, 0);
        result = t2;
        return;
    }
    GiveType(b, Static(OdOQL_TYPEERROR));
    Silent(false);
    result = t2;
    if (!result) Fail("");
}

void Check::Field() {
    OdOqlType* t2 = TypeOf(b);
    result = sys ? sys->NewTuple(t2, OdString(NameOf(a).c_str())) : nullptr;
    GiveType(a, t2);
    if (!result) Fail("");
}

void Check::ExpressionList() {
    OdOqlType* t1 = TypeOf(a);
    if (!b) {
        result = t1;
        if (!result) Fail("");
        return;
    }
    OdOqlType* t2 = TypeOf(b);
    // The list takes the type of b, so a longer list hands one type up from node to node, which
    // CollectionConstructor uses as the element type.
    if (Compatible(t1, t2)) {
        result = t2;
        return;
    }
    GiveType(b, Static(OdOQL_TYPEERROR));
    Silent(false);
    result = Static(OdOQL_TYPEERROR);
}

void Check::ObjectConstructor() {
    OdOqlType* t1 = TypeOf(a);
    OdOqlType* t2 = TypeOf(b);
    auto fieldsFit = [&]() {
        return t1 && t2 && t1->IsStruct() && t2->IsStruct() && t1->AsStruct() &&
               t1->AsStruct()->ContainsFieldsOf(t2->AsStruct()) == 1;
    };
    if (kind == OdNK_CREATE_NO_ARG) {
        result = t1;
        if (!result) Fail("");
        return;
    }
    if (kind == OdNK_TUPLE_OBJ) {
        if (fieldsFit())
            result = t1;
        else
            Fail(": operands must be of struct type");
        return;
    }
    if (t1 && t2 && t1->IsCollection() && t2->IsCollection()) {
        result = t1;
        return;
    }
    if (fieldsFit()) {
        result = t1;
        return;
    }
    // Last form of a constructor: a name that is a basic type, as in int(x). The lookup must both
    // return 0 and deliver a type.
    OdOqlType* basic = nullptr;
    if (tree->FindBasicType(NameOf(a).c_str(), basic) == 0 && basic)
        result = basic;
    else
        Fail(": operands must be of collection or struct type");
}

// Casts up and down one line of inheritance are accepted and yield the target type; between two
// siblings neither is a base of the other, and the cast fails.
void Check::Cast() {
    OdOqlType* t1 = TypeOf(a);
    OdOqlType* t2 = TypeOf(b);
    if (t1 && t2 && (t1->IsBaseClassOf(t2) || t2->IsBaseClassOf(t1)))
        result = t1;
    else
        Fail(": class '" + TypeName(t1) + " ' must be superclass or subclass of class '" +
                 TypeName(t2) + "'",
             1);
}

// The left side's type is asked for the member, and the answer is stored on the member's symbol,
// where a Comparison above the path finds it. An unknown member yields "typeerror" without a
// message and leaves the tree's code unchanged, so the error may still vanish.
void Check::PathStep() {
    OdOqlType* t1 = TypeOf(a);
    const std::string member = NameOf(b);
    OdOqlType* M = t1 ? t1->GetMemberType(member.c_str()) : nullptr;
    if (!M) M = Static(OdOQL_TYPEERROR);
    if (Compatible(M, Static(OdOQL_TYPEERROR))) Silent(false);
    GiveType(b, M);
    result = M;
}

}  // namespace

// kind is read and may be changed by the call. Without a tree there is nowhere to record an error,
// so just the static "typeerror" type is returned, which is null itself when no static types
// exist.
OdOqlType* OdOqlTypeCheck(OdOqlTree* tree, int32_t& kind, OdOqlTreeNode* a, OdOqlTreeNode* b,
                          OdOqlTreeNode* c, OdOqlTreeNode*) {
    if (!tree) return OdOqlStaticTypes::Basic(OdOQL_TYPEERROR);
    return Check(tree, kind, a, b, c).Run();
}
