// The analyser's expression handlers: comparisons, and/or, element(), arithmetic, paths, names,
// literals, create, count, exists and for all. In the condition phases they hand the condition's
// pieces to the query creator; in the other phases they compute values and fold constants.
#include <odquery/odoqlanalyser.h>

#include <odquery/odoqlcalculator.h>
#include <odquery/odoqlerror.h>
#include <odquery/odoqlhandle.h>
#include <odquery/odoqltree.h>
#include <odquery/odoqltype.h>
#include <odquery/odoqltypesys.h>
#include <odquery/odoqlvalue.h>
#include <odquery/odquerycreator.h>
#include <odquery/odsymtab.h>

#include <odcore/odobject.h>
#include <odcore/odobjset.h>

#include <string>

namespace {

// Evaluates the operators, paths and names of a query tree according to the current phase. A
// handler receives a slot for its result: a handle there is a constant that the parent can fold,
// while an empty slot means that the part still depends on a variable, named in AnalyserResult, or
// was passed to the query creator. The pre-scan settles variables and folds constants, and the
// condition phase relies on both. In a comparison the operator is pushed first, then the value,
// then the member side is dispatched, because the member test uses up what is waiting.
constexpr int kNotSupported = -3001;
constexpr int kIllegalType = -3002;
constexpr int kMissingChild = -3008;
constexpr int kIllegalCompare = -3022;
constexpr int kIllegalBoolean = -3023;
constexpr int kConditionError = -3025;
constexpr int kIllegalState = -3035;
constexpr int kElementCount = -3037;
constexpr int kElementOfNoCollection = -3038;
constexpr int kIllegalArithmetic = -3040;
constexpr int kDivisionByZero = -3041;
constexpr int kForAllFailed = -3045;
constexpr int kFatal = -3099;

constexpr char kLongTypeId = 2;
constexpr char kDoubleTypeId = 3;
// The type id given to the result of count, whose cached value is an int32_t.
constexpr char kLongTypeId7 = 7;
constexpr char kInt64TypeId = 26;
constexpr char kBooleanTypeId = 27;

const char* TagOf(OdSymbol* symbol) { return symbol && symbol->GetTag() ? symbol->GetTag() : ""; }

OdString Text(const std::string& text) { return OdString(text.c_str()); }

bool IsMemberKind(OdOqlTreeNode* node) {
    return node && (node->Kind == OdNK_PATH_EXPR || node->Kind == OdNK_ID);
}

// A node counts as constant only when its symbol holds a value with data; a value object without
// data does not suffice.
bool HasCachedConstant(OdOqlTreeNode* node) {
    OdOqlValue* value = node && node->Symbol ? node->Symbol->GetValue() : nullptr;
    return value && value->GetData();
}

// count, exists or for all still to be computed: it stands on the member side.
bool IsOpenAggregate(OdOqlTreeNode* node) {
    return node &&
           (node->Kind == OdNK_COUNT || node->Kind == OdNK_EXISTS || node->Kind == OdNK_FORALL) &&
           !HasCachedConstant(node);
}

// The compare code of a comparison kind (0 for another kind) and whether its options count.
uint16_t CompareCode(int32_t kind, bool& withOptions) {
    // The result of the flag matters only with a known kind: the caller ORs the option bits into
    // the code when it is true. The full text comparison has the code of equality but takes no
    // options.
    withOptions = true;
    switch (kind) {
    // Both kinds give the same code, so only the options added by the caller can tell them apart.
    case OdNK_EQUAL:
    case OdNK_LIKE: return 1;
    case OdNK_EQUAL_FT: withOptions = false; return 1;
    case OdNK_LESS_THEN: return 2;
    case OdNK_LESS_EQUAL: return 3;
    case OdNK_GREATER_THEN: return 4;
    case OdNK_GREATER_EQUAL: return 5;
    case OdNK_DIFF: return 6;
    default: return 0;
    }
}

// Works on the operands set on the calculator before. The unary kinds share the binary operations,
// since HandleArithmetic supplies 0 as the first operand. An unknown kind gives null, so callers
// check the kind first where they need a distinct error.
OdOqlHandle* Calculate(OdOqlCalculator& calculator, int32_t kind) {
    switch (kind) {
    case OdNK_PLUS:
    case OdNK_UNARY_PLUS: return calculator.Plus();
    case OdNK_MINUS:
    case OdNK_UNARY_MINUS: return calculator.Minus();
    case OdNK_MULT: return calculator.Multiply();
    case OdNK_DIV: return calculator.Divide();
    case OdNK_MOD: return calculator.Modulo();
    case OdNK_EQUAL:
    case OdNK_LIKE: return calculator.Equal();
    case OdNK_DIFF: return calculator.NotEqual();
    case OdNK_LESS_THEN: return calculator.Less();
    case OdNK_LESS_EQUAL: return calculator.LessEqual();
    case OdNK_GREATER_THEN: return calculator.Greater();
    case OdNK_GREATER_EQUAL: return calculator.GreaterEqual();
    case OdNK_AND: return calculator.And();
    case OdNK_OR: return calculator.Or();
    default: return nullptr;
    }
}

// Calculate also accepts comparisons and boolean operators; this test keeps HandleArithmetic from
// computing those.
bool IsArithmeticKind(int32_t kind) {
    switch (kind) {
    case OdNK_PLUS: case OdNK_UNARY_PLUS: case OdNK_MINUS: case OdNK_UNARY_MINUS:
    case OdNK_MULT: case OdNK_DIV: case OdNK_MOD:
        return true;
    default:
        return false;
    }
}

bool IsComparisonKind(int32_t kind) {
    bool unused;
    // The full text comparison has a compare code but no case in Calculate, so it must be left
    // out: it can go to the query creator but cannot be folded.
    return kind != OdNK_EQUAL_FT && CompareCode(kind, unused) != 0;
}

}  // namespace

