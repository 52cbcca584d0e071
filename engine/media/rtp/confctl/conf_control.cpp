/*
 * Runs a control link between two conference ends over packets that may be lost, repeated or
 * reordered. A handshake swaps session ids; then messages travel as numbered fragments that the
 * receiver acknowledges, asks for again and joins in order. Small items are batched in pending_
 * and leave either as a reliable message of type 1 or as a plain item packet. The owner sends the
 * packets, feeds received ones to OnReceive and must call Process regularly, since batches and
 * resends wait for it. Times and sequence numbers wrap, so they are compared through signed
 * differences.
 */
#include "engine/media/rtp/confctl/conf_control.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

// First byte of a packet: link traffic (handshake, fragments, acknowledgements) or unreliable
// items.
enum : uint8_t { kLink = 5, kItems = 6 };
// Second byte of a link packet. The first three combine freely in one packet; the handshake bit
// must stand alone.
enum : uint8_t { kFragment = 1, kAcks = 2, kNacks = 4, kHandshake = 8 };
enum : uint16_t { kHsReset = 1, kHsRequest = 2, kHsAccept = 3 };

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Get32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }
void Put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, static_cast<uint16_t>(x >> 16));
    Put16(v, static_cast<uint16_t>(x));
}
// Checksums run over whole groups of four bytes, so packets are padded before Seal. The receiver
// allows up to 3 spare bytes at the end.
void Pad4(std::vector<uint8_t>& v) {
    while (v.size() & 3) v.push_back(0);
}
// A shift by 32 is undefined, hence the case for 0. Callers keep r below 32.
uint32_t Rotl(uint32_t x, uint32_t r) { return r ? (x << r) | (x >> (32 - r)) : x; }

// A new session id from the old one.
uint32_t Scramble(uint32_t id) { return Rotl(id, (id & 15) + 1) + tConfControl::kHandshakeKey; }

// Must come last: it covers the bytes from offset 4 on, and puts the result in bytes 2 and 3,
// which the sum leaves out.
void Seal(std::vector<uint8_t>& p, uint32_t key) {
    uint16_t c = ConfControl_Checksum(key, p.data(), static_cast<uint32_t>(p.size()));
    p[2] = static_cast<uint8_t>(c >> 8);
    p[3] = static_cast<uint8_t>(c);
}

}  // namespace

// Folds the groups into four bytes and adds up all byte values. That total rotates the key (a
// total of 33 turns it by 1), and the turned key picks the order in which the four bytes are
// weighted. Both ends must compute this alike, and a tail shorter than four bytes is not covered.
uint16_t ConfControl_Checksum(uint32_t key, const uint8_t* p, uint32_t n) {
    static const uint8_t kOrders[8][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 2, 1, 0},
                                          {0, 2, 1, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 1, 2, 0}};
    uint8_t acc[4] = {0x5A, 0x3C, 0x96, 0xE1};
    uint32_t bytes = 0;
    for (uint32_t i = 4; i + 4 <= n; i += 4) {
        const uint8_t* g = p + i;
        acc[0] ^= static_cast<uint8_t>(g[0] + g[3]);
        acc[1] ^= static_cast<uint8_t>(g[1] - g[0]);
        acc[2] ^= static_cast<uint8_t>(g[2] + g[1]);
        acc[3] ^= static_cast<uint8_t>(g[3] - g[2]);
        bytes += g[0] + g[1] + g[2] + g[3];
    }
    uint32_t k = Rotl(key, bytes & 31);
    const uint8_t* o = kOrders[k & 7];
    uint32_t sum = acc[o[0]] * 1u + acc[o[1]] * 3u + acc[o[2]] * 5u + acc[o[3]] * 7u;
    return static_cast<uint16_t>((k & 0xFFFF) ^ (sum & 0xFFFF));
}

tConfControl::tConfControl(tiConfControlNotify* owner, uint32_t time)
    : owner_(owner),
      timer_(time),
      ownId_(time + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)) + static_cast<uint32_t>(getpid())) {
    remote_.sourceLayers = 1;
    remote_.targetLayers = 15;
}

// For a live link this sends a reset and may report the disconnect, with a null context and time
// 0. The owner must therefore outlive this object and cope with those values.
tConfControl::~tConfControl() { Reset(nullptr, 0); }

void tConfControl::ResetRemote() {
    // The layers and requested rates outlive a reset; all else goes.
    tConfParticipantInfo r;
    r.sourceLayers = remote_.sourceLayers;
    r.targetLayers = remote_.targetLayers;
    r.requestBitrate = remote_.requestBitrate;
    r.requestPayloadBitrate = remote_.requestPayloadBitrate;
    remote_ = r;
}

void tConfControl::Start(void* context, uint32_t time) {
    // When idle, Reset returns early and leaves this timer alone, so the first request goes out at
    // the next Process. A live link is dropped instead and tries again 10 time units later.
    if (state_ == kIdle) {
        timer_ = time;
        seqField_ = 50;
    }
    Reset(context, time);
}

void tConfControl::SetActive(void* context, uint32_t time, bool on) {
    if (on == active_) return;
    // Tells the peer before going quiet. While inactive, link packets are ignored and the timer
    // sends nothing.
    if (!on) Reset(context, time);
    active_ = on;
}

