// What the client's and the server's administration share of the wire: type ids, the partner
// versions at which fields appear, typed value helpers and the log-list entries.
#pragma once

#include <odremote/odcommunication.h>

#include "odsrvutil.h"

#include <odcore/odrevlog.h>

#include <cstdint>

namespace odremote::adminwire {

inline constexpr char kTypeLong = 2;
inline constexpr char kTypeByte = 10;
inline constexpr char kTypeDate = 12;
inline constexpr char kTypeObjId = 15;
inline constexpr char kTypeRef = 17;

inline constexpr int kNotAvailable = -2516;
inline constexpr int kIllegalOpcode = -2515;
inline constexpr int kHostileCount = -2504;

inline constexpr uint16_t kCollectVersion = 10;
inline constexpr uint16_t kLoginVersion = 48;
inline constexpr uint16_t kSurrogateVersion = 49;
inline constexpr uint16_t kLockFlagVersion = 51;
inline constexpr uint16_t kObjectInfoVersion = 52;
inline constexpr uint16_t kClientInfoVersion = 54;
inline constexpr uint16_t kLoginShortVersion = 57;
inline constexpr uint16_t kRevisionEntryVersion = 68;
inline constexpr uint16_t kRawDataVersion = 69;
inline constexpr uint16_t kParametersVersion = 70;
inline constexpr uint16_t kInitTailVersion = 0x501;
inline constexpr uint16_t kPresenceVersion = 0x508;

// The smallest stored size of a log entry: counts read from a message are checked against the
// body left with it before anything is made.
inline constexpr uint32_t kSmallestLogEntry = 6;

template <typename T>
int Get(OdCommunication* c, T& value, char type) {
    return c->GetData(&value, type, 1);
}
template <typename T>
int Put(OdCommunication* c, const T& value, char type) {
    return c->PutData(&value, type, 1);
}

// Whether forgets alone are answered: the partner is 7, or above 7 with protocol type 1.
inline bool ForgetsAnswered(OdCommunication* c) {
    const uint16_t version = c->GetPartnerVersion();
    return version == 7 || (version > 7 && c->GetPartnerProtocolType() == 1);
}

// An update-log entry: three words and two strings; a revision-log entry: two words and a
// date-time.
inline int PutUpdateEntry(OdCommunication* c, const OdUpdateLogEntry& e) {
    int r = 0;
    if ((r = Put(c, e.revision, kTypeWord)) != 0 || (r = Put(c, e.actionFlags, kTypeWord)) != 0 ||
        (r = Put(c, e.classId, kTypeWord)) != 0 || (r = Put(c, e.serviceName, kTypeString)) != 0)
        return r;
    return Put(c, e.indexName, kTypeString);
}
inline int GetUpdateEntry(OdCommunication* c, OdUpdateLogEntry& e) {
    int r = 0;
    if ((r = Get(c, e.revision, kTypeWord)) != 0 || (r = Get(c, e.actionFlags, kTypeWord)) != 0 ||
        (r = Get(c, e.classId, kTypeWord)) != 0 || (r = Get(c, e.serviceName, kTypeString)) != 0)
        return r;
    return Get(c, e.indexName, kTypeString);
}
inline int PutRevisionEntry(OdCommunication* c, const OdRevisionLog& e) {
    int r = 0;
    if ((r = Put(c, e.revision, kTypeWord)) != 0 || (r = Put(c, e.changeFlags, kTypeWord)) != 0)
        return r;
    return Put(c, e.time, kTypeDateTime);
}
inline int GetRevisionEntry(OdCommunication* c, OdRevisionLog& e) {
    int r = 0;
    if ((r = Get(c, e.revision, kTypeWord)) != 0 || (r = Get(c, e.changeFlags, kTypeWord)) != 0)
        return r;
    return Get(c, e.time, kTypeDateTime);
}

// A list's head: first list word, entry count, second list word. Reading checks the count
// against the body left (-2504).
inline int PutListHead(OdCommunication* c, const OdRecordLogList& list) {
    const uint32_t w1 = static_cast<uint32_t>(list.word1);
    const uint32_t count = list.GetNum();
    const uint32_t w2 = static_cast<uint32_t>(list.word2);
    int r = 0;
    if ((r = Put(c, w1, kTypeDWord)) != 0 || (r = Put(c, count, kTypeDWord)) != 0) return r;
    return Put(c, w2, kTypeDWord);
}
inline int GetListHead(OdCommunication* c, OdRecordLogList& list, uint32_t& count) {
    uint32_t w1 = 0, w2 = 0;
    int r = 0;
    if ((r = Get(c, w1, kTypeDWord)) != 0 || (r = Get(c, count, kTypeDWord)) != 0 ||
        (r = Get(c, w2, kTypeDWord)) != 0)
        return r;
    if (uint64_t(count) * kSmallestLogEntry > c->GetLength()) return kHostileCount;
    list.word1 = static_cast<int32_t>(w1);
    list.word2 = static_cast<int32_t>(w2);
    return 0;
}

}  // namespace odremote::adminwire