// In the condition phase the comparison becomes an operator, a value and a member test in the
// query creator, and the slot ends up empty. In the other phases both sides are evaluated, and two
// constants are folded into a boolean that is cached on the node.
int OdOqlAnalyser::HandleComparison(OdOqlHandle** slot) {
    OdOqlTreeNode* node = CurrentNode;
    const OdCountCondition savedCount = Creator->CountCond;
    const uint16_t savedLevel = Creator->SelectLevel;
    int status = 0;

    // A result folded in an earlier phase is used at once, so the operands are not visited again
    // and nothing of them reaches the query.
    if (OdOqlHandle* cached = CachedConstant(node, kBooleanTypeId, "compop")) {
        delete *slot;
        *slot = cached;
        return PushMarked(node, status);
    }

    OdOqlHandle* value = nullptr;
    OdOqlHandle* member = nullptr;
    bool valueIsChild0 = false;  // the value operand's handle holds child 0's value
    OdOqlTreeNode* child0 = node->GetChild(0);
    OdOqlTreeNode* child1 = node->GetChild(1);
    if (!child0 || !child1) {
        status = kMissingChild;
    } else if (Phase == PhaseCondition) {
        // A local copy, since mirroring must change only the code that is pushed; the fold at the
        // end still needs the kind as the tree has it.
        int32_t kind = node->Kind;
        OdOqlTreeNode* optionList = node->GetChild(2);
        const uint16_t options = optionList ? optionList->Options : 0;
        OdOqlTreeNode* memberOperand = child0;
        OdOqlTreeNode* valueOperand = child1;
        // The member may stand on the right. For 5 < p.age the sides are exchanged and the
        // operator mirrored, so p.age > 5 is pushed with code 4 instead of 2.
        if (IsMemberKind(child1) || IsOpenAggregate(child1)) {
            memberOperand = child1;
            valueOperand = child0;
            valueIsChild0 = true;
            OdOqlTree::MirrorCompareOp(kind);
        }
        bool withOptions = true;
        uint16_t code = CompareCode(kind, withOptions);
        if (code == 0) status = kIllegalCompare;
        if (withOptions) code = static_cast<uint16_t>(code | options);
        // The value side must not be a path or a name, so p.a = p.b is refused: p.b becomes the
        // member and p.a is left as the value. An exists or for all cannot be the member side of a
        // comparison either.
        if (memberOperand->Kind == OdNK_EXISTS || memberOperand->Kind == OdNK_FORALL ||
            IsMemberKind(valueOperand))
            status = kConditionError;
        if (status == 0 && (IsMemberKind(memberOperand) ||
                            (memberOperand->Kind == OdNK_COUNT && !HasCachedConstant(memberOperand)))) {
            // The operator goes in before the value, and the mark tells the operand's handler to
            // push what it computes. With a constant on the member side neither happens, because
            // the comparison will be folded.
            status = Creator->PushCmpOp(code);
            valueOperand->AnalyserMark = 1;
        }
        // The value comes first because PutQueryCondition looks at the waiting values when the
        // member side is dispatched; with none waiting it would put no test.
        if (status == 0) status = Dispatch(&value, valueOperand);
        valueOperand->AnalyserMark = 0;
        if (status == 0) {
            const int32_t savedPhase = Phase;
            // Only the member side is dispatched in the full text phase, where PutQueryCondition
            // passes the full text flag on. The phase is restored right after, before errors are
            // looked at.
            if (node->Kind == OdNK_EQUAL_FT) Phase = PhaseFullText;
            status = Dispatch(&member, memberOperand);
            Phase = savedPhase;
        }
    } else {
        status = Dispatch(&value, child1);
        if (status == 0) status = Dispatch(&member, child0);
        if (status == 0) {
            // A side with an AnalyserResult depends on a variable. Two such sides cannot be
            // compared; with one, its variable becomes that of the comparison, so that
            // HandleBoolean can choose between its operands.
            OdSymbol* s0 = child0->AnalyserResult;
            OdSymbol* s1 = child1->AnalyserResult;
            if (s0 && s1)
                status = kConditionError;
            else if (s0 || s1)
                node->AnalyserResult = s0 ? s0 : s1;
        }
    }
    // Handlers below, such as those of count and exists, change these two fields. They are put
    // back here whatever the outcome, so the next operand starts from the values this one found.
    Creator->CountCond = savedCount;
    Creator->SelectLevel = savedLevel;

    // Without two constants there is nothing to fold. The handles are freed and the slot is
    // emptied, which tells the parent that this part is not constant.
    if (status < 0 || !value || !member) {
        delete value;
        delete member;
        delete *slot;
        *slot = nullptr;
    } else {
        // Both operands are constants: fold. The calculator takes them in the tree's order.
        OdOqlHandle* first = valueIsChild0 ? value : member;
        OdOqlHandle* second = valueIsChild0 ? member : value;
        OdOqlBaseTypeHandle* a = first->asBaseTypeHandle();
        OdOqlBaseTypeHandle* b = second->asBaseTypeHandle();
        if (!a || !b) {
            status = kIllegalType;
        } else {
            status = Calculator->SetOperands(a, b);
        }
        if (status == 0) {
            delete *slot;
            *slot = nullptr;
            // The kind is the unmirrored one, which fits because the operands were put back in
            // tree order: a folded 5 < 3 is computed as 5 less than 3.
            if (IsComparisonKind(node->Kind))
                *slot = Calculate(*Calculator, node->Kind);
            else
                status = kIllegalCompare;
        }
        delete value;
        delete member;
        if (*slot) CacheConstant(node, *slot);
    }
    status = PushMarked(node, status);
    if (status != 0) AddError(status, "handling comparison");
    return status;
}

