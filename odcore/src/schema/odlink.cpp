// Linking of descriptions, members and base relations: each reference by class id or name is
// looked up in the dictionary and bound to the found description's handle; classes derive the
// inheritance attributes preparation reads. The update mode matches a description against the
// stored one and records the first difference instead of failing.
#include <odcore/odclassdict.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>

#include <odbasics/oderror.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "odlayoutmark.h"
#include "odschemaerrors.h"

namespace {

// What GetMember returns past the last member; the member walk takes it as its normal end, and any
// other non-zero code as a failure.
constexpr int kEndOfSet = -2005;
// Private answer of LinkCommon, positive so that it cannot be mistaken for an error. The linking
// functions turn it into 0 before it can reach a caller of Link.
constexpr int kAlreadyLinked = 1;
constexpr uint16_t kAttrVirtualBase = 0x10;
constexpr uint16_t kAttrSeveralBases = 0x20;
constexpr uint16_t kAttrRepeatedBase = 0x40;
// The bits a class takes over from its bases: 0x10 | 0x20 | 0x40 = 0x70. Other bits of a base's
// classattr stay with the base.
constexpr uint16_t kInheritedAttrs = kAttrVirtualBase | kAttrSeveralBases | kAttrRepeatedBase;
constexpr uint32_t kRelVirtual = 0x10;
constexpr uint32_t kRelRepeated = 0x40;
constexpr uint32_t kMemberNotStored = 4;
constexpr int32_t kStorageNone = 2;
// A set with this element name is left without an element: its link ends with 0 and no look-up is
// made.
const OdString kNoLink("__OdNoLink");

OdClassDict* DictOf(OdBase* base) { return base ? base->cast2OdClassDict() : nullptr; }

// The dictionary's link look-up as a link step of the thread (running-mode bit
// OdRUNMODE_LINKING), so that the handles it loads through neither link nor prepare; nested in a
// running step it changes nothing.
int LookUp(OdClassDict* dict, OdMetaType*& found, OdClassId& id, const OdString& name,
           int exact) {
    // Cleared first, so that the early returns leave no stale description behind. The step scope
    // has to live until LinkLookup returns, as it is what holds back linking and preparing of the
    // handles loaded there.
    found = nullptr;
    if (!dict) return OdERR_TRANSIENT;
    OdLinkStepScope step(dict);
    if (step.Result() < 0) return step.Result();
    return dict->LinkLookup(found, id, name, exact);
}

// Records code in slot when the check failed and nothing was recorded before.
void Record(int32_t& slot, bool failed, int code) {
    // The first difference wins, so the order of the calls is the order of importance: when both
    // name and kind differ, and the name is checked first, only the name's code is kept.
    if (slot == 0 && failed) slot = code;
}

void RegisterReferent(OdClassDict* dict, OdMetaType* desc, OdMember* member) {
    if (dict) dict->GetLinkErrorMgr().MakeError(OdERR_LINK_REFERENT, desc, member, nullptr, nullptr);
}

bool IsClassKind(OdMetaType* t) { return t && t->AsMetaClass() != nullptr; }
bool IsSetKind(OdMetaType* t) { return t && t->AsMetaSet() != nullptr; }

// The description behind a handle, asked as a link step so that it is neither linked nor
// prepared on the way; null without one.
OdMetaType* DescOf(OdMetaTypeHandle* h) {
    // Null also stands for a step that could not be opened or a description that could not be had,
    // so callers cannot tell an unbound handle from one that failed to resolve.
    if (!h) return nullptr;
    OdLinkStepScope step(h->GetDictionary());
    if (step.Result() < 0) return nullptr;
    return h->GetClassDesc();
}

// A failed class link: the class and every class derived from it are linked again next time.
void ResetClassTree(OdMetaClass& cls, std::vector<OdMetaClass*>& seen) {
    // With several bases a class can be reached on more than one path; the list of visited classes
    // keeps the walk from doing it twice and ends it on a cycle.
    if (std::find(seen.begin(), seen.end(), &cls) != seen.end()) return;
    seen.push_back(&cls);
    cls.linkState = 0;
    for (OdMetaTypeHandle* h : cls.GetDerived()) {
        // Reads loadedDesc rather than asking the handle, so resetting never loads a description.
        // Derived classes not in memory are passed over.
        OdMetaClass* derived = h && h->loadedDesc ? h->loadedDesc->AsMetaClass() : nullptr;
        if (derived) ResetClassTree(*derived, seen);
    }
}

void ResetClassTree(OdMetaClass& cls) {
    std::vector<OdMetaClass*> seen;
    ResetClassTree(cls, seen);
}

OdMetaClass* BaseOf(OdInherit* rel) {
    OdMetaType* t = DescOf(rel->linkedType);
    return t ? t->AsMetaClass() : nullptr;
}

// Depth-first walk over the base relations from root: a class met twice marks root with 0x40;
// a class that carries 0x40 passes it to the class below it on the walk.
int MarkRepeatedBases(OdMetaClass& top, OdMetaClass& root, std::vector<uint16_t>& met,
                      OdClassDict* dict) {
    // The walk compares class numbers. Take D with bases B and C, both derived from A: met starts
    // as {D}, grows by B, A and C, and the A reached through C is already there, so D gets 0x40.
    // The same met list is passed down through the whole walk, which is how the two branches see
    // each other.
    for (uint32_t i = 0; i < top.GetNumInherit(); ++i) {
        OdInherit* rel = nullptr;
        if (top.GetInherit(rel, static_cast<long>(i), OdSTART) != 0 || !rel) break;
        // The relation already says that the base is repeated, so the class that owns it is marked
        // and the branch is not followed.
        if (rel->attr & kRelRepeated) {
            top.classattr |= kAttrRepeatedBase;
            continue;
        }
        // OdInherit::Link returns OdERR_TRANSIENT for a relation without a dictionary, so an
        // unbound one is first given the dictionary of this link.
        if (!rel->GetDictionary()) rel->dictBinding = dict;
        const int rc = rel->Link(0);
        if (rc != 0) return rc;
        OdMetaClass* base = BaseOf(rel);
        if (!base) return OdERR_CLASSDESC_NOT_FOUND;
        const uint16_t number = base->descid.GetClass();
        if (std::find(met.begin(), met.end(), number) != met.end()) {
            root.classattr |= kAttrRepeatedBase;
            continue;
        }
        met.push_back(number);
        const int walk = MarkRepeatedBases(*base, root, met, dict);
        if (walk != 0) return walk;
        if (base->classattr & kAttrRepeatedBase) top.classattr |= kAttrRepeatedBase;
    }
    return 0;
}

bool IsStored(const OdMember& m) {
    return m.storageclass != kStorageNone && (m.modifier & kMemberNotStored) == 0;
}

// Bases come before members, and the attributes collected from the bases decide whether the search
// for repeated bases is run. A failure returns at once with the link state still changed;
// LinkClass and LinkPersContainer reset it.
int LinkClassSteps(OdMetaClass& cls, short mode, OdClassDict* dict) {
    const int common = cls.LinkCommon(mode);
    if (common == kAlreadyLinked) return 0;
    if (common != 0) return common;

    const uint32_t numBases = cls.GetNumInherit();
    for (uint32_t i = 0; i < numBases; ++i) {
        OdInherit* rel = nullptr;
        if (cls.GetInherit(rel, static_cast<long>(i), OdSTART) != 0 || !rel) break;
        if (!rel->GetDictionary()) rel->dictBinding = dict;
        int rc = rel->Link(mode);
        OdMetaClass* base = rc == 0 ? BaseOf(rel) : nullptr;
        // A relation with an empty class name links with 0 yet binds nothing, so success alone
        // does not prove that there is a base to read attributes from.
        if (rc == 0 && !base) rc = OdERR_CLASSDESC_NOT_FOUND;
        if (rc != 0) {
            dict->GetLinkErrorMgr().MakeError(OdERR_LINK_INHERIT, &cls, nullptr, rel, nullptr);
            return rc;
        }
        // Bits are only added here, never cleared, so attributes set by an earlier link remain.
        cls.classattr |= base->classattr & kInheritedAttrs;
        if (rel->attr & kRelVirtual) cls.classattr |= kAttrVirtualBase;
        if (rel->attr & kRelRepeated) cls.classattr |= kAttrRepeatedBase;
    }
    if (numBases > 1) cls.classattr |= kAttrSeveralBases;

    // The full walk is run only when both several bases (0x20) and a virtual one (0x10) occur
    // somewhere in the inheritance and no repeat is known yet. Attributes 0x30 start it, 0x20
    // alone does not, and 0x70 already holds the answer. One direct base is enough if it hands
    // down 0x30.
    const uint16_t search = kAttrSeveralBases | kAttrVirtualBase;
    if ((cls.classattr & search) == search && (cls.classattr & kAttrRepeatedBase) == 0) {
        std::vector<uint16_t> met{cls.descid.GetClass()};
        const int rc = MarkRepeatedBases(cls, cls, met, dict);
        if (rc != 0) return rc;
    }

    // By position from the start: one seek each, as a step from the current entry would be,
    // without the debug check of fetches from the current entry.
    OdMember* m = nullptr;
    int walk = 0;
    for (long at = 0; (walk = cls.GetMember(m, at, OdSTART)) == 0; ++at) {
        // Members that are not stored keep their references unresolved, so a missing type behind
        // one does not fail the class.
        if (!IsStored(*m)) continue;
        if (!m->GetDictionary()) m->dictBinding = dict;
        const int rc = m->Link(mode);
        if (rc != 0) {
            RegisterReferent(dict, &cls, m);
            return rc;
        }
    }
    if (walk != 0 && walk != kEndOfSet) return walk;
    // In update mode the state stays at the 3 set by LinkCommon, which marks a description as
    // checked but not linked.
    if (mode == 0) cls.linkState = 1;
    return 0;
}

// On failure the derived classes are reset as well, because they took their attributes from this
// class and must gather them again.
int LinkClass(OdMetaClass& cls, short mode, OdClassDict* dict) {
    const int rc = LinkClassSteps(cls, mode, dict);
    if (rc != 0) ResetClassTree(cls);
    return rc;
}

// Update-mode checks against a found description, then its own update link.
int CheckAndLinkFound(OdMetaType& desc, OdMetaType* bound, OdMetaType* found,
                      const OdString& linkname, bool kindOk, const OdClassId* askedId,
                      bool keepsRef, short mode) {
    // Differences go into desc.linkErrors and do not change the result, so the caller has to look
    // at both. found must not be null. The link of found can lead back here through a cycle of
    // references; state 3, set by LinkCommon before any reference is followed, ends that.
    Record(desc.linkErrors, bound != found, OdERR_LINK_OTHER_REFERENT);
    Record(desc.linkErrors, found->typeName != linkname, OdERR_LINK_NAME_DIFFERS);
    Record(desc.linkErrors, !kindOk, OdERR_LINK_WRONG_KIND);
    if (askedId) Record(desc.linkErrors, !(found->descid == *askedId), OdERR_LINK_CLASSID_DIFFERS);
    Record(desc.linkErrors, keepsRef, OdERR_LINK_SET_KEEPS_REF);
    return found->Link(mode);
}

int LinkPersContainer(OdMetaPersContainer& box, short mode, OdClassDict* dict) {
    // A container that is already linked as a class also gives 0 here, so the element part below
    // is run again on each call.
    int rc = LinkClassSteps(box, mode, dict);
    if (rc == 0) {
        OdMetaType* found = nullptr;
        OdMetaType* bound = nullptr;
        OdClassId id = box.LinkOdReg;
        // An element handle already bound takes precedence over the name: its description supplies
        // both found and the class id, replacing whatever LinkOdReg held. Only an unbound
        // container is looked up by linkname.
        if (box.elementHandle) {
            bound = DescOf(box.elementHandle);
            if (!bound) rc = OdERR_CLASSDESC_NOT_FOUND;
            else box.LinkOdReg = id = bound->descid;
            found = bound;
        } else {
            rc = LookUp(dict, found, id, box.linkname, 0);
        }
        if (rc == 0 && mode == 0) {
            if (box.LinkOdReg == OdNoClassId) box.LinkOdReg = id;
            box.elementHandle = found->handle;
            box.linkState = 1;
        } else if (rc == 0) {
            rc = CheckAndLinkFound(box, bound, found, box.linkname,
                                   found->AsMetaPersContainer() != nullptr, &id, false, mode);
        }
    }
    // A recorded difference resets the tree like a failure does, although rc may be 0, so that the
    // next link checks it again.
    if (rc != 0 || box.linkErrors != 0) ResetClassTree(box);
    return rc;
}

// Lazy references and sets of lazy references.
int LinkReference(OdMetaType& desc, OdClassId& linkId, const OdString& linkname,
                  OdMetaTypeHandle*& target, bool kindOk(OdMetaType*), short mode,
                  OdClassDict* dict) {
    int rc = desc.LinkCommon(mode);
    if (rc == kAlreadyLinked) return 0;
    if (rc == 0) {
        OdMetaType* found = nullptr;
        // The look-up works on a copy, so a failed one leaves the stored id as it was. In mode 0
        // the result is written back only where no id was set before.
        OdClassId id = linkId;
        rc = LookUp(dict, found, id, linkname, 0);
        if (rc != 0) {
            RegisterReferent(dict, &desc, nullptr);
        } else if (mode == 0) {
            if (linkId == OdNoClassId) linkId = id;
            target = found->handle;
            desc.linkState = 1;
        } else if (!target || DescOf(target)) {
            rc = OdERR_CLASSDESC_NOT_FOUND;
        } else {
            rc = CheckAndLinkFound(desc, nullptr, found, linkname, kindOk(found), &id, false, mode);
        }
    }
    // LinkCommon has already moved the state to 5 or 3; without this reset the next call would
    // take the description for linked and return 0.
    if (rc != 0 || desc.linkErrors != 0) desc.linkState = 0;
    return rc;
}

bool IsPersClass(OdMetaType* t) { return t && t->AsMetaPersClass() != nullptr; }
bool IsOnDemand(OdMetaType* t) { return t && t->AsMetaOnDemand() != nullptr; }

int LinkClassSet(OdMetaClassSet& set, short mode, OdClassDict* dict) {
    int rc = set.LinkCommon(mode);
    if (rc == kAlreadyLinked) return 0;
    // Returns with the state LinkCommon has set, so later calls see the set as already linked.
    if (rc == 0 && set.linkname == kNoLink) return 0;
    if (rc == 0) {
        OdMetaType* found = nullptr;
        OdClassId id = set.LinkOdReg;
        rc = LookUp(dict, found, id, set.linkname, set.itemaccmeth == 1 ? 1 : 0);
        if (rc != 0) {
            RegisterReferent(dict, &set, nullptr);
        } else if (mode == 0) {
            // The id found replaces the one the set held, whereas LinkReference keeps an id that
            // is already there.
            set.LinkOdReg = id;
            rc = set.LinkWithElement(found);
            if (rc == 0) set.linkState = 1;
        } else {
            rc = CheckAndLinkFound(set, DescOf(set.elementHandle), found, set.linkname,
                                   IsClassKind(found), nullptr, !(set.LinkOdReg == OdNoClassId),
                                   mode);
        }
    }
    if (rc != 0 || set.linkErrors != 0) set.linkState = 0;
    return rc;
}

// Unlike the other sets, an already linked one goes on and looks its element up again, always from
// the name alone, as the search starts with OdNoClassId. Without an element name there is nothing
// to bind and the result of LinkCommon stands.
int LinkTypeSet(OdMetaTypeSet& set, short mode, OdClassDict* dict) {
    int rc = set.LinkCommon(mode);
    if (rc == kAlreadyLinked) rc = 0;
    if (set.linkname.IsEmpty()) return rc;
    if (set.linkname == kNoLink) return 0;
    if (rc == 0) {
        OdMetaType* found = nullptr;
        OdClassId id = OdNoClassId;
        rc = LookUp(dict, found, id, set.linkname, 0);
        if (rc != 0) {
            RegisterReferent(dict, &set, nullptr);
        } else if (mode == 0) {
            rc = set.LinkWithElement(found);
        } else {
            rc = CheckAndLinkFound(set, DescOf(set.elementHandle), found, set.linkname,
                                   IsClassKind(found), nullptr, true, mode);
        }
    }
    if (rc != 0 || set.linkErrors != 0) set.linkState = 0;
    return rc;
}

int LinkContainerSet(OdMetaContainerSet& set, short mode, OdClassDict* dict) {
    int rc = set.LinkCommon(mode);
    if (rc == kAlreadyLinked) return 0;
    if (rc == 0) {
        OdMetaType* found = nullptr;
        OdClassId id = set.LinkOdReg;
        rc = LookUp(dict, found, id, set.linkname, 1);
        if (rc != 0) {
            // a set of containers registers no link error
        } else if (mode == 0) {
            set.LinkOdReg = id;
            set.elementHandle = found->handle;
            set.linkState = 1;
        } else if (!set.elementHandle || DescOf(set.elementHandle)) {
            rc = OdERR_CLASSDESC_NOT_FOUND;
        } else {
            Record(set.linkErrors, true, OdERR_LINK_OTHER_REFERENT);
            Record(set.linkErrors, found->typeName != set.linkname, OdERR_LINK_NAME_DIFFERS);
            rc = found->Link(mode);
        }
    }
    if (rc != 0 || set.linkErrors != 0) set.linkState = 0;
    return rc;
}

}  // namespace