void tConfControl::SetMaxPacketSize(uint32_t size) {
    maxPacket_ = size;
    // Leaves 20 bytes for headers: a size of 1200 allows 1180 bytes of items. At 0, AppendItem
    // refuses everything.
    maxItem_ = size > 20 ? size - 20 : 0;
}

void tConfControl::Emit(void* context, uint32_t time, std::vector<uint8_t>& packet) {
    // A resent packet gets a new counter too, otherwise the peer's duplicate check would throw it
    // away. The record points into the vector, so the owner must send or copy it during the call.
    tConfControlRecord r{packet.data(), static_cast<uint32_t>(packet.size()), time, counter_++, 0};
    if (owner_) owner_->SendControlPacket(context, time, r);
}

void tConfControl::SendHandshake(void* context, uint32_t time, uint16_t type, uint32_t recipient) {
    std::vector<uint8_t> p = {kLink, kHandshake, 0, 0};
    Put32(p, ownId_);
    Put16(p, type);
    // A request cannot name its recipient, whose id is not known yet. Padded lengths are 12 bytes
    // for a request and 16 for the rest, which is how OnHandshake tells them apart.
    if (type != kHsRequest) Put32(p, recipient);
    Pad4(p);
    // Handshakes use the fixed key, since the ids that key other packets are only being exchanged
    // here.
    Seal(p, kHandshakeKey);
    Emit(context, time, p);
}

// Ends the link and prepares a new attempt. When already idle, it clears just the duplicate check.
void tConfControl::Reset(void* context, uint32_t time) {
    dupAny_ = false;
    dupSsrc_ = dupTime_ = 0;
    dupCounter_ = 0;
    dupWindow_ = 0;
    if (state_ == kIdle) return;
    // Unreliable items still go out; reliable ones are dropped, as no link is left to carry them.
    if (pendingKind_ == 2) FlushPending(context, time);
    pendingKind_ = 0;
    pending_.clear();
    fragments_.clear();
    sent_.clear();
    acks_.clear();
    nacks_.clear();
    nacksSent_.clear();
    // Sent before the id changes, because the peer accepts a reset only from the id it knows.
    SendHandshake(context, time, kHsReset, peerId_);
    bool was = state_ == kConnected;
    // Idle before the owner is told, so that a Reset from within the callback returns early.
    state_ = kIdle;
    if (was) OnDisconnected(context, time);
    timer_ = time + 10;
    // With a new id, late packets meant for the old session no longer match. peerId_ is kept on
    // purpose: OnHandshake uses it to spot leftovers of the old peer.
    ownId_ = Scramble(ownId_);
    highest_ = 0;
    // The first fragment of a connection has number 1, since the sender counts up from 0 before
    // use.
    expected_ = 1;
    seqField_ = 50;
}

// Tells new packets from repeats by their counter. Bit k of dupWindow_ stands for the counter k +
// 1 below the last one, so the window reaches 64 back.
bool tConfControl::CheckSequence(uint32_t ssrc, uint32_t time, uint16_t counter) {
    auto accept = [&](bool fresh) {
        if (fresh) dupWindow_ = 0;
        dupAny_ = true;
        dupTime_ = time;
        dupCounter_ = counter;
        return true;
    };
    if (!dupAny_) {
        dupSsrc_ = ssrc;
        return accept(true);
    }
    // A new ssrc may be the same sender going on. If counter and time are near the last ones, the
    // window is kept and the normal test below decides; otherwise it starts afresh.
    if (ssrc != dupSsrc_) {
        dupSsrc_ = ssrc;
        int16_t d = static_cast<int16_t>(counter - dupCounter_);
        uint32_t t = time - dupTime_;
        bool backOk = static_cast<int32_t>(dupTime_ - time) >= 0 && dupTime_ - time <= 5000;
        if ((d >= 0 && (t > 5000 || d > 16)) || (d < 0 && (!backOk || d <= -17))) return accept(true);
    }
    int16_t d = static_cast<int16_t>(counter - dupCounter_);
    if (d > 64) return accept(true);
    if (d >= 1) {
        // Shifts the window and marks the old last counter: from 100 to 103, bit 2 now stands for
        // 100. A step of 64 shifts by 63 at most, within the width.
        dupWindow_ = ((dupWindow_ << 1) | 1) << (d - 1);
        return accept(false);
    }
    if (d == 0) return false;
    if (d >= -64) {
        // With 100 as the last counter, 98 is tested in bit 1.
        uint64_t bit = 1ull << (-d - 1);
        if (dupWindow_ & bit) return false;
        dupWindow_ |= bit;
        return true;  // an older packet: the last counter stays
    }
    // Between 65 and 1024 back, the packet is taken as a fresh start; anything further back is
    // refused.
    if (d >= -1024) return accept(true);
    return false;
}

// True means the packet was new and of a known kind, not that its content was well formed. The
// counter is noted before the kind is looked at.
bool tConfControl::OnReceive(void* context, uint32_t time, const tConfControlRecord& r) {
    if (!r.data || !r.length) return false;
    if (!CheckSequence(r.ssrc, r.time, r.counter)) return false;
    if (r.data[0] == kLink) OnLinkPacket(context, time, r.data, r.length);
    else if (r.data[0] == kItems) OnItemPacket(context, time, r.data, r.length);
    else return false;
    return true;
}

