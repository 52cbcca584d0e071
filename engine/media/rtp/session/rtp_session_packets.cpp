// The session's packet paths: RTP and RTCP datagrams out through the
// queue, history and protection; RTP in to the peers, application
// handlers and owner.

#include "engine/media/rtp/session/rtp_session.h"

#include <cstring>

#include "engine/media/rtp/packet/rtp_packet.h"
#include "engine/media/rtp/session/rtp_session_internal.h"
#include "engine/media/rtp/srtp/packet_protection.h"
#include "engine/media/rtp/stats/stat_meter.h"
#include "engine/media/rtp/stats/xr_voip_metrics.h"
#include "engine/media/rtp/transport/rtp_transport.h"

using namespace rtp_session_detail;

// ---- Outgoing ----------------------------------------------------------------

int tRtpSession::QueuePacket(RTP_PacketDesc* d) {
    // Returns 0 for success and 1 for failure; a null packet counts as success.
    if (!d) return 0;
    {
        // The library keeps per-channel caches: its calls are serialised.
        Hold hold(this);
        // The packet is prepared under the lock, but this Hold ends before the push below, so the
        // queue is not entered with it.
        if (!channel_h_) return 1;
        if (!d->source) d->source = channel_h_;
        if (!Check(RTP_MultiSessionPrepareForSending(channel_h_, d, clock_->NowMs()), "RTP_MultiSessionPrepareForSending"))
            return 1;
    }
    return queue_->PushPacket(clock_->NowMs(), d) ? 0 : 1;
}

void tRtpSession::SendPacket(uint32_t now, void*, RTP_PacketDesc* d, uint32_t queueDelay) {
    Hold hold(this);
    // Remembered even when the session is closed and nothing is sent. Application packets from
    // SendAppRtp don't pass here and leave these values alone.
    lastTs_ = static_cast<uint32_t>(d->rtpTimestamp);
    lastMediaTs_ = d->mediaTimestamp;
    lastSeq_ = d->sequenceNumber;
    if (session_) SendRtp(d, true);
    if (outMeter_) outMeter_->AddDelay(now, queueDelay);
    // The packet's age, from its arrival to now, is reported to every peer's XR metrics, but just
    // for audio and not for statistics packets.
    if (audio_ && d->codecType != NRV_STAT)
        for (auto& kv : peers_) kv.second->xr->UpdateDelay(3, now - d->arrivalTime);
}

