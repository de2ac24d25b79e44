// Where the object manager meets the descriptions' stored form: an object written into its
// record buffer (behind the record header) and read back from it through its class description
// (OdMetaType::StoreToBuffer / LoadFromBuffer over the member layout preparation built).
#pragma once

#include <odcore/odbase.h>
#include <odcore/odbuffer.h>
#include <odcore/odmeta.h>
#include <odcore/odobject.h>

// The member modifier of the object a store writes itself: its pointers, lazy references and
// sets are followed in shallow mode too.
inline constexpr uint32_t OdSTORED_OBJECT_MODIFIER = 8;

// Writes the object's members into the buffer: 0 or the description's error. The buffer
// carries the object's database, through which the objects it reaches are stored.
inline int OdStoreObjectToRecord(OdMetaPersClass* desc, OdObject* object,
                                 OdPersClassBuffer* buffer) {
    buffer->SetBase(object->GetBase());
    return desc->StoreToBuffer(desc->GetMemberBase(object), buffer, OdSTORED_OBJECT_MODIFIER);
}

// Fills the object's members from the buffer positioned behind the record header; refresh is
// non-zero when the object existed before (its members are overwritten).
inline int OdLoadObjectFromRecord(OdMetaPersClass* desc, OdObject* object,
                                  OdPersClassBuffer* buffer, OdBase* base, unsigned short refresh) {
    buffer->SetBase(base);
    return desc->LoadFromBuffer(desc->GetMemberBase(object), buffer, 0, refresh);
}
