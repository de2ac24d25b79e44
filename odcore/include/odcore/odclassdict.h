// The class dictionary as its description handles and factories see it: a database that holds
// the descriptions, with the look-ups a handle loads through (by stored identity, by class id in
// the description extent), its factory table of compiled classes, its master dictionary and its
// running-mode word, the link look-up over the class list it is given and the link errors
// linking registered. Opening and storing build on this class; until they do, the stored
// look-ups answer what an empty dictionary answers.
#pragma once

#include <odcore/odbase.h>
#include <odcore/odclassalias.h>
#include <odcore/odcore_export.h>
#include <odcore/odset.h>

#include <odtypes/odobjid.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class OdMetaType;
class OdMetaClasses;
class OdMember;
class OdInherit;
class OdMetaTypeHandle;
class OdMetaTypeFactory;
class OdFactoryTab;

// Running-mode flag of a dictionary while a link or prepare step runs through a handle and
// while a description, member or relation looks up the description it links to: a nested
// GetClassPtr neither links nor prepares again.
inline constexpr uint32_t OdRUNMODE_LINKING = 0x4000;

// A link failure of normal-mode linking: the code and the description that could not be linked.
class ODCORE_EXPORT OdLinkError {
public:
    OdLinkError(int code, OdMetaType* desc) : code(code), desc(desc) {}
    virtual ~OdLinkError() = default;
    int GetCode() const { return code; }
    OdMetaType* GetDesc() const { return desc; }

private:
    int code;
    OdMetaType* desc;
};

// -2087: the description a description or one of its members refers to was not found; the
// member is null when the description itself refers.
class ODCORE_EXPORT OdLinkErrorReferent : public OdLinkError {
public:
    OdLinkErrorReferent(OdMetaType* desc, OdMember* member) : OdLinkError(-2087, desc), member(member) {}
    OdMember* GetMember() const { return member; }

private:
    OdMember* member;
};

// -2088: the base class description of a base relation was not found.
class ODCORE_EXPORT OdLinkErrorInherit : public OdLinkError {
public:
    OdLinkErrorInherit(OdMetaType* desc, OdInherit* relation) : OdLinkError(-2088, desc), relation(relation) {}
    OdInherit* GetInherit() const { return relation; }

private:
    OdInherit* relation;
};

// The link errors a dictionary collected, in the order they were registered.
class ODCORE_EXPORT OdLinkErrorMgr {
public:
    void Register(std::unique_ptr<OdLinkError> error) { errors.push_back(std::move(error)); }
    size_t GetCount() const { return errors.size(); }
    // The error at position, or null beyond the end.
    const OdLinkError* Get(size_t position) const {
        return position < errors.size() ? errors[position].get() : nullptr;
    }
    void Clear() { errors.clear(); }

private:
    std::vector<std::unique_ptr<OdLinkError>> errors;
};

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

    // The class list the link look-up searches (not owned); null: nothing is found.
    void SetClassList(OdMetaClasses* list) { classList = list; }
    OdMetaClasses* GetClassList() const { return classList; }
    // The link look-up: with id "no class" by name (id takes the found description's class
    // id), else by class id, the exact version when exact is 1, the current version of the
    // class number otherwise. 0 with desc loaded through its handle; -2003 when nothing is
    // found (also for "__OdNoLink"), or the handle's load error.
    virtual int LinkLookup(OdMetaType*& desc, OdClassId& id, const OdString& name, int exact);
    OdLinkErrorMgr& GetLinkErrorMgr() { return linkErrors; }

    // Splits a qualified class name "class@schema" at its first "@": 0 with both parts (later
    // "@" characters stay in the schema name); -2803 without "@"; -2002 when the "@" is first
    // or last. The out-parameters are left alone on failure.
    static int SplitClassName(const OdString& name, OdString& className, OdString& schemaName);

    // Class-name aliases: the operations of OdClassAliases (odclassalias.h) over the pairs the
    // alias store gives; without a store the dictionary counts as one without alias index.
    virtual int GetAliasClassName(const OdString& odaxName, const OdString& key, OdString& alias);
    virtual int GetODAXClassName(const OdString& alias, const OdString& key, OdString& odaxName);
    virtual int RegisterAliasClassName(const OdString& odaxName, const OdString& key,
                                       const OdString& alias);
    virtual int RemoveAliasClassName(const OdString& alias, const OdString& key);
    // The storage of the pairs (not owned); set before the first alias operation.
    void SetAliasStore(OdAliasStore* store) { aliasStore = store; }
    OdClassAliases& GetAliases();

    // The dictionary's two class lists (owned): its own classes from the static class table,
    // and the application classes of its stored descriptions.
    OdMetaClasses& GetSystemClasses() { return *systemClasses; }
    OdMetaClasses& GetAppClasses() { return *appClasses; }

    // The handle of exactly that class id and version: the application list, then the system
    // list; -2003 when neither knows it.
    virtual int GetHandleByVersion(OdMetaTypeHandle*& handle, const OdClassId& descid);
    // As GetHandleByVersion, but a class id and version nobody knows gets a new stub handle
    // (no identity, no description) in the application list, counted in GetStubCount; asked
    // again, the same stub is the answer. The list's error when the stub cannot be added.
    virtual int GetHandle(OdMetaTypeHandle*& handle, const OdClassId& descid);
    uint32_t GetStubCount() const { return stubCount; }
    // The handle of the application list's entry at index (class-id order), versionIndex
    // steps down its version chain from the newest: -2005 past the last entry or the oldest
    // version.
    virtual int Get(OdMetaTypeHandle*& handle, unsigned long index, unsigned short versionIndex);
    // The descriptions of the application list whose own class is kindId, with one cursor
    // (start, current, end; see OdMetaClasses::Seek): -2998 while running-mode flag 0x2000
    // forbids iteration by kind; -2999 relative without a cursor; -2005 outside.
    virtual int GetByKind(OdMetaType*& desc, const OdClassId& kindId, OdSeekMode mode, short count);
    // Deleting by class id is discontinued: -2996, nothing changes.
    virtual int DeleteDesc(const OdClassId& descid);
    // -2999: a dictionary is not updated as a whole.
    virtual int Update();

    uint32_t GetRunningMode() const { return runningMode; }
    void SetRunningMode(uint32_t flags) { runningMode |= flags; }
    void ResetRunningMode(uint32_t flags) { runningMode &= ~flags; }

    uint32_t dictFlags = 0;  // bit 0: generic access allowed with a factory table

private:
    const OdFactoryTab* factoryTab = nullptr;
    uint32_t runningMode = 0;
    OdMetaClasses* classList = nullptr;
    OdLinkErrorMgr linkErrors;
    std::unique_ptr<OdMetaClasses> systemClasses;
    std::unique_ptr<OdMetaClasses> appClasses;
    uint32_t stubCount = 0;
    std::mutex stubMutex;  // one stub per unknown class id and version
    OdAliasStore* aliasStore = nullptr;
    std::unique_ptr<OdClassAliases> aliases;
    std::once_flag aliasesMade;
};

// Running-mode flag of a dictionary that forbids iterating its descriptions by kind.
inline constexpr uint32_t OdRUNMODE_NO_KIND_ITERATION = 0x2000;
