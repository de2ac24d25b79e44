// Kernel query building from the analysed tree: binding a FROM variable to its source, member
// tests on the right variable's query, sub-queries along the chain of embedded variables, sort
// members, the choice of the query that runs, embedding levels, and member extraction for
// projections through the kernel's member accessors.
#include <odquery/odoqlanalyser.h>

#include <odquery/odextractset.h>
#include <odquery/odoqlerror.h>
#include <odquery/odoqlhandle.h>
#include <odquery/odoqlorganizer.h>
#include <odquery/odoqltree.h>
#include <odquery/odoqltype.h>
#include <odquery/odoqlvalue.h>
#include <odquery/odquerycreator.h>
#include <odquery/odsymtab.h>

#include <odbasics/oderror.h>
#include <odcore/odbase.h>
#include <odcore/odlockspec.h>
#include <odcore/odmember.h>
#include <odcore/odmemberaccessor.h>
#include <odcore/odmeta.h>
#include <odcore/odobject.h>
#include <odcore/odobjset.h>
#include <odcore/odondemand.h>
#include <odcore/odondset.h>
#include <odcore/odset.h>

#include <odtypes/odtypemgr.h>

#include <memory>
#include <string>

namespace {

// Turns conditions, sort keys and projections of an analysed query tree into calls on the query
// creator, and pulls member values out of result objects. A condition is built in two steps: the
// member test goes on the query of the rightmost owner, then a walk to the left and through the
// symbol associations hangs each inner query under its outer one. Both steps share CurrentNode,
// ConditionSymbol and the creator's waiting values, so the compared value must already be pushed
// when the member side is handled. Extraction works apart from that: it builds one accessor per
// path step and rebinds these accessors for each element of the source collection.
constexpr int kNotImplemented = -2999;
constexpr int kNotSupported = -3001;
constexpr int kIllegalType = -3002;
constexpr int kTreeCorrupted = -3008;
constexpr int kIllegalHandle = -3011;
constexpr int kIllegalState = -3035;
// Positive, unlike the failure codes above: AccessMember returns it when a step of the path holds
// null, and ExtractMember tests for it before it tests for a negative status.
constexpr int kNullValue = 3003;

// The next symbol of a chain: the association's node, its first child for a path, that
// node's symbol.
OdSymbol* Follow(OdSymbolAssoc* association) {
    // A missing association gives null, which ends the walk in DependsOn. For a variable over
    // a.items the node is the path, its child 0 is a, and the symbol of a is the answer.
    OdOqlTreeNode* node = association ? association->Node : nullptr;
    if (node && node->Kind == OdNK_PATH_EXPR) node = node->GetChild(0);
    return node ? node->Symbol : nullptr;
}

const char* TagOf(OdSymbol* symbol) { return symbol && symbol->GetTag() ? symbol->GetTag() : ""; }

OdString Text(const std::string& text) { return OdString(text.c_str()); }

}  // namespace

// Walks outwards through OuterSymbol until a symbol has no association or no outer symbol, and
// stores that symbol as QuerySymbol. If z has the outer symbol y and y has the outer symbol x,
// asking for z stores x. A null symbol stores null, and the result is 0 in either case.
int OdOqlAnalyser::ChooseQuerySymbol(OdSymbol* symbol) {
    OdSymbol* current = symbol;
    // Each association is followed at most once, so a damaged chain cannot loop.
    for (int32_t steps = Associations->GetCount(); current && steps >= 0; --steps) {
        OdSymbolAssoc* association = Associations->Find(current);
        if (!association || !association->OuterSymbol) break;
        current = association->OuterSymbol;
    }
    QuerySymbol = current;
    return 0;
}

int32_t OdOqlAnalyser::ComputeLevel(OdSymbol* symbol) {
    return OdOqlComputeLevel(Associations, symbol);
}

