// The dictionary's reference to one version of a class description. Objects, references and
// sets cache one per class they ask about; the process-wide sentinel _OdNoMetaTypeHandle stands
// for "this class has no description", so that a failed look-up is not repeated. Loading the
// description through the handle belongs to the schema dictionary.
#pragma once

#include <odcore/odcore_export.h>

#include <odcore/odcallback.h>

#include <odtypes/odobjid.h>

#include <cstdint>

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

    // The description, loaded and prepared: at once when loaded and prepared (linkState 2),
    // else GetClassPtr mode 3; null on failure (the code is dropped).
    OdMetaType* GetClassDesc();
    // Loads the description: without dictionary -2015; invalid handle -2017; a stored handle
    // asks the dictionary's object manager (-2023 for an empty reference); a never-loaded one
    // searches the description extent (-2003 when absent) and records the identity found. The
    // description's handle becomes this handle; unless its version is 65535 it is bound to the
    // row of its compiled class (the dictionary's factory table for application classes, the
    // kernel's for the others). Result the description or null; err 0 or the code.
    OdMetaType* LoadClassDesc(int& err);
    // Destroys the loaded description; depth OdDEEP on a class first unloads the loaded
    // descriptions of its derived classes. 0.
    int UnloadClassDesc(OdDepthMode depth);
    // mode 0: the loaded description as it is; 1 loaded; 2 loaded and linked (first pass);
    // 3 loaded and prepared. Loading takes the dictionary's reader lock, then critical
    // sections 11 and 1 of its thread manager (released in reverse); a link or prepare step
    // takes them again and is skipped while the dictionary runs one already (running-mode flag
    // 16384). Traces under [debug] "loadClass": 1 loading, 2 the end of a step, 3 its start.
    // Result the description or null; err 0, -2015 without dictionary, or the load's or the
    // step's code.
    OdMetaType* GetClassPtr(int& err, short mode);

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

    // ---- descriptions made by type name ----
    // Set for a description made by type name outside a modify phase: it lives in memory only
    // and the class table never lists it.
    bool transient = false;

private:
    // Empty when the low word and the low 16 bits of the high word are zero.
    bool ObjIdEmpty() const { return objId.GetLow() == 0 && objId.GetHigh() == 0; }
};

// The process-wide trace level of class loading ([debug] "loadClass", read once; 0 when absent).
ODCORE_EXPORT int16_t OdLoadClassTraceLevel();
// Forgets the level read, so that the next use reads the configuration again.
ODCORE_EXPORT void OdResetLoadClassTraceLevel();

// The handle meaning "no description": cached where a look-up failed.
ODCORE_EXPORT extern OdMetaTypeHandle _OdNoMetaTypeHandle;
