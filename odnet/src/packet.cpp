// Packet headers, connection identifiers and the cutting rule of packets.
#include <odnet/packet.h>

#include <odnet/netdefs.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// The words of a header are turned in line (every packet's header passes here).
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

}  // namespace

uint32_t OneSocketId() { return H2N(OdCONNECTION_ONE_SOCKET); }
uint32_t TwoSocketId() { return H2N(OdCONNECTION_TWO_SOCKETS); }

int EncodePacketHeader(const PacketHeader& header, unsigned char* buffer)
{
    // The kind is compared raw on the other side, so it goes out in wire order like the rest.
    PutWord(buffer + 0, header.kind);
    PutWord(buffer + 4, header.id);
    PutWord(buffer + 8, header.subId);
    PutWord(buffer + 12, header.totalSize);
    PutWord(buffer + 16, header.sequence);
    PutWord(buffer + 20, header.position);
    if (header.kind == OdPACKET_KIND_VARIABLE) {
        uint32_t word6 = uint32_t{header.packetLength} | uint32_t{header.dataOffset} << 16 |
                         uint32_t{header.command} << 24;
        PutWord(buffer + 24, word6);
        return OdPACKET_VARIABLE_HEADER;
    }
    return header.kind == OdPACKET_KIND_FIXED ? OdPACKET_FIXED_HEADER : 0;
}

int DecodePacketHeader(const unsigned char* buffer, PacketHeader& header)
{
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
        uint32_t word6 = GetWord(buffer + 24);
        header.packetLength = static_cast<uint16_t>(word6 & 0xFFFF);
        header.dataOffset = static_cast<uint8_t>((word6 >> 16) & 0xFF);
        header.command = static_cast<uint8_t>(word6 >> 24);
        return OdPACKET_VARIABLE_HEADER;
    }
    return header.kind == OdPACKET_KIND_FIXED ? OdPACKET_FIXED_HEADER : 0;
}

uint32_t PacketKindAt(const unsigned char* buffer) { return GetWord(buffer); }

PacketCut CutPacket(bool variable, uint32_t totalSize, uint32_t position, uint32_t minSize,
                    uint32_t maxSize, uint32_t blockSize)
{
    uint32_t rest = totalSize > position ? totalSize - position : 0;
    PacketCut cut{};
    if (variable) {
        uint64_t wanted = uint64_t{rest} + OdPACKET_VARIABLE_HEADER;
        cut.packetLength = wanted < minSize ? minSize
                                            : static_cast<uint32_t>(std::min<uint64_t>(wanted, maxSize));
        cut.slice = std::min(rest, cut.packetLength - OdPACKET_VARIABLE_HEADER);
    } else {
        cut.packetLength = blockSize;
        uint32_t room = blockSize > OdPACKET_FIXED_HEADER ? blockSize - OdPACKET_FIXED_HEADER : 0;
        cut.slice = std::min(rest, room);
    }
    return cut;
}

uint32_t ClampTransmitMax(uint32_t requested, uint32_t minSize)
{
    return std::max(std::min(requested, OdTRANSMIT_MAX_LIMIT), minSize);
}

uint32_t ClampTransmitMin(uint32_t requested, uint32_t maxSize)
{
    return std::min(std::max(requested, OdTRANSMIT_MIN_SIZE), maxSize);
}
