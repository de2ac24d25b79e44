// The dictionary's reference to one version of a class description. Objects, references and
// sets cache one per class they ask about; the process-wide sentinel _OdNoMetaTypeHandle stands
// for "this class has no description", so that a failed look-up is not repeated. Loading the
// description through the handle belongs to the schema dictionary.
#pragma once

#include <odcore/odcore_export.h>

#include <odtypes/odobjid.h>

class OdMetaType;
class OdClassDict;

// The invalid class id (0, 0); it is also the class id of the base persistent class.
ODCORE_EXPORT extern const OdClassId OdNoClassId;
// The address of OdNoClassId.
ODCORE_EXPORT const OdClassId* OdInvalidClassId();

class ODCORE_EXPORT OdMetaTypeHandle {
public:
    OdMetaTypeHandle() = default;
    OdMetaTypeHandle(const OdClassId& descid, OdClassDict* dict) : descid(descid), dict(dict) {}

    OdClassDict* GetDictionary() const { return dict; }
    // The class id behind the handle. The first call binds classIdRef (until then the address
    // of OdNoClassId) to the handle's own class id; later calls return it unchanged.
    const OdClassId* GetDescId();

    // Forgets the description (not destroyed here), the stored identity and the class id.
    void SetInvalid() {
        loadedDesc = nullptr;
        objId = OdObjId();
        descid = OdNoClassId;
    }
    // Invalid: no stored description and the invalid class id.
    bool IsInvalid() const { return ObjIdEmpty() && descid == OdNoClassId; }
    // Never loaded: no stored description, only the class id is known.
    bool WasNeverLoaded() const { return ObjIdEmpty() && !(descid == OdNoClassId); }

    OdObjId objId;                               // identity of the stored description
    const OdClassId* classIdRef = &OdNoClassId;  // what GetDescId returns, bound on first use
    OdClassId descid;                            // class number and version
    OdMetaType* loadedDesc = nullptr;            // the loaded description, or null
    OdClassDict* dict = nullptr;                 // the dictionary the handle belongs to
    OdMetaTypeHandle* olderVersion = nullptr;    // kept by the class list, never read here

private:
    // Empty when the low word and the low 16 bits of the high word are zero.
    bool ObjIdEmpty() const { return objId.GetLow() == 0 && objId.GetHigh() == 0; }
};

// The handle meaning "no description": cached where a look-up failed.
ODCORE_EXPORT extern OdMetaTypeHandle _OdNoMetaTypeHandle;