// Tells whether the chain that starts at b reaches a. Base symbols are compared, so two uses of
// one variable count as equal, and a symbol depends on itself. With o declared over c.orders,
// DependsOn(c, o) is 1 and DependsOn(o, c) is 0 when c has no association. HandleBoolean relies on
// this direction to find the outer of two variables.
int OdOqlAnalyser::DependsOn(OdSymbol* a, OdSymbol* b) {
    if (!a || !b) return 0;
    OdSymbol* target = a->GetBase();
    OdSymbol* current = b->GetBase();
    for (int32_t steps = Associations->GetCount(); current && steps >= 0; --steps) {
        if (current == target) return 1;
        OdSymbol* next = Follow(Associations->Find(current));
        current = next ? next->GetBase() : nullptr;
    }
    return 0;
}

// Answers 1 when the chain from node reaches ConditionSymbol or a symbol without association while
// each node passed has fewer children than the limit. Callers give 3 for a whole path and 2 for
// its first child. With limit 3, p.name has 2 children and passes, while p.addr.city has 3 and
// gives 0.
int OdOqlAnalyser::IsDirectPath(OdOqlTreeNode* node, int32_t limit) {
    for (int32_t steps = Associations->GetCount(); node && steps >= 0; --steps) {
        if (node->GetChildCount() >= limit) return 0;
        if (node->Kind == OdNK_PATH_EXPR) node = node->GetChild(0);
        OdSymbol* symbol = node ? node->Symbol : nullptr;
        if (!symbol) return 0;
        OdSymbol* base = symbol->GetBase();
        if (ConditionSymbol && ConditionSymbol->GetBase() == base) return 1;
        OdSymbolAssoc* association = Associations->Find(base);
        if (!association) return 1;
        node = association->Node;
        // From the second node on the limit is 2, so a variable declared over a two-child path
        // such as c.items gives 0 unless the walk ended at ConditionSymbol before.
        limit = 2;
    }
    return 0;
}

// A name already bound to a basic value behaves like a literal: its value is stored on the symbol
// and a copy of the bound handle goes to the slot. A name bound to something else, or not bound,
// is treated as a member or variable and goes to BuildQueryCondition.
int OdOqlAnalyser::PutIdentifierCondition(OdOqlHandle** slot) {
    OdOqlTreeNode* node = CurrentNode;
    OdSymbol* symbol = node ? node->Symbol : nullptr;
    OdOqlHandle* bound = symbol ? symbol->GetHandle() : nullptr;
    if (bound && bound->isBaseType()) {
        const int32_t size = bound->GetBase() ? ValueSize(bound->GetBase(), bound->GetTypeId()) : 0;
        symbol->SetValue(new OdOqlDirectValue(bound->GetVoidPtr(), size));
        int status = 0;
        // The mark is set by HandleComparison on the value operand just for the time of its
        // dispatch. Without the mark the value is not pushed, so no later member test finds it
        // waiting.
        if (node->AnalyserMark) status = Creator->PushValue(symbol);
        PutBoundCopy(slot, symbol);
        return status;
    }
    return BuildQueryCondition();
}

// Gives the creator the objects a FROM variable runs over. An unbound variable, or one bound to an
// all-set, gets the all-set of its element class; another bound handle is used as the source
// itself. A variable whose type is not a collection is refused before the creator is touched.
int OdOqlAnalyser::BindIterationSource(OdOqlHandle** slot) {
    OdSymbol* symbol = CurrentNode ? CurrentNode->Symbol : nullptr;
    OdOqlType* type = symbol ? symbol->GetType() : nullptr;
    if (!type || !type->IsCollection()) {
        AddError(kIllegalType, Text(std::string("collection type expected for '") +
                                    TagOf(symbol) + "'"));
        return kIllegalType;
    }
    OdOqlType* element = type->GetBaseType(0);
    const bool classElements = element && element->IsClass();
    int status = 0;
    OdOqlHandle* bound = symbol->GetHandle();
    if (!bound || bound->isOdAllSet()) {
        if (classElements) status = Creator->CreateAllSet(element);
    } else {
        // The variable runs over an earlier result: the source is that result's set, which the
        // name keeps alive.
        OdOqlHandle* copy = OdOqlHandle::ShareValue(bound);
        // The new handle is made before the old one is deleted, and the slot then owns it. The
        // creator receives the same pointer, not a second handle.
        delete *slot;
        *slot = copy;
        status = Creator->SetSourceFromHandle(copy);
    }
    // The result set is made only after the source was set without failure, and only for class
    // elements; a collection of basic values gets none.
    if (status >= 0 && classElements) Creator->CreateResultSetForType(element);
    return status;
}

