// The description functors: Accept of every kind, the forwarding of the base handlers, and the
// class-level walks over the member layout and the index paths.
#include <odcore/odidxdesc.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odwalker.h>

// ---- meta types ---------------------------------------------------------------------------------

OdMetaTypeFunctor::~OdMetaTypeFunctor() = default;

// The kind of a type is resolved by double dispatch: operator() calls Accept, the Accept of the
// object's own class picks the matching handler, and a handler that is not overridden passes the
// object on to the next more general one. A null type is dropped here, so handlers entered this
// way get a non-null pointer.
void OdMetaTypeFunctor::operator()(OdMetaType* type) {
    if (type) type->Accept(*this);
}
// A functor overrides just the level it cares about: one that overrides HandleOdMetaClass receives
// persistent classes, non-persistent classes and persistent containers alike. The chain ends at
// the first override, which has to call the base handler itself if it also wants the more general
// treatment.
void OdMetaTypeFunctor::HandleOdMetaClass(OdMetaClass* t) { HandleOdMetaType(t); }
void OdMetaTypeFunctor::HandleOdMetaPersClass(OdMetaPersClass* t) { HandleOdMetaClass(t); }
void OdMetaTypeFunctor::HandleOdMetaNonPersClass(OdMetaNonPersClass* t) { HandleOdMetaClass(t); }
// The longest class chain: container, persistent class, class, type.
void OdMetaTypeFunctor::HandleOdMetaPersContainer(OdMetaPersContainer* t) {
    HandleOdMetaPersClass(t);
}
void OdMetaTypeFunctor::HandleOdMetaOnDemand(OdMetaOnDemand* t) { HandleOdMetaType(t); }
void OdMetaTypeFunctor::HandleOdMetaContainer(OdMetaContainer* t) { HandleOdMetaType(t); }
// The set handlers below all forward to this one in the end, so overriding it covers sets of
// classes, basic types and references together.
void OdMetaTypeFunctor::HandleOdMetaSet(OdMetaSet* t) { HandleOdMetaContainer(t); }
void OdMetaTypeFunctor::HandleOdMetaClassSet(OdMetaClassSet* t) { HandleOdMetaSet(t); }
void OdMetaTypeFunctor::HandleOdMetaPersClassSet(OdMetaPersClassSet* t) {
    HandleOdMetaClassSet(t);
}
void OdMetaTypeFunctor::HandleOdMetaNonPersClassSet(OdMetaNonPersClassSet* t) {
    HandleOdMetaClassSet(t);
}
void OdMetaTypeFunctor::HandleOdMetaTypeSet(OdMetaTypeSet* t) { HandleOdMetaSet(t); }
void OdMetaTypeFunctor::HandleOdMetaOnDemandSet(OdMetaOnDemandSet* t) { HandleOdMetaSet(t); }
void OdMetaTypeFunctor::HandleOdMetaContainerSet(OdMetaContainerSet* t) { HandleOdMetaSet(t); }
void OdMetaTypeFunctor::HandleOdMetaBasicType(OdMetaBasicType* t) { HandleOdMetaType(t); }

// Accept is written out per class because the handler is chosen by the class whose Accept runs. A
// new kind without its own Accept would be reported as its base kind.
void OdMetaType::Accept(OdMetaTypeFunctor& f) { f.HandleOdMetaType(this); }
void OdMetaClass::Accept(OdMetaTypeFunctor& f) { f.HandleOdMetaClass(this); }
void OdMetaPersClass::Accept(OdMetaTypeFunctor& f) { f.HandleOdMetaPersClass(this); }
void OdMetaNonPersClass::Accept(OdMetaTypeFunctor& f) { f.HandleOdMetaNonPersClass(this); }
void OdMetaPersContainer::Accept(OdMetaTypeFunctor& f) { f.HandleOdMetaPersContainer(this); }
void OdMetaOnDemand::Accept(OdMetaTypeFunctor& f) { f.HandleOdMetaOnDemand(this); }
void OdMetaContainer::Accept(OdMetaTypeFunctor& f) { f.HandleOdMetaContainer(this); }
void OdMetaSet::Accept(OdMetaTypeFunctor& f) { f.HandleOdMetaSet(this); }
void OdMetaClassSet::Accept(OdMetaTypeFunctor& f) { f.HandleOdMetaClassSet(this); }
void OdMetaPersClassSet::Accept(OdMetaTypeFunctor& f) { f.HandleOdMetaPersClassSet(this); }
void OdMetaNonPersClassSet::Accept(OdMetaTypeFunctor& f) { f.HandleOdMetaNonPersClassSet(this); }
void OdMetaTypeSet::Accept(OdMetaTypeFunctor& f) { f.HandleOdMetaTypeSet(this); }
void OdMetaOnDemandSet::Accept(OdMetaTypeFunctor& f) { f.HandleOdMetaOnDemandSet(this); }
// Container sets reach no handler.
void OdMetaContainerSet::Accept(OdMetaTypeFunctor&) {}
void OdMetaBasicType::Accept(OdMetaTypeFunctor& f) { f.HandleOdMetaBasicType(this); }

// ---- members ------------------------------------------------------------------------------------

