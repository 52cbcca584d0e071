#pragma once
// Per-peer estimator behind the RTCP XR VoIP-metrics block: loss and discard
// bursts and gaps, delays, levels, jitter-buffer figures, and the call
// quality as R factor and MOS from the E-model.

#include <cstdint>

#include "engine/base/system/lock_object.h"

struct RTCP_VoipMetrics;

class tRtcpXrVoipMetrics {
public:
    tRtcpXrVoipMetrics();
    virtual void OnPacketLost();
    virtual void OnPacketDiscarded();
    virtual void OnPacketReceived();
    virtual void AddReceived(uint32_t n);
    virtual void SetCodec(const char* name, int mode);
    virtual void SetCodecMode(int mode);
    virtual void SetPacketDuration(uint32_t ms);
    virtual void UpdateDelay(int component, uint32_t ms);
    virtual void SetLevels(uint32_t signal, uint32_t noise);
    virtual void SetEchoFigure(int value);
    virtual void UpdateJitterBufferDelay(uint32_t ms);
    virtual void SetJitterBufferAbsMax(uint32_t ms);
    virtual void SetConcealment(bool on);
    virtual void SetRoundTripDelay(uint32_t ms);
    virtual ~tRtcpXrVoipMetrics() = default;

    void Reset();
    void FillBlock(RTCP_VoipMetrics* block);
    // The E-model fields of a block (levels, echo loss, R factors, MOS) from
    // its loss rate, round-trip delay and end-system delay.
    void ApplyEModel(RTCP_VoipMetrics* block);

    int CodecIndex() const { return codec_; }
    bool Wideband() const { return wideband_; }
    uint32_t EndSystemDelay() const;
    // The E-model's MOS of an R value.
    static double Mos(double r);

private:
    void Loss();
    void SelectRow(int mode);

    tCriticalSection lock_;
    uint32_t jitterBuffer_ = 0;
    uint32_t delay_[4] = {};
    uint32_t roundTrip_ = 0;
    uint16_t jbMax_ = 0, jbAbsMax_ = 0;
    uint8_t concealment_ = 1;
    uint32_t pkt_ = 0, lost_ = 0, discarded_ = 0, burstLosses_ = 0;
    uint32_t c11_ = 0, c13_ = 0, c14_ = 0, c22_ = 0, c23_ = 0, c33_ = 0;
    uint32_t gmin_ = 16, packetMs_ = 10;
    float ie_ = 0, b0_ = 0, b1_ = 0, b2_ = 0;
    int codec_ = 2;
    bool wideband_ = false;
    uint32_t signal_ = 0, noise_ = 0;
    int echo_ = 0;
    uint8_t rerl_ = 0;
};
