/*
 * Measures the peak of audio blocks at two hook points and queues a clipped flag and a percentage
 * for each block it accepts. start attaches a static callback with this object as user pointer;
 * the callback leads to process, which appends to that point's queue, and get_values hands the
 * queue over. Each point has its own last sample, state and queue; the mutex guards the queue,
 * while the state decides whether blocks are taken. The owner is told only when an empty queue
 * gets its first value, so it must drain the queue to be told again.
 */
#include "engine/media/manager/audio_level_check.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace Norvan {

namespace {
// The ids double as the attached state of a point, where 0 means detached.
constexpr int kInputHook = 4;
constexpr int kOutputHook = 2;
constexpr unsigned kHookFlags = 2;
}  // namespace

tAudioLevelCheck::tAudioLevelCheck(tiAudioLevelCheck* owner, kelvo::intrusive_ptr<tNorvanLog> log,
                                   const tAudioLevelHooks& hooks)
    : owner_(owner), log_(std::move(log)), hooks_(hooks) {}

// Detaches what is still attached, because the hooks carry this object as their user pointer.
tAudioLevelCheck::~tAudioLevelCheck() { stop(nullptr, tiAudioLevelCheck::eBoth); }

// A point that is already attached is left as it is and counts as success. A failed input does not
// keep the output from being tried, and a failed output leaves an attached input running; either
// failure gives 1.
int tAudioLevelCheck::start(void*, tiAudioLevelCheck::ECallbackPoint point) {
    bool inFailed = false;
    if ((point & 1) && in_.state != kInputHook) {
        // Reset before attaching, so no peak or unread value of an earlier run leaks into this
        // one.
        in_.last = 0.f;
        {
            std::lock_guard<std::mutex> hold(in_.lock);
            in_.values.clear();
        }
        int rc = hooks_.attach(hooks_.context, kInputHook, &tsAECInputHook, this, kHookFlags);
        if (rc != 0) {
            if (log_) log_->Printf("tAudioLevelCheck::start(in) HXVoice_AudioDataHook_Register error [%d].", rc);
            inFailed = true;
        } else {
            // Set only after a successful attach; blocks that arrive earlier are dropped by
            // process. The release store pairs with its acquire load, so the reset above is
            // visible to the audio thread.
            __atomic_store_n(&in_.state, kInputHook, __ATOMIC_RELEASE);
        }
    }
    if ((point & 2) && out_.state != kOutputHook) {
        out_.last = 0.f;
        {
            std::lock_guard<std::mutex> hold(out_.lock);
            out_.values.clear();
        }
        int rc = hooks_.attach(hooks_.context, kOutputHook, &tsDeviceOutputHook, this, kHookFlags);
        if (rc != 0) {
            if (log_) log_->Printf("tAudioLevelCheck::start(out) HXVoice_AudioDataHook_Register error [%d].", rc);
            return 1;
        }
        __atomic_store_n(&out_.state, kOutputHook, __ATOMIC_RELEASE);
    }
    return inFailed ? 1 : 0;
}

int tAudioLevelCheck::stop(void*, tiAudioLevelCheck::ECallbackPoint point) {
    int result = 0;
    if ((point & 1) && in_.state == kInputHook) {
        int rc = hooks_.detach(hooks_.context, kInputHook, &tsAECInputHook, this);
        if (rc != 0) {
            if (log_) log_->Printf("tAudioLevelCheck::stop(in) HXVoice_AudioDataHook_Unregister error [%d].", rc);
            // The state stays attached on failure, so blocks are still measured and a later stop
            // tries again.
            result = 1;
        } else {
            __atomic_store_n(&in_.state, 0, __ATOMIC_RELEASE);
        }
    }
    if ((point & 2) && out_.state == kOutputHook) {
        int rc = hooks_.detach(hooks_.context, kOutputHook, &tsDeviceOutputHook, this);
        if (rc != 0) {
            if (log_) log_->Printf("tAudioLevelCheck::stop(out) HXVoice_AudioDataHook_Unregister error [%d].", rc);
            result = 1;
        } else {
            __atomic_store_n(&out_.state, 0, __ATOMIC_RELEASE);
            out_.last = 0.f;
        }
    }
    return result;
}

