// The H.264 camera pipeline and its local UDP receiver.
#include "engine/media/manager/gst/gst_capturer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/media/manager/gst/gst_library.h"
#include "engine/media/manager/media_engine.h"

namespace plv {

namespace {
// Shared by the capturers of the process. It moves up by one when a bind fails and stays put on
// success, so the next receiver starts from the port last taken and steps over it.
std::atomic<int> g_nextPort{1234};
constexpr int kBindTries = 3;

// A free port on 127.0.0.1 for the pipeline's sending socket.
uint16_t free_loopback_port() {
    // Binding with port 0 lets the kernel pick an unused port, which getsockname reads back. The
    // socket is then closed so the pipeline can bind that number; 0 means a step failed.
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    uint16_t port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}
}  // namespace

int tGstCapturer::next_port() { return g_nextPort.load(); }
void tGstCapturer::set_next_port(int port) { g_nextPort = port; }

tGstCapturer::tGstCapturer(const char* devicePath, const char* pipeline, Norvan::tiTaskManager* media,
                           kelvo::intrusive_ptr<Norvan::tNorvanLog> log)
    : log_(std::move(log)),
      media_(media),
      path_(devicePath ? devicePath : ""),
      pipeline_(pipeline ? pipeline : ""),
      hasPath_(devicePath && *devicePath),
      hasPipeline_(pipeline && *pipeline) {}

tGstCapturer::~tGstCapturer() { done(); }

bool tGstCapturer::is_ok(const kelvo::intrusive_ptr<Norvan::tNorvanLog>& log) {
    return tGstHelper::instance(log) != nullptr;
}

const char* tGstCapturer::default_filter() {
    return "uvch264src name=src average-bitrate=128000 auto-start=true src.vidsrc ! "
           "video/x-h264,width=320,height=180,framerate=10/1,profile=main ! h264parse ! rtph264pay";
}

bool tGstCapturer::bind_receiver() {
    // Three tries at most. If 1234 and 1235 are taken, the loop binds 1236 and leaves the counter
    // there; three failures return false with socket_ back at -1.
    for (int attempt = 0; attempt < kBindTries; ++attempt) {
        const int port = g_nextPort.load();
        // A larger number would be cut to 16 bits by the cast below and bind some unrelated port:
        // 65537 would become 1.
        if (port > 65535) return false;
        // Non-blocking, because OnSocketEvent reads until recvfrom reports nothing left and would
        // otherwise hang there.
        socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (socket_ < 0) {
            gst_log(log_, "GH: init failed: create transport channel on IP %s", "127.0.0.1");
            return false;
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            localPort_ = static_cast<uint16_t>(port);
            gst_log(log_, "GH: binded on 127.0.0.1:%d", port);
            return true;
        }
        gst_log(log_, "GH: init warning: can't binding listener socket to port %d", port);
        ::close(socket_);
        socket_ = -1;
        int expected = port;
        // Moves the counter only if it still holds the port just tried, so another capturer's step
        // forward is not undone or doubled.
        g_nextPort.compare_exchange_strong(expected, port + 1);
    }
    return false;
}

bool tGstCapturer::init() {
    const tGstApi* api = tGstHelper::instance(log_);
    if (!api) return false;
    if (!hasPath_ || !hasPipeline_) {
        gst_log(log_, hasPath_ ? "GH: init failed: empty pipeline" : "GH: init failed: empty device path");
        return false;
    }
    // A running capturer is refused: done() must come before a second init(), or the old pipeline
    // and socket would be lost.
    if (element_ || bus_ || socket_ >= 0) return false;
    // The receiver comes first, since its port goes into the pipeline text and packets sent early
    // then wait in the socket's queue.
    if (!bind_receiver()) return false;
    sinkPort_ = free_loopback_port();
    std::string text = pipeline_;
    // A pipeline that already mentions a device keeps its own. Otherwise path_, such as
    // device=/dev/video0, goes right after the element name; 10 is the length of uvch264src.
    if (text.find("device") == std::string::npos) {
        const size_t at = text.find("uvch264src");
        if (at != std::string::npos) text.replace(at, 10, "uvch264src " + path_);
    }
    if (text.find("udpsink") == std::string::npos)
        text += " ! udpsink host=127.0.0.1 port=" + std::to_string(localPort_) +
                " bind-address=127.0.0.1 bind-port=" + std::to_string(sinkPort_);
    else
        sinkPort_ = 0;  // a sink of the caller's: its source is unknown, nothing is taken
    auto* element = api->gst_parse_launch(text.c_str(), nullptr);
    if (!element || api->gst_element_set_state(element, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        if (element) {
            api->gst_element_set_state(element, GST_STATE_NULL);
            api->gst_object_unref(element);
        }
        gst_log(log_, "GH: init failed: start filter '%s'", text.c_str());
        ::close(socket_);
        socket_ = -1;
        return false;
    }
    element_ = element;
    bus_ = api->gst_element_get_bus(element);
    text_ = text;
    if (media_ && media_->SetupSocketHandling(this, Norvan::eSocketRead) == 0) polled_ = true;
    gst_log(log_, "GH: init success: %s", text.c_str());
    return true;
}

void tGstCapturer::OnSocketEvent(int events) {
    if (!(events & Norvan::eSocketRead)) return;
    uint8_t buffer[65536];
    for (;;) {
        sockaddr_in from{};
        socklen_t n = sizeof from;
        const ssize_t got =
            ::recvfrom(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &n);
        // Ends the drain: an empty queue gives EAGAIN, and other errors are left to the next
        // event.
        if (got < 0) return;
        // Only what the pipeline's own socket sends is taken.
        if (from.sin_family != AF_INET || from.sin_addr.s_addr != htonl(INADDR_LOOPBACK) || sinkPort_ == 0 ||
            ntohs(from.sin_port) != sinkPort_)
            continue;
        if (tiGstCapturerClient* client = client_.load()) client->on_packet(buffer, static_cast<unsigned>(got));
    }
}

int tGstCapturer::get_state() const {
    const tGstApi* api = tGstHelper::instance(log_);
    if (!api || !bus_) return eNotStarted;
    // Waits up to 1,000,000 ns, that is 1 ms. The message found is taken off the bus, so a caller
    // has to remember an end or error it was told of.
    GstMessage* m = api->gst_bus_timed_pop_filtered(static_cast<GstBus*>(bus_), 1000000,
                                                    static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (!m) return eRunning;
    int state = eError;
    if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS) {
        gst_log(log_, "GH: end of H264 rtp stream");
        state = eEndOfStream;
    } else {
        gst_log(log_, "GH: failed: '%s'", api->gst_message_type_get_name(GST_MESSAGE_TYPE(m)));
    }
    api->gst_mini_object_unref(GST_MINI_OBJECT_CAST(m));
    return state;
}

void tGstCapturer::done() {
    // Cleared first, so a read in progress hands over no further packets once it looks at client_
    // again; the barrier below covers a packet already being delivered.
    client_.exchange(nullptr);
    if (polled_) {
        media_->SetupSocketHandling(this, 0);
        // A read that began before the descriptor left the poll ends first.
        Norvan::tMediaEngine::Barrier(media_);
        polled_ = false;
    }
    if (socket_ < 0 && !element_ && !bus_) return;
    const tGstApi* api = tGstHelper::instance(log_);
    if (api && bus_) api->gst_object_unref(bus_);
    bus_ = nullptr;
    if (api && element_) {
        // Setting NULL stops the pipeline's threads before its reference is dropped; the socket
        // they send to closes afterwards.
        api->gst_element_set_state(static_cast<GstElement*>(element_), GST_STATE_NULL);
        api->gst_object_unref(element_);
    }
    element_ = nullptr;
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
    gst_log(log_, "GH: stopped");
}

}  // namespace plv
