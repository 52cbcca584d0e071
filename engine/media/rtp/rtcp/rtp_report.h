#pragma once
// Reception and sender statistics of a channel, the contents of the periodic
// report compound, and the report timer with member and sender timeouts.

#include <cstdint>

#include "engine/media/rtp/rtcp/rtcp_packet.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/rtp/rtp_session_records.h"

// The report count of an SR or RR header is five bits wide: 31 blocks at most.
enum { RTCP_MAX_REPORT_ROUND = 31, RTCP_MAX_XR_ROUND = 20, RTCP_FIXED_ONE = 1024 };

// True when a report compound is to be sent now.
bool RTCP_IsReportDue(RTP_Channel* channel, uint32_t now);

// Intervals in 1/1024 s: the one the timeouts use and the scheduling one.
uint32_t RTCP_DeterministicInterval(const RTP_Channel* channel, bool forScheduling);
// Randomised from a deterministic interval with r in 0..1023.
uint32_t RTCP_RandomisedInterval(uint32_t interval, uint32_t r);
uint32_t RTCP_FixedToMs(uint32_t fixed);
uint32_t RTCP_FixedRound(uint32_t fixed);

// One report block about a source; updates its interval counters.
void RTCP_BuildReportBlock(RTP_Source* source, uint32_t now, RTCP_ReportBlock* block);
// The report record (SR or RR with up to 32 blocks).
int RTP_BuildReportRecord(RTP_Channel* channel, RTCP_PacketRecord* record, uint32_t now);
// The XR record with up to 20 VoIP-metrics blocks.
int RTP_BuildXrRecord(RTP_Channel* channel, RTCP_PacketRecord* record, uint32_t now);
// The BYE for the SSRC a collision retired; false when none is pending.
bool RTP_BuildCollisionBye(RTP_Channel* channel, RTCP_PacketRecord* record);
// One chunk with the own SSRC and the configured items (or the CNAME only).
int RTP_BuildSdesRecord(RTP_Channel* channel, RTCP_PacketRecord* record, bool cnameOnly);
// True when the next report is a sender report.
bool RTP_NextReportIsSr(const RTP_Channel* channel);

// Per-packet hooks of the packet and RTCP code. The statistics updates are
// inline: they run for every received packet.
inline void RTP_StatsRestartSequence(RTP_SourceStats& st, uint16_t seq) {
    st.baseSeq = seq;
    st.maxSeq = seq;
    st.badSeq = RTP_BAD_SEQ_NONE;
    st.cycles = 0;
    st.received = 0;
    st.expectedPrior = st.receivedPrior = 0;
}

// One accepted packet: the sequence figures (RFC 3550 A.1) and the jitter
// (A.8) from the packet's transit time; the first packet of a source starts
// both.
inline void RTP_StatsUpdate(RTP_Source* s, uint16_t seq, uint32_t transit) {
    RTP_SourceStats& st = s->stats;
    if (s->firstPacket) {
        RTP_StatsRestartSequence(st, seq);
        st.received = 1;
        st.jitter = 0;
        st.transit = transit;
        s->firstPacket = 0;
        return;
    }
    uint16_t delta = static_cast<uint16_t>(seq - st.maxSeq);
    if (delta <= 2999) {
        st.cycles += seq < st.maxSeq ? 65536u : 0u;
        st.maxSeq = seq;
    } else if (delta <= 65436) {
        if (seq == st.badSeq) {
            RTP_StatsRestartSequence(st, seq);
        } else {
            st.badSeq = (seq + 1u) & 0xFFFF;
        }
    }
    ++st.received;
    int32_t d = static_cast<int32_t>(transit - st.transit);
    st.transit = transit;
    uint32_t ad = d < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(d)) : static_cast<uint32_t>(d);
    st.jitter += ad - ((st.jitter + 8) >> 4);
}
void RTP_CountMember(RTP_Channel* channel, RTP_Source* source);
void RTP_CountSender(RTP_Channel* channel);
void RTP_UncountSource(RTP_Channel* channel, RTP_Source* source);
// A source that left (its BYE): out of the counts, cleared, its SSRC refused
// for a while so that its late packets do not bring it back.
void RTP_EndSource(RTP_Channel* channel, RTP_Source* source, uint32_t now);
// The same for the peer's source on the channel; false when it has none.
bool RTP_EndPeerSource(RTP_Channel* channel, RTP_Peer* peer, uint32_t now);
void RTP_NoteOwnPacket(RTP_Channel* channel, const RTP_PacketDesc* desc, uint32_t now);
void RTP_NoteCompoundSize(RTP_Channel* channel, uint32_t size);