bool tRtpSession::SendRtp(RTP_PacketDesc* d, bool store) {
    uint32_t now = clock_->NowMs();
    // An upper estimate of the packed size, used as the buffer limit below. 160 payload bytes
    // without CSRCs, extension or padding give 160 + 12 + 16 = 188.
    uint32_t size = d->isFec ? 24 + d->payloadSize
                             : d->payloadSize + 12 + 4u * d->csrcCount + (d->hasExtension ? 4u + d->extLength : 0);
    size += d->paddingSize + 16;
    // Counts the failed packet in the meter and returns false, so an error exit is a single
    // statement.
    auto failed = [&](uint32_t n) {
        if (outMeter_) outMeter_->AddTraffic(now, n, false, false);
        return false;
    };
    if (size > kMaxWire) return failed(size);
    uint8_t clear[kMaxWire];
    RTP_PacketDesc c{};
    c.header = clear;
    // Goes into packing as the estimate and is read back afterwards as the datagram's real length.
    c.packetSize = size;
    tRtpPacketEvent ev{};
    ev.time = d->arrivalTime;
    ev.codecType = static_cast<uint32_t>(d->codecType);
    if (d->isFec) {
        ev.kind = RTP_EVENT_RTP | RTP_EVENT_FEC;
    } else {
        ev.kind = RTP_EVENT_RTP;
        // Marked as stored just for media that may be resent. If both user flags are set,
        // MARK_FIRST wins.
        if (store && d->codecType != NRV_STAT)
            ev.kind |= RTP_EVENT_STORED | (d->userFlags[RTP_FLAG_MARK_FIRST]    ? uint32_t(RTP_EVENT_MARK_FIRST)
                                           : d->userFlags[RTP_FLAG_MARK_REPAIR] ? uint32_t(RTP_EVENT_MARK_REPAIR)
                                                                                 : 0u);
    }
    // Packing works on a copy whose header points at clear, so the caller's descriptor and payload
    // stay as they were.
    if (!RTP_PacketDesc_Copy(&c, d, false)) return failed(0);
    c.source = d->source ? d->source : channel_h_;
    // A capture time the sender stamped is what sender reports pair with the
    // RTP time; a packet without one is stamped as it leaves.
    if (!c.hasNtpTime) {
        c.hasNtpTime = 1;
        c.ntpTime = NtpNow();
    }
    int rc = RTP_MultiSessionPack(channel_h_, &c, now, true);
    if (rc) {
        Logf(log_, LOG_LEVEL_ERRORS,
             "RTP Pack Error: %s (%d) | SS=%p; CT=0x%X; PT=%u; SN=%u; TS=%u; M=%u; E=%u; CC=%u; PS=%u; SZ=%u",
             RTP_ResultText(rc), rc, static_cast<void*>(channel_h_), static_cast<unsigned>(d->codecType), d->payloadType,
             d->sequenceNumber, static_cast<uint32_t>(d->rtpTimestamp), d->marker, d->hasExtension, d->csrcCount,
             d->payloadSize, size);
        return failed(0);
    }
    // Without protection, wire and clear are the same bytes; ProtectRtp below replaces the wire
    // pair alone.
    ev.clearData = c.header;
    ev.clearLength = c.packetSize;
    ev.wireData = c.header;
    ev.wireLength = c.packetSize;
    uint8_t wire[2 * kMaxWire + 256];
    if (protection_) {
        uint32_t n = 0;
        if (!protection_->ProtectRtp(c.header, c.packetSize, wire, &n)) return failed(c.packetSize);
        ev.wireData = wire;
        ev.wireLength = n;
    }
    // Comes before the transport test, so dumps and recording also get packets that have nowhere
    // to go.
    traces_.Outgoing(now, ev);
    // A packet that is not stored still gets an id, for the observer.
    uint32_t id = (store && history_->Length()) ? history_->Add(now, &ev) : history_->NextId();
    if (!transport_) {
        // Without a transport the packet is counted as failed in the meter, yet the call returns
        // true: it was packed and, if asked, stored. SendRtcpDatagram returns false in the same
        // case.
        failed(ev.wireLength);
        return true;
    }
    if (sentObserver_) sentObserver_->OnSent(now, id, &ev);
    // The bytes lie in this function's stack buffers, so they are valid just until it returns.
    Emit(false, ev.wireData, ev.wireLength);
    if (outMeter_) outMeter_->OnRtpPacket(now, &c);
    return true;
}

bool tRtpSession::SendRtcpDatagram(const uint8_t* data, uint32_t length, uint32_t codecType) {
    if (!length) return false;
    uint32_t now = clock_->NowMs();
    tRtpPacketEvent ev{};
    ev.time = now;
    ev.kind = RTP_EVENT_RTCP;
    ev.codecType = codecType;
    ev.clearData = ev.wireData = data;
    ev.clearLength = ev.wireLength = length;
    if (!transport_) {
        if (outMeter_) outMeter_->AddTraffic(now, length, true, false);
        return false;
    }
    // Recorded before protection, so the recording holds clear RTCP. Nothing is recorded without a
    // transport.
    traces_.Record(now, data, length, 0, false);
    uint8_t wire[2 * RTCP_MAX_DATAGRAM + 256];
    if (protection_) {
        uint32_t n = 0;
        // The length is tested first because wire is sized for at most RTCP_MAX_DATAGRAM input
        // bytes.
        if (length > RTCP_MAX_DATAGRAM || !protection_->ProtectRtcp(data, length, wire, &n)) {
            if (outMeter_) outMeter_->AddTraffic(now, length, true, false);
            return false;
        }
        ev.wireData = wire;
        ev.wireLength = n;
    }
    // When the history has room for packets, RTCP is stored in its wire form, and OnHistoryResend
    // can send it again without protecting it anew.
    uint32_t id = history_->Length() ? history_->Add(now, &ev) : history_->NextId();
    if (sentObserver_) sentObserver_->OnSent(now, id, &ev);
    Emit(true, ev.wireData, ev.wireLength);
    return true;
}

