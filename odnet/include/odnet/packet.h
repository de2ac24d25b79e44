// Packets and connection identifiers: every byte that crosses the wire below the message layer.
//
// Connection identifiers (4 bytes, sent by the client first, answered by the server):
//   OneSocketId  74 68 6B 00   one socket for both directions
//   TwoSocketId  74 68 6B 01   a second socket for the server-to-client direction
//
// Packet header (all words little-endian):
//   offset  size  field
//        0     4  kind: 0x0000DEAD fixed packet, 0x0000BEEF variable packet
//        4     4  id of the job
//        8     4  subId of the job
//       12     4  totalSize: bytes of the whole job
//       16     4  sequence: 1 for a sender's first packet, +1 per packet, over all jobs
//       20     4  position: offset in the job of the packet's first data byte
//       24     4  (variable packets only) packetLength | dataOffset << 16 | command << 24
// A fixed header is 24 bytes and its packet is exactly one physical block; a variable header is
// 28 bytes and its packet is packetLength bytes, between transmitMinSize and transmitMaxSize.
// dataOffset extra bytes stand between the header and the data; filler follows the data.
#pragma once

#include <odnet/odnet_export.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

inline constexpr uint32_t OdPACKET_KIND_FIXED = 0xDEAD;
inline constexpr uint32_t OdPACKET_KIND_VARIABLE = 0xBEEF;
inline constexpr int OdPACKET_FIXED_HEADER = 24;
inline constexpr int OdPACKET_VARIABLE_HEADER = 28;

inline constexpr uint32_t OdCONNECTION_ONE_SOCKET = 0x006B6874;
inline constexpr uint32_t OdCONNECTION_TWO_SOCKETS = 0x016B6874;
// Size of the text that names the server's second port in the two-socket handshake.
inline constexpr int OdCONNECTION_PORT_TEXT = 40;

// Size settings of a channel.
inline constexpr uint32_t OdTRANSMIT_MIN_SIZE = 128;     // default and floor of transmitMinSize
inline constexpr uint32_t OdTRANSMIT_MAX_SIZE = 16128;   // default transmitMaxSize (0x3F00)
inline constexpr uint32_t OdTRANSMIT_MAX_LIMIT = 65280;  // ceiling of transmitMaxSize (0xFF00)
inline constexpr uint32_t OdPHYSICAL_BLOCK_SIZE = 1400;  // default MTU of the tcp protocol

// The raw 4-byte words of the identifiers as they lie in memory (H2N of the values).
ODNET_EXPORT uint32_t OneSocketId();
ODNET_EXPORT uint32_t TwoSocketId();

struct PacketHeader {
    uint32_t kind = 0;
    uint32_t id = 0;
    uint32_t subId = 0;
    uint32_t totalSize = 0;
    uint32_t sequence = 0;
    uint32_t position = 0;
    uint16_t packetLength = 0;
    uint8_t command = 0;
    uint8_t dataOffset = 0;
};

// The words of a header in wire order (every packet's header passes here, so the codec and the
// cutting rule are inline).
namespace odnet_packet {
inline uint32_t Little(uint32_t value)
{
    if constexpr (std::endian::native == std::endian::little)
        return value;
    else
        return __builtin_bswap32(value);
}
inline void PutWord(unsigned char* at, uint32_t host)
{
    const uint32_t wire = Little(host);
    std::memcpy(at, &wire, 4);
}
inline uint32_t GetWord(const unsigned char* at)
{
    uint32_t wire;
    std::memcpy(&wire, at, 4);
    return Little(wire);
}
}  // namespace odnet_packet

// Writes the header into buffer (words 0 to 5, and word 6 for a variable packet) and returns the
// header size, 24 or 28; for any other kind words 0 to 5 are written and 0 is returned.
inline int EncodePacketHeader(const PacketHeader& header, unsigned char* buffer)
{
    using odnet_packet::PutWord;
    // The kind is compared raw on the other side, so it goes out in wire order like the rest.
    PutWord(buffer + 0, header.kind);
    PutWord(buffer + 4, header.id);
    PutWord(buffer + 8, header.subId);
    PutWord(buffer + 12, header.totalSize);
    PutWord(buffer + 16, header.sequence);
    PutWord(buffer + 20, header.position);
    if (header.kind == OdPACKET_KIND_VARIABLE) {
        const uint32_t word6 = uint32_t{header.packetLength} | uint32_t{header.dataOffset} << 16 |
                               uint32_t{header.command} << 24;
        PutWord(buffer + 24, word6);
        return OdPACKET_VARIABLE_HEADER;
    }
    return header.kind == OdPACKET_KIND_FIXED ? OdPACKET_FIXED_HEADER : 0;
}
// Reads a header: 28 for a variable packet, 24 for a fixed one (packetLength, dataOffset and
// command 0), 0 for any other kind (words 0 to 5 are read).
inline int DecodePacketHeader(const unsigned char* buffer, PacketHeader& header)
{
    using odnet_packet::GetWord;
    header.kind = GetWord(buffer + 0);
    header.id = GetWord(buffer + 4);
    header.subId = GetWord(buffer + 8);
    header.totalSize = GetWord(buffer + 12);
    header.sequence = GetWord(buffer + 16);
    header.position = GetWord(buffer + 20);
    header.packetLength = 0;
    header.dataOffset = 0;
    header.command = 0;
    if (header.kind == OdPACKET_KIND_VARIABLE) {
        const uint32_t word6 = GetWord(buffer + 24);
        header.packetLength = static_cast<uint16_t>(word6 & 0xFFFF);
        header.dataOffset = static_cast<uint8_t>((word6 >> 16) & 0xFF);
        header.command = static_cast<uint8_t>(word6 >> 24);
        return OdPACKET_VARIABLE_HEADER;
    }
    return header.kind == OdPACKET_KIND_FIXED ? OdPACKET_FIXED_HEADER : 0;
}
// The kind word of the packet whose header starts at buffer (its first 4 bytes).
inline uint32_t PacketKindAt(const unsigned char* buffer) { return odnet_packet::GetWord(buffer); }

// How the next packet of a job is cut: for totalSize bytes of which position are sent, on a
// variable (or fixed) channel with the given sizes. packetLength is the bytes on the wire,
// slice the data bytes. A job of 0 bytes still gives one packet with an empty slice.
struct PacketCut {
    uint32_t packetLength;
    uint32_t slice;
};
inline PacketCut CutPacket(bool variable, uint32_t totalSize, uint32_t position, uint32_t minSize,
                           uint32_t maxSize, uint32_t blockSize)
{
    const uint32_t rest = totalSize > position ? totalSize - position : 0;
    PacketCut cut{};
    if (variable) {
        const uint64_t wanted = uint64_t{rest} + OdPACKET_VARIABLE_HEADER;
        cut.packetLength = wanted < minSize
                               ? minSize
                               : static_cast<uint32_t>(std::min<uint64_t>(wanted, maxSize));
        cut.slice = std::min(rest, cut.packetLength - OdPACKET_VARIABLE_HEADER);
    } else {
        cut.packetLength = blockSize;
        const uint32_t room =
            blockSize > OdPACKET_FIXED_HEADER ? blockSize - OdPACKET_FIXED_HEADER : 0;
        cut.slice = std::min(rest, room);
    }
    return cut;
}

// Clamps a requested transmitMaxSize to [minSize, 65280] and transmitMinSize to [128, maxSize].
ODNET_EXPORT uint32_t ClampTransmitMax(uint32_t requested, uint32_t minSize);
ODNET_EXPORT uint32_t ClampTransmitMin(uint32_t requested, uint32_t maxSize);
