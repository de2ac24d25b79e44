// The local bucket behind a bucket pointer, as dynamic_cast<OdLocalBucket*> answers it. The
// write path asks it several times an object (the queued operation's steps, the lock registry,
// the release's note): a bucket whose dynamic type is OdLocalBucket itself is recognised by its
// type alone; any other (a class derived from it, a remote bucket) takes the cast.
#pragma once

#include <odcore/odbucket.h>

#include <typeinfo>

// The bucket as an OdLocalBucket, or null where dynamic_cast gives null (null included).
inline OdLocalBucket* OdLocalBucketOf(OdBucket* bucket) {
    if (!bucket) return nullptr;
    if (typeid(*bucket) == typeid(OdLocalBucket)) return static_cast<OdLocalBucket*>(bucket);
    return dynamic_cast<OdLocalBucket*>(bucket);
}
