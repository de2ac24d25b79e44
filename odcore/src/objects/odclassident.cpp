// Class identities and the class-number ranges.
#include <odcore/odclassident.h>

#include <odcore/odclassdict.h>
#include <odcore/odmetahandle.h>

#include <odtypes/odstring.h>

namespace {

// The shared empty schema name of identities without a schema.
const OdString& EmptySchemaName() {
    static const OdString empty;
    return empty;
}

}  // namespace

const OdClassIdentifier _OdNoClassIdentifier;

int IsUserClassId(unsigned short classNumber) {
    return classNumber >= OdFIRST_USER_CLASS && classNumber <= OdLAST_USER_CLASS ? 1 : 0;
}

int IsUserClassId(const OdClassId* classId) {
    return classId ? IsUserClassId(classId->GetClass()) : 0;
}

int IsSystemClassId(const OdClassId* classId) {
    return classId && classId->GetClass() <= OdLAST_SYSTEM_CLASS ? 1 : 0;
}

const OdString& OdClassIdentifier::GetSchemaName() const {
    return schema ? *schema : EmptySchemaName();
}

int16_t OdClassIdentifier::SameClass(const OdClassIdentifier& other) const {
    if (schema == other.schema) return 1;
    return GetSchemaName() == other.GetSchemaName() ? 1 : 0;
}

bool OdClassIdentifier::operator==(const OdClassIdentifier& other) const {
    if (localClassId.GetVersion() != other.localClassId.GetVersion()) return false;
    return EqualWithoutVersion(other);
}

bool OdClassIdentifier::EqualWithoutVersion(const OdClassIdentifier& other) const {
    if (localClassId.GetClass() != other.localClassId.GetClass()) return false;
    // System classes are the same in every schema.
    if (!IsUserClassId(localClassId.GetClass())) return true;
    return SameClass(other) != 0;
}

// ---- description handles -----------------------------------------------------------------------

const OdClassId OdNoClassId;

const OdClassId* OdInvalidClassId() { return &OdNoClassId; }

OdMetaTypeHandle _OdNoMetaTypeHandle;

const OdClassId* OdMetaTypeHandle::GetDescId() {
    // A handle of a sub-dictionary takes the class id its master dictionary gives it; the
    // handles of a plain dictionary name their own class id. The shared sentinel is never
    // rebound: it names the invalid class id for every thread.
    if (this == &_OdNoMetaTypeHandle) return &OdNoClassId;
    if (classIdRef == &OdNoClassId) {
        const OdClassId* masterId = nullptr;
        if (dict)
            if (OdClassDict* master = dict->GetMasterDict()) masterId = master->GetHandleClassId(this);
        classIdRef = masterId ? masterId : &descid;
    }
    return classIdRef;
}