// The pre-scan folds constant operands and finds the variable that the whole expression belongs
// to. The condition phase then puts the operator and has both operands add their conditions under
// that variable.
int OdOqlAnalyser::HandleBoolean(OdOqlHandle** slot) {
    OdOqlTreeNode* node = CurrentNode;
    int status = 0;
    delete *slot;
    *slot = nullptr;

    if (OdOqlHandle* cached = CachedConstant(node, kBooleanTypeId, "boolop")) {
        *slot = cached;
    } else if (Phase == PhasePreScan) {
        OdOqlTreeNode* child0 = node->GetChild(0);
        OdOqlTreeNode* child1 = node->GetChild(1);
        OdOqlHandle* a = nullptr;
        OdOqlHandle* b = nullptr;
        if (child0) status = Dispatch(&a, child0);
        if (child1 && status >= 0) status = Dispatch(&b, child1);
        if (status >= 0) {
            OdSymbol* s0 = child0 ? child0->AnalyserResult : nullptr;
            OdSymbol* s1 = child1 ? child1->AnalyserResult : nullptr;
            if (s0 && s1) {
                // Picks the outer of the two variables. With o declared over c.orders, c and o
                // give c on either side. If neither chain reaches the other, no single variable
                // can carry the condition and the expression fails.
                if (DependsOn(s0, s1))
                    node->AnalyserResult = s0;
                else if (DependsOn(s1, s0))
                    node->AnalyserResult = s1;
                else
                    status = kFatal;
            } else if (s0 || s1) {
                node->AnalyserResult = s0 ? s0 : s1;
            }
        }
        if (status >= 0 && a && b) {
            OdOqlBaseTypeHandle* va = a->asBaseTypeHandle();
            OdOqlBaseTypeHandle* vb = b->asBaseTypeHandle();
            status = va && vb ? Calculator->SetOperands(va, vb) : kIllegalType;
            if (status == 0) {
                if (node->Kind == OdNK_AND || node->Kind == OdNK_OR)
                    *slot = Calculate(*Calculator, node->Kind);
                else
                    status = kIllegalCompare;
            }
            if (*slot) CacheConstant(node, *slot);
        } else if (status >= 0 && (a || b)) {
            // One constant operand: it decides the result, or drops out of the tree.
            OdOqlHandle* constant = a ? a : b;
            OdOqlTreeNode* constantNode = a ? child0 : child1;
            OdOqlTreeNode* openNode = a ? child1 : child0;
            // 1 is true and 0 is false; a negative answer means that the constant is no truth
            // value and cannot be an operand.
            const int truth = ConstantTruth(&constant);
            if (truth < 0) {
                status = kIllegalType;
            } else if ((node->Kind == OdNK_AND && truth == 0) ||
                       (node->Kind == OdNK_OR && truth == 1)) {
                // False in an and, or true in an or, settles the result: the open operand is taken
                // out of the tree and the node itself becomes a constant. Unlink does not destroy
                // the child.
                if (openNode) node->Children.Unlink(openNode);
                *slot = MakeBoolean(truth == 1, "boolop");
                if (*slot) CacheConstant(node, *slot);
            } else {
                // True in an and, or false in an or, changes nothing: for "true and p.age > 5"
                // only the comparison stays. The node keeps its kind with a single child, which
                // the condition phase has to allow for.
                node->Children.Unlink(constantNode);
            }
        }
        delete a;
        delete b;
    } else if (Phase == PhaseCondition) {
        OdSymbol* saved = ConditionSymbol;
        // The variable found by the pre-scan is where the operands' conditions belong:
        // BuildNestedQueries stops its walk at this symbol.
        ConditionSymbol = node->AnalyserResult;
        uint8_t code = 0;
        if (node->Kind == OdNK_AND) {
            code = 1;
        } else if (node->Kind == OdNK_OR) {
            code = 2;
        } else {
            if (node->Kind == OdNK_NOT) AddError(kIllegalBoolean, " operator NOT not supported yet ");
            status = kIllegalBoolean;
        }
        OdOqlTreeNode* child0 = node->GetChild(0);
        OdOqlTreeNode* child1 = node->GetChild(1);
        // An operator needs two conditions to join, so none is put when the pre-scan left a single
        // child. It is put before the operands are dispatched.
        if (status == 0 && child0 && child0->Kind != OdNK_ID && child1)
            status = Creator->PutBoolOp(code, ConditionSymbol);
        OdOqlHandle* temp = nullptr;
        if (child0 && status >= 0) {
            // In this phase the operands work through the query creator. A handle they return is
            // of no further use and is freed before the next operand is dispatched.
            status = Dispatch(&temp, child0);
            delete temp;
            temp = nullptr;
        }
        if (child1 && status >= 0) {
            status = Dispatch(&temp, child1);
            delete temp;
            temp = nullptr;
        }
        // PutQueryCondition may have moved ConditionSymbol while the operands were handled, so the
        // node takes over the symbol that is valid now, before the level rule is applied with the
        // saved one.
        node->AnalyserResult = ConditionSymbol;
        if (status >= 0) status = ApplyLevelRule(saved, node);
    }
    status = PushMarked(node, status);
    if (status != 0) AddError(status, "handling boolean operator");
    return status;
}

