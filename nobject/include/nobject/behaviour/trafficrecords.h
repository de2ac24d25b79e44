// How a deep copy of traffic flows and emission elements assigns each new record to its database
// and stores it. FRecordCopyStore::Standard() does what the run needs (OdObject::Assign without
// transaction, OdObject::Store with depth 3); another implementation can stand in where the two
// steps must be watched or made to fail.
#pragma once

class OdBase;
class OdObject;

class FRecordCopyStore {
public:
    virtual ~FRecordCopyStore() = default;
    // Binds the new record to base: OdObject::Assign's status (0, or negative).
    virtual int AssignRecord(OdObject& record, OdBase* base);
    // Writes the new record with what it holds: OdObject::Store(3)'s status (negative: failed;
    // the warning that a transaction stored it flat counts as stored).
    virtual int StoreRecord(OdObject& record);
    // The process's standard one; it keeps no state.
    static FRecordCopyStore& Standard();
};