void tRtpSession::OnHistoryResend(uint32_t now, void*, tRtpPacketEvent* r, uint32_t age) {
    Hold hold(this);
    // The top byte of kind tells the two sorts apart: 0x01 is RTP and 0x02 is RTCP. RTP resends
    // are dumped and recorded again, even without a transport.
    if ((r->kind >> 24) == 0x01) traces_.Outgoing(now, *r);
    if (!transport_) return;
    // Reports the id from the history entry, not a new one, so the observer can match the resend
    // to its first sending.
    if (sentObserver_) sentObserver_->OnSent(now, static_cast<uint32_t>(r->historyContext), r);
    if ((r->kind >> 24) == 0x02) Emit(true, r->wireData, r->wireLength);
    else if ((r->kind >> 24) == 0x01) Emit(false, r->wireData, r->wireLength);
    if (outMeter_) {
        outMeter_->AddResendDelay(now, age);
        outMeter_->AddResent(now, r->wireLength);
    }
}

bool tRtpSession::PackAndSend(RTCP_PacketRecord* records, uint32_t count, uint32_t codecType) {
    uint8_t out[RTCP_MAX_DATAGRAM];
    // Goes in as the limit, the smaller of maxPacket_ and the buffer, and comes back as the packed
    // length. Callers hold the lock and pass records whose pointers stay valid during the call.
    uint32_t len = maxPacket_ < sizeof(out) ? maxPacket_ : sizeof(out);
    if (!Check(RTCP_Pack(channel_h_, records, count, out, &len, clock_->NowMs(), packer_.reducedSize,
                         &packer_.fullCompoundSent),
               "RTCP.Pack"))
        return false;
    return SendRtcpDatagram(out, len, codecType);
}

// ---- Incoming ----------------------------------------------------------------