// Replaces a collection of exactly one element by that element. On an error the slot still holds
// the collection handle, which stays with the caller.
int OdOqlAnalyser::HandleElement(OdOqlHandle** slot) {
    OdOqlTreeNode* node = CurrentNode;
    OdOqlTreeNode* child = node->GetChild(0);
    if (!child) {
        AddError(kMissingChild, "handling element operator");
        return kMissingChild;
    }
    int status = Dispatch(slot, child);
    if (status == 0) {
        OdOqlHandle* collection = *slot;
        if (!collection || !collection->isCollection()) {
            status = kElementOfNoCollection;
        } else if (collection->GetNum() != 1) {
            status = kElementCount;
        } else {
            OdOqlHandle* element = nullptr;
            status = collection->GetElement(element, 0);
            if (status == 0 && element) {
                // The slot keeps a handle of its own, valid after the collection handle is gone:
                // one more reference on an element object, or the element's own copy of a value.
                OdOqlHandle* kept = nullptr;
                if (collection->isOdOnDemandSet() && element->cast2OdObject()) {
                    // A reference set gives back the fetch and leaves the element alive while
                    // its object holds the reference taken here.
                    element->RememberObject();
                    collection->UngetElement(element);
                    kept = element;
                } else if (OdObject* object = element->cast2OdObject()) {
                    // The new handle is made before the element is given back, because it is built
                    // from the element's object, description and base.
                    kept = new OdOqlObjectHandle(object, element->GetDesc(), element->GetBase(), 1);
                    collection->UngetElement(element);
                } else {
                    element->AutoDeleteResultValue(1);
                    kept = element;
                }
                // The collection goes last: the branches above still need it to give the element
                // back.
                delete collection;
                *slot = kept;
            }
        }
    }
    if (status != 0) AddError(status, "handling element operator");
    return status;
}