// Send results are not used; losses show through the peer's lists and the resend times.
bool tConfControl::OnPacketSent(void*, uint32_t, uint16_t, bool) { return true; }

// Each side must have its own request accepted and accept the other's. An idle side that gets a
// request becomes kAnswered; one whose request was accepted becomes kAccepted and waits for the
// peer's request. The second half makes both kConnected. If both ask at once, each passes through
// kAnswered.
void tConfControl::OnHandshake(void* context, uint32_t time, const uint8_t* p, uint32_t n) {
    if (n < 10 || ConfControl_Checksum(kHandshakeKey, p, n) != Get16(p + 2)) return;
    uint32_t sender = Get32(p + 4);
    uint16_t type = Get16(p + 8);
    const uint8_t* pay = p + 10;
    uint32_t payLen = n - 10;
    if (type == kHsRequest) {
        if (payLen >= 4) return;
        // Someone else is calling while a session is under way: both the stranger and the current
        // peer get a reset.
        if (state_ != kIdle && sender != peerId_) {
            SendHandshake(context, time, kHsReset, sender);
            Reset(context, time);
            return;
        }
        if (state_ == kAccepted) {
            state_ = kConnected;
            // From here on seqField_ is the last fragment number, no longer the retry delay. It
            // must be 0 before OnConnected sends anything.
            seqField_ = 0;
            timer_ = time;
            // Goes out ahead of the messages from OnConnected, as the peer takes fragments only
            // once this has connected it.
            SendHandshake(context, time, kHsAccept, sender);
            OnConnected(context, time);
        } else if (state_ == kAnswered || state_ == kConnected) {
            // A repeated request suggests that our answer was lost, so it is given again.
            timer_ = time;
            SendHandshake(context, time, kHsAccept, sender);
        } else if (sender == peerId_) {
            // A late request from the session just ended; it must not start a new one.
            Reset(context, time);
        } else {
            peerId_ = sender;
            state_ = kAnswered;
            seqField_ = 50;
            timer_ = time;
            SendHandshake(context, time, kHsAccept, sender);
        }
    } else if (type == kHsAccept) {
        // The answer has to name our current id, so one meant for an earlier session has no
        // effect.
        if (payLen < 4 || payLen > 7 || Get32(pay) != ownId_) return;
        if (state_ != kIdle && sender != peerId_) {
            SendHandshake(context, time, kHsReset, sender);
            Reset(context, time);
            return;
        }
        if (state_ == kAnswered) {
            state_ = kConnected;
            seqField_ = 0;
            OnConnected(context, time);
        } else if (state_ == kIdle) {
            if (sender == peerId_) {
                Reset(context, time);
                return;
            }
            peerId_ = sender;
            // Not connected yet: the peer's own request is still to come, and until then this side
            // sends no more requests.
            state_ = kAccepted;
        }
        timer_ = time;
    } else if (type == kHsReset) {
        // Only the current peer, naming our current id, can end the session.
        if (payLen >= 4 && payLen <= 7 && Get32(pay) == ownId_ && sender == peerId_) Reset(context, time);
    }
}

// The fragment is here, so asking for it stops, and its number is queued for the peer.
void tConfControl::Acknowledge(uint16_t seq) {
    auto drop = [seq](std::list<Nack>& l) { l.remove_if([seq](const Nack& n) { return n.seq == seq; }); };
    drop(nacks_);
    drop(nacksSent_);
    acks_.push_back(seq);
}

// Acks come before nacks, as OnLinkPacket reads them, and the packet's flag bits must match a and
// n. Callers cap both at 127 because the reader refuses counts from 128 up.
void tConfControl::WriteLists(std::vector<uint8_t>& p, uint32_t time, size_t a, size_t n) {
    if (a) {
        p.push_back(static_cast<uint8_t>(a));
        for (size_t i = 0; i < a; ++i) {
            Put16(p, acks_.front());
            acks_.pop_front();
        }
    }
    if (n) {
        p.push_back(static_cast<uint8_t>(n));
        for (size_t i = 0; i < n; ++i) {
            Nack k = nacks_.front();
            nacks_.pop_front();
            Put16(p, k.seq);
            k.last = time;
            ++k.count;
            // Kept with the time of asking, so that ResendStep can ask again if the fragment stays
            // away.
            nacksSent_.push_back(k);
        }
    }
}

