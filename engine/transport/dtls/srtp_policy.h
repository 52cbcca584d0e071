#pragma once
// The SRTP policy of one direction and packet kind, as a DTLS-SRTP exchange
// exports it and the SRTP contexts take it.

#include <cstdint>

enum { SRTP_SERVICE_ENCRYPT = 0x01, SRTP_SERVICE_AUTH = 0x10 };

struct tSrtpPolicyTemplate {
    uint16_t rtpServices;
    uint16_t rtcpServices;
    uint32_t cipherKeyBits;  // 128 when 0 with a service on
    uint32_t authKeyBits;    // 160 when 0 with authentication on
    uint32_t tagBits;        // 80, 32, or 0 without authentication
    uint8_t key[32];         // master key (16) and master salt (14)
    uint32_t optionCode;     // odd: retransmitted packets may repeat an index
    uint32_t optionValue;    // replay window, 0 for the library's default
};
