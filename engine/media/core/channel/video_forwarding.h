#pragma once
// Video forwarding groups: every video channel of a group sends the RTP
// packets the group's other channels receive, as they came (their SSRCs
// kept), protected with its own keys; the key-frame requests and NACKs its
// peer sends about one of those SSRCs reach the channel that receives it,
// which asks its own peer; the sender reports of those SSRCs go on too, so
// that receivers map their RTP times. Each member's peer is asked by TMMBR for no
// more than the most any other member's peer asks, and no more than the
// application's own limit. Nothing is decoded on the way.
//
// One lock for every group; a channel's forwarding lock nests inside it.
// No session or channel lock is held by a caller.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/media/rtp/rtcp/rtcp_packet.h"

class tEngineChannel;

// A peer's request about one SSRC it receives: a key frame, or the packets
// a NACK names.
struct tsForwardFeedback {
  uint32_t ssrc = 0;
  bool keyFrame = false;
  std::vector<RTCP_NackEntry> nacks;
};

namespace video_forwarding {

// Group 0 takes the channel out. Every member is asked for a key frame of
// its peer when one joins: the newcomer sees the others at once. A channel
// leaving a group ends the SSRCs it gave it at the other members' peers.
void Join(uint64_t group, tEngineChannel* channel);
void Leave(tEngineChannel* channel);
// The most SSRCs one BYE names (its 5-bit count).
constexpr size_t kMaxByeSsrcs = 31;
// An RTCP compound ending these SSRCs: an empty receiver report of the
// first, then a BYE of (at most kMaxByeSsrcs of) them; empty for none.
std::vector<uint8_t> ByeOf(const std::vector<uint32_t>& ssrcs);
// One clear RTP packet `from` received, to the group's other channels.
void Forward(uint64_t group, tEngineChannel* from, const uint8_t* packet, uint32_t length);
// A sender report `from` received, to the group's other channels.
void ForwardReport(uint64_t group, tEngineChannel* from, const uint8_t* packet, uint32_t length);
// To the member (other than `from`) whose peer sends the SSRC.
void Relay(uint64_t group, tEngineChannel* from, const tsForwardFeedback& request);
// What the group's receivers other than `origin` ask of each stream they
// get (their peers' TMMBR bounds): the largest, 0 when one asks no bound.
uint32_t ReceiversTmmbr(uint64_t group, tEngineChannel* origin);
// Members of a group (tests).
uint32_t Count(uint64_t group);

}  // namespace video_forwarding
