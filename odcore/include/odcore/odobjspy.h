// OdObjectSpy: a read-only, diagnostic view of the objects a database holds in memory. It
// presents the storage manager's identity map of the calling thread's current transaction
// resource (OdMgr::Surrs), one element per object, in the map's order, through the interface of
// an object set. It fetches objects and finds their positions; everything that would add,
// remove, lock, watch or check out objects is refused with -2998.
//
// The map changes as objects are loaded and released: positions are meaningful only while the
// caller holds the storage manager's critical section or nothing else runs.
#pragma once

#include <odcore/odcore_export.h>

#include <odcore/odcallback.h>
#include <odcore/odobjset.h>

class OdBase;
class OdLockSpec;
class OdObject;
class OdOnDemand;
class OdQuery;
class OdWatchSpec;
class OdWorkspace;

inline constexpr int OdERR_SPY_ILLEGAL_CALL = -2998;  // "internal error (illegal function call)"

class ODCORE_EXPORT OdObjectSpy : public OdObjectSet {
public:
    // The spy of the database (may be null); position 0. A set without element storage.
    explicit OdObjectSpy(OdBase* base);
    ~OdObjectSpy() override;
    OdObjectSpy(const OdObjectSpy&) = delete;
    OdObjectSpy& operator=(const OdObjectSpy&) = delete;

    // True when the spy has a database.
    bool IsAssigned() const;

    // ---- map access: -2012 without database; run in the storage manager's critical section ----
    // Positioning: OdSTART pos, OdCURRENT current + pos, OdEND counts back from the last entry
    // (0 the last, 1 the one before). Outside the map, or another mode: -2005, position kept.
    int Seek(long pos, OdSeekMode mode) override;
    // Positions, then hands out the object there with one more link count for the caller (give
    // it back with Unget). *obj is null on every failure; lock and watch are ignored.
    int baseGet(OdObject** obj, long pos, OdSeekMode mode, OdLockSpec* lock,
                OdWatchSpec* watch) override;
    // Positions, then sets ref to the object there; lock and watch are ignored.
    int odGet(OdOnDemand& ref, long pos, OdSeekMode mode, OdLockSpec* lock,
              OdWatchSpec* watch) override;
    // Positions on the entry of the reference's object id: 0, or -2005 when it is not in memory.
    int baseFind(OdRef& ref) override;
    // The number of entries of the map; 0 without database or map.
    uint32_t GetNum() override;
    // The current position.
    long GetCurrentPos() override;

    // Forgets the object and returns what Forget returns; 0 for null.
    int Unget(OdObject* obj, OdLockSpec* lock = nullptr, OdWatchSpec* watch = nullptr) override;
    // Forgets the reference's object; 0.
    int Unget(OdOnDemand& ref, OdLockSpec* lock = nullptr, OdWatchSpec* watch = nullptr) override;

    // ---- refused: -2998, nothing changes ----
    int SetReadAhead(unsigned short count) override;
    int Insert(OdOnDemand& ref) override;
    int Append(OdOnDemand& ref) override;
    int Put(OdOnDemand& ref) override;
    int Delete() override;
    int Clear() override;
    int Lock(OdLockSpec* lock);
    int Unlock(OdLockSpec* lock);
    int Watch(OdWatchSpec* watch);
    int UnsetWatch(OdWatchSpec* watch);
    int CheckOut(OdWorkspace* workspace, OdDepthMode depth, unsigned short flags);
    int UpdateSource(OdDepthMode depth, unsigned short flags);
    int CheckIn(OdDepthMode depth);
    int Query(OdQuery* query, OdObjectSet* result, OdLockSpec* lock, OdWatchSpec* watch);
    using OdObjectSet::Insert;
    using OdObjectSet::Append;
    using OdObjectSet::Put;
    using OdObjectSet::Query;

private:
    // The new position for the mode over n entries, or -2005.
    int Position(long pos, OdSeekMode mode, uint32_t entries, long& target) const;
    // Positions inside the storage manager's section and reads the entry's object there (with
    // one more link count when remember is set). -2012, -2005.
    int ReadAt(long pos, OdSeekMode mode, OdObject** object, bool remember);

    long spyPos = 0;
};