// Runs the two steps of a condition on local copies of node and symbol. The first step may move
// node to the collection a variable iterates, and the second continues from wherever node then
// stands. Outside the two condition phases nothing is built and the status is kIllegalState.
int OdOqlAnalyser::BuildQueryCondition() {
    int status;
    if (Phase != PhaseCondition && Phase != PhaseFullText) {
        status = kIllegalState;
    } else {
        OdOqlTreeNode* node = CurrentNode;
        OdSymbol* symbol = nullptr;
        status = PutQueryCondition(node, symbol);
        if (status >= 0) status = BuildNestedQueries(node, symbol);
    }
    if (status != 0) AddError(status, "building ODAX query");
    return status;
}

// Puts the test for the waiting value on the query of the last owner in the path. Leaves symbol
// null when it did so, which tells BuildNestedQueries to start from node; when no value waits it
// sets symbol and the walk starts from there instead.
int OdOqlAnalyser::PutQueryCondition(OdOqlTreeNode*& node, OdSymbol*& symbol) {
    if (!node) return kTreeCorrupted;
    if (Creator->GetValues().GetCount() == 0) {
        // No value waits: only the variable's query is made; its member test comes from the
        // nested-query builder.
        symbol = node->Symbol;
        // A cast wins over the declared type. If the type in force has no element class, no query
        // is made and 0 is returned, so the nested step still runs.
        OdOqlType* type = symbol ? (symbol->CastType ? symbol->CastType : symbol->GetType())
                                 : nullptr;
        OdOqlType* cls = type ? type->GetElementClass() : nullptr;
        return cls && cls->IsClass() ? Creator->CreateQuery(symbol) : 0;
    }

    OdSymbol* remembered = ConditionSymbol;
    // Read before node may be replaced below: this is the type of the variable itself, which the
    // swap further down needs, not the type of the collection it iterates.
    OdOqlType* memberType = node->Symbol ? node->Symbol->GetType() : nullptr;
    bool substituted = false;
    OdSymbol* current = CurrentNode ? CurrentNode->Symbol : nullptr;
    if (node->Kind == OdNK_ID && current) {
        // A variable over an embedded collection stands for the collection it iterates.
        if (OdSymbolAssoc* association = Associations->Find(current->GetBase())) {
            // node is a reference to the caller's variable, so this replacement also decides where
            // BuildNestedQueries goes on.
            node = association->Node;
            Creator->CountCond = association->CountCondition;
            ConditionSymbol = association->OuterSymbol;
            substituted = true;
        }
    }
    const int32_t children = node ? node->GetChildCount() : 0;
    int status = 0;
    // A plain name must have no children and a path needs at least an owner and a member. On a
    // malformed node ConditionSymbol goes back to its value on entry, since the substitution may
    // have changed it.
    if (!node || (node->Kind == OdNK_ID ? children != 0 : children < 2)) {
        ConditionSymbol = remembered;
        status = kTreeCorrupted;
    } else {
        OdSymbol* owner = nullptr;
        OdSymbol* member = nullptr;
        if (node->Kind == OdNK_ID) {
            // A name without a path is a member of the implicit variable, so ThisNode supplies the
            // owner.
            owner = Tree->ThisNode ? Tree->ThisNode->Symbol : nullptr;
            member = node->Symbol;
        } else {
            // Only the last two children matter here. For a.b.c the owner is b and the member is
            // c; the link from a to b is left to BuildNestedQueries.
            OdOqlTreeNode* ownerNode = node->GetChild(children - 2);
            OdOqlTreeNode* memberNode = node->GetChild(children - 1);
            owner = ownerNode ? ownerNode->Symbol : nullptr;
            member = memberNode ? memberNode->Symbol : nullptr;
        }
        // A variable over a set of basic values is tested as the set member with a count
        // condition: for this one test the member carries the element type.
        OdOqlType* savedCast = member ? member->CastType : nullptr;
        OdOqlType* savedType = member ? member->type : nullptr;
        if (substituted && member && memberType) {
            // The member's own type moves to CastType for the time of the test, so both types are
            // at hand in PutMemberCondition. The symbol is shared with the rest of the tree, so
            // the two fields are put back below whatever the status is.
            member->CastType = member->type;
            member->type = memberType;
        }
        status = Creator->CreateQuery(owner);
        // The query has to exist before the boolean operators are applied to it. A longer path is
        // not direct with limit 3; its operators are applied in BuildNestedQueries, at the
        // leftmost owner.
        if (status == 0 && IsDirectPath(node, 3) == 1) status = Creator->ApplyBoolOps(owner);
        if (status == 0)
            status = Creator->PutMemberCondition(owner, member, Phase == PhaseFullText ? 1 : 0);
        if (substituted && member) {
            member->CastType = savedCast;
            member->type = savedType;
        }
    }
    if (status != 0) AddError(status, "putting query condition");
    // Of the remembered and the new condition symbol, the one with the lower level is kept. With
    // remembered at level 1 and the new one at 2, the remembered one comes back; at equal levels
    // the new one stays.
    if (remembered && ConditionSymbol &&
        remembered->GetBase()->Level < ConditionSymbol->GetBase()->Level)
        ConditionSymbol = remembered;
    return status;
}

