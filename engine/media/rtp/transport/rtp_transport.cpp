/*
 * Builds the transport for a requested kind, names it after its channel for the log, closes it
 * before deletion and passes its traffic figures to the owner's meter.
 */
#include "engine/media/rtp/transport/rtp_transport.h"

#include <cstdio>

#include "engine/media/rtp/stats/stat_meter.h"
#include "engine/media/rtp/transport/app_transport.h"
#include "engine/media/rtp/transport/udp_transport.h"

tiRtpTransport::tiRtpTransport(uint32_t type, tiRtpTransportOwner* owner, const char* suffix)
    : type_(type), owner_(owner), log_(owner ? owner->Log() : nullptr) {
    std::snprintf(name_, sizeof(name_), "%s.%s", owner ? owner->ChannelName() : "", suffix);
}

tiRtpTransport* tiRtpTransport::Create(uint32_t type, tiRtpTransportOwner* owner) {
    switch (type) {
        case RTP_TRANSPORT_APP: return new tAppRtpTransport(owner);
        case RTP_TRANSPORT_UDP:
        case RTP_TRANSPORT_PRE_UDP: return new tUdpRtpTransport(type, owner);
        default: return nullptr;  // TCP and unknown kinds
    }
}

void tiRtpTransport::Destroy(tiRtpTransport* t) {
    if (!t) return;
    // Close runs while the derived object is still whole; the call in its destructor then has
    // nothing left to release.
    t->Close();
    delete t;
}

void tiRtpTransport::Count(uint32_t bytes, bool rtcp, bool sent) {
    // Neither an owner nor a meter is required; without one the traffic goes uncounted.
    if (!owner_) return;
    if (tStatMeter* m = owner_->TrafficMeter()) m->AddTraffic(owner_->ClockMs(), bytes, rtcp, sent);
}
