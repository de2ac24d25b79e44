// Descriptions made to be filled from their stored records at once.
#pragma once

// While a scope is open on a thread, a description made there by the maker of the object
// manager's load (the constructor taking a database, an id and a tuple) starts with a zero
// creation time instead of reading the clock and the time zone: the load assigns the stored
// creation time before anyone sees the description, and a failed load destroys it. Open it
// only around loads of descriptions from their records; scopes nest.
class OdDescRecordLoadScope {
public:
    OdDescRecordLoadScope();
    ~OdDescRecordLoadScope();
    OdDescRecordLoadScope(const OdDescRecordLoadScope&) = delete;
    OdDescRecordLoadScope& operator=(const OdDescRecordLoadScope&) = delete;

    // Whether a scope is open on the calling thread.
    static bool Active();
};
