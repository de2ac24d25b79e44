// The companions of the kernel's property and workspace classes (odkernelclasses.h): the queries
// that select properties and workspace records by their members, the extents that hold them, the
// lazy reference to a property and its list set, and the indirect set of workspace records.
// Each has its own static identity (class number, version 0, no schema):
//   68 OdPersistentPropertyOnDemand   67 OdPersistentPropertyOnDemandLSet
//   65 OdPersistentLockAllSet         63 OdCheckOutPropertyAllSet
//   61 OdDeletedPropertyAllSet        59 OdPersistentWorkspaceAllSet
//   58 OdPersistentWorkspaceIndirectCSet
// A query answers the identity of the class it selects. Member comparisons name the member by
// its position within its own class: a property's `obj` is 0, a lock's `mode` .. `depth` 0 .. 5
// (`origin` 4), a check-out's `workspaceId`, `userName`, `pPersLock` 0 .. 2, a workspace
// record's `workspaceId` .. `creatorName` 0 .. 3.
#pragma once

#include <odcore/odallset.h>
#include <odcore/odcore_export.h>
#include <odcore/odgenquery.h>
#include <odcore/odkernelclasses.h>
#include <odcore/odobjset.h>
#include <odcore/odondemand.h>
#include <odcore/odondset.h>

#include <odtypes/oddate.h>
#include <odtypes/odstring.h>

#include <cstdint>

class OdMetaTypeHandle;

// ---- queries ------------------------------------------------------------------------------------

// Comparison codes are OdQuery's; each Set appends one member comparison (count 1), each SortBy
// one sort member. The results are OdQuery::PutMember's and PutSortMember's.
class ODCORE_EXPORT OdPersistentPropertyQuery : public OdGenericQuery {
public:
    OdPersistentPropertyQuery(OdBase* base, OdMetaTypeHandle* handle, const OdQueryType type);
    OdPersistentPropertyQuery(OdBase* base, OdClassId* classId, const OdQueryType type);
    ~OdPersistentPropertyQuery() override;
    const OdClassIdentifier& GetClassIdentifier() const override;
    // obj equal to the reference (of the lazy reference, of the object): comparison 1 always.
    int Setobj(const OdOnDemand* reference);
    int Setobj(const OdObject* object);
    int Setobj(const OdRef& reference);
};

class ODCORE_EXPORT OdPersistentLockQuery : public OdPersistentPropertyQuery {
public:
    OdPersistentLockQuery(OdBase* base, OdMetaTypeHandle* handle, const OdQueryType type);
    OdPersistentLockQuery(OdBase* base, OdClassId* classId, const OdQueryType type);
    ~OdPersistentLockQuery() override;
    const OdClassIdentifier& GetClassIdentifier() const override;
    int Setmode(unsigned short mode, const unsigned short comparison);
    int SetuserId(short userId, const unsigned short comparison);
    int SetuserName(const OdString& userName, const unsigned short comparison);
    int SetclientName(const OdString& clientName, const unsigned short comparison);
    int Setdepth(unsigned short depth, const unsigned short comparison);
    int SortBymode(const OdSortOp order);
    int SortByuserId(const OdSortOp order);
    int SortByuserName(const OdSortOp order);
    int SortByclientName(const OdSortOp order);
    int SortBydepth(const OdSortOp order);
    int Setorigin(const OdOnDemand* reference);
    int Setorigin(const OdObject* object);
    int Setorigin(const OdRef& reference);
};

class ODCORE_EXPORT OdCheckOutPropertyQuery : public OdPersistentPropertyQuery {
public:
    OdCheckOutPropertyQuery(OdBase* base, OdMetaTypeHandle* handle, const OdQueryType type);
    OdCheckOutPropertyQuery(OdBase* base, OdClassId* classId, const OdQueryType type);
    ~OdCheckOutPropertyQuery() override;
    const OdClassIdentifier& GetClassIdentifier() const override;
    int SetworkspaceId(OdDateTime workspaceId, const unsigned short comparison);
    int SetuserName(const OdString& userName, const unsigned short comparison);
    int SortByworkspaceId(const OdSortOp order);
    int SortByuserName(const OdSortOp order);
    // The lock the sub-query selects (linked into this query's chain, still the caller's).
    int SetpPersLock(const OdPersistentLockQuery* subQuery);
    // That very lock object.
    int SetpPersLock(const OdPersistentLock* lock);
};

class ODCORE_EXPORT OdDeletedPropertyQuery : public OdPersistentPropertyQuery {
public:
    OdDeletedPropertyQuery(OdBase* base, OdMetaTypeHandle* handle, const OdQueryType type);
    OdDeletedPropertyQuery(OdBase* base, OdClassId* classId, const OdQueryType type);
    ~OdDeletedPropertyQuery() override;
    const OdClassIdentifier& GetClassIdentifier() const override;
};

