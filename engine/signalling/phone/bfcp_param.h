#pragma once

// BFCP settings of one call, kept in one process-wide table by call id.

#include <cstdint>

namespace Norvan {

struct tsBfcpParam {
    uint64_t confId = 0;
    uint16_t userId = 0;
    uint16_t mStream = 0;
    uint16_t label = 0;
    uint16_t floorId = 0;
    uint32_t transport = 0;
    uint16_t port = 0;
    uint32_t mStreamSyntax = 0;  // 0 "m-stream", 1 "mstrm"
    bool active = true;          // the peer's setup is not "passive"
};

// The entry for key, made with the defaults when missing.
tsBfcpParam& get_bfcp_param(uint32_t key);
// 1 when an entry was removed, else 0.
int del_bfcp_param(uint32_t key);

}  // namespace Norvan