// Splits a message into fragments and sends them at once, with waiting acks and nacks riding
// along. True means the fragments were sent and stored for resending, not that they arrived.
bool tConfControl::SendReliable(void* context, uint32_t time, uint32_t type, const uint8_t* data, uint32_t length) {
    // Earlier items go first, which keeps the order of sending.
    if (pendingKind_) FlushPending(context, time);
    if (length > kMaxMessage || state_ != kConnected) return false;
    uint32_t done = 0;
    bool first = true;
    // Runs at least once, so an empty message still travels as one fragment marked first and last.
    do {
        size_t a = std::min<size_t>(acks_.size(), 127), n = std::min<size_t>(nacks_.size(), 127);
        uint32_t header = 8 + (first ? 4 : 0) + (a ? 1 + 2 * static_cast<uint32_t>(a) : 0) +
                          (n ? 1 + 2 * static_cast<uint32_t>(n) : 0);
        // With packets of 1200 and no lists, a 3000-byte message becomes fragments of 1176, 1180
        // and 644; the first is smaller because it carries the type. The length field has 12 bits,
        // hence the limit of 4095.
        uint32_t room = maxPacket_ > header + 12 ? maxPacket_ - header - 12 : 1;
        uint32_t frag = std::min(length - done, std::min<uint32_t>(room, 4095));
        bool last = done + frag == length;
        // Brings the next timer step forward to a quarter of the round trip, never later than
        // already set.
        if (static_cast<int32_t>(timer_ - (time + rtt_ / 4)) > 0) timer_ = time + rtt_ / 4;
        uint16_t seq = ++seqField_;
        std::vector<uint8_t> p = {kLink, static_cast<uint8_t>(kFragment | (a ? kAcks : 0) | (n ? kNacks : 0)), 0, 0};
        Put16(p, seq);
        // Length in the low 12 bits, with marks for first and last: a whole message of 100 bytes
        // gives 0x3064.
        Put16(p, static_cast<uint16_t>((last ? 0x2000 : 0) | (first ? 0x1000 : 0) | frag));
        if (first) Put32(p, type);
        p.insert(p.end(), data + done, data + done + frag);
        WriteLists(p, time, a, n);
        Pad4(p);
        // Keyed with our id, which the receiver knows as its peerId_.
        Seal(p, ownId_);
        sent_.push_back({time, time, 1, type, seq, p});
        Emit(context, time, sent_.back().packet);
        done += frag;
        first = false;
    } while (done < length);
    return true;
}

// Carries no fragment number, so it is neither acknowledged nor resent. Each call takes up to 127
// entries off each list, which lets the caller loop until both are empty.
void tConfControl::SendAckPacket(void* context, uint32_t time) {
    size_t a = std::min<size_t>(acks_.size(), 127), n = std::min<size_t>(nacks_.size(), 127);
    std::vector<uint8_t> p = {kLink, static_cast<uint8_t>((a ? kAcks : 0) | (n ? kNacks : 0)), 0, 0};
    WriteLists(p, time, a, n);
    Pad4(p);
    Seal(p, ownId_);
    Emit(context, time, p);
}

// Parses the whole packet before acting on it, so a malformed one changes nothing. Then come acks,
// nacks and, last, the fragment.
void tConfControl::OnLinkPacket(void* context, uint32_t time, const uint8_t* p, uint32_t n) {
    if (!active_ || n < 4 || p[1] >= 16) return;
    if (p[1] & kHandshake) {
        if (p[1] == kHandshake) OnHandshake(context, time, p, n);
        return;
    }
    // kAccepted is let through as far as the lists; fragments wait for kConnected further down.
    if ((state_ != kAccepted && state_ != kConnected) || ConfControl_Checksum(peerId_, p, n) != Get16(p + 2)) return;
    uint32_t pos = 4;
    bool hasFrag = p[1] & kFragment;
    uint16_t seq = 0;
    uint32_t type = 0, fragLen = 0;
    bool first = false, last = false;
    const uint8_t* fragData = nullptr;
    if (hasFrag) {
        if (n < 8) return;
        seq = Get16(p + 4);
        uint16_t w = Get16(p + 6);
        if (w & 0xC000) return;
        first = w & 0x1000;
        last = w & 0x2000;
        fragLen = w & 0x0FFF;
        pos = 8;
        if (first) {
            if (n < 12) return;
            type = Get32(p + 8);
            pos = 12;
        }
        // Without data, a fragment makes sense only as a complete empty message.
        if (!fragLen && !(first && last)) return;
        if (n - pos < fragLen) return;
        fragData = p + pos;
        pos += fragLen;
    }
    const uint8_t* lists[2] = {nullptr, nullptr};
    uint32_t counts[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        if (!(p[1] & (k ? kNacks : kAcks))) continue;
        // Each list is a count byte followed by two bytes per number.
        if (pos >= n || p[pos] >= 128) return;
        counts[k] = p[pos];
        if (n - pos - 1 < 2 * counts[k]) return;
        lists[k] = p + pos + 1;
        pos += 1 + 2 * counts[k];
    }
    // More than the padding could account for means the packet was misread.
    if (n - pos > 3) return;
    timer_ = time;
    for (uint32_t i = 0; i < counts[0]; ++i) {
        uint16_t s = Get16(lists[0] + 2 * i);
        for (auto it = sent_.begin(); it != sent_.end(); ++it)
            if (it->seq == s) {
                int32_t sample = static_cast<int32_t>(time - it->last);
                // Moves a sixteenth of the way to the new sample: from 100, a sample of 260 gives
                // 110. Signed arithmetic lets it fall as well, and differences below 16 change
                // nothing.
                rtt_ = static_cast<uint32_t>(static_cast<int32_t>(rtt_) + (sample - static_cast<int32_t>(rtt_)) / 16);
                uint32_t t = it->type, age = time - it->first;
                // Copied out and erased first, as the owner may send from the callback and so
                // change sent_.
                sent_.erase(it);
                OnDelivered(context, time, t, age);
                break;
            }
    }
    for (uint32_t i = 0; i < counts[1]; ++i) {
        uint16_t s = Get16(lists[1] + 2 * i);
        for (Sent& m : sent_)
            if (m.seq == s) {
                if (pendingKind_) FlushPending(context, time);
                // An asked-for resend restarts the waiting time and counts towards the limit in
                // ResendStep.
                m.last = time;
                ++m.count;
                Emit(context, time, m.packet);
                break;
            }
    }
    if (!hasFrag || state_ != kConnected) return;
    // Distance from the next undelivered number, right across the wrap: 2 lies 4 after 65534.
    int16_t d = static_cast<int16_t>(seq - expected_);
    if (d < 0) {
        // Already delivered, so our ack was probably lost and is repeated. Beyond 1024 back, the
        // two ends no longer agree and the link restarts.
        if (d >= -1024) Acknowledge(seq);
        else Reset(context, time);
        return;
    }
    bool gapFilled = false;
    int16_t ahead = static_cast<int16_t>(seq - highest_);
    if (ahead > 1) {
        // Also bounds the loop below, which visits every skipped number.
        if (ahead > 1025) {
            Reset(context, time);
            return;
        }
        // With 5 as the highest and 8 arriving, 6 and 7 are asked for, unless they are already
        // listed or held.
        for (uint16_t s = static_cast<uint16_t>(highest_ + 1); s != seq; ++s) {
            bool known = false;
            for (const Nack& k : nacks_) known = known || k.seq == s;
            for (const Nack& k : nacksSent_) known = known || k.seq == s;
            for (const Fragment& f : fragments_) known = known || f.seq == s;
            if (!known && static_cast<int16_t>(s - expected_) >= 0) nacks_.push_back({s, time, time, 0});
        }
    } else if (ahead < 1) {
        gapFilled = true;  // below the highest: fills a hole
    }
    for (const Fragment& f : fragments_)
        if (f.seq == seq) {
            // A second copy is acknowledged again but not stored.
            Acknowledge(seq);
            return;
        }
    // Keeps the list in sequence order, which Deliver depends on.
    auto at = fragments_.begin();
    while (at != fragments_.end() && static_cast<int16_t>(at->seq - seq) < 0) ++at;
    Fragment f{time, type, seq, first, last, std::vector<uint8_t>(fragData, fragData + fragLen)};
    fragments_.insert(at, std::move(f));
    Acknowledge(seq);
    highest_ = fragments_.back().seq;
    if (static_cast<int16_t>(highest_ - seq) < 0) highest_ = seq;
    // Other arrivals cannot complete a message, so the scan is spared.
    if (gapFilled || last || seq == expected_) Deliver(context, time);
}

