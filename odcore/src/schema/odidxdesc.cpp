// Index descriptions and their entries: construction, ownership, copies and clones.
#include <odcore/odidxdesc.h>
#include <odcore/odparams.h>

#include <odbasics/oderror.h>

#include <atomic>
#include <new>

namespace {
// One hook for the whole process, asked by OdIdxEntry::GetMaxKeyLength. Null means that no service
// is asked. It is atomic so that it can be set while other threads read it.
std::atomic<OdIdxServiceKeyLimitFn> serviceKeyLimit{nullptr};
constexpr unsigned short kDefaultMaxKeyLength = 254;
}  // namespace

void OdSetIdxServiceKeyLimit(OdIdxServiceKeyLimitFn query) { serviceKeyLimit.store(query); }

// ---- entries -----------------------------------------------------------------------------------

OdIdxEntry::OdIdxEntry() = default;
OdIdxEntry::OdIdxEntry(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdObject(base, id, tuple) {}
OdIdxEntry::~OdIdxEntry() = default;

// Carries over the settings that the entry kinds share. The Clone methods call it first and then
// copy the fields of their own kind. The result is target itself, or null if target is null.
OdIdxEntry* OdIdxEntry::Copy(OdIdxEntry* target) {
    if (!target) return nullptr;
    target->significance = significance;
    target->indexName = indexName;
    target->serviceName = serviceName;
    return target;
}

// The service's own limit counts when the entry belongs to a database, a hook is set, and the hook
// succeeds with a limit above 0. In all other cases the result is 254, so a hook that answers 0
// does not forbid every key.
unsigned short OdIdxEntry::GetMaxKeyLength() const {
    OdBase* db = GetBase();
    const OdIdxServiceKeyLimitFn query = serviceKeyLimit.load();
    unsigned short limit = 0;
    if (db && query && query(db, serviceName, limit) == 0 && limit > 0) return limit;
    return kDefaultMaxKeyLength;
}

OdIdxMemberEntry::OdIdxMemberEntry() = default;
OdIdxMemberEntry::OdIdxMemberEntry(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdIdxEntry(base, id, tuple) {}
OdIdxMemberEntry::~OdIdxMemberEntry() = default;

// The caller owns the result and must release it or hand it on. It is null when memory runs out.
OdIdxEntry* OdIdxMemberEntry::Clone() {
    auto* copy = new (std::nothrow) OdIdxMemberEntry();
    if (!copy) return nullptr;
    Copy(copy);
    copy->membername = membername;
    return copy;
}

OdIdxClassEntry::OdIdxClassEntry() = default;
OdIdxClassEntry::OdIdxClassEntry(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdIdxEntry(base, id, tuple) {}
OdIdxClassEntry::~OdIdxClassEntry() { SetSubEntry(nullptr); }

// Takes over the caller's count without adding one, unlike OdIndexDesc::SetDesc, so the caller
// must not release the entry afterwards. Setting the same entry again must not release it, hence
// the comparison. Null just drops the present one, as the destructor does.
void OdIdxClassEntry::SetSubEntry(OdIdxEntry* entry) {
    if (pSubEntry && pSubEntry != entry) pSubEntry->Forget();
    pSubEntry = entry;
}

OdIdxEntry* OdIdxClassEntry::Clone() {
    auto* copy = new (std::nothrow) OdIdxClassEntry();
    if (!copy) return nullptr;
    Copy(copy);
    copy->membername = membername;
    // Clones the rest of the chain by recursion. The new sub-entry comes with one count, which
    // SetSubEntry takes over.
    if (pSubEntry) copy->SetSubEntry(pSubEntry->Clone());
    return copy;
}

OdIdxCompoundEntry::OdIdxCompoundEntry() = default;
OdIdxCompoundEntry::OdIdxCompoundEntry(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdIdxEntry(base, id, tuple), components(base) {}
OdIdxCompoundEntry::~OdIdxCompoundEntry() { components.Clear(); }

OdIdxEntry* OdIdxCompoundEntry::Clone() {
    auto* copy = new (std::nothrow) OdIdxCompoundEntry();
    if (!copy) return nullptr;
    Copy(copy);
    copy->name = name;
    OdIdxEntry* component = nullptr;
    // Starts at the first component and then moves on one at a time from the current position
    // until the list reports something other than 0.
    for (int rc = components.Get(component, 0, OdSTART); rc == 0;
         rc = components.Get(component, 1, OdCURRENT))
        if (OdIdxEntry* cloned = component ? component->Clone() : nullptr)
            copy->components.Append(cloned);
    return copy;
}

OdIdxFulltextEntry::OdIdxFulltextEntry() = default;
OdIdxFulltextEntry::OdIdxFulltextEntry(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdIdxEntry(base, id, tuple) {}
OdIdxFulltextEntry::~OdIdxFulltextEntry() {
    if (parameters) parameters->Forget();
}

OdIdxEntry* OdIdxFulltextEntry::Clone() {
    auto* copy = new (std::nothrow) OdIdxFulltextEntry();
    if (!copy) return nullptr;
    Copy(copy);
    copy->membername = membername;
    // The clone needs a set object of its own: both destructors release their set, and sharing the
    // pointer would release one set twice.
    if (parameters) copy->parameters = new (std::nothrow) OdParameterSet(*parameters);
    return copy;
}

// ---- definitions -------------------------------------------------------------------------------

int OdIdxFulltextEntry::AppendParameter(const OdString& name, const OdString& value,
                                        unsigned short allowDuplicates) {
    // The set is created with the first parameter, so a null pointer simply means that none has
    // been given. FindParameter relies on this.
    if (!parameters) parameters = new (std::nothrow) OdParameterSet(0);
    if (!parameters) return OdERR_OUT_OF_MEMORY;
    return parameters->Append(name, value, allowDuplicates);
}

const OdString* OdIdxFulltextEntry::FindParameter(const OdString& name) const {
    const OdString* value = nullptr;
    if (!parameters || parameters->Find(name, value) != 0) return nullptr;
    return value;
}

OdIdxDesc::OdIdxDesc() = default;
OdIdxDesc::OdIdxDesc(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdObject(base, id, tuple), entries(base) {}
OdIdxDesc::~OdIdxDesc() { entries.Clear(); }

OdIdxDesc* OdIdxDesc::Clone() {
    auto* copy = new (std::nothrow) OdIdxDesc();
    if (!copy) return nullptr;
    copy->linkname = linkname;
    copy->indexname = indexname;
    copy->serviceName = serviceName;
    OdIdxEntry* first = nullptr;
    // Only the entry at position 0 is cloned. It is the root of the entry tree, and its own Clone
    // brings the entries below it.
    if (entries.Get(first, 0, OdSTART) == 0 && first)
        if (OdIdxEntry* cloned = first->Clone()) copy->entries.Append(cloned);
    return copy;
}

OdIndexDesc::OdIndexDesc() = default;
OdIndexDesc::OdIndexDesc(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdObject(base, id, tuple) {}
OdIndexDesc::~OdIndexDesc() { SetDesc(nullptr); }

// Adds a count for the new definition, and the caller keeps its own. The new one is held before
// the old one is released, so it survives even if the old one was the last to hold it. Null
// releases the present definition, which is what the destructor uses.
void OdIndexDesc::SetDesc(OdIdxDesc* definition) {
    if (definition == desc) return;
    if (definition) definition->Remember();
    if (desc) desc->Forget();
    desc = definition;
}

OdIndexDesc* OdIndexDesc::Clone() {
    auto* copy = new (std::nothrow) OdIndexDesc();
    if (!copy) return nullptr;
    copy->indexname = indexname;
    if (desc) {
        // If this clone fails, the copy has no definition, and its Prepare answers
        // OdERR_IDX_NO_DEFINITION.
        if (OdIdxDesc* cloned = desc->Clone()) {
            copy->SetDesc(cloned);
            cloned->Forget();  // the copy holds the one count left
        }
    }
    return copy;
}