void tAudioLevelCheck::get_values(tiAudioLevelCheck::ECallbackPoint point, tValues& out) {
    out.clear();
    // One queue per call: with both bits set, the input wins.
    tPoint& p = (point & 1) ? in_ : out_;
    std::lock_guard<std::mutex> hold(p.lock);
    // The swap keeps the lock short and leaves the caller's emptied vector, with its storage, to
    // collect the next values.
    p.values.swap(out);
}

int tAudioLevelCheck::tsAECInputHook(const tAudioLevelBlock* block) {
    if (block && block->user) static_cast<tAudioLevelCheck*>(block->user)->internalAECInputHook(block);
    return 0;
}

int tAudioLevelCheck::tsDeviceOutputHook(const tAudioLevelBlock* block) {
    if (block && block->user) static_cast<tAudioLevelCheck*>(block->user)->internalDeviceOutputHook(block);
    return 0;
}

void tAudioLevelCheck::internalAECInputHook(const tAudioLevelBlock* block) {
    process(in_, kInputHook, tiAudioLevelCheck::eInput, block);
}

void tAudioLevelCheck::internalDeviceOutputHook(const tAudioLevelBlock* block) {
    process(out_, kOutputHook, tiAudioLevelCheck::eOutput, block);
}

void tAudioLevelCheck::process(tPoint& p, int registered, tiAudioLevelCheck::ECallbackPoint point,
                               const tAudioLevelBlock* block) {
    if (!block || __atomic_load_n(&p.state, __ATOMIC_ACQUIRE) != registered) return;
    bool clipped = false;
    // The peak starts from the previous block's last sample. After a block ending in 8000, a
    // silent 16-bit block still reads 8000 * 100 / 32767, about 24.4, and the next silent one 0.
    float peak = std::fabs(p.last);
    float level = 0.f;
    if (block->floatSamples) {
        // Float samples are full scale at 1.0.
        constexpr float kFull = 1.0f;
        const float* s = static_cast<const float*>(block->samples);
        for (unsigned k = 0; k < block->count && s; ++k) {
            float mag = std::fabs(s[k]);
            if (mag > peak) peak = mag;
            if (k == 0) {
                // At the block border a full-scale first sample counts as clipped only if the
                // previous block also ended at full scale.
                if (mag >= kFull && std::fabs(p.last) >= kFull) clipped = true;
            } else if (s[k] >= kFull) {
                clipped = true;
            }
        }
        // Not capped: a float peak of 1.5 gives 150.
        level = peak * 100.f / kFull;
        if (block->count && s) p.last = s[block->count - 1];
    } else {
        constexpr int kFull = 32767;
        const int16_t* s = static_cast<const int16_t*>(block->samples);
        int16_t peak16 = static_cast<int16_t>(std::abs(static_cast<int>(p.last)));
        for (unsigned k = 0; k < block->count && s; ++k) {
            // Magnitude in 16 bits: -32768 stays negative and never raises the peak.
            int16_t mag = static_cast<int16_t>(s[k] < 0 ? static_cast<int16_t>(-s[k]) : s[k]);
            if (mag > peak16) peak16 = mag;
            if (k == 0) {
                if (mag == kFull && std::fabs(p.last) >= kFull) clipped = true;
            } else if (s[k] == kFull) {
                clipped = true;
            }
        }
        level = static_cast<float>(peak16) * 100.f / kFull;
        // With no samples the carried value stays, and the block still adds an entry with that
        // level.
        if (block->count && s) p.last = static_cast<float>(s[block->count - 1]);
    }
    bool wasEmpty;
    {
        std::lock_guard<std::mutex> hold(p.lock);
        wasEmpty = p.values.empty();
        p.values.emplace_back(clipped, level);
    }
    // Called after the lock is released, so the owner may call get_values from inside the
    // callback; the mutex is not recursive and would block there.
    if (wasEmpty && owner_) owner_->OnAudioLevel(point);
}

}  // namespace Norvan