class ODCORE_EXPORT OdPersistentWorkspaceQuery : public OdGenericQuery {
public:
    OdPersistentWorkspaceQuery(OdBase* base, OdMetaTypeHandle* handle, const OdQueryType type);
    OdPersistentWorkspaceQuery(OdBase* base, OdClassId* classId, const OdQueryType type);
    ~OdPersistentWorkspaceQuery() override;
    const OdClassIdentifier& GetClassIdentifier() const override;
    int SetworkspaceId(OdDateTime workspaceId, const unsigned short comparison);
    int SetworkspaceName(const OdString& name, const unsigned short comparison);
    int SetworkspaceServer(const OdString& server, const unsigned short comparison);
    int SetcreatorName(const OdString& creator, const unsigned short comparison);
    int SortByworkspaceId(const OdSortOp order);
    int SortByworkspaceName(const OdSortOp order);
    int SortByworkspaceServer(const OdSortOp order);
    int SortBycreatorName(const OdSortOp order);
};

// ---- extents --------------------------------------------------------------------------------

// The extent of one kernel class. Get hands out the element with one link count as the class
// (-2037 and nothing held for an element of another class), else as OdObjectSet::Get.
#define OD_PROPERTY_EXTENT(Extent, Element)                                                     \
    class ODCORE_EXPORT Extent : public OdAllSet {                                              \
    public:                                                                                     \
        static const OdClassIdentifier ClassIdentifier;                                         \
        explicit Extent(OdBase* base) : OdAllSet(base, nullptr) {}                              \
        ~Extent() override;                                                                     \
        const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; } \
        const OdClassIdentifier& GetDescIdentifier() const override;                            \
        using OdObjectSet::Get;                                                                 \
        int Get(Element*& element, long pos, OdSeekMode mode, OdLockSpec* lock = nullptr,       \
                OdWatchSpec* watch = nullptr);                                                  \
    };

OD_PROPERTY_EXTENT(OdPersistentLockAllSet, OdPersistentLock)
OD_PROPERTY_EXTENT(OdCheckOutPropertyAllSet, OdCheckOutProperty)
OD_PROPERTY_EXTENT(OdDeletedPropertyAllSet, OdDeletedProperty)
OD_PROPERTY_EXTENT(OdPersistentWorkspaceAllSet, OdPersistentWorkspace)

#undef OD_PROPERTY_EXTENT

// ---- lazy references and sets ---------------------------------------------------------------

class ODCORE_EXPORT OdPersistentPropertyOnDemand : public OdOnDemand {
public:
    static const OdClassIdentifier ClassIdentifier;
    explicit OdPersistentPropertyOnDemand(OdBase* base = nullptr) : OdOnDemand(base) {}
    ~OdPersistentPropertyOnDemand() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    // OdPersistentProperty's identity.
    const OdClassIdentifier& GetDescIdentifier() const override;
    using OdOnDemand::Get;
    // The property with one link count (-2037 and nothing held for another class).
    int Get(OdPersistentProperty*& property, OdLockSpec* lock = nullptr,
            OdWatchSpec* watch = nullptr);
};

// A list set of lazy references to properties.
class ODCORE_EXPORT OdPersistentPropertyOnDemandLSet : public OdOnDemandSet {
public:
    static const OdClassIdentifier ClassIdentifier;
    explicit OdPersistentPropertyOnDemandLSet(OdBase* base = nullptr, int flags = 0)
        : OdOnDemandSet(OdLSET, base, flags) {}
    ~OdPersistentPropertyOnDemandLSet() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    // OdPersistentPropertyOnDemand's identity.
    const OdClassIdentifier& GetDescIdentifier() const override;
    using OdObjectSet::Get;
    int Get(OdPersistentPropertyOnDemand& reference, long pos, OdSeekMode mode,
            OdLockSpec* lock = nullptr, OdWatchSpec* watch = nullptr);
    int Get(OdPersistentProperty*& property, long pos, OdSeekMode mode,
            OdLockSpec* lock = nullptr, OdWatchSpec* watch = nullptr);
};

// The workspace records a parent database keeps, as an indirect set.
class ODCORE_EXPORT OdPersistentWorkspaceIndirectCSet : public OdObjectSet {
public:
    static const OdClassIdentifier ClassIdentifier;
    explicit OdPersistentWorkspaceIndirectCSet(OdBase* base = nullptr, int flags = 0)
        : OdObjectSet(OdINDIRECT, OdCSET, base, flags, nullptr) {}
    ~OdPersistentWorkspaceIndirectCSet() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    const OdClassIdentifier& GetDescIdentifier() const override;
    using OdObjectSet::Get;
    int Get(OdPersistentWorkspace*& workspace, long pos, OdSeekMode mode,
            OdLockSpec* lock = nullptr, OdWatchSpec* watch = nullptr);
};
