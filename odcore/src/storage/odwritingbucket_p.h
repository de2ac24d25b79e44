// The bucket whose record the calling thread writes or deletes, for the look-ups of that class's
// bucket the write makes on its way (the index path of the class's keys, the class lock registry
// as the level's implicit lock is placed and released, the note of the release): where the
// bucket map holds the writing bucket under the class number looked up, it is the map's answer
// (OdLocalBucket::IsMapEntryOf: an entry leaves the map only when the map is closed, which
// destroys its bucket), given without the map's section. Private to src/storage.
#pragma once

#include <odcore/odbucket.h>
#include <odcore/odcore_export.h>

namespace odwritingbucket {

// The calling thread's writing bucket, null when none (defined in odbucketrecord.cpp; exported
// so that odcore's tests name the library's cell, not one of their own). In the static block,
// read without a call to find the thread's copy.
extern ODCORE_EXPORT constinit thread_local OdLocalBucket* current
    __attribute__((tls_model("initial-exec")));

}  // namespace odwritingbucket

// Names bucket as the calling thread's writing bucket while the scope lives; the one named
// before comes back at its end. bucket may be null (none).
class OdWritingBucketScope {
public:
    explicit OdWritingBucketScope(OdLocalBucket* bucket) : saved(odwritingbucket::current) {
        odwritingbucket::current = bucket;
    }
    ~OdWritingBucketScope() { odwritingbucket::current = saved; }
    OdWritingBucketScope(const OdWritingBucketScope&) = delete;
    OdWritingBucketScope& operator=(const OdWritingBucketScope&) = delete;

private:
    OdLocalBucket* saved;
};

// The calling thread's writing bucket where manager's bucket map holds it under classNumber;
// null otherwise (then the map is asked).
inline OdLocalBucket* OdWritingBucketFor(const OdMgr* manager, uint16_t classNumber) {
    OdLocalBucket* bucket = odwritingbucket::current;
    return bucket && bucket->IsMapEntryOf(manager, classNumber) ? bucket : nullptr;
}
