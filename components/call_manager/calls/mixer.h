#pragma once

// The conference's video mixer as a call sees it: the bit rate the server
// announces in its mixer description and the rate and loss measured on the
// mixed stream; and the option profiles of the low-bit-rate logic.

#include <cjson/cJSON.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "engine/base/kelvo.h"
#include "engine/base/task_manager.h"
#include "engine/transport/transport_channel.h"

namespace Norvan {

// A JSON number as an integer: NaN is 0, values beyond +-9e18 are clamped.
inline long long json_integer(const cJSON* m) {
    const double v = m->valuedouble;
    return (long long)(v != v ? 0 : v > 9e18 ? 9e18 : v < -9e18 ? -9e18 : v);
}

class tMixParameters;
typedef kelvo::intrusive_ptr<tMixParameters> tMixParametersPtr;

// What the mixer's periodic check needs of the call manager.
class tiMixHost {
public:
    // The mixer record the call holds now, or null (looked up under the
    // calls lock).
    virtual tMixParametersPtr FindMixer(unsigned callId) = 0;
    virtual void DowngradeMixerBitrate(unsigned callId, unsigned kbps) = 0;
    // "CM:signalling".
    virtual tiTaskManager* MixerTasks() = 0;
    // The clock of the samples, in ms.
    virtual uint64_t MixerNowMs() = 0;

protected:
    ~tiMixHost() = default;
};

class tMixParameters {
public:
    tMixParameters() = default;
    tMixParameters(const tMixParameters&) = delete;
    tMixParameters& operator=(const tMixParameters&) = delete;
    ~tMixParameters();

    void AddRef();
    void Release();

    // Checks the stream every 1000 ms (2000 ms first and after a
    // downgrade) while ssrc is set; stop() ends the checks.
    void start(tiMixHost* callManager, unsigned callId);
    void stop();
    bool checking();

    // The members from `firstMember` to the end of its object: (bit rate in kbit/s,
    // loss threshold in percent).
    static std::pair<uint32_t, float> get_bitrate_from_json(const cJSON* firstMember);
    // A received video RTP packet of the call at nowMs.
    void update(const uint8_t* packet, unsigned long length, uint64_t nowMs);
    // kbit/s over the kept samples, or INT32_MAX with less than 2000 ms of
    // them; lossOut in percent of the samples.
    uint32_t get_avg_bitrate(float& lossOut, float& thresholdOut, uint64_t nowMs);

    // Read by update() on the thread that receives media.
    std::atomic<uint32_t> ssrc{0};
    uint32_t bitrate = 0;
    float threshold = 100.0f;
    // Options of the call's video stream as they were before the mixer.
    std::string savedMaxParticipants, savedArsEnabled, savedEncoderBitrate, savedCodec;

private:
    friend class tCheckMixBitrateTask;
    bool AddCheck(unsigned delayMs);

    std::mutex refLock_;
    unsigned refs_ = 0;
    std::mutex checkLock_;
    tiMixHost* host_ = nullptr;
    unsigned callId_ = 0;
    bool checking_ = false;
    std::mutex lock_;
    // (time in ms, payload length << 16 | sequence number)
    std::deque<std::pair<uint64_t, uint32_t>> samples_;
};

// One run of the mixer check of a call; adds its successor.
class tCheckMixBitrateTask : public tiTask {
public:
    tCheckMixBitrateTask(tiMixHost* host, unsigned callId, tMixParametersPtr mix)
        : tiTask("tCheckMixBitrateTask"), host_(host), callId_(callId), mix_(std::move(mix)) {}
    void OnTask() override;
    void* GetOwner() override { return mix_.get(); }

private:
    tiMixHost* host_;
    unsigned callId_;
    tMixParametersPtr mix_;
};

}  // namespace Norvan

namespace Tandemo {

// Send-buffer control of a call's media channels over TCP routes: the
// queue of a channel whose route is TCP is dropped when it holds more
// than 20 packets' worth.
class tBitrateCtrl {
public:
    // type: media stream type 0..3.
    void Set(int type, Norvan::tTransportChannelPtr channel, bool uncontrolled);
    // Before an outgoing RTP packet of `length` bytes.
    void CheckBuffer(int streamType, unsigned long length);
    void Free();

private:
    struct tSlot {
        Norvan::tTransportChannelPtr channel;
        bool uncontrolled = true;
    };
    std::mutex lock_;
    tSlot slots_[4];
};

// Keys the low-bit-rate logic sets, in order; the first five are video
// options, the others voice options.
constexpr int kLowBitrateKeys = 10;
extern const char* const kLowBitrateKey[kLowBitrateKeys];
inline bool IsVideoLowBitrateKey(int i) { return i < 5; }

enum teLowBitrateStep { elb_NOTHING, elb_APPLY, elb_RESTORE };
// What a video rate-search decision (code 252 raised, 253 lowered; rate in
// bit/s) asks for; with elb_APPLY the values by key, empty for none.
teLowBitrateStep LowBitrateDecision(uint32_t code, uint32_t rate, const char* codec,
                                    std::string (&values)[kLowBitrateKeys]);

}  // namespace Tandemo
