// Message jobs: the header forms and the dump line.
#include <odremote/odcommjob.h>

#include "odwire.h"

#include <odbasics/memfile.h>

#include <cinttypes>
#include <cstdio>

// With an initialSize of 0 the job starts without a file, which is how ReceiveMessage creates it.
// The file must be there by the time ReadHeader runs, since that refuses a job whose Data() is
// null.
OdCommJob::OdCommJob(Condition* completion, uint32_t initialSize)
    : CommJob(completion, initialSize ? new MemFile(static_cast<int32_t>(initialSize), 64)
                                      : nullptr) {}

OdCommJob::~OdCommJob() = default;

// The job deletes itself, so it must come from new and the pointer is dead after the call. The
// argument has no effect.
void OdCommJob::Release(int) { delete this; }

uint32_t OdCommJob::CalcCRC(uint32_t offset, uint32_t size) const {
    return Data() ? Data()->CheckSum(offset, size) : 0;
}

// Class ids other than the three named ones count as requests, so an unknown id is not an error
// here.
int OdCommJob::KindOf(uint16_t clrid) {
    switch (clrid) {
    case OdCLRID_CONNECTION:
        return OdMSG_KIND_CONNECTION;
    case OdCLRID_SERVER:
        return OdMSG_KIND_SERVER;
    case OdCLRID_EVENT:
        return OdMSG_KIND_NOTIFICATION;
    default:
        return OdMSG_KIND_REQUEST;
    }
}

// Completes a message whose body already stands behind the first headerArea bytes: sizes the file
// to header plus body, then fills the header in. Partner versions 1 to 9 get the old form; the
// rest, 0 included, get the new one.
int OdCommJob::WriteHeader(const OdTypeMgr*, uint16_t partnerVersion, int16_t returnCode,
                           uint32_t headerArea) {
    MemFile* file = Data();
    if (!file) return OdCOMM_ERR_PROTOCOL_MSG;
    // Summed in 64 bits so that a huge length cannot wrap and slip under the limit. With
    // headerArea 32 and length 100 the total is 132.
    const uint64_t total = uint64_t{headerArea} + length;
    if (total > INT32_MAX || file->SizeSet(static_cast<int32_t>(total)) != 0) return OdCOMM_ERR_OUT_OF_MEMORY;
    ret = returnCode;
    // A nonzero crc on entry asks for a checksum and is replaced by it; 0 is sent as 0. Only the
    // body is covered, so the header can still change afterwards.
    if (crc != 0) crc = CalcCRC(headerArea, length);
    unsigned char* p = odwire::At(file, 0, headerArea);
    if (!p) return OdCOMM_ERR_PROTOCOL_MSG;
    // Clears the bytes behind the last field too: the old form ends at byte 24, the new one at
    // byte 28.
    std::fill(p, p + headerArea, 0);
    const bool old = partnerVersion >= 1 && partnerVersion <= 9;
    if (old) {
        odwire::Put16(p + 0, OdMSG_MAGIC_OLD);
        // Widened with its sign, so -5 travels as 0xFFFFFFFB and ReadHeader gets -5 back when it
        // narrows the value to 16 bits.
        odwire::Put32(p + 2, static_cast<uint32_t>(static_cast<int32_t>(ret)));
        odwire::Put32(p + 6, static_cast<uint32_t>(total));
        odwire::Put16(p + 10, static_cast<uint16_t>(dbid));
        odwire::Put16(p + 12, clrid);
        odwire::Put32(p + 14, objrid);
        odwire::Put16(p + 18, sc);
        odwire::Put32(p + 20, crc);
    } else {
        odwire::Put16(p + 0, OdMSG_MAGIC_NEW);
        odwire::Put16(p + 2, msgId);
        odwire::Put32(p + 4, static_cast<uint32_t>(total));
        odwire::Put32(p + 8, objrid);
        odwire::Put16(p + 12, static_cast<uint16_t>(ret));
        odwire::Put16(p + 14, static_cast<uint16_t>(dbid));
        odwire::Put16(p + 16, clrid);
        odwire::Put16(p + 18, sc);
        odwire::Put32(p + 20, transID);
        odwire::Put32(p + 24, crc);
    }
    return 0;
}

// Takes the form from the magic number, not from partnerVersion. On success the cursor stands on
// the first body byte and length holds the body size. On an error kind is untouched, though other
// fields may already have been overwritten.
int OdCommJob::ReadHeader(int& kind, const OdTypeMgr*, uint16_t partnerVersion,
                          uint32_t headerArea) {
    if (status == OdMSG_WRITING) return OdCOMM_ERR_STATUS;
    MemFile* file = Data();
    if (!file) return OdCOMM_ERR_PROTOCOL_MSG;
    const uint32_t arrived = static_cast<uint32_t>(file->Size());
    // A peer's header is believed only as far as the bytes that really arrived.
    if (arrived < headerArea || headerArea < OdMSG_NEW_HEADER_SIZE) return OdCOMM_ERR_PROTOCOL_MSG;
    const unsigned char* p = odwire::At(file, 0, headerArea);
    if (!p) return OdCOMM_ERR_PROTOCOL_MSG;
    uint32_t total = 0;
    const uint16_t magic = odwire::Get16(p);
    if (magic == OdMSG_MAGIC_NEW) {
        msgId = odwire::Get16(p + 2);
        total = odwire::Get32(p + 4);
        objrid = odwire::Get32(p + 8);
        ret = static_cast<int16_t>(odwire::Get16(p + 12));
        dbid = static_cast<int16_t>(odwire::Get16(p + 14));
        clrid = odwire::Get16(p + 16);
        sc = odwire::Get16(p + 18);
        transID = odwire::Get32(p + 20);
        crc = odwire::Get32(p + 24);
    } else if (magic == OdMSG_MAGIC_OLD) {
        // The old form carries neither a message id nor a transaction id, so both are cleared.
        msgId = 0;
        ret = static_cast<int16_t>(static_cast<int32_t>(odwire::Get32(p + 2)));
        total = odwire::Get32(p + 6);
        dbid = static_cast<int16_t>(odwire::Get16(p + 10));
        clrid = odwire::Get16(p + 12);
        objrid = odwire::Get32(p + 14);
        sc = odwire::Get16(p + 18);
        crc = odwire::Get32(p + 20);
        transID = 0;
    } else {
        return OdCOMM_ERR_PROTOCOL_MSG;
    }
    // The total includes the header. With headerArea 32 and 132 bytes arrived, a total of 132
    // gives length 100, while 20 would wrap the subtraction below and 200 would reach past the
    // data.
    if (total < headerArea || total > arrived) return OdCOMM_ERR_PROTOCOL_MSG;
    length = total - headerArea;
    cursor = headerArea;
    if (partnerVersion < OdMSG_TRANSID_VERSION) transID = 0;
    kind = KindOf(clrid);
    return 0;
}

// Cuts the line to fit the buffer and returns 0 either way, so the result does not tell whether
// the text is complete.
int OdCommJob::Dump(char* buffer, size_t size) const {
    if (!buffer || size == 0) return 0;
    std::snprintf(buffer, size,
                  "ID=%d/%d MF=%d ret=%d length=%d dbid=%d sc=%d objrid=%d clrid=%d "
                  "transID=0x%08" PRIx32,
                  static_cast<int>(id), static_cast<int>(subId), static_cast<int>(Size()),
                  static_cast<int>(ret), static_cast<int>(length), static_cast<int>(dbid),
                  static_cast<int>(sc), static_cast<int>(objrid), static_cast<int>(clrid),
                  transID);
    return 0;
}
