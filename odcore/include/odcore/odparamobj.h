// Parameter objects: small records that travel between a client and a database server as the
// parameters or results of a request, field by field through a connection's typed message layer.
// The kernel's two are the file statistics of a data file (OdFileInfo) and their extended form
// (OdFileInfoExtended); the client/server library derives more.
//
// Wire form (type codes of the type manager: 6 = unsigned 32-bit, 5 = unsigned 16-bit):
//   OdFileInfo          array of 5 x type 6: file format, used, free, total clusters, file size
//                       array of 1 x type 5: cluster size
//   OdFileInfoExtended  the above, then array of 9 x type 6: the extended statistics
// Each array is read or written only when the previous one succeeded; the first non-zero result
// of the connection is the result.
#pragma once

#include <odcore/odcore_export.h>

#include <cstdint>

class OdCommunication;

class ODCORE_EXPORT OdParamObject {
public:
    // kind is kept for the caller and not interpreted here.
    explicit OdParamObject(unsigned long kind) : kind(static_cast<uint32_t>(kind)) {}
    virtual ~OdParamObject();
    // The record type: 1 for OdFileInfo, 2 for OdFileInfoExtended.
    virtual long RecordType() const = 0;
    // Reads (GetThis) or writes (PutThis) the fields through the connection: 0 or its error;
    // -2002 for a null connection.
    virtual long GetThis(OdCommunication* connection) = 0;
    virtual long PutThis(OdCommunication* connection) const = 0;

    uint32_t kind;
};

// The status of a data file; every field 0 after construction.
class ODCORE_EXPORT OdFileInfo : public OdParamObject {
public:
    explicit OdFileInfo(unsigned long kind = 0) : OdParamObject(kind) {}
    ~OdFileInfo() override;
    long RecordType() const override { return 1; }
    long GetThis(OdCommunication* connection) override;
    long PutThis(OdCommunication* connection) const override;

    uint32_t fileFormat = 0;     // block-file version of the data file
    uint32_t usedClusters = 0;
    uint32_t freeClusters = 0;
    uint32_t totalClusters = 0;
    uint32_t fileSize = 0;       // bytes, as the block file computes it
    uint16_t clusterSize = 0;    // bytes
};

// The status and the nine counts of the block file's extended status, in its order.
class ODCORE_EXPORT OdFileInfoExtended : public OdFileInfo {
public:
    static constexpr int kExtendedCount = 9;
    explicit OdFileInfoExtended(unsigned long kind = 0) : OdFileInfo(kind) {}
    ~OdFileInfoExtended() override;
    long RecordType() const override { return 2; }
    long GetThis(OdCommunication* connection) override;
    long PutThis(OdCommunication* connection) const override;

    // freeStoreBlocks, freeStoreClusters, records, splitRecords, movableSplitRecords,
    // recordClusters, freeAreas, adjacentFreeAreas, freeClusters of the extended status.
    uint32_t extended[kExtendedCount] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
};
