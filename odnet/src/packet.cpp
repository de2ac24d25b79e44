// Connection identifiers and the clamps of the transmit sizes (the header codec and the cutting
// rule are inline in packet.h).
#include <odnet/packet.h>

#include <odnet/netdefs.h>

#include <algorithm>

uint32_t OneSocketId() { return H2N(OdCONNECTION_ONE_SOCKET); }
uint32_t TwoSocketId() { return H2N(OdCONNECTION_TWO_SOCKETS); }

uint32_t ClampTransmitMax(uint32_t requested, uint32_t minSize)
{
    return std::max(std::min(requested, OdTRANSMIT_MAX_LIMIT), minSize);
}

uint32_t ClampTransmitMin(uint32_t requested, uint32_t maxSize)
{
    return std::min(std::max(requested, OdTRANSMIT_MIN_SIZE), maxSize);
}
