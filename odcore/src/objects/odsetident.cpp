// Class identity and descriptions of value sets.
#include <odcore/odset.h>

#include <odcore/odclassident.h>
#include <odcore/odmetahandle.h>

#include "odobjectlookup.h"

// Resolves a set's two class identifiers, its own and its description's, into metatype handles on
// first use, then derives class ids and metatypes from those handles.
const OdClassIdentifier& OdSet::GetClassIdentifier() const { return _OdNoClassIdentifier; }

const OdClassIdentifier& OdSet::GetDescIdentifier() const { return _OdNoClassIdentifier; }

OdMetaTypeHandle* OdSet::GetMetaTypeHandle() const {
    // A null result is not remembered as an answer, so the next call searches again; a found
    // handle is reused without consulting the base again.
    if (!pHandle)
        pHandle = OdLookUpMetaTypeHandle(
            GetBase(), GetClassIdentifier(),
            "0 == (err = pDict->Get ( this->pHandle, this->GetClassIdentifier()))", "src/odset",
            517);
    return pHandle;
}

OdMetaTypeHandle* OdSet::GetDescMetaTypeHandle() const {
    // Cached apart from pHandle, because the two identifiers can differ.
    if (!pDescHandle)
        pDescHandle = OdLookUpMetaTypeHandle(
            GetBase(), GetDescIdentifier(),
            "0 == (err = pDict->Get ( this->pDescHandle, this->GetDescIdentifier() ))", "src/odset",
            576);
    return pDescHandle;
}

// Needs a successful lookup: the handle and its id are both dereferenced.
const OdClassId& OdSet::GetClassId() const { return *GetMetaTypeHandle()->GetDescId(); }

const OdClassId& OdSet::GetDescId() const { return *GetDescMetaTypeHandle()->GetDescId(); }

OdMetaType* OdSet::GetMetaType() const { return OdSetDescriptionOfHandle(GetMetaTypeHandle()); }

OdMetaType* OdSet::GetDescClass() const { return OdDescriptionOfHandle(GetDescMetaTypeHandle()); }
