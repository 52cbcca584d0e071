#pragma once

// One GStreamer pipeline of the H.264 camera mode and the local UDP
// receiver on 127.0.0.1 its packets arrive at.

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/base/kelvo.h"
#include "engine/base/norvan_log.h"
#include "engine/base/task_manager.h"

namespace plv {

class tiGstCapturerClient {
public:
    virtual ~tiGstCapturerClient() = default;
    // One RTP packet from the pipeline.
    virtual void on_packet(const uint8_t* data, unsigned length) const = 0;
};

class tGstCapturer : private Norvan::tiPolledSocket {
public:
    enum teState { eRunning = 0, eNotStarted = 1, eEndOfStream = 2, eError = 3 };

    tGstCapturer(const char* devicePath, const char* pipeline, Norvan::tiTaskManager* media,
                 kelvo::intrusive_ptr<Norvan::tNorvanLog> log);
    ~tGstCapturer() override;
    tGstCapturer(const tGstCapturer&) = delete;
    tGstCapturer& operator=(const tGstCapturer&) = delete;

    bool init();
    void done();
    int get_state() const;
    void set_client(tiGstCapturerClient* client) { client_.exchange(client); }
    // The port the receiver is bound to and the one the pipeline sends from (0 before init).
    uint16_t local_port() const { return localPort_; }
    uint16_t sink_port() const { return sinkPort_; }
    const std::string& text() const { return text_; }

    static bool is_ok(const kelvo::intrusive_ptr<Norvan::tNorvanLog>& log);
    static const char* default_filter();
    // The first port the next receiver tries; it only grows.
    static int next_port();
    // Tests: where the next receiver starts trying.
    static void set_next_port(int port);

private:
    void OnSocketEvent(int events) override;
    int GetSocketNum() override { return socket_; }
    bool bind_receiver();

    kelvo::intrusive_ptr<Norvan::tNorvanLog> log_;
    Norvan::tiTaskManager* media_;
    std::string path_, pipeline_, text_;
    bool hasPath_, hasPipeline_;
    void* element_ = nullptr;  // GstElement
    void* bus_ = nullptr;      // GstBus
    std::atomic<tiGstCapturerClient*> client_{nullptr};
    int socket_ = -1;
    bool polled_ = false;
    uint16_t localPort_ = 0;
    uint16_t sinkPort_ = 0;
};

}  // namespace plv
