// A message: one transport job (CommJob, odnet/commjob.h) whose buffer starts with a message
// header and carries a body of marshalled values from byte 40 on. OdCommJob holds the header's
// fields while the message is written or read; WriteHeader and ReadHeader move them between the
// fields and the first bytes of the buffer.
//
// Header, new form (partner version 0 or 10 and above), little-endian:
//   offset  size  field
//        0     2  magic 0xFACE (bytes CE FA)
//        2     2  msgId
//        4     4  total length: 40 + length of the body
//        8     4  objrid: service id of the served object addressed
//       12     2  ret: result code of a reply
//       14     2  dbid: database on the server (-1 none)
//       16     2  clrid: registration kind of the served object
//       18     2  sc: service code (odservicecodes.h)
//       20     4  transID: the client's running transaction (0 none)
//       24     4  CRC word (0 as this layer sends it; never verified)
//       28    12  unused, part of the header area
// Header, old form (partner version 1 to 9):
//        0     2  magic 0xCAFE (bytes FE CA)
//        2     4  ret, widened to 32 bits with its sign
//        6     4  total length: 40 + length
//       10     2  dbid
//       12     2  clrid
//       14     4  objrid
//       18     2  sc
//       20     4  CRC word
//       24    16  unused
// The body follows at byte 40 in both forms.
//
// A job belongs to one thread at a time: the thread whose current message it is (the slot of the
// thread's record, odsys/odtls.h, which the kernel clears through OdThreadCommItem::Release when
// the thread leaves the kernel).
#pragma once

#include <odremote/odremote_export.h>

#include <odcore/odinit.h>
#include <odnet/commjob.h>
#include <odnet/netdefs.h>

#include <cstddef>
#include <cstdint>

class Communication;
class Condition;
class OdTypeMgr;

// Magic words, sizes and the protocol version of the message layer.
inline constexpr uint16_t OdMSG_MAGIC_NEW = 0xFACE;
inline constexpr uint16_t OdMSG_MAGIC_OLD = 0xCAFE;
inline constexpr uint32_t OdMSG_HEADER_AREA = 40;  // the body starts here
inline constexpr uint32_t OdMSG_NEW_HEADER_SIZE = 28;
inline constexpr uint32_t OdMSG_OLD_HEADER_SIZE = 24;
inline constexpr uint16_t OdMSG_PROTOCOL_VERSION = 1293;  // 0x50D, what this layer announces
inline constexpr uint16_t OdMSG_PROTOCOL_TYPE = 0;
// Partners below this version send no transaction id (it reads as 0).
inline constexpr uint16_t OdMSG_TRANSID_VERSION = 1280;

// Status of a message.
enum : int32_t {
    OdMSG_IDLE = 0,
    OdMSG_RECEIVE_STARTED = 1,
    OdMSG_READING = 2,
    OdMSG_WRITING = 3,
};

// Kind of a received message, derived from its clrid.
enum : int {
    OdMSG_KIND_SERVER = 0,        // clrid 0xAA60
    OdMSG_KIND_REQUEST = 1,       // any other clrid
    OdMSG_KIND_CONNECTION = 2,    // clrid 0xAA00
    OdMSG_KIND_NOTIFICATION = 3,  // clrid 0xAA70
};

// Served-object kinds (clrid).
enum : uint16_t {
    OdCLRID_CONNECTION = 0xAA00,
    OdCLRID_DATABASE = 0xAA10,   // the database-level service, id 1
    OdCLRID_BUCKET = 0xAA20,
    OdCLRID_ADMIN = 0xAA30,
    OdCLRID_DEFERRED = 0xAA40,
    OdCLRID_CURSOR = 0xAA50,
    OdCLRID_SERVER = 0xAA60,
    OdCLRID_EVENT = 0xAA70,
};

// The result codes of the message layer (OdCOMM_ERR_STATUS -2502, OdCOMM_ERR_PROTOCOL_MSG -2503,
// OdCOMM_ERR_LOST_DATA -2504, OdCOMM_ERR_EMPTY -2505, OdCOMM_ERR_NO_SERVICE -2516) stand with the
// transport's in odnet/netdefs.h.

class ODREMOTE_EXPORT OdCommJob : public CommJob, public OdThreadCommItem {
public:
    // A job over the completion condition (never owned) with a buffer of initialSize bytes
    // (segment size 64), or no buffer for 0. Every field 0, job id 0.
    OdCommJob(Condition* completion, uint32_t initialSize);
    ~OdCommJob() override;  // destroys the buffer

    // The kernel releases a thread's current message when the thread leaves it: the job goes.
    void Release(int flag) override;

    // CRC-32 of that range of the buffer; 0 without a buffer.
    uint32_t CalcCRC(uint32_t offset, uint32_t size) const;

    // Writes the header at byte 0 in the form partnerVersion asks for (old for 1 to 9, new
    // otherwise), with ret and total length headerArea + length, and cuts the buffer to exactly
    // that many bytes. A CRC word that is not 0 is first replaced by the CRC of the body.
    // 0; -2503 without a buffer; -2030 when the buffer cannot be sized. typeMgr is not needed:
    // every header field has a fixed little-endian form.
    int WriteHeader(const OdTypeMgr* typeMgr, uint16_t partnerVersion, int16_t returnCode,
                    uint32_t headerArea = OdMSG_HEADER_AREA);

    // Reads the header of a received buffer into the fields, sets length = total - headerArea and
    // the read cursor to headerArea, and answers the message's kind in kind (OdMSG_KIND_...).
    // Partners below version 1280 get transID 0. 0; -2502 while the job is being written; -2503
    // without a buffer, for another magic, a buffer shorter than the header area, or a total
    // length that is below the header area or claims more bytes than arrived.
    int ReadHeader(int& kind, const OdTypeMgr* typeMgr, uint16_t partnerVersion,
                   uint32_t headerArea = OdMSG_HEADER_AREA);

    // "ID=%d/%d MF=%d ret=%d length=%d dbid=%d sc=%d objrid=%d clrid=%d transID=0x%08x" into the
    // buffer (cut to size); 0.
    int Dump(char* buffer, size_t size) const;

    // The kind of a message of that clrid.
    static int KindOf(uint16_t clrid);

    // Offset in the buffer of the next byte to write or read (the body starts at 40).
    uint32_t cursor = 0;

    // Header fields, in the order of the record.
    uint32_t length = 0;   // body bytes written, or body bytes left to read
    uint32_t objrid = 0;
    int16_t ret = 0;
    int16_t dbid = 0;
    uint16_t clrid = 0;
    uint16_t sc = 0;
    uint16_t msgId = 0;
    int32_t status = OdMSG_IDLE;
    uint32_t transID = 0;
    uint32_t words[4] = {0, 0, 0, 0};
    uint32_t crc = 0;

    // The channel the message was written for or read from (not owned); the server's
    // authentication finds its client's connection through it.
    Communication* channel = nullptr;
};
