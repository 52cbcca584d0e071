#pragma once

// One end of an RTP session for tests: codec information, and the channel
// side of the transport with the session's owner, answering with nothing
// until a test overrides what it watches.

#include <stdint.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/media/rtp/session/rtp_session.h"
#include "engine/media/rtp/transport/rtp_transport.h"

// 8 kHz and no flags for the codec types it knows: all, none or a list.
class tFakeCodecInfo : public tiCodecInfoProvider {
public:
    enum tKnown { kAll, kNone };

    explicit tFakeCodecInfo(tKnown known = kAll) : all_(known == kAll) {}
    explicit tFakeCodecInfo(std::vector<uint64_t> types) : all_(false), types_(std::move(types)) {}

    bool GetCodecInfo(uint64_t codecType, uint32_t* clockRate, uint32_t* secondRate, uint32_t* flags) override {
        if (!all_ && std::find(types_.begin(), types_.end(), codecType) == types_.end()) return false;
        *clockRate = *secondRate = 8000;
        *flags = 0;
        return true;
    }

private:
    bool all_;
    std::vector<uint64_t> types_;
};

class tFakeRtpEnd : public tiRtpTransportOwner, public tiRtpSessionOwner {
public:
    tFakeRtpEnd(tiEngineClock* clock, uint64_t channel, const char* channelName) : clock_(clock), channel_(channel) {
        std::strncpy(name, channelName, sizeof(name) - 1);
    }

    bool OnUdpRtpData(const RTP_Address&, const uint8_t*, uint32_t) override { return false; }
    bool OnUdpRtcpData(const RTP_Address&, const uint8_t*, uint32_t) override { return false; }
    void OnSendError(int) override {}
    void OnReceiveError(int) override {}
    uint32_t ClockMs() override { return clock_->NowMs(); }
    uint64_t ChannelNumber() override { return channel_; }
    const char* ChannelName() override { return name; }
    bool IsVideo() override { return false; }
    bool NoRtcp() override { return false; }
    tLog* Log() override { return nullptr; }
    tStatMeter* TrafficMeter() override { return nullptr; }

    void OnSessionSourceChanged(uint64_t, bool) override {}
    void OnLocalSsrcChanged(uint32_t) override {}
    void OnRtpPacket(RTP_PacketDesc*) override {}
    void OnConfControlPacket(uint64_t, const tConfControlRecord&) override {}
    void OnPayloadMapChanged(const RTP_PayloadMapEntry*, bool) override {}
    void OnKeyFrameRequest() override {}

    char name[16] = {};

private:
    tiEngineClock* clock_;
    uint64_t channel_;
};