// Works from right to left through a node, then jumps to the node of the leftmost symbol's
// association and repeats, so each inner query ends up under its owner. On return symbol is the
// symbol where the chain stopped.
int OdOqlAnalyser::BuildNestedQueries(OdOqlTreeNode*& node, OdSymbol*& symbol) {
    int status = 0;
    OdSymbol* inner = symbol;
    OdSymbol* chain = symbol;
    bool firstPass = true;
    // With a symbol given, no member test was put, so the first round does no work on node and
    // goes straight to the association of that symbol.
    bool skipNode = symbol != nullptr;
    // Allows for one round per association and some to spare, so a chain that refers back to
    // itself still ends.
    for (int32_t steps = Associations->GetCount() + 1; steps >= 0; --steps) {
        if (!skipNode) {
            if (!node) return kTreeCorrupted;
            // In the first round the last child is left out, because PutQueryCondition has tested
            // it. For a.b.c k is 2, so the member is b and its owner a; for a.b k is 1 and there
            // is nothing to link. Later rounds use all children, since the last one is the
            // collection being iterated.
            const int32_t k = node->GetChildCount() - (firstPass ? 1 : 0);
            if (k < 1 && node->Kind != OdNK_ID) return kTreeCorrupted;
            OdOqlTreeNode* memberNode = k <= 0 ? node : node->GetChild(k - 1);
            if (!memberNode) return kTreeCorrupted;
            OdSymbol* member = memberNode->Symbol;
            // Only the first round takes inner from the node. In later rounds inner is still the
            // variable that iterates this node's collection, which is the query to attach.
            if (firstPass) inner = member;
            OdSymbol* last = member;
            for (int32_t i = k - 2; i >= 0 && status == 0; --i) {
                OdOqlTreeNode* child = node->GetChild(i);
                if (!child) {
                    status = kTreeCorrupted;
                    break;
                }
                OdSymbol* owner = child->Symbol;
                status = Creator->CreateQuery(owner);
                if (status == 0 && i == 0 && IsDirectPath(child, 2) == 1)
                    status = Creator->ApplyBoolOps(owner);
                if (status == 0) {
                    int found = 0;
                    // If no query was made for the inner symbol there is nothing to attach, and
                    // the owner gets a condition on the member instead.
                    if (!Creator->FindQuery(inner, found))
                        status = Creator->PutMemberCondition(owner, member, 0);
                    else
                        status = Creator->AttachSubQuery(owner, member, inner);
                }
                // The owner becomes both the inner query and the member for the next step to the
                // left, which is how a.b.c yields one link per dot.
                inner = owner;
                member = owner;
                last = owner;
            }
            if (status < 0) break;
            chain = last;
        }
        skipNode = false;
        if (!chain) break;
        // The walk ends at the symbol the current condition belongs to, even if that symbol has an
        // association of its own.
        if (ConditionSymbol && ConditionSymbol->GetBase() == chain->GetBase()) break;
        OdSymbolAssoc* association = Associations->Find(chain->GetBase());
        if (!association) break;
        node = association->Node;
        // Set before the next round, because the queries and conditions made there belong to this
        // association.
        Creator->CountCond = association->CountCondition;
        firstPass = false;
    }
    symbol = chain;
    return status;
}

