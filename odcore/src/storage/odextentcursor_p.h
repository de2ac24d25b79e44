// The extent cursor of a bucket for the length of a scope (the class conversion and the bulk
// deletion of the object manager, the extent conversion of a bucket). Private to src/storage.
#pragma once

#include <odcore/odbucket.h>

class OdExtentCursor {
public:
    explicit OdExtentCursor(OdBucket* bucket)
        : bucket(bucket), cursor(bucket->CreateCru(OdEXTENT_INDEX)) {}
    ~OdExtentCursor() {
        if (cursor) bucket->DeleteCru(cursor);
    }
    OdExtentCursor(const OdExtentCursor&) = delete;
    OdExtentCursor& operator=(const OdExtentCursor&) = delete;
    // Null when the bucket could not make one.
    OdPositionSpec* Get() const { return cursor; }

private:
    OdBucket* bucket;
    OdPositionSpec* cursor;
};