// Computes both operands, folds them into a handle and caches it on the node. Each operand must be
// a basic value, so an operand that depends on a variable gives kIllegalType.
int OdOqlAnalyser::HandleArithmetic(OdOqlHandle** slot) {
    OdOqlTreeNode* node = CurrentNode;
    OdOqlTreeNode* child0 = node->GetChild(0);
    OdOqlTreeNode* child1 = node->GetChild(1);
    OdOqlHandle* a = nullptr;
    OdOqlHandle* b = nullptr;
    int status = child0 ? Dispatch(&a, child0) : kMissingChild;
    if (status == 0 && child1) status = Dispatch(&b, child1);
    if (status == 0) {
        OdOqlBaseTypeHandle* va = a ? a->asBaseTypeHandle() : nullptr;
        OdOqlBaseTypeHandle* vb = b ? b->asBaseTypeHandle() : nullptr;
        if (va && vb) {
            status = Calculator->SetOperands(va, vb);
        } else if (va && !b &&
                   (node->Kind == OdNK_UNARY_PLUS || node->Kind == OdNK_UNARY_MINUS)) {
            // 0 + x or 0 - x.
            switch (va->GetTypeId()) {
            case kLongTypeId: status = Calculator->SetOperandInt(va, 0); break;
            case kDoubleTypeId: status = Calculator->SetOperandFloat(va, 0.0); break;
            case kInt64TypeId: status = Calculator->SetOperandInt64(va, 0); break;
            default: status = kIllegalType;
            }
            // The calls above set x as the first operand and 0 as the second. After the swap -5 is
            // computed as 0 - 5; without it the result would be 5 - 0.
            if (status == 0) Calculator->SwapOperands();
        } else {
            status = kIllegalType;
        }
        if (status == 0) {
            delete *slot;
            *slot = nullptr;
            if (!IsArithmeticKind(node->Kind)) {
                status = kIllegalArithmetic;
            } else {
                *slot = Calculate(*Calculator, node->Kind);
                // The calculator's status is asked only when no result came back, which gives a
                // division by zero its own error code.
                if (!*slot && Calculator->GetStatus() == kDivisionByZero) status = kDivisionByZero;
            }
        }
    }
    // The operands are freed only now, after the calculation that was set up with them.
    delete a;
    delete b;
    if (status == 0 && *slot) {
        CacheConstant(node, *slot);
        char resultType = (*slot)->GetTypeId();
        char nodeType = 0;
        OdOqlType* type = node->Symbol ? node->Symbol->GetType() : nullptr;
        // The symbol's type must match what was computed. If the node was typed with id 2 and the
        // result has id 3, the symbol gets the static type for 3. Only the three number types
        // listed below are accepted as a new type.
        if (node->Symbol && (OdOqlStaticTypes::GetTypeIdOf(type, nodeType) != 0 ||
                             nodeType != resultType)) {
            OdOqlType* fitting = nullptr;
            if (resultType == kLongTypeId || resultType == kDoubleTypeId ||
                resultType == kInt64TypeId) {
                OdOqlStaticTypes::GetTypeOf(resultType, fitting);
            }
            if (fitting)
                node->Symbol->SetType(fitting);
            else
                status = kIllegalType;
        }
    }
    // Marked values are pushed in the condition phase alone, and only after a success, so a failed
    // calculation leaves no value waiting.
    if (status == 0 && Phase == PhaseCondition) status = PushMarked(node, status);
    if (status != 0) AddError(status, "handling arithmetic operator");
    return status;
}

