// A lock request as objects, references and sets pass it down to the storage manager: the lock
// mode word, how far the lock reaches along references, and whether it is a persistent
// (check-out) lock. The mode word 0x3F7 asks for no lock at all.
#pragma once

#include <odcore/odcallback.h>
#include <odcore/odcore_export.h>

#include <cstdint>

// The mode word of "no lock" (0x3F7, not 0x3FF).
inline constexpr uint16_t OdNO_LOCK_MODE = 0x3F7;

class ODCORE_EXPORT OdLockSpec {
public:
    // No lock, flat, not persistent.
    OdLockSpec() = default;
    OdLockSpec(unsigned short mode, OdDepthMode depth) : mode(mode), depth(depth) {}
    // Flag 1 marks a persistent lock that belongs to a user (check-out).
    OdLockSpec(unsigned short mode, OdDepthMode depth, char flag)
        : mode(mode), depth(depth), persistent(static_cast<uint8_t>(flag)) {}

    bool IsNoLock() const { return mode == OdNO_LOCK_MODE; }

    uint16_t mode = OdNO_LOCK_MODE;
    OdDepthMode depth = OdFLAT;
    uint8_t persistent = 0;
    uint16_t reserved = 0;  // carried by copies, read by nobody
};
