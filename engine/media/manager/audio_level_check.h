#pragma once

// Audio level meter: the peak of every block at the echo canceller's input
// or at the device output, collected on the audio thread.

#include <mutex>
#include <utility>
#include <vector>

#include "engine/base/kelvo.h"
#include "engine/base/norvan_log.h"

namespace Norvan {

class tiAudioLevelCheck {
public:
    enum ECallbackPoint { eInput = 1, eOutput = 2, eBoth = 3 };
    virtual void OnAudioLevel(ECallbackPoint point) = 0;

protected:
    ~tiAudioLevelCheck() = default;
};

// One block as the audio thread hands it over.
struct tAudioLevelBlock {
    void* user;
    bool floatSamples;  // else signed 16-bit
    unsigned count;
    const void* samples;
};

// Where the meter attaches: hook id 4 (echo-canceller input) or 2 (device
// output); the functions answer the engine's code.
struct tAudioLevelHooks {
    using tCallback = int (*)(const tAudioLevelBlock*);
    int (*attach)(void* context, unsigned point, tCallback callback, void* user, unsigned flags);
    int (*detach)(void* context, unsigned point, tCallback callback, void* user);
    void* context;
};

class tAudioLevelCheck {
public:
    using tValues = std::vector<std::pair<bool, float>>;

    tAudioLevelCheck(tiAudioLevelCheck* owner, kelvo::intrusive_ptr<tNorvanLog> log, const tAudioLevelHooks& hooks);
    virtual ~tAudioLevelCheck();

    int start(void* channel, tiAudioLevelCheck::ECallbackPoint point);
    int stop(void* channel, tiAudioLevelCheck::ECallbackPoint point);
    // Every value since the last call, in block order.
    void get_values(tiAudioLevelCheck::ECallbackPoint point, tValues& out);

    static int tsAECInputHook(const tAudioLevelBlock* block);
    static int tsDeviceOutputHook(const tAudioLevelBlock* block);

    // Block processing (public for the audio thread's callbacks and tests).
    void internalAECInputHook(const tAudioLevelBlock* block);
    void internalDeviceOutputHook(const tAudioLevelBlock* block);

private:
    struct tPoint {
        float last = 0.f;
        int state = 0;
        std::mutex lock;
        tValues values;
    };
    void process(tPoint& p, int registered, tiAudioLevelCheck::ECallbackPoint point, const tAudioLevelBlock* block);

    tiAudioLevelCheck* owner_;
    kelvo::intrusive_ptr<tNorvanLog> log_;
    tAudioLevelHooks hooks_;
    tPoint in_;
    tPoint out_;
};

}  // namespace Norvan
