// What the client's and the server's buckets share of the wire: type ids, the partner versions
// at which fields appear, and the bounds that counts read from a message are checked with.
#pragma once

#include <odremote/odcommunication.h>

#include "odsrvutil.h"

#include <cstdint>

namespace odremote::bucketwire {

inline constexpr char kTypeInt = 7;
inline constexpr char kTypeEnum = 9;
inline constexpr char kTypeClassId = 16;

inline constexpr int kBadValue = -2530;
inline constexpr int kOutOfMemory = -2030;
inline constexpr int kProtocolError = -2503;
inline constexpr int kVersionMismatch = -2509;
inline constexpr int kSeekAtEnd = -2005;

// Partner versions.
inline constexpr uint16_t kCountVersion = 10;           // seek mode as word, counts of SeekGet/Get
inline constexpr uint16_t kCursorQueryVersion = 12;     // Query names its cursor; SetFilter
inline constexpr uint16_t kCheckOutVersion = 51;
inline constexpr uint16_t kIndexFileReplyVersion = 53;  // older: word and short in the reply
inline constexpr uint16_t kSearchGetVersion = 61;
inline constexpr uint16_t kServerTransactionVersion = 64;
inline constexpr uint16_t kTransmitVersion = 71;
inline constexpr uint16_t kIndexNameVersion = 80;
inline constexpr uint16_t kGetResultsVersion = 0x503;
inline constexpr uint16_t kDeleteWordVersion = 0x50A;
inline constexpr uint16_t kStreamVersion = 0x50B;
inline constexpr uint16_t kLookupVersion = 0x50D;

// The type id of an empty key component.
inline constexpr uint8_t kEmptyComponent = 255;
// The smallest stored sizes: a key component (type and count), a criterion (word and short),
// a reference, a footprint (two references).
inline constexpr uint32_t kSmallestComponent = 5;
inline constexpr uint32_t kSmallestCriterion = 4;
inline constexpr uint32_t kSmallestRef = 8;

// The transaction identity and level the calling thread registers buffers of the database
// under (its object manager's current ones; 0 without).
void BufferOwner(OdBase* database, uint32_t& owner, int16_t& level);

// Records travel without their class version: a reference's wire form has none and a class
// buffer carries only its data. Both ends read and write them in the newest version of the class
// in the dictionary they share.
// The newest version of the class number in the database's dictionary; 0 when it has none.
uint16_t NewestClassVersion(OdBase* database, uint16_t classNumber);
// Server side, before a record is sent: a record stored in an older version is converted to the
// newest (the stored record stays as it is). 0, or -2021 when it cannot be converted.
int ToNewestVersion(OdBase* database, OdPersClassBuffer& buffer);

// The key buffer of a seek or a search: 256 bytes, or the index's longest key and one more.
inline uint32_t KeyBufferSize(short longest) {
    return longest < 256 ? 256u : static_cast<uint32_t>(longest) + 1;
}

// The seek mode: a word from partners of version 10 on, else the mode as enum.
inline int GetSeekMode(OdCommunication* c, uint16_t& mode) {
    if (c->GetPartnerVersion() >= kCountVersion) return c->GetData(&mode, 5, 1);
    int32_t value = 0;
    const int r = c->GetData(&value, kTypeEnum, 1);
    if (r == 0) mode = static_cast<uint16_t>(value);
    return r;
}
inline int PutSeekMode(OdCommunication* c, uint16_t mode) {
    if (c->GetPartnerVersion() >= kCountVersion) return c->PutData(&mode, 5, 1);
    const int32_t value = mode;
    return c->PutData(&value, kTypeEnum, 1);
}

}  // namespace odremote::bucketwire