// Hands over complete messages in order. The state is tested on every round because the owner's
// callback may end the link.
void tConfControl::Deliver(void* context, uint32_t time) {
    while (!fragments_.empty() && state_ == kConnected) {
        Fragment& f = fragments_.front();
        if (f.seq != expected_) return;
        // Everything before this number was delivered, so a message has to begin here; if not, the
        // ends are out of step.
        if (!f.first) {
            Reset(context, time);
            return;
        }
        if (f.last) {
            std::vector<uint8_t> data = std::move(f.data);
            uint32_t type = f.type;
            // Taken off the list and counted before the callback, which may reset the link and
            // clear the list.
            fragments_.pop_front();
            ++expected_;
            OnMessage(context, time, type, data.data(), static_cast<uint32_t>(data.size()));
            continue;
        }
        auto it = fragments_.begin();
        uint16_t want = f.seq;
        size_t total = 0, count = 0;
        bool complete = false;
        for (; it != fragments_.end(); ++it, ++want, ++count) {
            if (it->seq != want) return;  // a fragment is missing: wait
            // A new message starts before the old one ended, which a matching sender does not do.
            if (count && it->first) {
                Reset(context, time);
                return;
            }
            total += it->data.size();
            if (it->last) {
                complete = true;
                ++count;
                break;
            }
        }
        // All fragments so far are in sequence but the last is missing; they stay for a later
        // call.
        if (!complete) return;
        // The same limit that SendReliable sets on the sending side.
        if (total > kMaxMessage) {
            Reset(context, time);
            return;
        }
        std::vector<uint8_t> data;
        data.reserve(total);
        uint32_t type = f.type;
        for (size_t i = 0; i < count; ++i) {
            data.insert(data.end(), fragments_.front().data.begin(), fragments_.front().data.end());
            fragments_.pop_front();
        }
        // Moves past all joined fragments: from 10, three fragments lead to 13.
        expected_ = static_cast<uint16_t>(expected_ + count);
        OnMessage(context, time, type, data.data(), static_cast<uint32_t>(data.size()));
    }
}

