// Rights of logged-in clients on classes and objects: the rights word and its access test, the
// compiled conditions of attribute rights, and the rights source
// that the buckets of a database ask (OdSetClassRightsSource, odbucket.h) once users log in.
//
// A client's rights are collected at log-in from its individual and every group it belongs to
// (LoadRights), attached to the buckets of their classes as OdClientClassRight records tagged
// with the client's key, and copied down the class tree to derived classes without a record of
// their own (PropagateRights); a bucket opened later inherits the record of its nearest base
// class (InheritRights). Deny by default: a client without a record for a class, a transaction
// 0, an unset rights word and an attribute right without a condition grant nothing.
//
// The records live in the buckets and are changed only by the administration object under the
// database lock its caller holds; the shared condition's use count is atomic, because copies of
// one record hang at the buckets of several classes.
#pragma once

#include <odcore/odcore_export.h>

#include <odtypes/odobjid.h>

#include <atomic>
#include <cstdint>

class OdAttributeRight;
class OdBase;
class OdBucket;
class OdClientAttrRight;
class OdClientClassRight;
class OdLocalAdmin;
class OdLocalBucket;
class OdMetaClass;
class OdQTree;
class OdRef;

// ---- the rights word: bits 0x1 read, 0x2 write, 0x4 delete (OdRIGHT_* of odlockspec.h) ----
inline constexpr uint16_t OdRIGHTS_ALL = 0x0007;
// Bit 15 of a stored attribute right: the right holds outside the value range.
inline constexpr uint16_t OdRIGHTS_OUTSIDE_RANGE = 0x8000;

// Access kinds (the OdAccess bits): 0 reading, 1 deleting, 2 storing, 4 reading for a lock.
// The first missing right gives -2310 in this order: delete for bit 0, write for bit 1, read for
// bit 2, read for kind 0; else 0.
ODCORE_EXPORT int OdRightsCheck(uint16_t rights, uint16_t accessKind);
// The word of three flags (each non-zero flag sets its bit).
ODCORE_EXPORT uint16_t OdRightsOf(int read, int write, int del);
// rights with the three low bits of other added.
inline uint16_t OdRightsMerge(uint16_t rights, uint16_t other) {
    return static_cast<uint16_t>(rights | (other & OdRIGHTS_ALL));
}
inline bool OdRightsIsComplete(uint16_t rights) {
    return (rights & OdRIGHTS_ALL) == OdRIGHTS_ALL;
}
// The access kind of a lock mode: OdLockModeAccess (odlockspec.h).

// ---- compiled conditions of attribute rights (odrights_condition.cpp) ----
// A query tree shared by every copy of one attribute entry; the last use deletes it.
class ODCORE_EXPORT OdRightsCondition {
public:
    // Takes the tree; one use.
    explicit OdRightsCondition(OdQTree* tree) : tree(tree) {}
    OdRightsCondition(const OdRightsCondition&) = delete;
    OdRightsCondition& operator=(const OdRightsCondition&) = delete;
    OdQTree* Tree() const { return tree; }
    void AddUse() { uses.fetch_add(1, std::memory_order_relaxed); }
    // Drops one use; the last deletes the tree and this holder.
    void DropUse();
    uint32_t Uses() const { return uses.load(); }

private:
    ~OdRightsCondition();
    OdQTree* tree;
    std::atomic<uint32_t> uses{1};
};

// Builds the condition of a stored attribute right in base: the objects of the right's class
// whose member (scope, memberpos, typeId) lies in [from, to], or outside it with bit 15 of the
// right's word. 0 with condition set (one use for the caller), or 0 with condition null when
// typeId is no valid type (such an entry grants nothing); -2002 for a tree that carries sort
// members or values that do not convert; the class look-up's or tree build's error.
ODCORE_EXPORT int OdCompileAttributeRight(OdBase* base, const OdAttributeRight& right,
                                          OdRightsCondition*& condition);
// A new attribute entry of the right's bits with its condition; appended to the class entry's
// chain on success. The compile result; nothing added on failure.
ODCORE_EXPORT int OdAddAttributeRight(OdBase* base, OdClientClassRight& entry,
                                      const OdAttributeRight& right);
// A copy of a class entry for another client key: bits, and a chain of attribute entries that
// share the source's conditions. Null when memory runs out.
ODCORE_EXPORT OdClientClassRight* OdCopyClassRight(const OdClientClassRight& source,
                                                   uint32_t clientKey);
// Adds to rights the bits of every entry of the chain whose condition the stored object ref
// satisfies, in order, until all three are set. An entry without condition adds nothing. 0 or
// the comparison's error (its warnings, e.g. an unstored object, count as no match).
ODCORE_EXPORT int OdEvaluateAttributeRights(OdBase* base, OdClientAttrRight* first,
                                            const OdRef& ref, uint16_t& rights);

// ---- the clients' rights in the buckets (odrights_source.cpp) ----
// The key of the process's own log-in in the bucket records; a served client's key is its
// client number + 1 (see OdRightsClientKey).
inline constexpr uint32_t OdLOCAL_CLIENT_KEY = 0xFFFFFFFFu;

// The client key of transaction t in admin: 0 (nobody: no rights) for t 0 or a transaction of
// no known client; a served client's number + 1 when the lock manager has a client directory;
// else OdLOCAL_CLIENT_KEY.
ODCORE_EXPORT uint32_t OdRightsClientKey(OdLocalAdmin& admin, uint32_t transaction);

// Attaches the class and attribute rights of entries (a chain linked by next, taken over) to the
// buckets of their classes for clientKey, then copies them down from the root class (number 0)
// as PropagateRights does. An entry of class 0/0 goes to the root class. 0, or the first bucket
// failure (entries not yet attached are deleted).
ODCORE_EXPORT int OdAttachRights(OdLocalAdmin& admin, OdClientClassRight* entries,
                                 uint32_t clientKey);
// Copies inherited (may be null) to cls's bucket when it has no record of clientKey, then
// recurses into the loaded derived classes with the record found or made; a record of the root
// class does not pass into internal classes (users, groups, rights). 0 or the first failure.
ODCORE_EXPORT int OdPropagateRights(OdLocalAdmin& admin, const OdClientClassRight* inherited,
                                    OdMetaClass* cls, uint32_t clientKey);
// A class whose bucket opened after the log-in: the record of its nearest base class that has
// one (depth first, declaration order; the root class's record skips internal classes) is
// copied to cls's bucket and propagated from cls down. 0 (also when no base has one) or the
// first failure.
ODCORE_EXPORT int OdInheritRights(OdLocalAdmin& admin, OdMetaClass* cls, uint32_t clientKey);
// Removes the records of clientKey from every open bucket of admin.
ODCORE_EXPORT void OdDetachRights(OdLocalAdmin& admin, uint32_t clientKey);

// Marks the current thread as the administration's own look-up for a scope (the user look-up
// of a log-in): the buckets grant it every right. Nothing else is changed: authorization stays
// on for every other thread and client.
class ODCORE_EXPORT OdPrivilegedScope {
public:
    OdPrivilegedScope();
    ~OdPrivilegedScope();
    OdPrivilegedScope(const OdPrivilegedScope&) = delete;
    OdPrivilegedScope& operator=(const OdPrivilegedScope&) = delete;
    static bool Active();

private:
    bool previous;
};

// Installs the rights source of logged-in clients when no other source is installed (a test may
// install its own). Idempotent.
ODCORE_EXPORT void OdInstallClientRightsSource();
