// TMMBR and TMMBN packets from the network: parsed and resolved, then the
// announced set processed by the receiver side and the requests by the sender side.
#include <memory>
#include <vector>

#include "engine/media/rtp/rtcp/rtcp_parser.h"
#include "engine/media/rtp/rtcp/tmmbr.h"
#include "tests/engine/media/rtp/fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 4096) return 0;
    fuzzrtp::Session s;
    std::unique_ptr<RTCP_PacketRecord[]> recs(new RTCP_PacketRecord[16]);
    uint32_t n = 16;
    if (RTCP_MultiSessionUnpack(s.ch, data, static_cast<uint32_t>(size), recs.get(), &n, &s.from, 1000) != RTP_OK)
        return 0;
    tMediaReceiver receiver;
    tMediaSender sender;
    sender.SetTupleTimeout(5000);
    // The own request is derived from the input's first bytes.
    receiver.SetRemoteBitrate((static_cast<uint32_t>(data[0]) << 12) | data[1], data[2]);
    uint32_t now = 1000;
    for (uint32_t i = 0; i < n; ++i) {
        const RTCP_PacketRecord& r = recs[i];
        if (r.type != RTCP_RTPFB || (r.u.fb.fmt != RTCP_FB_TMMBN && r.u.fb.fmt != RTCP_FB_TMMBR)) continue;
        // Parsed entries sit in slots; the TMMBR code takes a plain array.
        std::vector<RTCP_TmmbEntry> entries;
        for (uint32_t k = 0; k < r.u.fb.u.tmmb.count; ++k)
            entries.push_back(*reinterpret_cast<const RTCP_TmmbEntry*>(
                reinterpret_cast<const uint8_t*>(r.u.fb.u.tmmb.entries) + k * RTCP_SLOT_TMMB));
        now += 700;
        if (r.u.fb.fmt == RTCP_FB_TMMBN) {
            receiver.ProcessTmmbn(entries.data(), static_cast<uint32_t>(entries.size()), s.ch, now);
            receiver.IsTmmbrDue(now);
        } else {
            for (const RTCP_TmmbEntry& e : entries)
                if (e.source.handle == s.ch) sender.AddTuple(now, r.u.fb.sender.handle, e.bitrate, e.overhead);
            sender.Update(now, true);
            RTCP_TmmbEntry set[64];
            uint32_t m = sender.GetBoundingSet(nullptr, 0);
            sender.GetBoundingSet(set, m < 64 ? m : 64);
            sender.RemoveZeroTuples();
        }
    }
    sender.RemoveTuple(now + 1, s.peer);
    return 0;
}
