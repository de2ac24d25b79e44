// Loading, binding, linking and preparing descriptions through their handles.
#include <odcore/odchecker.h>
#include <odcore/odclassdict.h>
#include <odcore/odconfigstore.h>
#include <odcore/odinit.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odstatictab.h>

#include <odsys/smp_io.h>

#include <atomic>
#include <string>

#include "odlayoutmark.h"
#include "odschemaconfig.h"
#include "odschemaerrors.h"

namespace {

std::atomic<int16_t> loadClassLevel{-1};

int16_t ReadLoadClassLevel() {
    int16_t level = loadClassLevel.load();
    if (level != -1) return level;
    level = static_cast<int16_t>(OdSchemaConfigValue("debug", "loadClass"));
    loadClassLevel.store(level);
    return level;
}

void Trace(OdMetaType* desc, const char* tail) {
    std::string line = "Class: ";
    line += desc->typeName.StrGet() ? desc->typeName.StrGet() : "";
    line += ":v" + std::to_string(desc->descid.GetVersion()) + tail;
    if (smp_io* console = GetConsole()) console->Print(line.c_str(), static_cast<int>(line.size()));
}

bool IsUserOrReservedUserClass(uint16_t classNumber) {
    return (classNumber >= 100 && classNumber <= 65300) ||
           (classNumber >= 65501 && classNumber <= 65534);
}

// Binds desc to the row of its compiled class; rows chain through their link field.
void BindToFactoryRow(OdMetaType* desc, const OdFactoryTab* row) {
    while (row) {
        if (!row->classIdentifier) {
            row = row->next;  // a row without identity ends the array or continues in another
            continue;
        }
        if (row->classIdentifier->GetLocalClassId() == desc->descid) {
            OdBindFactoryRow(desc, row);
            return;
        }
        ++row;
    }
}

// Whether the step of mode is still due for desc.
bool StepDue(const OdMetaType* desc, short mode) {
    const int32_t state = desc->linkState;
    if (mode == 3) return state != 2 && state != 4;
    if (mode == 2) return state != 1 && state != 2 && state != 4 && state != 5;
    return false;
}

}  // namespace

void OdBindFactoryRow(OdMetaType* desc, const OdFactoryTab* row) {
    desc->constructFn = row->create;
    desc->memberOffsetFn = row->memberOffset;
    desc->castFn = row->cast;
    desc->destructFn = row->destroy;
    desc->memSize = row->objectSize;
    desc->factoryRow = row;
}

int32_t OdSchemaConfigValue(const char* section, const char* key) {
    int32_t value = 0;
    OdRoot** cell = OdBase::ODAX();
    if (cell && *cell && (*cell)->GetConfig()) {
        const OdString sections[] = {OdString(section), OdString()};
        if ((*cell)->GetConfig()->Get(OdString(key), value, sections) != 0) value = 0;
    }
    return value;
}

int16_t OdLoadClassTraceLevel() { return ReadLoadClassLevel(); }

void OdResetLoadClassTraceLevel() { loadClassLevel.store(-1); }

OdMetaType* OdMetaTypeHandle::GetClassDesc() {
    if (dict && loadedDesc && loadedDesc->linkState == 2) return loadedDesc;
    int err = 0;
    return GetClassPtr(err, 3);
}

