#pragma once

// Keeps the call events and remote ports a SIP engine reports, for tests
// that wait for them from another thread.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "engine/signalling/phone/signalling_engine.h"
#include "engine/transport/transport_channel.h"

namespace sip_test {

using namespace Norvan;


class CallSink : public tiSignNotify {
public:
    void OnCallNotify(tiSignallingEngine*, int32_t event, uint32_t callId) override {
        Note([&] {
            events.push_back(event);
            lastCall = callId;
        });
    }
    void OnRegNotify(tiSignallingEngine*, int32_t state, int32_t) override { Note([&] { regState = state; }); }
    void OnUserNotify(tiSignallingEngine*, int32_t, const char*, const char*) override {}
    void OnTextMessage(tiSignallingEngine*, const char*, const char*, const char*, const char*) override {}
    void OnRemoteMediaPortsAdd(tiSignallingEngine*, const tsSignMediaPort* port, uint32_t) override {
        Note([&] { added.push_back(*port); });
    }
    void OnRemoteMediaPortsRemove(tiSignallingEngine*, const tsSignMediaPort*, uint32_t) override {
        Note([&] { ++removed; });
    }
    bool WaitEvents(size_t n, int ms) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, std::chrono::milliseconds(ms), [&] { return events.size() >= n; });
    }
    bool WaitRegistered(int ms) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, std::chrono::milliseconds(ms), [&] { return regState == ese_REG_OK; });
    }
    std::vector<tsSignMediaPort> Added() {
        std::lock_guard<std::mutex> hold(mutex);
        return added;
    }
    uint32_t LastCall() {
        std::lock_guard<std::mutex> hold(mutex);
        return lastCall;
    }
    std::vector<int32_t> Events() {
        std::lock_guard<std::mutex> hold(mutex);
        return events;
    }
    template <class F>
    void Note(F f) {
        {
            std::lock_guard<std::mutex> hold(mutex);
            f();
        }
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int32_t> events;
    std::vector<tsSignMediaPort> added;
    uint32_t lastCall = 0;
    int32_t regState = -1;
    int removed = 0;
};


// Gives a call its one audio port pair on 127.0.0.1 and marks audio complete.
inline void GiveAudioPort(tiSignallingEngine* engine, uint32_t id, uint16_t rtp) {
    tsSignMediaPort port;
    port.mediaType = 0;
    port.rtp = tsSockAddress(0x7F000001, rtp);
    port.rtcp = tsSockAddress(0x7F000001, uint16_t(rtp + 1));
    tsSignMediaPort::CopyText(port.protocol, "Udp");
    engine->SetLocalMediaPorts(id, &port);
    engine->SetLocalMediaPortsComplete(id, 0);
}

}  // namespace sip_test