int OdOqlAnalyser::BuildSortQuery() {
    int status = 0;
    OdOqlTreeNode* order = CurrentNode;
    if (Phase != PhaseCondition) {
        status = -1;
    } else if (!order || (order->Kind != OdNK_SORT_ASC && order->Kind != OdNK_SORT_DESC)) {
        status = kTreeCorrupted;
    }
    const int descending = order && order->Kind == OdNK_SORT_DESC ? 1 : 0;
    // A member of collection type cannot be sorted on.
    auto refuseCollection = [this](OdSymbol* owner, OdSymbol* member) {
        // Owner and member are both checked, so a collection anywhere along the path is refused,
        // not just one at its end.
        const bool ownerSet = owner && owner->GetType() && owner->GetType()->IsCollection();
        const bool memberSet = member && member->GetType() && member->GetType()->IsCollection();
        if (!ownerSet && !memberSet) return 0;
        AddError(kIllegalType, Text(std::string(": the expression '") + TagOf(owner) + "." +
                                    TagOf(member) +
                                    "' is of collection type and is not allowed in the ORDER "
                                    "BY clause"));
        return kIllegalType;
    };

    OdOqlTreeNode* node = order;
    OdSymbol* firstOwner = nullptr;
    OdSymbol* previous = nullptr;
    for (int32_t steps = Associations->GetCount() + 1;
         status == 0 && node && node->GetChildCount() > 0 && steps >= 0; --steps) {
        const int32_t count = node->GetChildCount();
        // A path needs an owner and a member, so a single child cannot be used. No children at all
        // is a valid form and is handled after the loop.
        if (count == 1) {
            status = kTreeCorrupted;
            break;
        }
        OdOqlTreeNode* last = node->GetChild(count - 1);
        OdSymbol* member = last ? last->Symbol : nullptr;
        for (int32_t i = count - 2; i >= 0 && status == 0; --i) {
            OdOqlTreeNode* child = node->GetChild(i);
            if (!child) {
                status = kTreeCorrupted;
                break;
            }
            OdSymbol* owner = child->Symbol;
            status = refuseCollection(owner, member);
            if (status == 0) status = Creator->CreateQuery(owner);
            if (status == 0 && i == 0 && IsDirectPath(child, 2) == 1)
                status = Creator->ApplyBoolOps(owner);
            if (status == 0) {
                // Only the rightmost owner receives the sort member. Each owner after it, also in
                // the nodes of later rounds, gets the previous owner's query attached.
                if (!firstOwner) {
                    firstOwner = owner;
                    status = Creator->AddSortMember(owner, member, descending);
                } else {
                    status = Creator->AttachSubQuery(owner, member, previous);
                }
            }
            previous = owner;
            member = owner;
        }
        if (status != 0) break;
        OdOqlTreeNode* first = node->GetChild(0);
        OdSymbol* start = first ? first->Symbol : nullptr;
        // previous is kept across this jump, so the next node attaches the query of the variable
        // just left.
        OdSymbolAssoc* association = start ? Associations->Find(start->GetBase()) : nullptr;
        if (!association) {
            node = nullptr;
            break;
        }
        Creator->CountCond = association->CountCondition;
        node = association->Node;
    }
    if (status == 0 && node && node->GetChildCount() == 0) {
        // A member of the implicit variable.
        OdSymbol* owner = Tree->ThisNode ? Tree->ThisNode->Symbol : nullptr;
        OdSymbol* member = node->Symbol;
        status = refuseCollection(owner, member);
        if (status == 0) status = Creator->CreateQuery(owner);
        if (status == 0) status = Creator->ApplyBoolOps(owner);
        if (status == 0) status = Creator->AddSortMember(owner, member, descending);
    }
    if (status != 0) AddError(status, "building ODAX sort query");
    return status;
}