OdMetaType* OdMetaTypeHandle::LoadClassDesc(int& err) {
    err = 0;
    if (!dict) {
        err = OdERR_NO_DICTIONARY;
        return nullptr;
    }
    if (IsInvalid()) {
        err = OdERR_HANDLE_INVALID;
        return nullptr;
    }
    OdMetaType* desc = nullptr;
    bool found = false;  // a never-loaded handle found its stored description
    if (!ObjIdEmpty()) {
        const OdClassId& metaClassId = OdMetaType::ClassIdentifier.GetLocalClassId();
        OdRef ref(objId, 0, metaClassId);
        // The meta type's own class number is 1: a zero there would mean an unusable reference.
        if (metaClassId.GetClass() == 0) err = -2023;
        else err = dict->FetchDescription(ref, desc);
    } else {
        err = dict->SearchDescription(descid, desc);
        if (err == 0 && desc && !(desc->descid == descid)) {
            desc->Forget();  // given back: another version is not this handle's description
            desc = nullptr;
        }
        if (err == 0 && !desc) err = OdERR_CLASSDESC_NOT_FOUND;
        if (err == 0) objId = desc->GetObjId();
        found = err == 0;
    }
    // What the handle resolves to changes here (also when the load failed).
    odstoreform::LayoutChangeScope change;
    if (err != 0) {
        loadedDesc = nullptr;
        return nullptr;
    }
    desc->handle = this;
    if (desc->descid.GetVersion() != 65535) {
        const uint16_t classNumber = desc->descid.GetClass();
        BindToFactoryRow(desc, IsUserOrReservedUserClass(classNumber) ? dict->GetFactoryTab()
                                                                      : OdKernelFactoryTab);
    }
    loadedDesc = desc;
    // The entry takes the name of the description now that the handle holds it.
    if (found) dict->UpdateEntryName(this);
    return desc;
}

int OdMetaTypeHandle::UnloadClassDesc(OdDepthMode depth) {
    if (!loadedDesc) return 0;
    odstoreform::LayoutChangeScope change;
    if (depth == OdDEEP) {
        if (OdMetaClass* cls = loadedDesc->AsMetaClass()) {
            OdMetaType* self = loadedDesc;
            loadedDesc = nullptr;  // a derived class reaching back finds nothing to unload
            for (OdMetaTypeHandle* derivedHandle : cls->GetDerived())
                if (derivedHandle && derivedHandle->loadedDesc)
                    derivedHandle->UnloadClassDesc(OdDEEP);
            loadedDesc = self;
        }
    }
    delete loadedDesc;
    loadedDesc = nullptr;
    return 0;
}

OdMetaType* OdMetaTypeHandle::GetClassPtr(int& err, short mode) {
    err = 0;
    if (!dict) {
        err = OdERR_NO_DICTIONARY;
        return nullptr;
    }
    if (mode == 0) return loadedDesc;
    if (!loadedDesc) {
        MTXChecker reader("OdMetatypeHandle::GetClassPtr", 0, dict);
        CSChecker mgrSection("OdMetaTypeHandle::GetClassPtr", OdCSOdMgr, dict);
        CSChecker loadSection("OdMetaTypeHandle::GetClassPtr", OdCSLoadCD, dict);
        if (!loadedDesc) {
            odstoreform::LayoutChangeScope change;
            const int16_t level = ReadLoadClassLevel();
            loadedDesc = LoadClassDesc(err);
            if (level >= 1 && err == 0 && loadedDesc) Trace(loadedDesc, " was loaded\n");
        }
        if (err != 0) return nullptr;
    }
    OdMetaType* desc = loadedDesc;
    if (!desc) return nullptr;
    bool due = StepDue(desc, mode);
    if (due) {
        CSChecker loadSection("OdMetaTypeHandle::GetClassPtr", OdCSLoadCD, dict);
        due = StepDue(desc, mode);
    }
    if (due) {
        MTXChecker reader("OdMetatypeHandle::GetClassPtr", 0, dict);
        CSChecker mgrSection("OdMetaTypeHandle::GetClassPtr", OdCSOdMgr, dict);
        CSChecker loadSection("OdMetaTypeHandle::GetClassPtr", OdCSLoadCD, dict);
        // Another thread's step ends before this one starts; a step of this thread already
        // under way (a look-up while linking) leaves the description as it is.
        OdLinkStepScope step(StepDue(desc, mode) ? dict : nullptr);
        if (step.Result() < 0) {
            err = step.Result();
        } else if (!step.Nested() && StepDue(desc, mode)) {
            const int16_t level = ReadLoadClassLevel();
            const char* what = mode == 3 ? "prepared" : "linked";
            if (level > 2) Trace(desc, (std::string(" will be ") + what + " ...\n").c_str());
            err = mode == 2 ? desc->Link(0) : desc->Prepare();
            if (level > 1) Trace(desc, (std::string(" was ") + what + "\n").c_str());
        }
    }
    return err < 0 ? nullptr : desc;
}
