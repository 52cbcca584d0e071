// The H.264 camera mode of the media manager.
#include "engine/media/manager/gst/gst_adapter.h"

#include <strings.h>

#include <cstring>

#include "engine/base/system/system_random.h"
#include "engine/media/manager/gst/gst_pipeline.h"
#include "engine/media/manager/media_engine.h"

namespace Norvan {

namespace {
// Holds a plain pointer to the adapter, so the adapter must remove it and wait for a running check
// before it goes away; the destructor does both.
class tCheckCaptureTask : public tiTask {
public:
    explicit tCheckCaptureTask(tGstAdapter* owner) : tiTask("tCheckCaptureTask"), owner_(owner) {}
    void OnTask() override { owner_->check_state(); }
    void* GetOwner() override { return owner_; }

private:
    tGstAdapter* owner_;
};
constexpr unsigned kCheckMs = 1000;
}  // namespace

// The owner's locks, options, channels and signalling task manager are used throughout, so it must
// outlive the adapter.
tGstAdapter::tGstAdapter(tMediaEngine* owner) : owner_(owner) {}

tGstAdapter::~tGstAdapter() {
    stop();
    // A check that was running when it could not be removed ends first.
    tMediaEngine::Barrier(owner_->signalling_);
}

bool tGstAdapter::ok() const { return plv::tGstCapturer::is_ok(owner_->log_); }

bool tGstAdapter::active() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return capturer_ != nullptr;
}

std::string tGstAdapter::camera_name() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return cameraName_;
}

void tGstAdapter::set_camera_name(const std::string& name) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    cameraName_ = name;
}

// Asks the monitor on each call and keeps no copy; cameras of the same name appear as often as
// they are reported.
std::vector<std::string> tGstAdapter::device_names() const {
    std::vector<plv::tGstMonitor::tCameraH264> cameras;
    plv::tGstMonitor::get_devices(cameras, owner_->log_);
    std::vector<std::string> names;
    for (auto& c : cameras) names.push_back(c.name);
    return names;
}

void tGstAdapter::update_devices() { plv::tGstMonitor::update_devices(owner_->log_); }

std::string tGstAdapter::pipeline_text() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return capturer_ ? capturer_->text() : std::string();
}
uint16_t tGstAdapter::sink_port() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return capturer_ ? capturer_->sink_port() : 0;
}
uint16_t tGstAdapter::local_port() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return capturer_ ? capturer_->local_port() : 0;
}

