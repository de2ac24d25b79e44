// The class dictionary as its description handles and factories see it: a database that holds
// the descriptions, with the look-ups a handle loads through (by stored identity, by class id in
// the description extent), its factory table of compiled classes, its master dictionary and its
// running-mode word. The dictionary's class lists, opening, linking and storing build on this
// class; until they do, the look-ups answer what an empty dictionary answers.
#pragma once

#include <odcore/odbase.h>
#include <odcore/odcore_export.h>

#include <odtypes/odobjid.h>

#include <cstdint>

class OdMetaType;
class OdMetaTypeHandle;
class OdMetaTypeFactory;
class OdFactoryTab;

// Running-mode flag of a dictionary while a link or prepare step runs through a handle and
// while a description, member or relation looks up the description it links to: a nested
// GetClassPtr neither links nor prepares again.
inline constexpr uint32_t OdRUNMODE_LINKING = 0x4000;

class ODCORE_EXPORT OdClassDict : public OdBase {
public:
    OdClassDict();
    ~OdClassDict() override;

    int IsDictionary() const override { return 1; }
    OdClassDict* cast2OdClassDict() override { return this; }

    // The master dictionary of a sub-schema dictionary, or null.
    virtual OdClassDict* GetMasterDict();
    // The class id the master dictionary gives the handle's class, or null to keep the
    // handle's own.
    virtual const OdClassId* GetHandleClassId(OdMetaTypeHandle* handle);
    // The application's factory table bound to the dictionary, or null (generic).
    virtual const OdFactoryTab* GetFactoryTab() const { return factoryTab; }
    void SetFactoryTab(const OdFactoryTab* table) { factoryTab = table; }

    // The stored description of that reference through the object manager (no lock, no
    // watch): 0 with desc, or the manager's error; -2012 without object manager; -2003 when
    // the object is not a description.
    virtual int FetchDescription(OdRef& ref, OdMetaType*& desc);
    // The description with that class id in the description extent (count 1, exact version):
    // 0 with desc, -2003 when there is none. The extent comes with the stored dictionary: until
    // then nothing is found.
    virtual int SearchDescription(const OdClassId& descid, OdMetaType*& desc);
    // Told when a never-loaded handle has found its stored description.
    virtual void UpdateEntryName(OdMetaTypeHandle* handle);

    // Entries of the application class list: 0 until the class list exists.
    virtual uint32_t GetNumDescs();
    // Makes the description of each factory of the null-ended list and adds it to the
    // application class list; the class list provides it: -2999 until then.
    virtual int AddBuiltinDescs(OdMetaTypeFactory* const* factories);

    // 1 when objects of classes without compiled code may be made: the dictionary works
    // without a factory table, or dictFlags bit 0 allows it.
    virtual int AllowsGenericAccess() const {
        return (GetFactoryTab() == nullptr || (dictFlags & 1u) != 0) ? 1 : 0;
    }

    uint32_t GetRunningMode() const { return runningMode; }
    void SetRunningMode(uint32_t flags) { runningMode |= flags; }
    void ResetRunningMode(uint32_t flags) { runningMode &= ~flags; }

    uint32_t dictFlags = 0;  // bit 0: generic access allowed with a factory table

private:
    const OdFactoryTab* factoryTab = nullptr;
    uint32_t runningMode = 0;
};
