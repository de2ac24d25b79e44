// The kernel's own persistent classes as compiled classes: persistent properties and locks of
// stored objects (check-out), persistent workspaces, clusters and storages of byte streams,
// users, groups, individuals and rights. Each has its static identity (class number, version 0,
// no schema), a loading constructor for the kernel's factory table (OdKernelFactoryTab, rows
// filled when the library is loaded) and an OdOffsets function that answers the byte offset of
// its own members, numbered from 0 in the order below, and asks its base for inherited ones.
// The footprint class (99) is in odfootprint.h. What users, rights and streams do with these
// objects lives with those concerns; here are the objects and their registrations only.
//
// OdProperties is the 16-bit property word of a stored record header:
//   bit 0x0001  the object has a persistent lock (an OdPersistentLock refers to it)
//   bit 0x0002  the object has a check-out property (an OdCheckOutProperty refers to it)
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/odobject.h>
#include <odcore/odondemand.h>
#include <odcore/odondset.h>

#include <odtypes/oddate.h>
#include <odtypes/odobjid.h>
#include <odtypes/odstring.h>

#include <cstdint>

class OdPtr2SurrTuple;

// ---- the property word ----------------------------------------------------------------------

class ODCORE_EXPORT OdProperties {
public:
    static constexpr uint16_t PersistentLock = 0x0001;
    static constexpr uint16_t CheckOutProperty = 0x0002;

    OdProperties() = default;
    OdProperties(unsigned short value) : word(value) {}
    OdProperties(const OdProperties& other) = default;
    ~OdProperties() { word = 0; }
    OdProperties operator=(const OdProperties& other) {
        word = other.word;
        return *this;
    }
    OdProperties operator=(unsigned short value) {
        word = value;
        return *this;
    }
    operator unsigned short() const { return word; }

    void SetPersistentLock() { word |= PersistentLock; }
    void UnsetPersistentLock() { word = static_cast<uint16_t>(word & ~PersistentLock); }
    // 0 or 1.
    unsigned short GetPersistentLock() const { return word & PersistentLock; }
    void SetCheckOutProperty() { word |= CheckOutProperty; }
    void UnsetCheckOutProperty() { word = static_cast<uint16_t>(word & ~CheckOutProperty); }
    // 0 or 2.
    unsigned short GetCheckOutProperty() const { return word & CheckOutProperty; }

    // Removes the object's check-out property (and with it its persistent lock) from the
    // object's database and clears both bits: 2703 when neither bit is set; -2054 when the
    // database does not hold exactly one check-out property for the object, or it cannot be
    // had; else the delete's result (bits cleared only on success). The object's database is
    // the reference's, or the foreign database it names. The check-out properties are found
    // by walking the extent of OdCheckOutProperty.
    int DeleteProperties(OdOnDemand& object);
    // DeleteProperties when the check-out bit is set, else 0.
    int DeleteIfCheckedOut(OdOnDemand& object);

private:
    uint16_t word = 0;
};

// Results of the property word and of the persistent locks.
inline constexpr int OdWARN_PROPERTIES_STORED = 2702;   // "properties already stored"
inline constexpr int OdWARN_PROPERTIES_DELETED = 2703;  // "properties already deleted"
inline constexpr int OdERR_NOT_PERSISTENT_LOCK = -2053; // "not a persistent lock desc"
// "persistent property could not be deleted in database"
inline constexpr int OdERR_PROPERTY_NOT_DELETED = -2054;

// Declares what every kernel class has: identity, loading constructor, destructor and offsets.
#define OD_KERNEL_CLASS_COMMON(Class)                                                           \
public:                                                                                         \
    static const OdClassIdentifier ClassIdentifier;                                             \
    Class(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);                                  \
    ~Class() override;                                                                          \
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }    \
    static int32_t OdOffsets(const OdClassIdentifier* identity, int level, int member,           \
                             void* sample);

// ---- properties of stored objects (kernel classes 69, 66, 64, 62) --------------------------

// The abstract base of the properties: the object a property belongs to. Not instantiable: its
// factory row makes nothing.
class ODCORE_EXPORT OdPersistentProperty : public OdObject {
    OD_KERNEL_CLASS_COMMON(OdPersistentProperty)
    explicit OdPersistentProperty(const OdRef& object) : obj(object) {}

    // A lazy reference to obj, bound to the property's own database.
    OdOnDemand Obj() const;
    OdRef GetObjRef() const { return obj; }

    OdRef obj;  // member 0
};

// A lock that outlives the session that made it.
class ODCORE_EXPORT OdPersistentLock : public OdPersistentProperty {
    OD_KERNEL_CLASS_COMMON(OdPersistentLock)
    // origin := object, depth := flat.
    OdPersistentLock(const OdRef& object, unsigned short mode, const OdString& userName,
                     short userId, const OdString& clientName);
    OdPersistentLock(const OdRef& object, unsigned short mode, OdDepthMode depth,
                     const OdRef& origin, const OdString& userName, short userId,
                     const OdString& clientName);

