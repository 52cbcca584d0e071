/*
 * Turns each callback into a change of a public field under one mutex and then wakes whoever is
 * waiting. Callbacks may come from other threads, so a test reads the fields through WaitFor or
 * Locked while the channel is running.
 */
#pragma once

// A media-channel owner for tests: records every report and lets a test wait
// for them.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/transport/media/media_channel.h"

namespace Norvan {

class FakeMediaChannelOwner : public tiMediaChannelOwner {
public:
    struct Data {
        std::string bytes;
        bool rtcp;
    };

    void OnMediaReady(tMediaChannelPtr, const tsSignMediaPort& port) override {
        Note([&] { ports.push_back(port); });
    }
    void OnMediaEnumerationComplete(tMediaChannelPtr) override { Note([&] { ++enumerationComplete; }); }
    void OnMediaAccepted(tMediaChannelPtr) override { Note([&] { ++accepted; }); }
    void OnMediaStopped(tMediaChannelPtr) override { Note([&] { ++stopped; }); }
    void OnMediaData(tMediaChannelPtr, const char* data, unsigned long length, bool rtcp) override {
        Note([&] { received.push_back({std::string(data, length), rtcp}); });
    }

    // Waits until `done` holds (checked under the lock) or `ms` pass.
    bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition runs with the mutex held, so it reads the fields directly; calling Locked
        // from inside it would lock a non-recursive mutex twice. It is checked once more at the
        // timeout, and that result is returned.
        return changed.wait_for(lock, std::chrono::milliseconds(ms), done);
    }
    // Returns the result of f by value, so what the test gets is a copy that later callbacks do
    // not change.
    template <class F>
    auto Locked(F f) {
        std::lock_guard<std::mutex> lock(mutex);
        return f();
    }

    std::mutex mutex;
    std::vector<tsSignMediaPort> ports;
    std::vector<Data> received;
    int enumerationComplete = 0;
    int accepted = 0;
    int stopped = 0;

private:
    // Notifies after the mutex is released, so a woken waiter does not at once block on it again.
    template <class F>
    void Note(F f) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            f();
        }
        changed.notify_all();
    }
    std::condition_variable changed;
};

}  // namespace Norvan