// Holds lock_ throughout, so two callers can't both build a pipeline. The option and channel locks
// are taken inside it, one after the other; code that holds either of those must not wait for
// lock_, or the two could deadlock.
int tGstAdapter::start() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (capturer_) return 0;
    std::vector<plv::tGstMonitor::tCameraH264> cameras;
    plv::tGstMonitor::get_devices(cameras, owner_->log_);
    if (cameras.empty()) {
        owner_->Log("MM: h264 rtp-streaming failed: compatible hardware not found");
        return -1;
    }
    const plv::tGstMonitor::tCameraH264* camera = nullptr;
    for (auto& c : cameras)
        if (c.name == cameraName_) {
            camera = &c;
            break;
        }
    if (!camera) {
        // The wanted camera is missing, so the first one stands in and a notification carries its
        // name. This happens even if a later step fails, while cameraName_ changes only on
        // success.
        camera = &cameras.front();
        owner_->Log("MM: h264 rtp-streaming warning: native h264 capturing is not supported by '%s', '%s' will be used",
                    cameraName_.c_str(), camera->name.c_str());
        char payload[256] = {};
        // Copies at most 255 characters into a zeroed buffer, so the last byte stays a terminator.
        std::strncpy(payload, camera->name.c_str(), 255);
        owner_->QueueNotification(2, 152, payload, 256);
    }
    plv::tGstPipelineParams p{};
    {
        std::lock_guard<std::recursive_mutex> options(owner_->optionLock_);
        const size_t f = plv::gst_choose_format(camera->formats, owner_->opt_.videoWidth, owner_->opt_.videoHeight);
        p.width = static_cast<unsigned>(camera->formats[f].first.width);
        p.height = static_cast<unsigned>(camera->formats[f].first.height);
        p.frameRate = plv::gst_frame_rate(camera->formats[f].second, owner_->opt_.videoFramerate);
        // The option is scaled by 1000: a videoBitrate of 512 gives 512000.
        p.bitrate = owner_->opt_.videoBitrate * 1000;
        p.zoom = owner_->opt_.camH264Zoom;
        p.keyPeriod = owner_->opt_.videoKeyPeriod;
        p.mtu = owner_->opt_.maxPacketSize;
    }
    if (!checkTask_) checkTask_.reset(new tCheckCaptureTask(this));
    // A fresh SSRC for each start makes on_packet see a new stream and post the change for each
    // video channel.
    p.ssrc = SystemRandom32();
    // -1 means no payload type found yet. A channel's map ends at its first null name, and an
    // entry with payload type 255 gives none, so the search moves to the next channel. One
    // pipeline feeds all video channels, so the first number found serves them all.
    p.payloadType = -1;
    {
        std::lock_guard<std::recursive_mutex> channels(owner_->channelLock_);
        for (auto& entry : owner_->channels_) {
            const tChannelInfo* info = entry.second;
            if (info->type != eMediaVideo) continue;
            for (const tsMediaRtpItem& item : info->map) {
                if (!item.name) break;
                if (strcasecmp(item.name, "H264") != 0 || item.h264Profile != 66 || item.h264PacketizationMode != 0)
                    continue;
                if (item.payloadType != 255) p.payloadType = item.payloadType;
                break;
            }
            if (p.payloadType >= 0) break;
        }
    }
    if (p.payloadType < 0) {
        owner_->Log("MM: h264 rtp-streaming failed: H264 not supported by remote side");
        return -1;
    }
    const std::string text = plv::gst_pipeline_text(p);
    capturer_.reset(new plv::tGstCapturer(camera->path.c_str(), text.c_str(), owner_->media_, owner_->log_));
    // callMuted_ need not be asked here: mute does nothing without a capturer and stop clears it,
    // so a new pipeline starts with only the camera-off choice.
    capturer_->set_client(cameraOff_ ? nullptr : this);
    if (!capturer_->init()) {
        capturer_.reset();
        owner_->Log("MM: h264 rtp-streaming failed: initialization");
        return -1;
    }
    cameraName_ = camera->name;
    // Queued only after init succeeded; from then on check_state queues the next check itself, one
    // second apart.
    if (owner_->signalling_) owner_->signalling_->AddTask(checkTask_.get(), kCheckMs, false);
    owner_->Log("MM: h264 rtp-streaming started");
    return 0;
}

// The check is removed first so that it does not look at a pipeline being taken down. The capturer
// is moved out under the lock but destroyed after it is released, so other threads asking for
// state don't wait for the teardown. A second call finds nothing and returns quietly.
void tGstAdapter::stop() {
    if (checkTask_ && owner_->signalling_) owner_->RemoveAll(owner_->signalling_, checkTask_.get());
    std::unique_ptr<plv::tGstCapturer> capturer;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        capturer = std::move(capturer_);
    }
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        callMuted_ = false;
    }
    if (!capturer) return;
    capturer.reset();
    owner_->Log("MM: h264 rtp-streaming stopped");
}

// Without a running pipeline the call is dropped, not remembered. The generation count tells an
// apply running on another thread that its values are old.
void tGstAdapter::mute(bool on) {
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        if (!capturer_) return;
        callMuted_ = on;
        ++generation_;
    }
    owner_->Log("MM: h264 rtp-streaming %smuted", on ? "" : "un");
    apply();
}

// Recorded even when nothing runs; apply then returns at once and the next start uses the value.
void tGstAdapter::set_camera_off(bool off) {
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        if (off == cameraOff_) return;
        cameraOff_ = off;
        ++generation_;
    }
    owner_->Log("MM: h264 rtp-streaming camera %s", off ? "off" : "on");
    apply();
}

bool tGstAdapter::camera_off() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return cameraOff_;
}

// With the camera on, the pipeline supplies the pictures, so the channel itself is muted. With it
// off, the channel is unmuted to send the placeholder, unless the call's mute silences both.
bool tGstAdapter::channel_muted() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return callMuted_ || !cameraOff_;
}