// Claims the description before its references are followed, so that a cycle meets a state other
// than 0 and stops. The claim is provisional: the caller moves it on to 1 or back to 0.
int OdMetaType::LinkCommon(short phase) {
    const int32_t s = linkState;
    if (phase == 0) {
        // State 3 is missing from this list, so a description that was only checked in update mode
        // can still be linked; the update branch below does stop at 3.
        if (s == 1 || s == 5 || s == 2 || s == 4) return kAlreadyLinked;
        linkState = 5;
        return 0;
    }
    if (s == 3 || s == 1 || s == 5 || s == 2 || s == 4) return kAlreadyLinked;
    linkErrors = 0;
    OdMetaType* stored = nullptr;
    OdClassId id = descid;
    const int rc = LookUp(DictOf(GetDictionary()), stored, id, typeName, 1);
    if (rc == 0) {
        // The description takes over the stored one's handle, so both are reached through the same
        // handle from here on, even when they are different objects and that difference is
        // recorded.
        if (stored->handle) handle = stored->handle;
        Record(linkErrors, stored != this, OdERR_LINK_OTHER_OBJECT);
        linkState = 3;
    }
    return rc;
}

int OdMetaType::Link(short phase) {
    OdClassDict* dict = DictOf(GetDictionary());
    if (!dict) return OdERR_TRANSIENT;
    // Link states, linked handles and the class attributes of this description and its tree.
    odstoreform::LayoutChangeScope change;
    // The order of these questions matters: a persistent container is a class too and goes through
    // the same class steps. Asked for as a class first, it would be linked without its element.
    if (OdMetaPersContainer* box = AsMetaPersContainer()) return LinkPersContainer(*box, phase, dict);
    if (OdMetaClass* cls = AsMetaClass()) return LinkClass(*cls, phase, dict);
    if (OdMetaOnDemand* ref = AsMetaOnDemand())
        return LinkReference(*ref, ref->LinkOdReg, ref->linkname, ref->refHandle, IsPersClass,
                             phase, dict);
    if (OdMetaOnDemandSet* refs = AsMetaOnDemandSet())
        return LinkReference(*refs, refs->LinkOdReg, refs->linkname, refs->elementHandle,
                             IsOnDemand, phase, dict);
    if (OdMetaClassSet* set = AsMetaClassSet()) return LinkClassSet(*set, phase, dict);
    if (OdMetaTypeSet* set = AsMetaTypeSet()) return LinkTypeSet(*set, phase, dict);
    if (OdMetaContainerSet* set = AsMetaContainerSet()) return LinkContainerSet(*set, phase, dict);
    const int rc = LinkCommon(phase);
    if (rc == kAlreadyLinked) return 0;
    if (AsMetaBasicType()) linkState = 1;
    return rc;
}