bool tRtpSession::ReceiveRtp(const RTP_Address& from, const uint8_t* data, uint32_t length) {
    // The time is read under the lock: dump and recording stamps never go back.
    Hold hold(this);
    uint32_t now = clock_->NowMs();
    tRtpPacketEvent ev{};
    ev.time = now;
    ev.kind = RTP_EVENT_RTP;
    ev.clearData = ev.wireData = data;
    ev.clearLength = ev.wireLength = length;
    bool ok = false;
    uint8_t clear[2 * kMaxWire + 256];
    // Runs once; a break leaves at the first failure with the reason in ev.kind, so the observer
    // at the end hears of failed packets too.
    do {
        if (!session_) {
            ev.kind = RTP_EVENT_RTP | RTP_EVENT_ERROR;
            break;
        }
        // Tested before anything is copied, as clear and copy are sized from kMaxWire.
        if (length > kMaxWire) {
            ev.kind |= RTP_EVENT_ERROR | RTP_EVENT_ERR_NO_PEER;
            break;
        }
        if (protection_) {
            uint32_t n = 0;
            if (!protection_->UnprotectRtp(data, length, clear, &n)) {
                ev.kind |= RTP_EVENT_ERROR | RTP_EVENT_ERR_UNPROTECT;
                break;
            }
            ev.clearData = clear;
            ev.clearLength = n;
        } else {
            // Unpacking needs a writable buffer, so the caller's const data is copied; wireData
            // goes on pointing at the original.
            std::memcpy(clear, data, length);
            ev.clearData = clear;
        }
        // Dumped before unpacking, so packets that fail to parse are in the dump, while those that
        // fail unprotection are not.
        traces_.Incoming(now, ev);
        uint8_t copy[kMaxWire];
        uint32_t copyLength = ev.clearLength;
        if (traces_.Recording()) std::memcpy(copy, ev.clearData, copyLength);  // unpacking may edit the buffer
        RTP_PacketDesc d{};
        d.header = clear;
        d.packetSize = ev.clearLength;
        int rc = RTP_MultiSessionUnpack(channel_h_, &d, &from, now);
        tRtpPeer* p = nullptr;
        if (rc) {
            const uint8_t* h = clear;
            // The detailed message reads the first 12 bytes of the header, so anything shorter
            // gets the brief one.
            if (ev.clearLength <= 11)
                Logf(log_, LOG_LEVEL_ERRORS, "RTP Unpack Error: %s (%d) | SZ=%u", RTP_ResultText(rc), rc, ev.clearLength);
            else
                Logf(log_, LOG_LEVEL_ERRORS,
                     "RTP Unpack Error: %s (%d) | V=%u; SSRC=%u; PT=%u; SN=%u; TS=%u; M=%u; E=%u; CC=%u; SZ=%u",
                     RTP_ResultText(rc), rc, h[0] >> 6, (uint32_t(h[8]) << 24) | (h[9] << 16) | (h[10] << 8) | h[11],
                     h[1] & 0x7F, (h[2] << 8) | h[3], (uint32_t(h[4]) << 24) | (h[5] << 16) | (h[6] << 8) | h[7],
                     h[1] >> 7, (h[0] >> 4) & 1, h[0] & 0x0F, ev.clearLength);
        } else if (d.payloadSize > kMaxPayload) {
            Logf(log_, LOG_LEVEL_WARNINGS, "Invalid payload size, %u", d.payloadSize);
        } else {
            p = FindPeer(d.source);
        }
        // Unpack errors, oversized payloads and unknown sources all arrive here with p null and
        // are reported alike.
        if (!p) {
            ev.kind |= RTP_EVENT_ERROR | RTP_EVENT_ERR_NO_PEER;
            break;
        }
        Touch(p, now);
        // The stored address follows the peer: it is replaced when none is known yet or when a
        // packet comes from elsewhere.
        if ((p->flags & kPeerAddress) != kPeerAddress || !RTP_AddressMatch(p->address, from, true)) {
            p->flags |= kPeerAddress;
            p->address = from;
        }
        // A packet with the peer as its own source shows that it no longer comes through a mixer.
        if (p->flags & kPeerMixed) {
            p->flags &= ~kPeerMixed;
            Logf(log_, LOG_LEVEL_FULL, "Peer (%p) unmixed from (%p)", static_cast<void*>(p->handle),
                 reinterpret_cast<void*>(p->mixer));
            p->mixer = 0;
        }
        // Contributors are refreshed too, so a speaker behind a mixer counts as active. The mixer
        // id is updated with each packet, but the change is logged just once.
        for (uint32_t i = 0; i < d.csrcCount && i < RTP_MAX_CSRC; ++i)
            if (tRtpPeer* c = FindPeer(d.contributors[i])) {
                Touch(c, now);
                c->mixer = p->id;
                if (!(c->flags & kPeerMixed)) {
                    c->flags |= kPeerMixed;
                    Logf(log_, LOG_LEVEL_FULL, "Peer (%p) mixed to (%p)", static_cast<void*>(c->handle),
                         static_cast<void*>(p->handle));
                }
            }
        // Set before delivery because the statistics record built in DeliverRtp takes its ssrc
        // from here.
        d.ssrc = p->ssrc;
        // Recording has to wait until unpacking has found the codec type, and therefore uses the
        // bytes saved beforehand.
        if (traces_.Recording()) traces_.Record(now, copy, copyLength, d.codecType, true);
        DeliverRtp(p, &d, now);
        ok = true;
    } while (false);
    // Called with the lock held. The event points into this function's buffers, so an observer
    // must copy what it keeps.
    if (recvObserver_) recvObserver_->OnReceived(now, &ev);
    return ok;
}

