// The media side while no media manager is built into the engine: streams
// are handed out and accepted, packets are dropped.

#include <atomic>

#include "components/call_manager/calls/call_media.h"
#include "engine/base/norvan_log.h"
#include "engine/base/task_manager.h"

namespace Tandemo {

namespace {

// Answers the media interface without moving any media, so call signalling can run with no engine
// behind it. Stream requests succeed and get a fresh number as handle, later calls on that handle
// mostly ignore it and return 0, and the option, statistics and video party calls return codes
// that send callers down their failure paths. The one piece of state is the handle counter. An
// instance comes from CreateCallMedia and lives until Destroy.
class tNoMedia : public tiCallMedia {
public:
    // Media types 0 to 2 get a handle; for others the result is 2 and *handle is left as it was.
    int CreateStreaming(int mediaType, uint64_t* handle) override {
        if (mediaType < 0 || mediaType > 2) return 2;
        *handle = ++next_;
        return 0;
    }
    int StartStreaming(uint64_t, const tsMediaRtpItem*, const tSecurityParameter*) override { return 0; }
    int FinishStreaming(uint64_t) override { return 0; }
    int SyncStreams(uint64_t, uint64_t) override { return 0; }
    int PushMediaPacket(uint64_t, int, const void*, uint32_t) override { return 0; }
    int HoldStream(uint64_t, bool) override { return 0; }
    int MuteStream(uint64_t, bool) override { return 0; }
    int PushDtmfString(uint64_t, const char*, int) override { return 0; }
    int ForceKeyFrame(uint64_t) override { return 0; }
    int GetSpeakerMute(bool* muted) override {
        *muted = true;
        return 0;
    }
    int SetSpeakerMute(bool) override { return 0; }
    int SetOption(uint64_t, const char*, const char*) override { return 3; }
    // One key is answered, with an empty string, and just when there is a buffer to hold its NUL.
    // A query for "ssrc" gets 3, so tCallManager::check_ssrc reports false with this back end.
    int GetOption(uint64_t, const char* key, char* buffer, unsigned long size) override {
        if (key && !__builtin_strcmp(key, "video.encoder.bitrate") && buffer && size) {
            buffer[0] = 0;
            return 0;
        }
        return 3;
    }
    bool GetOptionsInfo(int, tsOptionInfo*) override { return false; }
    bool GetCodec(int index, Norvan::tMediaControlCodec* codec) override {
        // PCMU only, so calls can be negotiated.
        if (index != 0) return false;
        *codec = Norvan::tMediaControlCodec();
        __builtin_strcpy(codec->name, "PCMU");
        codec->clockRate = 8000;
        return true;
    }
    int GetStatistics(uint64_t, int, int, tStreamStatistics*, unsigned*) override { return 1; }
    int AddVParty(uint64_t, uint32_t, const char*, uint32_t) override { return 7; }
    int DelVParty(uint64_t, uint32_t) override { return 7; }
    bool CanShareVideo() override { return true; }
    void Destroy() override { delete this; }

private:
    // Incremented before use, so the first handle is 1 and 0 stays free for callers that read it
    // as "no stream".
    std::atomic<uint64_t> next_{0};
};

}  // namespace

// The arguments are unused. The caller gets a raw pointer and must end it through Destroy, which
// deletes the object.
tiCallMedia* CreateCallMedia(Norvan::tiTaskManager*, Norvan::tiTaskManager*, tiCallMediaEvents*,
                             kelvo::intrusive_ptr<Norvan::tNorvanLog>) {
    return new tNoMedia();
}

}  // namespace Tandemo