void tGstAdapter::apply() {
    // The channels' mute runs on the main thread with no lock held; a change
    // made meanwhile by another thread is applied again here, so the last
    // state is the one that stays.
    for (;;) {
        unsigned generation;
        bool channelMuted;
        {
            std::lock_guard<std::recursive_mutex> hold(lock_);
            if (!capturer_) return;
            generation = generation_;
            capturer_->set_client(callMuted_ || cameraOff_ ? nullptr : this);
            channelMuted = callMuted_ || !cameraOff_;
        }
        {
            std::lock_guard<std::recursive_mutex> options(owner_->optionLock_);
            channelMuted = channelMuted || owner_->opt_.ghostMode;
        }
        // Handles are collected under the channel lock and used after it, since the mute call may
        // have to wait for the main thread.
        std::vector<void*> handles;
        {
            std::lock_guard<std::recursive_mutex> channels(owner_->channelLock_);
            for (auto& entry : owner_->channels_)
                if (entry.second->type == eMediaVideo) handles.push_back(entry.second->handle);
        }
        for (void* h : handles) {
            const HX_RESULT rc = owner_->VideoSetMute(h, channelMuted);
            if (rc != HX_OK)
                owner_->Log("MM: HXVideo_SetMute(#%u) failed: %d",
                            static_cast<unsigned>(reinterpret_cast<uintptr_t>(h)), static_cast<int>(rc));
        }
        std::lock_guard<std::recursive_mutex> hold(lock_);
        // If the count was 5 at the top and another thread made it 6 meanwhile, the round is
        // repeated with the new values.
        if (generation == generation_) return;
    }
}

// Runs as a task and ends the mode when the pipeline is no longer running. Returning without
// queuing the task again ends the checks. stop leaves cameraName_ alone, so the event can still
// carry the name, and it is fired with lock_ released.
void tGstAdapter::check_state() {
    int state;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        if (!capturer_) return;
        state = capturer_->get_state();
    }
    if (state != plv::tGstCapturer::eRunning) {
        owner_->Log("MM: h264 rtp-streaming failed:\t%d", state);
        stop();
        const std::string name = camera_name();
        owner_->renderHandler_.FireEvent(ELRNH_CameraReplaced, nullptr, name.c_str());
        return;
    }
    if (owner_->signalling_ && !owner_->signalling_->IsStopped())
        owner_->signalling_->AddTask(checkTask_.get(), kCheckMs, false);
}

namespace {
constexpr unsigned kMaxPacket = 65000;
}  // namespace

// Sends one camera packet to every video channel, protected separately for each. It takes only the
// channel lock, not lock_, and lets go of it before protecting and sending.
void tGstAdapter::on_packet(const uint8_t* data, unsigned length) const {
    // RTP version 2 with a whole fixed header, at most a datagram.
    if (!data || length < 12 || length > kMaxPacket || (data[0] >> 6) != 2) return;
    std::vector<std::pair<void*, void*>> handles;  // ours, the engine's
    {
        std::lock_guard<std::recursive_mutex> hold(owner_->channelLock_);
        for (auto& entry : owner_->channels_) {
            tChannelInfo* info = entry.second;
            if (info->type != eMediaVideo) continue;
            handles.emplace_back(entry.first, info->handle);
            uint32_t ssrc;
            // The SSRC sits at bytes 8 to 11 of the header. It is copied because data may not be
            // aligned, and stays in wire byte order.
            std::memcpy(&ssrc, data + 8, 4);
            if (owner_->events_ && ssrc != info->lastSsrc) {
                info->lastSsrc = ssrc;
                owner_->Post(tMediaEngine::eMsgSsrcChange, reinterpret_cast<uintptr_t>(entry.first), ssrc);
            }
        }
    }
    if (!owner_->events_) return;
    // Protected as the channel protects its own packets: a secured call
    // carries none of the camera's pictures in clear, and none before its
    // keys are there.
    uint8_t wire[kMaxPacket + 64];
    // The 64 spare bytes leave room for what protection adds, and n is the resulting length. A
    // failure on one channel is logged and the others still get the packet.
    for (const auto& h : handles) {
        uint32_t n = 0;
        const HX_RESULT pr = HXVideo_ProtectRtp(h.second, data, length, wire, sizeof wire, &n);
        if (pr == HX_E_PROTECTION_INCOMPLETE || pr == HX_E_NOT_STARTED) continue;
        if (pr != HX_OK) {
            owner_->Log("MM: h264 rtp-streaming failed: #%u %s:\t%d",
                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(h.first)), "protect", int(pr));
            continue;
        }
        const int rc =
            owner_->events_->OnMediaPacket(h.first, eMediaPacketRtp, reinterpret_cast<const char*>(wire), n);
        if (rc != 0)
            owner_->Log("MM: h264 rtp-streaming failed: #%u %s:\t%d",
                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(h.first)), "on_packet", rc);
    }
}

}  // namespace Norvan
