// The file-transaction interface of the engine and its notification object.
#pragma once

#include <odstore/odstore_export.h>

#include <cstdint>

// Notification of transaction events. A callback may hold another callback, to which the
// notifications are forwarded; the held callback is owned and destroyed with this one.
// Settle comes first in every Begin, Commit and Abort of the manager, before any file changes its
// level: whatever a layer holds back in memory must reach the file then, so that the file sees
// every change at the same level as if it had been written at once. An error of Settle fails a
// Begin or Commit (a Commit then aborts).
class ODSTORE_EXPORT TransactionCallback {
public:
    TransactionCallback() = default;
    virtual ~TransactionCallback();
    virtual int Started();
    virtual int Committed();
    virtual int Aborted();
    virtual int Settle();

    TransactionCallback(const TransactionCallback&) = delete;
    TransactionCallback& operator=(const TransactionCallback&) = delete;

    TransactionCallback* heldCallback = nullptr;
};

// The abstract transaction manager. nested 0: the new level shares the changes of the level below;
// non-zero: the level keeps changes of its own, merged into the level below by its commit and
// thrown away by its abort. Commit and Abort take the argument of the Begin they end.
class ODSTORE_EXPORT TransactionManager {
public:
    TransactionManager() = default;
    virtual ~TransactionManager();
    // The new level (1 or more) or a negative error.
    virtual int Begin(int nested) = 0;
    // The remaining level (0 after the outermost commit), a negative error, -1 without a
    // transaction.
    virtual int Commit(int nested) = 0;
    virtual void Abort(int nested) = 0;
    // Bytes of uncommitted data held by the manager.
    virtual uint32_t MemoryInUse(unsigned short flags, int unused) = 0;

    int32_t GetLevel() const { return level; }

    TransactionManager(const TransactionManager&) = delete;
    TransactionManager& operator=(const TransactionManager&) = delete;

protected:
    int32_t level = 0;
};
