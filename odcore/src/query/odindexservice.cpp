// The kernel-side classes of the index-service interface: the service bases, specs and
// their list, and the status records.
#include <odcore/odindexservice.h>

#include <odcore/odbase.h>

// ---- OdIndexSpec -------------------------------------------------------------------------------

OdIndexSpec::~OdIndexSpec() = default;

int16_t OdIndexSpec::IsValid() const { return 0; }

// ---- OdIndexSpecList ---------------------------------------------------------------------------

OdIndexSpecList::OdIndexSpecList()
    : OdCList(static_cast<uint16_t>(sizeof(OdIndexSpec*)), 0, nullptr) {}

OdIndexSpecList::~OdIndexSpecList() = default;

// The list owns its specs, so each is deleted while its pointer can still be read from the list.
int OdIndexSpecList::Clear() {
    for (uint32_t i = 0; i < GetCount(); ++i) delete At(i);
    return OdCList::Clear();
}

// Destroys the spec as well as its entry. Get comes first so that a bad index returns its code
// before anything is deleted.
int OdIndexSpecList::Delete(uint32_t index, int shrink) {
    OdIndexSpec* spec = nullptr;
    const int rc = OdCList::Get(index, &spec);
    if (rc != 0) return rc;
    delete spec;
    return OdCList::Delete(index, shrink);
}

// Only takes the entry out, matching by address: the spec stays alive and passes to the caller.
int OdIndexSpecList::Delete(const OdIndexSpec* spec) {
    for (uint32_t i = 0; i < GetCount(); ++i) {
        if (At(i) == spec) return OdCList::Delete(i, 0);
    }
    return ODVA_ERR_INDEX;
}

// An index past the end appends instead of leaving a gap: with 3 entries, index 7 stores at
// position 3.
int OdIndexSpecList::Set(uint32_t index, OdIndexSpec* spec) {
    if (index < GetCount()) {
        OdIndexSpec* old = At(index);
        // Storing the same pointer again must stop here, or the spec just stored would be deleted
        // as the old one.
        if (old == spec) return 0;
        const int rc = OdCList::Update(index, &spec);
        if (rc == 0) delete old;
        return rc;
    }
    return OdCList::Insert(GetCount(), &spec);
}

// ---- argument and status records ---------------------------------------------------------------

OdPositionSpec::~OdPositionSpec() = default;

OdIndexStatus::~OdIndexStatus() = default;

OdIndexInformation::~OdIndexInformation() { delete[] componentLengths; }

// Takes over the array, which must come from new[] and must not be the one already held, since
// that is deleted first. Null gives a count of 0.
void OdIndexInformation::SetComponentLengths(uint16_t* lengths, uint16_t count) {
    delete[] componentLengths;
    componentLengths = lengths;
    componentCount = lengths ? count : 0;
}

OdIndexFilterData::~OdIndexFilterData() = default;

// ---- services ----------------------------------------------------------------------------------

OdIndexService::OdIndexService() = default;

OdIndexService::~OdIndexService() = default;

// Without a database the code is dropped.
void OdIndexService::SetLastErrorOnBase(int code) const {
    if (database) database->SetLastBaseError(code);
}

OdPositionalIndexService::OdPositionalIndexService() = default;

OdPositionalIndexService::~OdPositionalIndexService() = default;

OdPositionalIndexService* OdPositionalIndexService::cast2OdPositionalIndexService() const {
    return const_cast<OdPositionalIndexService*>(this);
}
