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

#include <cstdint>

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

// Writes the header into buffer (words 0 to 5, and word 6 for a variable packet) and returns the
// header size, 24 or 28; for any other kind words 0 to 5 are written and 0 is returned.
ODNET_EXPORT int EncodePacketHeader(const PacketHeader& header, unsigned char* buffer);
// Reads a header: 28 for a variable packet, 24 for a fixed one (packetLength, dataOffset and
// command 0), 0 for any other kind (words 0 to 5 are read).
ODNET_EXPORT int DecodePacketHeader(const unsigned char* buffer, PacketHeader& header);
// The kind word of the packet whose header starts at buffer (its first 4 bytes).
ODNET_EXPORT uint32_t PacketKindAt(const unsigned char* buffer);

// How the next packet of a job is cut: for totalSize bytes of which position are sent, on a
// variable (or fixed) channel with the given sizes. packetLength is the bytes on the wire,
// slice the data bytes. A job of 0 bytes still gives one packet with an empty slice.
struct PacketCut {
    uint32_t packetLength;
    uint32_t slice;
};
ODNET_EXPORT PacketCut CutPacket(bool variable, uint32_t totalSize, uint32_t position,
                                 uint32_t minSize, uint32_t maxSize, uint32_t blockSize);

// Clamps a requested transmitMaxSize to [minSize, 65280] and transmitMinSize to [128, maxSize].
ODNET_EXPORT uint32_t ClampTransmitMax(uint32_t requested, uint32_t minSize);
ODNET_EXPORT uint32_t ClampTransmitMin(uint32_t requested, uint32_t maxSize);
