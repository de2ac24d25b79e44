// The extent walks of the object manager for a caller that is a bucket of the walked class: the
// step of that class takes the bucket instead of looking it up in the manager's bucket map.
// Private to src/storage.
#pragma once

#include <odcore/odbucket.h>
#include <odcore/odcore_export.h>
#include <odcore/odmeta.h>
#include <odcore/odmgr.h>

// manager->GetBucket(id, bucket, 1), the same answer: a registered bucket is found under the
// bucket map's section alone (the manager's section around the look-up guards only an opening,
// and a store asks for several buckets an object); one not registered yet is opened.
int OdMapBucketOf(OdMgr* manager, const OdClassId& id, OdBucket*& bucket);

// OdMgr::StoreObjRef(cls, ref, properties, nullptr) of manager, and OdMgr::RefreshObjRef(cls,
// ref, nullptr): the same answers and the same entries. held is the caller's bucket; it stands
// for the map's look-up only where the map holds it under cls's class number
// (OdLocalBucket::IsMapEntryOf), otherwise the map is asked as before. held may be null.
ODCORE_EXPORT int OdStoreObjRefHeld(OdMgr* manager, OdLocalBucket* held, OdMetaClass* cls,
                                    OdRef& ref, int properties);
ODCORE_EXPORT int OdRefreshObjRefHeld(OdMgr* manager, OdLocalBucket* held, OdMetaClass* cls,
                                      OdRef& ref);
