#pragma once

// Conference-control datagrams as a conference sends them to a channel.

#include <cstdint>
#include <vector>

#include "engine/media/rtp/confctl/conf_control.h"
#include "engine/media/rtp/confctl/conf_info.h"
#include "tests/engine/media/rtp/rtcp_test_util.h"

namespace conf_test {

// An item packet with item 3, the stream-information list: entries of in
// use, SSRC, activity, flags and, with flag bit 15, the second SSRC.
inline std::vector<uint8_t> SourceListItem(const std::vector<tConfSourceEntry3>& list) {
    using rtcptest::Put16;
    using rtcptest::Put32;
    std::vector<uint8_t> body;
    for (const tConfSourceEntry3& e : list) {
        Put32(body, e.a);
        Put32(body, e.b);
        Put16(body, e.c);
        Put16(body, e.d);
        if (e.d & 0x8000) Put32(body, e.e);
    }
    std::vector<uint8_t> item = {6};
    Put16(item, 3);
    Put16(item, uint32_t(body.size()));
    item.insert(item.end(), body.begin(), body.end());
    return item;
}

// An empty receiver report, then the APP "STAT" packet holding the record;
// empty when the record cannot be built.
inline std::vector<uint8_t> StatDatagram(uint32_t ssrc, const tConfControlRecord& r) {
    using rtcptest::Put16;
    using rtcptest::Put32;
    std::vector<uint8_t> app(r.length + 16);
    uint32_t n = uint32_t(app.size());
    if (!RTCP_BuildAppStat(r, app.data(), &n)) return {};
    std::vector<uint8_t> d;
    Put16(d, 0x80c9);  // RR, no blocks
    Put16(d, 1);
    Put32(d, ssrc);
    Put16(d, 0x80cc);  // APP, subtype 0
    Put16(d, (12 + n) / 4 - 1);
    Put32(d, ssrc);
    d.insert(d.end(), {'S', 'T', 'A', 'T'});
    d.insert(d.end(), app.begin(), app.begin() + n);
    return d;
}

}  // namespace conf_test
