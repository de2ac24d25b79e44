// Byte order and the process-wide limits of the transport.
#include <odnet/netdefs.h>

#include <odbasics/odconfig.h>

#include <bit>
#include <mutex>

// Converts 32-bit integers between host order and a little-endian wire order, and keeps one
// mutex-guarded set of transport limits for the process. Limits from the configuration or from a
// caller pass through the same correction before they are stored. Readers get a copy, so a later
// change doesn't reach limits they already hold.
uint32_t H2N(uint32_t value)
{
    if constexpr (std::endian::native == std::endian::little)
        return value;
    else
        return __builtin_bswap32(value);
}

// Swapping bytes twice restores the value, so one function serves both directions.
uint32_t N2H(uint32_t value) { return H2N(value); }

namespace {

std::mutex limitsMutex;
OdNetLimits limitsInForce;

OdNetLimits Normalised(OdNetLimits limits)
{
    const OdNetLimits defaults;
    if (limits.maxMessageSize == 0 || limits.maxMessageSize > 0x7FFF0000u)
        limits.maxMessageSize = defaults.maxMessageSize;
    if (limits.maxConnectionsPerHost == 0)
        limits.maxConnectionsPerHost = defaults.maxConnectionsPerHost;
    // OdProcess::AdjustThreadCount caps at this limit and stores the result in a uint8_t, hence
    // 255. A value of 300 becomes the default, not 255.
    if (limits.maxThreadsPerClient == 0 || limits.maxThreadsPerClient > 255)
        limits.maxThreadsPerClient = defaults.maxThreadsPerClient;
    if (limits.maxPendingAccepts == 0)
        limits.maxPendingAccepts = defaults.maxPendingAccepts;
    if (limits.handshakeSeconds <= 0)
        limits.handshakeSeconds = defaults.handshakeSeconds;
    return limits;
}

}  // namespace

OdNetLimits OdNetGetLimits()
{
    std::lock_guard<std::mutex> lock(limitsMutex);
    return limitsInForce;
}

void OdNetSetLimits(const OdNetLimits& limits)
{
    std::lock_guard<std::mutex> lock(limitsMutex);
    limitsInForce = Normalised(limits);
}

void OdNetReadLimits()
{
    // Starts from the defaults, not the limits in force: a missing or non-positive key resets its
    // limit.
    OdNetLimits limits;
    if (OdConfig* config = DefaultConfig()) {
        int32_t value = 0;
        if (config->Get("maxMessageSize", value, nullptr) == 0 && value > 0)
            limits.maxMessageSize = static_cast<uint32_t>(value);
        // Testing the sign before the cast matters: -1 would become 4294967295, which Normalised
        // accepts here.
        if (config->Get("maxConnectionsPerHost", value, nullptr) == 0 && value > 0)
            limits.maxConnectionsPerHost = static_cast<uint32_t>(value);
        if (config->Get("maxThreadsPerClient", value, nullptr) == 0 && value > 0)
            limits.maxThreadsPerClient = static_cast<uint32_t>(value);
        if (config->Get("maxPendingAccepts", value, nullptr) == 0 && value > 0)
            limits.maxPendingAccepts = static_cast<uint32_t>(value);
        if (config->Get("handshakeTimeout", value, nullptr) == 0 && value > 0)
            limits.handshakeSeconds = value;
    }
    OdNetSetLimits(limits);
}
