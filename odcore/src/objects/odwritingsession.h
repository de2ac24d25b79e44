// The batch resource whose outermost commit is writing its queues through the database's own
// storage on this thread: every object it stores or deletes meanwhile is written in the one
// file transaction of the commit's session, which a failed write aborts as a whole.
#pragma once

class OdTransactionResource;

// The resource writing its session on this thread, or null.
const OdTransactionResource* OdWritingSession();

// Marks the resource as writing for its lifetime (null marks none); the mark before comes back
// at its end.
class OdWritingSessionScope {
public:
    explicit OdWritingSessionScope(const OdTransactionResource* resource);
    ~OdWritingSessionScope();
    OdWritingSessionScope(const OdWritingSessionScope&) = delete;
    OdWritingSessionScope& operator=(const OdWritingSessionScope&) = delete;

private:
    const OdTransactionResource* before;
};