void tConfControl::ResendStep(void* context, uint32_t time) {
    int32_t until = static_cast<int32_t>(timer_ - time);
    // A wait of more than 5000 cannot come from the settings here, so the clock must have jumped
    // and the step runs.
    if (until > 0 && until <= 5000) return;
    // The longest wait; the code below shortens it when there is work to do.
    timer_ = time + 5000;
    if (!active_) return;
    if (state_ != kConnected) {
        // While unconnected, seqField_ is the delay to the next request. It starts at 50 and
        // doubles up to 5000.
        if (static_cast<int32_t>(time + seqField_ - timer_) < 0) timer_ = time + seqField_;
        seqField_ = static_cast<uint16_t>(std::min<uint32_t>(seqField_ * 2u, 5000));
        if (state_ != kAccepted) SendHandshake(context, time, kHsRequest, 0);
        return;
    }
    // Entries were appended as they were sent, so the oldest is in front and the first recent one
    // ends the search.
    while (!nacksSent_.empty()) {
        Nack& k = nacksSent_.front();
        if (time - k.last < rtt_ + 20) break;
        // Over 10000 since the gap was first seen: the fragment is given up, and with it the link.
        if (time - k.first >= 10001) {
            Reset(context, time);
            return;
        }
        // Back in the waiting list, it goes out with the ack packets just below.
        nacks_.push_back(k);
        nacksSent_.pop_front();
    }
    while (!acks_.empty() || !nacks_.empty()) SendAckPacket(context, time);
    for (Sent& m : sent_) {
        // Both must hold, age and number of sends, so a link that was merely not processed for a
        // while is not dropped.
        if (time - m.first >= 10001 && m.count > 8) {
            Reset(context, time);
            return;
        }
        uint32_t since = time - m.last;
        // The second test spaces out the resends of old fragments: one first sent 4000 ago waits
        // at least 1000.
        if (since >= rtt_ + 30 && since >= (time - m.first) / 4) {
            m.last = time;
            ++m.count;
            Emit(context, time, m.packet);
        }
    }
    if (!nacks_.empty() || !sent_.empty() || !nacksSent_.empty()) {
        // With a round trip of 100, the next look comes 35 later.
        uint32_t t = time + rtt_ / 4 + 10;
        if (static_cast<int32_t>(t - timer_) < 0) timer_ = t;
    }
}

// Sends what was batched since the last call, then does the timed work.
void tConfControl::Process(void* context, uint32_t time) {
    if (pendingKind_) FlushPending(context, time);
    ResendStep(context, time);
}

// ---- Messages and items ------------------------------------------------------

void tConfControl::FlushPending(void* context, uint32_t time) {
    // The batch is taken and the kind cleared before sending: SendReliable flushes whatever is
    // pending, and would otherwise call back here without end.
    int kind = pendingKind_;
    std::vector<uint8_t> bytes;
    bytes.swap(pending_);
    pendingKind_ = 0;
    if (kind == 1) SendReliable(context, time, 1, bytes.data(), static_cast<uint32_t>(bytes.size()));
    else if (kind == 2) Emit(context, time, bytes);
}

// Adds one item (type, length, data) to the batch. False means it can never fit; true means it is
// queued until a flush.
bool tConfControl::AppendItem(void* context, uint32_t time, bool reliable, uint16_t type, const uint8_t* data,
                              uint32_t length) {
    if (length + 4 > maxItem_) return false;
    int kind = reliable ? 1 : 2;
    // A change of kind flushes too, because one batch leaves as one packet form and the order
    // should hold.
    if (pendingKind_ && (pendingKind_ != kind || pending_.size() + length + 4 > maxItem_)) FlushPending(context, time);
    if (!pendingKind_) {
        pendingKind_ = kind;
        pending_.clear();
        // The plain packet needs its kind byte, which OnItemPacket skips. A reliable batch gets
        // its header from SendReliable.
        if (!reliable) pending_.push_back(kItems);
    }
    Put16(pending_, type);
    Put16(pending_, static_cast<uint16_t>(length));
    pending_.insert(pending_.end(), data, data + length);
    return true;
}

uint32_t tConfControl::SendLocalInfo(void* context, uint32_t time, const tConfParticipantInfo& info) {
    // Merged even without a connection; OnConnected sends the stored whole later. While connected,
    // just the changed fields travel.
    uint32_t changed = tConfParticipantInfo_Merge(&local_, info);
    if (changed && state_ == kConnected) {
        tConfParticipantInfo part = local_;
        part.mask = changed;
        std::vector<uint8_t> buf(tConfParticipantInfo_Size(part));
        tConfParticipantInfo_Encode(part, buf.data(), static_cast<uint32_t>(buf.size()));
        if (AppendItem(context, time, true, 1, buf.data(), static_cast<uint32_t>(buf.size()))) timer_ = time;
    }
    return changed;
}

namespace {
// Writes the fields that the mask names, in the order in which OnMessage reads them.
std::vector<uint8_t> HideData(uint32_t id, const tConfHideRecord& r, uint32_t mask) {
    std::vector<uint8_t> v;
    Put32(v, id);
    Put32(v, mask);
    if (mask & CONF_HIDE_VALUE) Put32(v, r.value);
    if (mask & CONF_HIDE_SIZE) {
        Put16(v, r.width);
        Put16(v, r.height);
    }
    return v;
}
void PutReal(std::vector<uint8_t>& v, double x) {
    // Reals travel as unsigned millionths: 1.5 becomes 1500000. Negative values turn into 0 and
    // those from about 4294.97 up into the largest number.
    double w = x * 1000000.0;
    Put32(v, w <= 0 ? 0 : w >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(w));
}
double GetReal(const uint8_t* p) { return Get32(p) / 1000000.0; }
}  // namespace

