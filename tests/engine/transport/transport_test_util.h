/*
 * Lets a test's thread drive and watch code that lives on a task manager's thread. RunOn hands a
 * function to a RunningManager and blocks until it has run. RecordingClient stores each report as
 * an Event under a mutex, and the test polls copies of that list through WaitFor and the helpers
 * built on it.
 */
#pragma once

// Shared helpers of the transport tests: task managers run on their own
// threads, work posted onto them, and a client that records what it hears.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/task_manager.h"
#include "engine/transport/transport_channel.h"

namespace transport_test {

using namespace Norvan;

// A started task manager, stopped and deleted with the holder.
class RunningManager {
public:
    explicit RunningManager(const char* name = "transport-test") : mManager(CreateTaskManager(name, nullptr)) {
        mManager->Start();
    }
    ~RunningManager() {
        Stop();
        delete mManager;
    }
    void Stop() {
        // Tests may stop early; the destructor's call then does nothing.
        if (!mStopped) mManager->Stop();
        mStopped = true;
    }
    tiTaskManager* get() const { return mManager; }

private:
    tiTaskManager* mManager;
    bool mStopped = false;
};

// Runs fn on the manager's thread and waits for it.
inline void RunOn(tiTaskManager* manager, std::function<void()> fn) {
    // The caller blocks until OnTask has finished, so fn may capture the caller's locals by
    // reference.
    struct Job : tiTask {
        Job() : tiTask("TestJob") {}
        std::function<void()> fn;
        std::promise<void> done;
        void OnTask() override {
            fn();
            done.set_value();
        }
    };
    auto* job = new Job;
    job->fn = std::move(fn);
    // Taken before AddTask, so that the job is not touched once it has been handed over.
    std::future<void> f = job->done.get_future();
    manager->AddTask(job, 0, true);
    f.wait();
}

// read tells which fields count: data for a read, state for a connection report. A read keeps the
// default CS_CLOSED, so check read before state. channel is for comparison and does not keep the
// object alive.
struct Event {
    bool read = false;
    tiTransportChannel* channel = nullptr;
    bool hasAddress = false;
    tsSockAddress address;
    teConnState state = CS_CLOSED;
    std::string data;
    bool onManagerThread = false;
};

// Records every report; waits with a time limit.
class RecordingClient : public tiTransportClient {
public:
    explicit RecordingClient(tiTaskManager* manager = nullptr) : mManager(manager) {}

    void OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                         unsigned long length) override {
        Event e;
        e.read = true;
        e.channel = channel.get();
        e.hasAddress = from != nullptr;
        if (from) e.address = *from;
        e.data.assign(static_cast<const char*>(data), length);
        Add(e);
        // The hook runs after the event is stored and with the mutex released, so it may call
        // Events() and finds this read there.
        if (onRead) onRead(channel, from, e.data);
    }
    void OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address, teConnState state) override {
        Event e;
        e.channel = channel.get();
        e.hasAddress = address != nullptr;
        if (address) e.address = *address;
        e.state = state;
        Add(e);
        if (onConnect) onConnect(channel, address, state);
    }

    std::vector<Event> Events() {
        // Returns a copy, so callers loop over it without holding the lock.
        std::lock_guard<std::mutex> lock(mMutex);
        return mEvents;
    }
    std::vector<Event> States() {
        std::vector<Event> out;
        for (const Event& e : Events())
            if (!e.read) out.push_back(e);
        return out;
    }
    std::string Received() {
        std::string all;
        for (const Event& e : Events())
            if (e.read) all += e.data;
        return all;
    }
    bool Has(teConnState state, bool withAddress) {
        for (const Event& e : Events())
            if (!e.read && e.state == state && e.hasAddress == withAddress) return true;
        return false;
    }
    // Waits until pred() holds, at most ms; checked at every report and
    // every few milliseconds.
    bool WaitFor(std::function<bool()> pred, int ms = 5000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            // Called without the lock, since predicates take mMutex themselves through Events().
            // It also comes before the time check, so even ms = 0 tests it once.
            if (pred()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::unique_lock<std::mutex> lock(mMutex);
            // A report between the predicate and this wait wakes nobody; the 5 ms limit bounds
            // that delay.
            mChanged.wait_for(lock, std::chrono::milliseconds(5));
        }
    }
    bool WaitState(teConnState state, bool withAddress, int ms = 5000) {
        return WaitFor([&] { return Has(state, withAddress); }, ms);
    }
    bool WaitReceived(size_t bytes, int ms = 5000) {
        return WaitFor([&] { return Received().size() >= bytes; }, ms);
    }
    // The address of the last report of that state.
    tsSockAddress AddressOf(teConnState state) {
        // Stays default-constructed if no such report had an address.
        tsSockAddress a;
        for (const Event& e : States())
            if (e.state == state && e.hasAddress) a = e.address;
        return a;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mMutex);
        mEvents.clear();
    }

    std::function<void(tTransportChannelPtr, const tsSockAddress*, const std::string&)> onRead;
    std::function<void(tTransportChannelPtr, const tsSockAddress*, teConnState)> onConnect;

private:
    void Add(Event e) {
        // Must be asked here, on the reporting thread. Without a manager it is false.
        e.onManagerThread = mManager && mManager->IsCurrentThread();
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mEvents.push_back(e);
        }
        mChanged.notify_all();
    }

    tiTaskManager* mManager;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<Event> mEvents;
};

inline tsSockAddress Loopback(uint16_t port) { return tsSockAddress(0x7F000001u, port); }

}  // namespace transport_test