    uint16_t mode = 0;      // member 0: lock mode word (odlockspec.h)
    int16_t userId = 0;     // member 1: the user holding the lock
    OdString userName;      // member 2
    OdString clientName;    // member 3: the client that took the lock
    OdRef origin;           // member 4: the object the lock was requested on
    uint16_t depth = 0;     // member 5: its OdDepthMode
};

// The mark that an object is checked out into a workspace. It holds one link count of its
// persistent lock in memory; storing it deep stores the lock, deleting it deep deletes it.
class ODCORE_EXPORT OdCheckOutProperty : public OdPersistentProperty {
    OD_KERNEL_CLASS_COMMON(OdCheckOutProperty)
    // Takes one link count of lock (when not null).
    OdCheckOutProperty(const OdRef& object, const OdDateTime& workspaceId,
                       const OdString& userName, OdPersistentLock* lock);

    // Takes one link count of the lock (when there is one) for the caller and hands it out
    // (null possible): 0.
    int GetPersLock(OdPersistentLock*& lock);
    // Gives back one link count of the lock (when there is one); the pointer stays: 0.
    int UngetPersLock();

    OdDateTime workspaceId;                 // member 0: creation time of the workspace
    OdString userName;                      // member 1
    OdPersistentLock* pPersLock = nullptr;  // member 2: stored as an object of its own
};

// The mark that an object was deleted in a workspace.
class ODCORE_EXPORT OdDeletedProperty : public OdPersistentProperty {
    OD_KERNEL_CLASS_COMMON(OdDeletedProperty)
    explicit OdDeletedProperty(const OdRef& object) : OdPersistentProperty(object) {}
};

// A workspace made from this (parent) database (kernel class 60).
class ODCORE_EXPORT OdPersistentWorkspace : public OdObject {
    OD_KERNEL_CLASS_COMMON(OdPersistentWorkspace)
    OdPersistentWorkspace(const OdDateTime& workspaceId, const OdString& name,
                          const OdString& server, const OdString& creator);

    OdDateTime workspaceId;   // member 0
    OdString workspaceName;   // member 1
    OdString workspaceServer; // member 2
    OdString creatorName;     // member 3 (may be empty)
};

// ---- clusters and storages of byte streams (98, 95, 93) ------------------------------------

class ODCORE_EXPORT OdCluster : public OdObject {
    OD_KERNEL_CLASS_COMMON(OdCluster)
    OdCluster() = default;

    static constexpr uint32_t DataSize = 4096;
    char data[DataSize] = {};  // member 0
    uint32_t clusterNum = 0;   // member 1
    uint16_t flags = 0;        // member 2, not stored
};

class ODCORE_EXPORT OdStorage : public OdObject {
    OD_KERNEL_CLASS_COMMON(OdStorage)
    OdStorage();

    OdOnDemandSet cluster;             // member 0: lazy references to the clusters (list set)
    uint32_t size = 0;                 // member 1
    void* transientMembers = nullptr;  // member 2, not stored
};

class ODCORE_EXPORT OdOLEStorage : public OdStorage {
    OD_KERNEL_CLASS_COMMON(OdOLEStorage)
    OdOLEStorage() = default;
};

// ---- users, groups and rights (89, 86, 85, 79, 75, 73) -------------------------------------

class OdUser;

class ODCORE_EXPORT OdRight : public OdObject {
    OD_KERNEL_CLASS_COMMON(OdRight)
    OdRight() = default;

    uint16_t rights = 0;     // member 0
    OdClassId descId;        // member 1
    OdUser* pUser = nullptr; // member 2 (not owned)
};

class ODCORE_EXPORT OdClassRight : public OdRight {
    OD_KERNEL_CLASS_COMMON(OdClassRight)
    OdClassRight() = default;
};

class ODCORE_EXPORT OdAttributeRight : public OdRight {
    OD_KERNEL_CLASS_COMMON(OdAttributeRight)
    OdAttributeRight() = default;

    OdClassId scope;         // member 0
    uint16_t memberpos = 0;  // member 1
    char typeId = 0;         // member 2
    OdString from;           // member 3
    OdString to;             // member 4
};

class ODCORE_EXPORT OdUser : public OdObject {
    OD_KERNEL_CLASS_COMMON(OdUser)
    OdUser();

    int16_t userId = 0;      // member 0
    OdString loginName;      // member 1
    OdString realName;       // member 2
    OdOnDemandSet memberOf;  // member 3: the groups (lazy references)
    OdOnDemandSet rights;    // member 4: the rights (lazy references)
};

class ODCORE_EXPORT OdIndividual : public OdUser {
    OD_KERNEL_CLASS_COMMON(OdIndividual)
    OdIndividual() = default;

    OdString password;  // member 0: the verifier the user management computes
};

class ODCORE_EXPORT OdGroup : public OdUser {
    OD_KERNEL_CLASS_COMMON(OdGroup)
    OdGroup();

    OdOnDemandSet members;  // member 0: the users of the group (lazy references)
};

#undef OD_KERNEL_CLASS_COMMON

// Fills the rows of the kernel's factory table with the create, offset functions and object
// sizes of these classes (done when the library is loaded; calling it again changes nothing).
// Always 0.
ODCORE_EXPORT int OdRegisterKernelClasses();