// ---------------------------------------------------------------------------------------------
// Members.

namespace {

// The link state step: true when the member has work to do.
bool MemberLinkDue(OdMember& m, short mode) {
    if (mode == 0) {
        if (m.linkState == 1 || m.linkState == 2) return false;
        // Set before the work is done; OdMember::Link puts it back to 0 if a step fails. As with
        // descriptions, state 3 does not stop a link in mode 0.
        m.linkState = 1;
        return true;
    }
    if (m.linkState != 0) return false;
    m.linkState = 3;
    return true;
}

int LinkMemberUpdate(OdMember& m, OdMetaType* found, bool kindOk, short mode) {
    OdMetaType* bound = m.GetTypeDesc();
    // A member that is not bound yet is no difference here; only a binding to another description
    // is.
    Record(m.linkError, bound != nullptr && bound != found, OdERR_LINK_OTHER_REFERENT);
    Record(m.linkError, m.linkname != found->typeName, OdERR_LINK_NAME_DIFFERS);
    Record(m.linkError, !kindOk, OdERR_LINK_WRONG_KIND);
    return found->Link(mode);
}

int LinkMemberSteps(OdMember& m, short mode, OdClassDict* dict) {
    if (!MemberLinkDue(m, mode)) return 0;
    OdMetaType* found = nullptr;
    if (OdTypeMember* t = m.AsTypeMember()) {
        // Members of a basic type name no class, so they are done as soon as their state is set.
        if (m.linkname.IsEmpty()) return 0;
        OdClassId id = OdNoClassId;
        const int rc = LookUp(dict, found, id, m.linkname, 0);
        if (rc != 0) return rc;
        if (mode != 0) return LinkMemberUpdate(m, found, IsClassKind(found), mode);
        return t->SetLinkedType(found);
    }
    if (OdClassMember* c = m.AsClassMember()) {
        OdClassId id = c->LinkOdReg;
        const int rc = LookUp(dict, found, id, m.linkname, m.accmeth == 1 ? 1 : 0);
        if (rc != 0) return rc;
        if (mode != 0) return LinkMemberUpdate(m, found, IsClassKind(found), mode);
        c->LinkOdReg = id;
        return c->SetLinkedType(found);
    }
    // Lazy references and containers differ only in which fields they bind, the exact flag and the
    // kind they accept, so the choice is made here and the rest of the function works through
    // these pointers.
    OdMetaTypeHandle** target = nullptr;
    OdClassId* linkId = nullptr;
    bool (*kindOk)(OdMetaType*) = nullptr;
    int exact = 0;
    if (OdOnDemandMember* r = m.AsOnDemandMember()) {
        target = &r->linkedType;
        linkId = &r->LinkOdReg;
        kindOk = IsOnDemand;
    } else if (OdContainerMember* k = m.AsContainerMember()) {
        target = &k->linkedType;
        linkId = &k->LinkOdReg;
        exact = 1;
        // The plus turns the lambda into a plain function pointer, so that both branches of the
        // choice have the same type.
        kindOk = m.AsPersContainerMember()
                     ? +[](OdMetaType* t) { return t && t->AsMetaPersContainer() != nullptr; }
                     : IsSetKind;
    } else {
        return OdERR_LINK_WRONG_KIND;
    }
    OdClassId id = *linkId;
    int rc = 0;
    // Persistent containers are looked up without opening a link step, so LookUp's hold on linking
    // and preparing does not apply unless a step is already running. Its null check is bypassed
    // too, which relies on OdMember::Link having tested dict.
    if (m.AsPersContainerMember()) rc = dict->LinkLookup(found, id, m.linkname, exact);
    else rc = LookUp(dict, found, id, m.linkname, exact);
    if (rc != 0) return rc;
    if (mode != 0) {
        // Update mode compares with an existing binding, so here an unbound member fails, unlike a
        // type or class member.
        if (!DescOf(*target)) return OdERR_CLASSDESC_NOT_FOUND;
        return LinkMemberUpdate(m, found, kindOk(found), mode);
    }
    *linkId = id;
    *target = found->handle;
    return 0;
}

}  // namespace

