// The exception manager of a database handle: where a program hooks into long database work.
// Action events (starting, pending, terminated), errors, information and the conversion question
// go to the method references or callback objects the program installed; none of them is owned.
#pragma once

#include <odcore/odcore_export.h>

#include <odcore/odcallback.h>

#include <cstdint>

class OdBase;

class ODCORE_EXPORT OdExcMgr : public OdCallback {
public:
    // Everything empty; the pending rate comes from the top-level key "actionPendingRate" when the
    // database is given and the kernel runs, else 0.
    explicit OdExcMgr(OdBase* database);
    ~OdExcMgr() override;

    virtual int ActionStarting();
    virtual int ActionPending(int value);
    virtual int ActionTerminated();
    virtual int Error(int code);
    virtual int Information(OdInformation& info);
    virtual int DetermineObjectConversion(OdVersionInfo& info);

    int StartProfiling(OdProfileInfo& info);
    int EndProfiling(OdProfileInfo& info);

    // Change: swaps under the callback section and returns the previous value. Set: stores only.
    // Installing a pending hook or an action callback raises a rate of 0 to 1.
    OdActionCallback* ChangeActionCallback(OdActionCallback* callback);
    void SetActionCallback(OdActionCallback* callback);
    OdMethodRef ChangeActionStarting(OdMethodRef& method);
    void SetActionStarting(OdCallback* target, OdCallbackPlainMember member);
    OdMethodRef ChangeActionPending(OdMethodRef& method);
    void SetActionPending(OdCallback* target, OdCallbackValueMember member);
    OdMethodRef ChangeActionTerminated(OdMethodRef& method);
    void SetActionTerminated(OdCallback* target, OdCallbackPlainMember member);
    OdExceptionCallback* ChangeExceptionCallback(OdExceptionCallback* callback);
    void SetExceptionCallback(OdExceptionCallback* callback);
    OdProfilingCallback* ChangeProfilingCallback(OdProfilingCallback* callback);
    void SetProfilingCallback(OdProfilingCallback* callback);
    OdMethodRef ChangeError(OdMethodRef& method);
    void SetError(OdCallback* target, OdCallbackValueMember member);

    uint32_t GetPendingRate() const { return pendingRate; }
    void SetPendingRate(uint32_t rate) { pendingRate = rate; }
    OdActionCallback* GetActionCallback() const { return actionCallback; }
    const OdMethodRef& GetActionPendingMethod() const { return actionPending; }
    OdBase* GetDatabase() const { return database; }

private:
    void RaiseRate() {
        if (pendingRate == 0) pendingRate = 1;
    }

    OdBase* database;
    uint32_t pendingRate = 0;
    OdMethodRef actionStarting;
    OdMethodRef actionPending;
    OdMethodRef actionTerminated;
    OdMethodRef error;
    OdActionCallback* actionCallback = nullptr;
    OdExceptionCallback* exceptionCallback = nullptr;
    OdProfilingCallback* profilingCallback = nullptr;
};
