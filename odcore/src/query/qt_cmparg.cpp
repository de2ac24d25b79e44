// Comparison arguments: the in-memory records' list bookkeeping and the full-text expression.
#include <odcore/odqtcmparg.h>

#include <odcore/odobject.h>
#include <odcore/odqlist.h>

OdQTCmpArg::~OdQTCmpArg() = default;
OdQTBufCmpArgs::~OdQTBufCmpArgs() = default;
OdQTXCmpArgs::~OdQTXCmpArgs() = default;
OdQTMemoryCmpArgs::~OdQTMemoryCmpArgs() = default;
OdQTMemMergeArgs::~OdQTMemMergeArgs() = default;
OdQTFTCmpArgs::~OdQTFTCmpArgs() = default;

void OdQTMemoryCmpArgs::SetObject(OdObject* target, uint32_t position) {
    object = target ? target->GetBaseAddress() : nullptr;
    value = nullptr;
    objectNo = position;
    // The mark is where the object's own references will start: appending does not move a
    // list's current position, so the end of the list is the only place that separates them.
    for (uint16_t i = refListCount; i-- > 0;) refLists[i].mark = refLists[i].GetCount();
}

void OdQTMemoryCmpArgs::ResetSubLists() {
    // Removes what the rejected object appended, so that its references are never counted for
    // the object that takes its position.
    for (uint16_t i = refListCount; i-- > 0;) {
        OdQRefList& list = refLists[i];
        OdLList& references = list;
        while (references.GetCount() > list.mark)
            references.Delete(references.GetCount() - 1, 0);
        if (list.position >= references.GetCount())
            list.position = references.GetCount() ? references.GetCount() - 1 : 0;
    }
}

void OdQTFTCmpArgs::AddArg(const OdString& text, const OdParameterList*) { expr += text; }

namespace {

OdString Wrap(const char* name, const OdString& operand) {
    return OdString(name) + operand + OdString(")");
}

}  // namespace

// The operands are copied first: either may be this record.
int OdQTFTCmpArgs::SetNot(const OdQTFTCmpArgs* a) {
    const FtVal v = a->val;
    const OdString text = a->expr;
    expr = OdString();
    if (v == OdFT_TRUE) {
        val = OdFT_FALSE;
    } else if (v == OdFT_FALSE) {
        val = OdFT_TRUE;
    } else {
        expr = Wrap("NOT(", text);
        val = OdFT_UNDECIDED;
    }
    return 0;
}

int OdQTFTCmpArgs::SetBoolOp(uint16_t operation, const OdQTFTCmpArgs* left,
                             const OdQTFTCmpArgs* right) {
    const FtVal l = left->val, r = right->val;
    const OdString L = left->expr;
    const OdString R = right->expr;
    expr = OdString();
    const bool lOpen = l == OdFT_UNDECIDED, rOpen = r == OdFT_UNDECIDED;
    // With exactly one undecided operand: that operand's text and the other's constant.
    const bool open = lOpen != rOpen;
    const OdString& openText = lOpen ? L : R;
    const FtVal constant = lOpen ? r : l;
    // The result is the undecided operand itself, or its negation.
    auto take = [&](bool negate) {
        expr = negate ? Wrap("NOT(", openText) : openText;
        val = OdFT_UNDECIDED;
    };
    switch (operation) {
        case OdFT_AND:
            if ((!lOpen && l == OdFT_FALSE) || (!rOpen && r == OdFT_FALSE)) {
                val = OdFT_FALSE;
            } else if (!lOpen && !rOpen) {
                val = OdFT_TRUE;
            } else if (open) {
                take(false);
            } else {
                expr = OdString("AND(") + L + OdString(", ") + R + OdString(")");
                val = OdFT_UNDECIDED;
            }
            break;
        case OdFT_OR:
            if ((!lOpen && l == OdFT_TRUE) || (!rOpen && r == OdFT_TRUE)) {
                val = OdFT_TRUE;
            } else if (!lOpen && !rOpen) {
                val = OdFT_FALSE;
            } else if (open) {
                take(false);
            } else {
                expr = OdString("OR(") + L + OdString(", ") + R + OdString(")");
                val = OdFT_UNDECIDED;
            }
            break;
        case OdFT_XOR:
            if (!lOpen && !rOpen) {
                val = l != r ? OdFT_TRUE : OdFT_FALSE;
            } else if (open) {
                take(constant == OdFT_TRUE);
            } else {
                expr = OdString("OR( AND(") + L + OdString(", NOT(") + R +
                       OdString(")), AND(NOT(") + L + OdString("), ") + R + OdString(") )");
                val = OdFT_UNDECIDED;
            }
            break;
        case OdFT_NXOR:
            if (!lOpen && !rOpen) {
                val = l == r ? OdFT_TRUE : OdFT_FALSE;
            } else if (open) {
                take(constant != OdFT_TRUE);
            } else {
                expr = OdString("OR( AND(") + L + OdString(", ") + R + OdString("), AND(NOT(") +
                       L + OdString("), NOT(") + R + OdString(")) )");
                val = OdFT_UNDECIDED;
            }
            break;
        default:
            break;
    }
    return 0;
}