void OdOqlAnalyser::HandOverQueries() { Creator->DetachQueries(); }

// A symbol with an association is a variable over an embedded collection, and selecting from it is
// refused. A null symbol passes.
int OdOqlAnalyser::CheckNoCollectionMember(OdSymbol* symbol) {
    if (symbol && Associations->Find(symbol)) {
        AddError(kNotSupported, "selection of collection-members not supported in the current "
                                "ODAX-OQL version");
        return kNotSupported;
    }
    return 0;
}

// Replaces the collection in the slot by the collection of the values that the path leads to. The
// slot's old handle is deleted only when the new one exists; after a failure the slot still holds
// the source and the caller still owns it.
int OdOqlAnalyser::ExtractMember(OdOqlTreeNode* node, OdOqlHandle** slot) {
    static const char* const kContext = "extracting a member from an object";
    if (!node || (node->Kind != OdNK_ID && node->Kind != OdNK_PATH_EXPR)) {
        AddError(kTreeCorrupted, kContext);
        return kTreeCorrupted;
    }
    if (!slot || !*slot) {
        AddError(kIllegalHandle, kContext);
        return kIllegalHandle;
    }
    OdOqlHandle* source = *slot;
    const long expected = source->GetNum();
    // One accessor per step after the start: a.b.c has 3 children and needs 2.
    const int32_t n = node->GetChildCount() - 1;
    if (n < 1) {
        AddError(kTreeCorrupted, kContext);
        return kTreeCorrupted;
    }
    std::unique_ptr<OdMemberAccessor[]> accessors(new OdMemberAccessor[static_cast<size_t>(n)]);
    int status = BuildAccessors(node, accessors.get(), n);
    OdExtractionSet* set = nullptr;
    for (long index = 0; status == 0; ++index) {
        OdOqlHandle* element = nullptr;
        // The loop has no other end than this: a failing or null element counts as the end of the
        // collection, not as an error.
        if (source->GetElement(element, index) != 0 || !element) break;
        OdOqlHandle* result = nullptr;
        const int access = AccessMember(element, accessors.get(), n, result);
        if (access == kNullValue) {
            // An element with a null value on the way contributes nothing.
            if (result && !set) result->CreateExtractionSet(set, expected);
        } else if (access < 0) {
            status = access;
        } else if (result) {
            if (!set) status = result->CreateExtractionSet(set, expected);
            if (status >= 0 && set) status = set->Add(result);
            // The loop runs only while status is 0, so a positive success code from the set is
            // turned into 0.
            if (status > 0) status = 0;
        }
        // The result goes before the element is given back, since it may hold an address that was
        // read through that element.
        if (result != element) delete result;
        source->UngetElement(element);
    }
    accessors.reset();
    // Without a set, as for an empty source, the slot is left as it is and the status is 0.
    if (set) {
        if (status >= 0) {
            if (OdOqlHandle* extracted = set->MakeHandle()) {
                source->AutoDeleteResultValue(1);
                delete source;
                *slot = extracted;
            }
        }
        delete set;
    }
    if (status < 0) AddError(status, kContext);
    return status;
}