// Only the start of the path decides its variable; the remaining children are members. The
// pre-scan therefore records the start symbol and its level and returns before the number of
// children is checked.
int OdOqlAnalyser::HandlePathExpression(OdOqlHandle** slot) {
    OdOqlTreeNode* node = CurrentNode;
    OdOqlTreeNode* start = node->GetChild(0);
    OdSymbol* startSymbol = start ? start->Symbol : nullptr;
    int status = 0;
    if (Phase == PhasePreScan) {
        PropagateLevel(startSymbol, ComputeLevel(startSymbol));
        node->AnalyserResult = startSymbol;
        return 0;
    }
    if (node->GetChildCount() < 2) {
        AddError(kMissingChild, "handling path expression");
        return kMissingChild;
    }
    switch (Phase) {
    case PhaseEvaluate:
        // A start that is not bound leaves the slot alone with status 0, so the path counts as not
        // constant.
        if (startSymbol && startSymbol->GetHandle()) {
            // The slot gets a handle of its own first, because ExtractMember deletes the handle it
            // finds there; the one bound to the variable has to stay.
            PutBoundCopy(slot, startSymbol);
            status = ExtractMember(node, slot);
        }
        break;
    case PhaseCondition:
    case PhaseFullText: status = BuildQueryCondition(); break;
    case PhaseProjection: status = ChooseQuerySymbol(startSymbol); break;
    case PhaseResult:
        // Here the slot must already hold the query's result, which is then replaced by the member
        // values. ExtractMember refuses an empty slot.
        status = CheckNoCollectionMember(startSymbol);
        if (status == 0) status = ExtractMember(node, slot);
        break;
    default: status = kIllegalState;
    }
    if (status != 0)
        AddError(status, Text(std::string("handling path expression '") + TagOf(node->Symbol) + "'"));
    return status;
}

// The same name is a variable, a member of the implicit variable or a bound value, depending on
// phase and binding. The pre-scan only records which variable it belongs to.
int OdOqlAnalyser::HandleIdentifier(OdOqlHandle** slot) {
    OdOqlTreeNode* node = CurrentNode;
    OdSymbol* symbol = node->Symbol;
    int status = 0;
    switch (Phase) {
    case PhasePreScan: {
        int32_t level = ComputeLevel(symbol);
        OdSymbol* iteration = symbol;
        // Level 0 means that the name is taken as a member of the implicit variable, so the
        // variable of ThisNode is recorded in its place.
        if (level == 0) {
            iteration = Tree->ThisNode ? Tree->ThisNode->Symbol : nullptr;
            level = 0;
        }
        PropagateLevel(iteration, level);
        node->AnalyserResult = iteration;
        return 0;
    }
    case PhaseCondition:
    case PhaseFullText: status = PutIdentifierCondition(slot); break;
    case PhaseProjection: status = ChooseQuerySymbol(symbol); break;
    // Selecting a plain variable needs no extraction: after the check the slot keeps the result as
    // it stands.
    case PhaseResult: status = CheckNoCollectionMember(symbol); break;
    case PhaseDeclare: status = BindIterationSource(slot); break;
    default:
        // A name that is not bound leaves the slot as it was, and the status stays 0.
        if (symbol && symbol->GetHandle()) PutBoundCopy(slot, symbol);
        break;
    }
    if (status != 0)
        AddError(status, Text(std::string("handling identifier '") + TagOf(symbol) + "'"));
    return status;
}