OdMemberFunctor::~OdMemberFunctor() = default;

// Same scheme as for the meta types. ForEachMember relies on the null check when a layout entry
// carries no member.
void OdMemberFunctor::operator()(OdMember* member) {
    if (member) member->Accept(*this);
}
// Persistent and non-persistent class members both pass through here on their way to
// HandleOdMember.
void OdMemberFunctor::HandleOdClassMember(OdClassMember* m) { HandleOdMember(m); }
void OdMemberFunctor::HandleOdPersClassMember(OdPersClassMember* m) { HandleOdClassMember(m); }
void OdMemberFunctor::HandleOdNonPersClassMember(OdNonPersClassMember* m) {
    HandleOdClassMember(m);
}
void OdMemberFunctor::HandleOdOnDemandMember(OdOnDemandMember* m) { HandleOdMember(m); }
void OdMemberFunctor::HandleOdTypeMember(OdTypeMember* m) { HandleOdMember(m); }
void OdMemberFunctor::HandleOdContainerMember(OdContainerMember* m) { HandleOdMember(m); }
void OdMemberFunctor::HandleOdPersContainerMember(OdPersContainerMember* m) {
    HandleOdContainerMember(m);
}

void OdMember::Accept(OdMemberFunctor& f) { f.HandleOdMember(this); }
void OdClassMember::Accept(OdMemberFunctor& f) { f.HandleOdClassMember(this); }
void OdPersClassMember::Accept(OdMemberFunctor& f) { f.HandleOdPersClassMember(this); }
void OdNonPersClassMember::Accept(OdMemberFunctor& f) { f.HandleOdNonPersClassMember(this); }
void OdOnDemandMember::Accept(OdMemberFunctor& f) { f.HandleOdOnDemandMember(this); }
void OdTypeMember::Accept(OdMemberFunctor& f) { f.HandleOdTypeMember(this); }
void OdContainerMember::Accept(OdMemberFunctor& f) { f.HandleOdContainerMember(this); }
void OdPersContainerMember::Accept(OdMemberFunctor& f) { f.HandleOdPersContainerMember(this); }

// ---- index entries ------------------------------------------------------------------------------

OdIdxEntryFunctor::~OdIdxEntryFunctor() = default;

void OdIdxEntryFunctor::operator()(OdIdxEntry* entry) {
    if (entry) entry->Accept(*this);
}
void OdIdxEntryFunctor::HandleOdIdxMemberEntry(OdIdxMemberEntry* e) { HandleOdIdxEntry(e); }
void OdIdxEntryFunctor::HandleOdIdxClassEntry(OdIdxClassEntry* e) { HandleOdIdxEntry(e); }
void OdIdxEntryFunctor::HandleOdIdxFulltextEntry(OdIdxFulltextEntry* e) { HandleOdIdxEntry(e); }
// Does not forward to HandleOdIdxEntry: the components are visited in position order instead,
// through operator(), so a compound among them is unfolded in the same way. An override that wants
// the parts as well has to call this base handler.
void OdIdxEntryFunctor::HandleOdIdxCompoundEntry(OdIdxCompoundEntry* e) {
    if (!e) return;
    // The loop ends at the first position for which Get fails or yields null.
    OdIdxEntry* part = nullptr;
    for (long pos = 0; e->components.Get(part, pos, OdSTART) == 0 && part; ++pos) (*this)(part);
}

void OdIdxEntry::Accept(OdIdxEntryFunctor& f) { f.HandleOdIdxEntry(this); }
void OdIdxMemberEntry::Accept(OdIdxEntryFunctor& f) { f.HandleOdIdxMemberEntry(this); }
void OdIdxClassEntry::Accept(OdIdxEntryFunctor& f) { f.HandleOdIdxClassEntry(this); }
void OdIdxCompoundEntry::Accept(OdIdxEntryFunctor& f) { f.HandleOdIdxCompoundEntry(this); }
void OdIdxFulltextEntry::Accept(OdIdxEntryFunctor& f) { f.HandleOdIdxFulltextEntry(this); }

// ---- class-level walks --------------------------------------------------------------------------

void OdMetaClass::ForEachMember(OdMemberFunctor& functor) {
    // The layout must stand before it is read below, so a class in a link state other than 2 or 4
    // is prepared first.
    if (linkState != 2 && linkState != 4) Prepare();
    OdMemberParam* entry = nullptr;
    for (long pos = 0; GetMemberParam(entry, pos, OdSTART) == 0 && entry; ++pos) {
        // Handlers receive just the member; the layout entry reaches them through current, which
        // therefore has to be set before the call.
        functor.current = entry;
        functor(entry->member);
    }
}

void OdMetaPersClass::ForEachIndexEntry(OdIdxEntryFunctor& functor) {
    if (linkState != 2 && linkState != 4) Prepare();
    OdIndexMP* path = nullptr;
    for (long pos = 0; GetIndexMP(path, pos, OdSTART) == 0 && path; ++pos) {
        // Set once per path: while a compound entry is unfolded, current stays the path that owns
        // all its components.
        functor.current = path;
        functor(path->GetIdxEntry());
    }
}
