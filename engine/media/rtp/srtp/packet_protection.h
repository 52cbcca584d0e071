#pragma once
// What every RTP and RTCP packet of a session passes: protect on the way
// out, unprotect on the way in. The output has room for 2 x length + 256.

#include <cstdint>

class tiPacketProtection {
public:
    virtual bool ProtectRtp(const uint8_t* packet, uint32_t length, uint8_t* out, uint32_t* outLength) = 0;
    virtual bool ProtectRtcp(const uint8_t* packet, uint32_t length, uint8_t* out, uint32_t* outLength) = 0;
    virtual bool UnprotectRtp(const uint8_t* packet, uint32_t length, uint8_t* out, uint32_t* outLength) = 0;
    virtual bool UnprotectRtcp(const uint8_t* packet, uint32_t length, uint8_t* out, uint32_t* outLength) = 0;

protected:
    virtual ~tiPacketProtection() = default;
};