// Fills accessor i-1 with the class of child i-1 and the name of child i. For a.b.c the first
// reads b from the class of a, the second c from the class of b. The accessors are not bound to an
// object here; AccessMember does that.
int OdOqlAnalyser::BuildAccessors(OdOqlTreeNode* node, OdMemberAccessor* accessors, int32_t n) {
    if (!accessors) ODAX_assert("memberAccArray", "src/odanaly1", 869);
    if (n != node->GetChildCount() - 1)
        ODAX_assert("numMemberAcc == (childNum-1)", "src/odanaly1", 870);
    if (!accessors || n != node->GetChildCount() - 1) return kTreeCorrupted;
    int status = 0;
    for (int32_t i = 1; i <= n && status == 0; ++i) {
        OdOqlTreeNode* owner = node->GetChild(i - 1);
        OdOqlTreeNode* step = node->GetChild(i);
        OdOqlType* type = owner && owner->Symbol ? owner->Symbol->GetType() : nullptr;
        OdOqlClass* cls = type ? type->AsClass() : nullptr;
        OdMetaClass* meta = cls ? cls->GetMetaClass() : nullptr;
        OdMetaClass* metaClass = meta ? meta->AsMetaClass() : nullptr;
        // Each owner along the path must be of a class type with a persistent description, so a
        // path that continues behind a basic value is refused here.
        if (!metaClass || !step || !step->Symbol) {
            status = kIllegalType;
            break;
        }
        accessors[i - 1] = OdMemberAccessor(metaClass, OdString(TagOf(step->Symbol)));
    }
    if (status != 0)
        AddError(status, Text(std::string("following path expression '") + TagOf(node->Symbol) +
                              "'"));
    return status;
}

