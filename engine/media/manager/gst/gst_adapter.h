#pragma once

// The media manager's H.264 camera mode: a GStreamer pipeline whose RTP
// packets go out as the camera-video streams' own.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/task_manager.h"
#include "engine/media/manager/gst/gst_capturer.h"

namespace Norvan {

class tMediaEngine;

class tGstAdapter : public plv::tiGstCapturerClient {
public:
    explicit tGstAdapter(tMediaEngine* owner);
    ~tGstAdapter() override;
    tGstAdapter(const tGstAdapter&) = delete;
    tGstAdapter& operator=(const tGstAdapter&) = delete;

    // 0 when started or already running, -1 when it fails.
    int start();
    void stop();
    // The call's mute (MuteStream): no pictures at all.
    void mute(bool on);
    // The user's camera off (the placeholder camera chosen while the mode
    // is on): the pipeline's packets stop and the channel sends the
    // placeholder's picture instead, unless the call is muted. Kept across
    // starts, as the camera choice is.
    void set_camera_off(bool off);
    bool camera_off() const;
    // Whether a camera-video channel's own sending stays muted now.
    bool channel_muted() const;
    // GStreamer is loaded (loads it on first use).
    bool ok() const;
    bool active() const;
    void check_state();
    void on_packet(const uint8_t* data, unsigned length) const override;
    void update_devices();
    std::string camera_name() const;
    void set_camera_name(const std::string& name);
    std::vector<std::string> device_names() const;
    // The running pipeline's text and ports (empty, 0 while off).
    std::string pipeline_text() const;
    uint16_t sink_port() const;
    uint16_t local_port() const;

private:
    // Carries the two mutes into the capturer and the channels.
    void apply();

    tMediaEngine* owner_;
    mutable std::recursive_mutex lock_;
    std::unique_ptr<plv::tGstCapturer> capturer_;
    std::unique_ptr<tiTask> checkTask_;
    std::string cameraName_;
    bool callMuted_ = false;
    bool cameraOff_ = false;
    unsigned generation_ = 0;  // counts changes of the two
};

}  // namespace Norvan