int OdMember::Link(short mode) {
    OdClassDict* dict = DictOf(GetDictionary());
    if (!dict) return OdERR_TRANSIENT;
    odstoreform::LayoutChangeScope change;  // the member's link state and linked type
    const int rc = LinkMemberSteps(*this, mode, dict);
    // Gives up the state MemberLinkDue set in advance, so that the next call tries the member
    // again.
    if (rc != 0) linkState = 0;
    return rc;
}

// ---------------------------------------------------------------------------------------------
// Base relations.

int OdInherit::Link(short mode) {
    // A base relation keeps no link state of its own, so each call looks the class up again.
    // Differences found in update mode are returned as errors rather than recorded, which makes
    // the link of the derived class fail.
    OdClassDict* dict = DictOf(GetDictionary());
    if (!dict) return OdERR_TRANSIENT;
    odstoreform::LayoutChangeScope change;  // the base relation's linked class
    if (classname.IsEmpty()) return 0;
    OdClassId id = LinkOdReg;
    OdMetaType* found = nullptr;
    const int rc = LookUp(dict, found, id, classname, 1);
    if (rc != 0) return rc;
    if (mode == 0) {
        if (LinkOdReg.GetClass() == 0) LinkOdReg = id;
        linkedType = found->handle;
        return 0;
    }
    OdMetaType* bound = DescOf(linkedType);
    if (linkedType && !bound) return OdERR_CLASSDESC_NOT_FOUND;
    // An unbound relation also ends here, since its bound is null while found is not.
    if (bound != found) return OdERR_LINK_OTHER_REFERENT;
    if (!found->AsMetaClass()) return OdERR_LINK_WRONG_KIND;
    return found->Link(mode);
}
