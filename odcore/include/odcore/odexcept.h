// The exception object of a database handle: the kernel raises action events, information and
// watch events through it. It thins out pending events by the rate of the database's exception
// manager and hands everything on to that manager, or watch events to the callback registry.
#pragma once

#include <odcore/odcore_export.h>

#include <odcore/odcomreg.h>

#include <cstdint>

class OdBase;
class OdTransaction;
class OdObjectNote;
class OdInformation;
class OdPersClassBuffer;
class OdLockableResourceWatcher;
struct OdWatchSpec;

class ODCORE_EXPORT OdExcept : public OdComReg {
public:
    static constexpr uint16_t EVENTS_ENABLED = 0x1;

    explicit OdExcept(OdBase* database);
    // Deletes the resource watcher.
    ~OdExcept() override;

    void GetName1(OdString& name) override;
    void GetName2(OdString& name) override;

    virtual int ActionStarting() = 0;
    virtual int ActionPending(short value) = 0;
    virtual int ActionTerminated() = 0;
    virtual int Watch(const OdTransaction* transaction, OdObjectNote* note, OdWatchSpec* spec,
                      OdPersClassBuffer* buffer) = 0;
    virtual int Information(OdInformation& info) = 0;

    // Starts a new count for an action of that kind with the manager's current rate.
    void Reset(int kind);
    // Rate 0 false, rate 1 true, otherwise true on every rate-th call from the first.
    int16_t TestIfPending();
    // With a resource watcher: closes it against new deliveries and waits for running ones.
    int DisableFurtherEvents();
    int EnableFurtherEvents();

    uint32_t GetPendingCounter() const { return pendingCounter; }
    uint32_t GetPendingRate() const { return pendingRate; }
    int32_t GetActionKind() const { return actionKind; }
    int32_t GetLastPendingResult() const { return lastPendingResult; }
    uint16_t GetFlags() const { return flags; }
    void SetFlags(uint16_t value) { flags = value; }
    // Takes ownership of a watcher (the client/server library counts deliveries with it).
    void SetResourceWatcher(OdLockableResourceWatcher* watcher);

protected:
    uint32_t pendingCounter = 0;
    uint32_t pendingRate = 0;
    int32_t actionKind = 0;
    int32_t lastPendingResult = 0;
    uint16_t flags = EVENTS_ENABLED;
    OdLockableResourceWatcher* resourceWatcher = nullptr;
};

// The exception object of a database in this process.
class ODCORE_EXPORT OdLocalExcept : public OdExcept {
public:
    explicit OdLocalExcept(OdBase* database);

    int ActionStarting() override;
    int ActionPending(short value) override;
    int ActionTerminated() override;
    // Runs the callback dispatch of the event in the given transaction under the database's
    // reader lock; 0 while the database has no object manager.
    int Watch(const OdTransaction* transaction, OdObjectNote* note, OdWatchSpec* spec,
              OdPersClassBuffer* buffer) override;
    int Information(OdInformation& info) override;
};