// Follows the path from one element and wraps the last member in a handle of the fitting kind,
// which the caller owns. A null on the way gives kNullValue together with a typed handle without a
// value; an error gives a null result.
int OdOqlAnalyser::AccessMember(OdOqlHandle* element, OdMemberAccessor* accessors, int32_t n,
                                OdOqlHandle*& result) {
    result = nullptr;
    int status = 0;
    bool nullValue = false;
    OdObject* start = element ? element->cast2OdObject() : nullptr;
    if (!start) {
        status = OdERR_ACCESSOR_NO_OBJECT;
    } else {
        accessors[0].Of(start);
    }
    // The intermediate steps bind each next accessor to the object or place the member holds.
    for (int32_t i = 1; i < n && status == 0 && !nullValue; ++i) {
        OdMember* member = accessors[i - 1].GetMemberDesc();
        OdClassMember* classMember = member ? member->AsClassMember() : nullptr;
        // In this case the accessor delivers an object pointer and the next accessor is bound to
        // that object. A null pointer ends the walk as a null value, not as an error.
        if (classMember && classMember->accmeth == 2) {
            OdObject* object = nullptr;
            status = accessors[i - 1].Get(object);
            if (status == 0 && !object) nullValue = true;
            if (status == 0 && object) accessors[i].Of(object);
        } else if (member && member->AsOnDemandMember()) {
            OdOnDemand reference;
            status = accessors[i - 1].Get(reference);
            if (status == 0 && !reference.IsValid()) nullValue = true;
            if (status == 0 && !nullValue) {
                OdObject* object = nullptr;
                OdLockSpec noLock;
                OdWatchSpec noWatch;
                status = reference.Get(object, &noLock, &noWatch, 1);
                // A successful fetch without an object also counts as null. Positive success codes
                // become 0, because the loop goes on only with 0.
                if (status >= 0 && object) {
                    status = 0;
                    accessors[i].Of(object);
                } else if (status >= 0) {
                    nullValue = true;
                    status = 0;
                }
            }
        } else {
            void* address = nullptr;
            // The member lies inside its owner, so the next accessor is bound to the member's
            // address rather than to another object.
            status = accessors[i - 1]._Get(&address, OdACCESSOR_ANY_TYPE);
            if (status == 0 && address) accessors[i].Of(address);
        }
    }

    if (status == 0) {
        OdMemberAccessor& last = accessors[n - 1];
        OdMember* member = last.GetMemberDesc();
        OdString name;
        if (member) last.GetMemberName(name);
        OdContainerMember* container = member ? member->AsContainerMember() : nullptr;
        OdClassMember* classMember = member ? member->AsClassMember() : nullptr;
        if (member && member->AsTypeMember()) {
            void* address = nullptr;
            const char typeId = last.GetTypeId();
            // After a null on the way the last accessor was not bound for this element and may
            // still point at an earlier one, because the accessors are reused. The branches below
            // therefore read through it only when nullValue is false.
            if (!nullValue) status = last._Get(&address, typeId);
            result = new OdOqlBaseTypeHandle(address, typeId, Base, &name, 0);
        } else if (container) {
            OdMetaType* desc = container->GetDesc();
            if (desc && desc->AsMetaPersClassSet()) {
                OdObjectSet* set = nullptr;
                if (!nullValue) status = last.Get(set);
                if (status == 0 && !set) nullValue = true;
                result = new OdOqlObjectSetHandle(set, desc, Base, 0, nullptr);
            } else if (desc && (desc->AsMetaNonPersClassSet() || desc->AsMetaTypeSet())) {
                OdSet* set = nullptr;
                if (!nullValue) status = last.Get(set);
                result = new OdOqlSetHandle(set, desc, Base, &name, 0);
            } else if (desc && desc->AsMetaOnDemandSet()) {
                OdObjectSet* set = nullptr;
                if (!nullValue) status = last.Get(set);
                if (status == 0 && !set) nullValue = true;
                result = new OdOqlOnDemandSetHandle(static_cast<OdOnDemandSet*>(set), desc, Base,
                                                    0, nullptr);
            } else {
                status = kIllegalType;
            }
        } else if (member && member->AsOnDemandMember()) {
            void* address = nullptr;
            if (!nullValue) status = last._Get(&address, OdACCESSOR_ANY_TYPE);
            auto* reference = static_cast<OdOnDemand*>(address);
            if (status == 0 && (!reference || !reference->IsValid())) nullValue = true;
            OdMetaType* type = member->GetTypeDesc();
            // An invalid reference is replaced by null, so the handle never carries one.
            result = new OdOqlOnDemandHandle(nullValue ? nullptr : reference,
                                             type ? type->AsMetaOnDemand() : nullptr, Base, 1);
        } else if (member && member->AsPersClassMember()) {
            if (classMember && classMember->accmeth == 2) {
                OdObject* object = nullptr;
                if (!nullValue) status = last.Get(object);
                if (status == 0 && !object) nullValue = true;
                OdMetaType* type = member->GetTypeDesc();
                result = new OdOqlObjectHandle(object, type ? type->AsMetaPersClass() : nullptr,
                                               Base, 1);
            } else {
                status = kNotImplemented;
            }
        } else if (member && member->AsNonPersClassMember()) {
            void* address = nullptr;
            if (!nullValue) status = last._Get(&address, OdACCESSOR_ANY_TYPE);
            OdMetaType* type = member->GetTypeDesc();
            OdMetaNonPersClass* cls = type ? type->AsMetaNonPersClass() : nullptr;
            const uint16_t size = cls ? static_cast<uint16_t>(cls->memSize) : 0;
            result = new OdOqlNPObjectHandle(address, size, cls, Base, 0);
        } else if (member && member->AsPersContainerMember()) {
            status = kNotImplemented;
        } else {
            status = kIllegalType;
        }
    }
    if (status != 0) {
        // A handle may have been made before the failed status is looked at, as in the basic type
        // branch; it is freed here so that an error never comes with a result.
        delete result;
        result = nullptr;
        AddError(status, "accessing member");
        return status;
    }
    return nullValue ? kNullValue : 0;
}