void tRtpSession::DeliverRtp(tRtpPeer* p, RTP_PacketDesc* d, uint32_t now) {
    // Metering comes first, so the packet is counted whoever consumes it, or if nobody does.
    p->meter->AddTraffic(now, d->packetSize, false, true);
    p->meter->OnRtpPacket(now, d);
    if (inMeter_) inMeter_->OnRtpPacket(now, d);
    for (uint32_t i = 0; i < appCount_; ++i)
        if (appHandlers_[i].payloadType == d->payloadType) {
            // A registered payload type ends here and does not reach the owner. The callback runs
            // under the session lock and gets a pointer into the receive buffer, valid for the
            // call alone.
            if (appHandlers_[i].callback) {
                tRtpAppPacket a{d->marker, d->payloadType, d->sequenceNumber, static_cast<uint32_t>(d->rtpTimestamp),
                                d->payloadSize, d->payload};
                appHandlers_[i].callback(appHandlers_[i].user, channel_, p->id, a);
            }
            return;
        }
    if (!owner_) return;
    // Statistics packets become control records; all other packets go to the owner as media.
    if (d->codecType == NRV_STAT) {
        tConfControlRecord c{d->payload, d->payloadSize, static_cast<uint32_t>(d->rtpTimestamp), d->sequenceNumber,
                             d->ssrc};
        owner_->OnConfControlPacket(p->id, c);
    } else {
        owner_->OnRtpPacket(d);
    }
}

// ---- Application payloads ----------------------------------------------------

int tRtpSession::AddAppRtpHandler(uint8_t pt, RTP_AppRtpHandler callback, void* user) {
    Hold hold(this);
    // All checks come before the first change, so a refused call leaves the maps and the table as
    // they were. A payload type can have one handler, and there is room for 16.
    if (!callback) return RTPS_BAD_ARGUMENT;
    if (pt >= 128) return RTPS_PAYLOAD;
    for (uint32_t i = 0; i < appCount_; ++i)
        if (appHandlers_[i].payloadType == pt) return RTPS_PAYLOAD;
    if (appCount_ >= 16) return RTPS_FAILED;
    // The codec type is derived from the number: payload type 96 gives 0x50060. SendAppRtp uses
    // the same sum, and the two must stay in step.
    RTP_PayloadMapEntry e{0x50000u + pt, 8000, 8000, 2};
    inMap_[pt] = outMap_[pt] = e;
    appHandlers_[appCount_++] = {pt, user, callback};
    // An open channel is told of the new map at once; the flags say that just this parameter is
    // being set.
    if (channel_h_) {
        RTP_ChannelParams c{};
        c.flags = RTP_CH_PAYLOAD_MAP;
        c.payloadMap = outMap_;
        RTP_MultiSessionSetChannelParams(channel_h_, &c);
    }
    return RTPS_OK;
}

int tRtpSession::RemoveAppRtpHandler(uint8_t pt) {
    Hold hold(this);
    if (pt >= 128) return RTPS_PAYLOAD;
    for (uint32_t i = 0; i < appCount_; ++i)
        if (appHandlers_[i].payloadType == pt) {
            inMap_[pt].codecType = outMap_[pt].codecType = 0;
            // The last handler fills the gap, so the table stays dense but not in order: removing
            // index 0 of three moves index 2 there.
            appHandlers_[i] = appHandlers_[--appCount_];
            return RTPS_OK;
        }
    return RTPS_PAYLOAD;
}

int tRtpSession::SendAppRtp(const tRtpAppPacket& a) {
    Hold hold(this);
    // Zero length is allowed, and then data may be null.
    if (a.length > 1400 || (a.length && !a.data)) return RTPS_BAD_ARGUMENT;
    if (a.payloadType >= 128) return RTPS_PAYLOAD;
    if (!session_) return RTPS_NOT_OPEN;
    bool known = false;
    // Just payload types registered through AddAppRtpHandler may be sent, since their map entry
    // gives the packet its codec type.
    for (uint32_t i = 0; i < appCount_; ++i) known = known || appHandlers_[i].payloadType == a.payloadType;
    if (!known) return RTPS_PAYLOAD;
    RTP_PacketDesc d{};
    d.codecType = 0x50000u + a.payloadType;
    d.marker = a.marker;
    d.sequenceNumber = a.sequenceNumber;
    d.rtpTimestamp = d.mediaTimestamp = a.timestamp;
    // The const is cast away for the descriptor's type; SendRtp packs from its own copy.
    d.payload = const_cast<uint8_t*>(a.data);
    d.payloadSize = a.length;
    d.arrivalTime = clock_->NowMs();
    d.source = channel_h_;
    // Sent directly, past the queue, with the caller's sequence number. As store is false, the
    // packet does not enter the history and can't be resent from it.
    return SendRtp(&d, false) ? RTPS_OK : RTPS_FAILED;
}

