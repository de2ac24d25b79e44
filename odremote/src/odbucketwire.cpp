// The buffer owner of the buckets' requests and the class version of the records they carry.
#include "odbucketwire.h"

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbuffer.h>
#include <odcore/odclassdict.h>
#include <odcore/odmeta.h>
#include <odcore/odmgr.h>
#include <odcore/odobjmgr.h>

namespace odremote::bucketwire {

void BufferOwner(OdBase* database, uint32_t& owner, int16_t& level) {
    OdAdmin* admin = database ? database->GetAdmin() : nullptr;
    OdObjMgr* objects = admin ? admin->GetLockManager() : nullptr;
    owner = objects ? objects->CurrentTransaction() : 0;
    level = static_cast<int16_t>(objects ? objects->CurrentLevel() : 0);
}

namespace {

// The newest description of the class number in the database's dictionary, or null.
OdMetaType* NewestDescription(OdBase* database, uint16_t classNumber) {
    OdAdmin* admin = database ? database->GetAdmin() : nullptr;
    OdMetaType* desc = nullptr;
    OdMetaTypeHandle* handle = nullptr;
    if (!admin || admin->NewestClassDesc(classNumber, desc, handle) != 0) return nullptr;
    return desc;
}

}  // namespace

uint16_t NewestClassVersion(OdBase* database, uint16_t classNumber) {
    const OdMetaType* newest = NewestDescription(database, classNumber);
    return newest ? newest->descid.GetVersion() : 0;
}

int ToNewestVersion(OdBase* database, OdPersClassBuffer& buffer) {
    OdRecordHeader header;
    buffer.ReadHeader(header);
    OdMetaType* newest = NewestDescription(database, header.classNumber);
    // Nothing known to convert to: the record goes as it is.
    if (!newest || newest->descid.GetVersion() == header.classVersion) return 0;
    OdClassDict* dict = database->GetAdmin()->GetDictionary();
    OdMetaType* stored = nullptr;
    const OdClassId storedId(header.classNumber, header.classVersion);
    if (dict && (dict->GetDescByVersion(stored, storedId) != 0 || !stored || stored->Prepare() != 0))
        stored = nullptr;
    OdMetaPersClass* old = stored ? stored->AsMetaPersClass() : nullptr;
    OdMetaPersClass* target = newest->AsMetaPersClass();
    OdMgr* manager = database->GetMgr();
    if (!target || !old || !manager) return OdERR_CONVERSION_FAILED;
    OdRef ref = header.GetRef();
    return manager->ConvertRecordImage(&buffer, ref, old, target) == 0 ? 0
                                                                       : OdERR_CONVERSION_FAILED;
}

}  // namespace odremote::bucketwire
