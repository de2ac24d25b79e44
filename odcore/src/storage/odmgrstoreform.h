// Where the object manager meets the descriptions' stored form: an object written into its
// record buffer (behind the record header) and read back from it, through its class
// description and the member layout that preparation built.
#pragma once

#include <odcore/odbuffer.h>
#include <odcore/odbucket.h>
#include <odcore/odmeta.h>
#include <odcore/odobject.h>

// Writes the object's members into the buffer (member modifier 8: the object stored itself):
// 0 or the description's error.
inline int OdStoreObjectToRecord(OdMetaPersClass* desc, OdObject* object,
                                 OdPersClassBuffer* buffer) {
    (void)desc;
    (void)object;
    (void)buffer;
    return OdERR_BUCKET_NOT_IMPLEMENTED;
}

// Fills the object's members from the buffer positioned behind the record header; refresh is
// non-zero when the object existed before (its members are overwritten).
inline int OdLoadObjectFromRecord(OdMetaPersClass* desc, OdObject* object,
                                  OdPersClassBuffer* buffer, unsigned short refresh) {
    (void)desc;
    (void)object;
    (void)buffer;
    (void)refresh;
    return OdERR_BUCKET_NOT_IMPLEMENTED;
}