bool tConfControl::SendHideParticipant(void* context, uint32_t time, uint32_t id, const tConfHideRecord& r,
                                       uint32_t mask) {
    // A field is sent if the caller asks for it and the record has it.
    uint32_t m = mask & r.mask;
    // Id 0 is refused because the receiver ignores such an item.
    if (state_ != kConnected || !id || !m) return false;
    std::vector<uint8_t> v = HideData(id, r, m);
    if (!AppendItem(context, time, true, 4, v.data(), static_cast<uint32_t>(v.size()))) return false;
    timer_ = time;
    return true;
}

bool tConfControl::SendLayout(void* context, uint32_t time, uint32_t ssrc, const tConfHideRecord& r, uint32_t mask) {
    uint32_t m = mask & r.mask;
    // Unlike above, ssrc 0 is allowed, and the receiver accepts it for this item.
    if (state_ != kConnected || !m) return false;
    std::vector<uint8_t> v = HideData(ssrc, r, m);
    if (!AppendItem(context, time, true, 5, v.data(), static_cast<uint32_t>(v.size()))) return false;
    timer_ = time;
    return true;
}

// Unreliable, and needs no connection. Entries take 16 bytes, so a packet size of 1200 holds 73; a
// longer list is refused whole, not split.
bool tConfControl::SendSourceList(void* context, uint32_t time, const tConfSourceEntry1* e, uint32_t n) {
    if (!n || !e) return false;
    std::vector<uint8_t> v;
    for (uint32_t i = 0; i < n; ++i) {
        Put32(v, e[i].id);
        for (double x : e[i].v) PutReal(v, x);
    }
    return AppendItem(context, time, false, 1, v.data(), static_cast<uint32_t>(v.size()));
}

// As above with two reals, hence 12 bytes an entry.
bool tConfControl::SendOwnSourceList(void* context, uint32_t time, const tConfSourceEntry2* e, uint32_t n) {
    if (!n || !e) return false;
    std::vector<uint8_t> v;
    for (uint32_t i = 0; i < n; ++i) {
        Put32(v, e[i].id);
        for (double x : e[i].v) PutReal(v, x);
    }
    return AppendItem(context, time, false, 2, v.data(), static_cast<uint32_t>(v.size()));
}

// The state must already be kConnected, or the flush would send nothing. Our full info is queued
// first, so that items the owner adds in its callback follow it.
void tConfControl::OnConnected(void* context, uint32_t time) {
    ResetRemote();
    if (local_.mask) {
        std::vector<uint8_t> buf(tConfParticipantInfo_Size(local_));
        tConfParticipantInfo_Encode(local_, buf.data(), static_cast<uint32_t>(buf.size()));
        AppendItem(context, time, true, 1, buf.data(), static_cast<uint32_t>(buf.size()));
    }
    if (owner_) owner_->OnControlConnect(context, time);
    if (pendingKind_) FlushPending(context, time);
}

void tConfControl::OnDisconnected(void* context, uint32_t time) {
    // The owner hears of it before the remote info is cleared.
    if (owner_) owner_->OnControlDisconnect(context, time);
    ResetRemote();
    if (pendingKind_ == 2) FlushPending(context, time);
}

void tConfControl::OnDelivered(void* context, uint32_t time, uint32_t type, uint32_t age) {
    // Type 1 is internal and stays unreported. The call comes once per acknowledged fragment, so a
    // message in three fragments reports three times.
    if (type != 1 && owner_) owner_->OnControlDelivered(context, time, type, age);
}

// Type 1 holds a batch of items; the rest belongs to the owner. A bad item is skipped, since pos
// has already moved past it, but a length beyond the end stops the parse.
void tConfControl::OnMessage(void* context, uint32_t time, uint32_t type, const uint8_t* d, uint32_t n) {
    if (type != 1) {
        if (owner_) owner_->OnControlMessage(context, time, type, d, n);
        return;
    }
    uint32_t pos = 0;
    while (n - pos >= 4) {
        uint16_t it = Get16(d + pos), len = Get16(d + pos + 2);
        if (n - pos - 4 < len) break;
        const uint8_t* q = d + pos + 4;
        pos += 4 + len;
        if (it == 1) {
            tConfParticipantInfo info;
            if (!tConfParticipantInfo_Decode(q, len, &info)) continue;
            uint32_t changed = tConfParticipantInfo_Merge(&remote_, info);
            if (changed && owner_) owner_->OnRemoteInfo(context, time, changed, remote_);
        } else if (it == 2) {
            if (len < 8) continue;
            uint32_t id = Get32(q);
            tConfParticipantInfo info;
            if (!id || !tConfParticipantInfo_Decode(q + 4, len - 4, &info)) continue;
            // The id comes from the item itself, so info that brings its own, or that has no
            // fields, is ignored.
            if (!info.mask || (info.mask & CONF_INFO_ID)) continue;
            info.mask |= CONF_INFO_ID;
            info.id = id;
            if (owner_) owner_->OnParticipantInfo(context, time, info);
        } else if (it == 3) {
            if (len < 4) continue;
            uint32_t id = Get32(q);
            if (id && owner_) owner_->OnParticipantRemoved(context, time, id);
        } else if (it == 4 || it == 5) {
            if (len < 8) continue;
            uint32_t id = Get32(q);
            tConfHideRecord r;
            r.mask = Get32(q + 4);
            // Id 0 is valid for a layout but not for hiding a participant.
            if ((it == 4 && !id) || !r.mask) continue;
            uint32_t at = 8;
            if (r.mask & CONF_HIDE_VALUE) {
                // At most 8 of the bytes are used up by now and len is at least 8, so the
                // subtraction cannot wrap.
                if (len - at < 4) continue;
                r.value = Get32(q + at);
                at += 4;
            }
            if (r.mask & CONF_HIDE_SIZE) {
                if (len - at < 4) continue;
                r.width = Get16(q + at);
                r.height = Get16(q + at + 2);
            }
            if (owner_) owner_->OnHideOrLayout(context, time, it == 5, id, r);
        }
    }
}