int OdOqlAnalyser::HandleBasicType(OdOqlHandle** slot) {
    OdOqlTreeNode* node = CurrentNode;
    int status = 0;
    // A literal is pushed only as the marked value side of a comparison; elsewhere its handle is
    // all the parent needs.
    if (Phase == PhaseCondition && node->AnalyserMark) status = Creator->PushValue(node->Symbol);
    OdOqlType* type = node->Symbol ? node->Symbol->GetType() : nullptr;
    // For a symbol without a basic type the slot is left as it was. A basic type without a value
    // still gives a handle, with a null address.
    if (type && type->AsBasic()) {
        char typeId = 0;
        OdOqlStaticTypes::GetTypeIdOf(type, typeId);
        OdOqlValue* value = node->Symbol->GetValue();
        delete *slot;
        *slot = new OdOqlBaseTypeHandle(value ? const_cast<void*>(value->GetData()) : nullptr,
                                        typeId, Base, nullptr, 0);
    }
    if (status != 0) AddError(status, "handling basic type");
    return status;
}

// Supported only when the value was computed before. The node is then treated exactly like a
// literal, including the push of a marked value.
int OdOqlAnalyser::HandleCreate(OdOqlHandle** slot) {
    if (HasCachedConstant(CurrentNode)) return HandleBasicType(slot);
    AddError(kNotSupported, OdOqlErrMsgTable().Get(OdNK_CREATE));
    return kNotSupported;
}

// Over a constant collection the count is computed at once and cached. Over a variable it stays
// open: the pre-scan passes the child's variable upwards, and the condition phase turns it into a
// count condition on the nested query.
int OdOqlAnalyser::HandleCount(OdOqlHandle** slot) {
    OdOqlTreeNode* node = CurrentNode;
    OdOqlTreeNode* child = node->GetChild(0);
    if (!child) {
        AddError(kMissingChild, "handling count operator");
        return kMissingChild;
    }
    OdOqlHandle* savedResult = Creator->ResultHandle;
    int status = 0;
    if (OdOqlHandle* cached = CachedConstant(node, kLongTypeId7, "count")) {
        delete *slot;
        *slot = cached;
    } else {
        // Has to come before the child is dispatched, since the child's queries are built while
        // the count condition is set.
        if (Phase == PhaseCondition) status = Creator->SetCountCondition();
        if (status == 0) status = Dispatch(slot, child);
        if (status == 0 && *slot) {
            // -1 means that the handle is no truth value, so a collection gives its number of
            // elements. A constant false gives 0; a constant true gives no number and leaves the
            // slot empty.
            const int truth = ConstantTruth(slot);
            bool counted = false;
            int32_t count = 0;
            if (truth == -1 && (*slot)->isCollection()) {
                count = static_cast<int32_t>((*slot)->GetNum());
                counted = true;
            } else if (truth == 0) {
                counted = true;
            }
            delete *slot;
            *slot = nullptr;
            if (counted && node->Symbol) {
                // Cached first; the slot gets its own copy of the cached number.
                node->Symbol->SetValue(new OdOqlDirectValue(&count, sizeof count));
                *slot = CachedConstant(node, kLongTypeId7, "count");
            }
        } else if (status == 0 && Phase == PhasePreScan) {
            // No constant came back, so the count depends on the child's variable, and a
            // comparison above needs to know it.
            node->AnalyserResult = child->AnalyserResult;
        }
    }
    Creator->ResultHandle = savedResult;
    status = PushMarked(node, status);
    if (status != 0) AddError(status, "handling count operator");
    return status;
}

