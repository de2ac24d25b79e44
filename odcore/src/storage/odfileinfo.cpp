// File statistics of a data file: the parameter records that carry them (their wire form is in
// odparamobj.h), the administration's filler and the handle's entry.
#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odconnect.h>
#include <odcore/odexcept.h>
#include <odcore/odparamobj.h>
#include <odcore/odrootblock.h>

#include <odbasics/oderror.h>
#include <odstore/dodo.h>

namespace {

// Carries the statistics of a data file between the file's status, a record object and a
// connection. On the wire a record is five 32-bit numbers followed by the 16-bit cluster size, and
// the extended record appends its own counts after them, so reading and writing must keep the same
// order. A request made on the handle goes to its administration object: the base administration
// answers that it is not implemented, while the local one fills the record from the root block's
// file.
constexpr char kWordType = 5;   // unsigned 16-bit
constexpr char kLongType = 6;   // unsigned 32-bit
constexpr int kIllegalParam = -2002;

}  // namespace

OdParamObject::~OdParamObject() = default;
OdFileInfo::~OdFileInfo() = default;
OdFileInfoExtended::~OdFileInfoExtended() = default;

// Both reads go into locals first, so a failed read leaves the fields as they were.
long OdFileInfo::GetThis(OdCommunication* connection) {
    if (!connection) return kIllegalParam;
    uint32_t words[5] = {0, 0, 0, 0, 0};
    if (int r = connection->GetData(words, kLongType, 5)) return r;
    uint16_t cluster = 0;
    if (int r = connection->GetData(&cluster, kWordType, 1)) return r;
    fileFormat = words[0];
    usedClusters = words[1];
    freeClusters = words[2];
    totalClusters = words[3];
    fileSize = words[4];
    clusterSize = cluster;
    return 0;
}

long OdFileInfo::PutThis(OdCommunication* connection) const {
    if (!connection) return kIllegalParam;
    const uint32_t words[5] = {fileFormat, usedClusters, freeClusters, totalClusters, fileSize};
    if (int r = connection->PutData(words, kLongType, 5)) return r;
    return connection->PutData(&clusterSize, kWordType, 1);
}

// The plain part is read first and stays in the record even when reading the extended counts then
// fails.
long OdFileInfoExtended::GetThis(OdCommunication* connection) {
    if (long r = OdFileInfo::GetThis(connection)) return r;
    uint32_t words[kExtendedCount] = {};
    if (int r = connection->GetData(words, kLongType, kExtendedCount)) return r;
    for (int i = 0; i < kExtendedCount; ++i) extended[i] = words[i];
    return 0;
}

long OdFileInfoExtended::PutThis(OdCommunication* connection) const {
    if (long r = OdFileInfo::PutThis(connection)) return r;
    return connection->PutData(extended, kLongType, kExtendedCount);
}

int OdAdmin::DatabaseFileInfo(OdFileInfo*, OdFileInfo*) { return OdERR_NOT_IMPLEMENTED; }

int OdLocalAdmin::DatabaseFileInfo(OdFileInfo* dataInfo, OdFileInfo*) {
    DODO* file = rootBlock ? rootBlock->GetFile() : nullptr;
    if (base && base->GetExcept()) base->GetExcept()->Reset(0);
    if (!file || !dataInfo) return 0;

    BlkStateParam* status = nullptr;
    // The first call starts with a null block and is used to obtain one; the numbers are copied
    // after the second call, whose result decides.
    int first = file->Status(status);
    if (!status) return first < 0 ? first : 0;
    int result = file->Status(status);
    if (result >= 0) {
        dataInfo->fileFormat = status->version;
        dataInfo->usedClusters = status->highestUsed;
        dataInfo->freeClusters = status->freeClusters;
        dataInfo->totalClusters = status->dataClusters;
        dataInfo->fileSize = status->fileSize;
        dataInfo->clusterSize = status->clusterSize;
    }
    // The block is given back before either return, whether or not the second call succeeded.
    file->FreeParam(status);
    // Record type 2 is what permits the cast to the extended record below; other records are
    // complete here.
    if (result < 0 || dataInfo->RecordType() != 2) return result;

    auto* extendedInfo = static_cast<OdFileInfoExtended*>(dataInfo);
    BlkStateExtParam* ext = nullptr;
    first = file->StatusExtended(ext);
    if (!ext) return first < 0 ? first : 0;
    result = file->StatusExtended(ext);
    if (result >= 0) {
        // The order of this list is also the wire order, because PutThis sends the array as it
        // stands.
        const uint32_t counts[OdFileInfoExtended::kExtendedCount] = {
            ext->freeStoreBlocks, ext->freeStoreClusters,    ext->records,
            ext->splitRecords,    ext->movableSplitRecords, ext->recordClusters,
            ext->freeAreas,       ext->adjacentFreeAreas,   ext->freeClusters};
        for (int i = 0; i < OdFileInfoExtended::kExtendedCount; ++i)
            extendedInfo->extended[i] = counts[i];
    }
    file->FreeParam(ext);
    return result;
}

int OdBase::DatabaseFileInfo(OdFileInfo* dataInfo, OdFileInfo* indexInfo) {
    if (!admin) return OdERR_NOT_OPENED;
    return admin->DatabaseFileInfo(dataInfo, indexInfo);
}