void tConfControl::OnItemPacket(void* context, uint32_t time, const uint8_t* d, uint32_t n) {
    // Skips the kind byte; OnReceive has made sure that it exists.
    uint32_t pos = 1;
    while (n - pos >= 4) {
        uint16_t it = Get16(d + pos), len = Get16(d + pos + 2);
        if (n - pos - 4 < len) break;
        const uint8_t* q = d + pos + 4;
        pos += 4 + len;
        if (it == 1) {
            // Entries are 16 bytes. A length that does not divide drops the rest of the packet,
            // not just this item.
            if (len % 16) return;
            std::vector<tConfSourceEntry1> e(len / 16);
            for (size_t i = 0; i < e.size(); ++i) {
                e[i].id = Get32(q + 16 * i);
                for (int k = 0; k < 3; ++k) e[i].v[k] = GetReal(q + 16 * i + 4 + 4 * k);
            }
            if (owner_) owner_->OnSourceList1(context, time, e.data(), static_cast<uint32_t>(e.size()));
        } else if (it == 2) {
            if (len % 12) return;
            std::vector<tConfSourceEntry2> e(len / 12);
            for (size_t i = 0; i < e.size(); ++i) {
                e[i].id = Get32(q + 12 * i);
                for (int k = 0; k < 2; ++k) e[i].v[k] = GetReal(q + 12 * i + 4 + 4 * k);
            }
            if (owner_) owner_->OnSourceList2(context, time, e.data(), static_cast<uint32_t>(e.size()));
        } else if (it == 3) {
            if (!active_) continue;
            // Entries have 12 or 16 bytes, so len / 12 is an upper bound, capped at 64.
            uint32_t max = std::min<uint32_t>(len / 12, 64), at = 0;
            std::vector<tConfSourceEntry3> e;
            while (e.size() < max && len - at >= 12) {
                tConfSourceEntry3 x{};
                x.a = Get32(q + at);
                x.b = Get32(q + at + 4);
                x.c = Get16(q + at + 8);
                x.d = Get16(q + at + 10);
                at += 12;
                // The top bit of d announces four more bytes. If they are cut off, the entry is
                // left out and the ones before it are still reported.
                if (x.d & 0x8000) {
                    if (len - at < 4) break;
                    x.e = Get32(q + at);
                    at += 4;
                }
                e.push_back(x);
            }
            if (owner_) owner_->OnSourceList3(context, time, e.data(), static_cast<uint32_t>(e.size()));
        } else if (owner_) {
            owner_->OnControlItem(context, time, it, q, len);
        }
    }
}

// ---- RTCP form ---------------------------------------------------------------

bool RTCP_BuildAppStat(const tConfControlRecord& r, uint8_t* out, uint32_t* outLength) {
    // The buffer behind out must hold 8 bytes plus the data, rounded up to a multiple of four: 13
    // bytes of data fill 24.
    if (!r.data || !r.length || r.data[0] < kLink || r.length > 0xFFFF || !out || !outLength) return false;
    // The true length is written because the padding hides it. The ssrc is not written; the parser
    // gets it from its caller.
    out[0] = static_cast<uint8_t>(r.length >> 8);
    out[1] = static_cast<uint8_t>(r.length);
    out[2] = static_cast<uint8_t>(r.counter >> 8);
    out[3] = static_cast<uint8_t>(r.counter);
    out[4] = static_cast<uint8_t>(r.time >> 24);
    out[5] = static_cast<uint8_t>(r.time >> 16);
    out[6] = static_cast<uint8_t>(r.time >> 8);
    out[7] = static_cast<uint8_t>(r.time);
    std::memcpy(out + 8, r.data, r.length);
    uint32_t n = 8 + r.length;
    while (n & 3) out[n++] = 0;
    *outLength = n;
    return true;
}

bool RtcpApp_ParseStat(uint8_t subtype, const uint8_t name[4], const uint8_t* d, uint32_t length,
                              uint32_t ssrc, tConfControlRecord* out) {
    // Nine bytes are the 8-byte head and at least one of data.
    if (subtype != 0 || std::memcmp(name, "STAT", 4) != 0 || !d || length < 9 || !out) return false;
    uint32_t len = Get16(d);
    out->ssrc = ssrc;
    out->length = len;
    out->counter = Get16(d + 2);
    out->time = Get32(d + 4);
    // Points into the caller's buffer, which must stay alive as long as the record is used.
    out->data = d + 8;
    // The record is filled in before this test, so its content counts only when the answer is
    // true.
    return 8 + len <= length;
}
