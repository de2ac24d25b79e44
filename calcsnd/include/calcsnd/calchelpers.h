#pragma once
// Small pieces that the sound calculation run and the contour commands share: the wait cursor for
// the length of a command, an owning pointer for the heap objects of a long calculation (so that
// every way out of it deletes them), the walks over the receivers to calculate, and the lookup of
// the tree zone and the ground zone in which a point lies.
#include <calcsnd/iterators.h>

#include <appsvc/messagebox.h>

// Shows the system wait cursor over a window while it lives and the arrow afterwards (through the
// installed cursor hook, appsvc/cursor.h; nothing headless). A null window changes no cursor. The
// cursor shown before is not remembered.
class LocalWaitCursor {
public:
    explicit LocalWaitCursor(FWindow* window);
    ~LocalWaitCursor();
    LocalWaitCursor(const LocalWaitCursor&) = delete;
    LocalWaitCursor& operator=(const LocalWaitCursor&) = delete;

private:
    FWindow* window;
};

// Owns one heap object of type T (null: none) and deletes it when it goes.
template <class T>
class LocalHeapPtr {
public:
    explicit LocalHeapPtr(T* pointer = nullptr) : pointer(pointer) {}
    ~LocalHeapPtr() {
        delete pointer;
        pointer = nullptr;
    }
    LocalHeapPtr(const LocalHeapPtr&) = delete;
    LocalHeapPtr& operator=(const LocalHeapPtr&) = delete;

    T* Get() const { return pointer; }
    T* operator->() const { return pointer; }
    T& operator*() const { return *pointer; }
    operator T*() const { return pointer; }
    // Deletes the object owned (none: nothing) and takes replacement (null: none). Handing in
    // the object already owned keeps it.
    void Reset(T* replacement = nullptr) {
        if (replacement == pointer) return;
        delete pointer;
        pointer = replacement;
    }

private:
    T* pointer;
};

// The points of the receivers of a member set, receiver after receiver; receivers without points
// are passed over after the first.
class FReceiverSetIter : public GMSPntIter {
public:
    // set is not owned; null gives an empty walk.
    explicit FReceiverSetIter(FReceiverOnDemandLSet* set);
    FReceiver* GetReceiver() const;
    // The number of receivers of the set (0 without one).
    uint32_t Count() const;
};

// The points of every stored receiver of base (an extent it owns); the walk ends at the first
// receiver without points. A null base gives an empty walk.
class FReceiverAllSetPntIter : public GASPntIter {
public:
    explicit FReceiverAllSetPntIter(OdBase* base);
    FReceiver* GetReceiver() const;
    // The number of receivers of the extent (GetNum), 0 without one.
    uint32_t GetObjectCount() const;
};

// Where a point lies against the zones of an extent: code 1 strictly inside the first zone (in
// extent order) whose outline contains it or has it on its boundary, 2 on that zone's outline, 0
// outside every zone (zone null). A zone handed back is pinned (OdObject::Remember); the caller
// forgets it. An empty or null extent is not walked. A database error is reported through
// ReportDbError ("calcsnd/calcsnd") and gives code 0 and null.
void FindTreeZoneAt(FTreeZoneAllSet* zones, const FPoint& point, int& code, FTreeZone*& zone);
void FindGroundZoneAt(FGroundZoneAllSet* zones, const FPoint& point, int& code,
                      FGroundZone*& zone);
