// The worker that the common frame of the handle's maintenance entries runs on the opened
// database (src/storage/odmaint.cpp).
#pragma once

class OdBase;
class OdLocalAdmin;

class OdMaintWorker {
public:
    virtual ~OdMaintWorker();
    // Runs on the open database once the administrator check passed: the worker's result.
    virtual int Run(OdBase& base, OdLocalAdmin& admin) = 0;
    // Runs after the database was closed again (files replaced or removed): the final result.
    virtual int AfterClose(int result) { return result; }
    // True when the open is to run with the exception object's action switch off instead of
    // the action callbacks swapped out (defragmentation).
    virtual bool QuietBySwitch() const { return false; }
    // True when a failing worker marks the database as failed (running-mode bit 0x8000).
    virtual bool MarksFailure() const { return true; }
};