// A constant collection is decided at once: true when it has at least one element. Otherwise the
// condition goes to the query creator with the child.
int OdOqlAnalyser::HandleExists(OdOqlHandle** slot) {
    OdOqlTreeNode* node = CurrentNode;
    OdOqlHandle* savedResult = Creator->ResultHandle;
    int status = 0;
    if (OdOqlHandle* cached = CachedConstant(node, kBooleanTypeId, "exists")) {
        delete *slot;
        *slot = cached;
    } else {
        // Set ahead of the dispatch, because the conditions of the child are put while it is in
        // force. HandleComparison restores the earlier value when the exists is one of its
        // operands.
        if (Phase == PhaseCondition) Creator->CountCond = OdCountCondition{1, 5, 1};
        int scopeEntered = 0;
        // A single child is the collection itself. With more children there is a variable with a
        // condition, and the nested selection has to be run.
        if (node->GetChildCount() == 1) {
            status = Dispatch(slot, node->GetChild(0));
        } else {
            status = HandleQuantifierSelect(slot, scopeEntered);
            // Takes back the level raised by the nested selection, also when that selection
            // failed, so the levels stay balanced.
            if (scopeEntered) --Creator->SelectLevel;
        }
        if (status >= 0 && *slot) {
            const int truth = ConstantTruth(slot);
            // -1 stands for undecided: then no boolean is made and the slot stays empty. A
            // collection with 0 elements and a constant false both give false.
            int result = -1;
            if (truth == -1 && (*slot)->isCollection())
                result = (*slot)->GetNum() != 0 ? 1 : 0;
            else if (truth == 0)
                result = 0;
            delete *slot;
            *slot = nullptr;
            if (result >= 0) {
                *slot = MakeBoolean(result == 1, "exists");
                if (*slot) CacheConstant(node, *slot);
                // The node is a constant now and depends on no variable. A symbol left here would
                // make the operator above treat it as open.
                node->AnalyserResult = nullptr;
            }
        }
    }
    Creator->ResultHandle = savedResult;
    status = PushMarked(node, status);
    if (status != 0) AddError(status, "handling exists operator");
    return status;
}

// Compares the number of elements that meet the condition with the number the variable ran over: 3
// of 3 is true, 2 of 3 is false, and 0 of 0 is true. It can only be computed ahead; in the
// condition phase it works solely with a cached result.
int OdOqlAnalyser::HandleForAll(OdOqlHandle** slot) {
    OdOqlTreeNode* node = CurrentNode;
    OdOqlHandle* savedResult = Creator->ResultHandle;
    int status = 0;
    if (OdOqlHandle* cached = CachedConstant(node, kBooleanTypeId, "for all")) {
        delete *slot;
        *slot = cached;
    } else if (Phase == PhaseCondition) {
        Creator->CountCond.Given = 1;
        status = kNotSupported;
    } else {
        int scopeEntered = 0;
        status = HandleQuantifierSelect(slot, scopeEntered);
        long matching = -1;
        if (status >= 0 && *slot) {
            // Only a collection can be counted. A condition that folds to a plain truth value
            // gives kNotSupported here.
            if (ConstantTruth(slot) == -1 && (*slot)->isCollection())
                matching = (*slot)->GetNum();
            else
                status = kNotSupported;
            delete *slot;
            *slot = nullptr;
        }
        if (status >= 0 && matching >= 0) {
            // The variable is the first child of the declaration, which is itself the first child
            // of this node. Its class is the key under which the set it ran over is looked up.
            OdOqlTreeNode* decl = node->GetChild(0);
            OdOqlTreeNode* variable = decl ? decl->GetChild(0) : nullptr;
            OdOqlType* type = variable && variable->Symbol ? variable->Symbol->GetType() : nullptr;
            OdOqlClass* cls = type ? type->AsClass() : nullptr;
            long total = -1;
            if (cls) {
                const OdClassId classId = cls->GetClassId();
                if (OdObjectSet* set = Creator->FindResultSet(classId))
                    total = set->GetNum();
                else if (OdBasicContainer* container = Creator->FindResultContainer(classId))
                    total = OdOqlBasicContainerHandle(container, nullptr, Base, 0, nullptr).GetNum();
            }
            // No class, or neither a set nor a container for it, leaves the total unknown, and the
            // comparison cannot be answered.
            if (total < 0) {
                status = kForAllFailed;
            } else {
                *slot = MakeBoolean(matching == total, "for all");
                if (*slot) CacheConstant(node, *slot);
                node->AnalyserResult = nullptr;
            }
        }
        // Lowered only after the lookups above, so these still run at the level of the nested
        // selection.
        if (scopeEntered) --Creator->SelectLevel;
    }
    Creator->ResultHandle = savedResult;
    status = PushMarked(node, status);
    if (status != 0) AddError(status, "handling for all operator");
    return status;
}
