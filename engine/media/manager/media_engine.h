#pragma once

// tMediaEngine: the media manager over the engine's HX interface.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/media/core/hx.h"
#include "engine/media/manager/audio_level_check.h"
#include "engine/media/manager/avatar/sv_wrapper.h"
#include "engine/media/manager/media_dtls.h"
#include "engine/media/manager/codec_list.h"
#include "engine/media/manager/gst/gst_adapter.h"
#include "engine/media/manager/layout/layout_renderer.h"
#include "engine/media/manager/media_camera.h"
#include "engine/media/manager/media_devices.h"
#include "engine/media/manager/media_engine_sharing.h"
#include "engine/media/manager/media_manager.h"
#include "engine/media/manager/media_options.h"
#include "engine/media/manager/media_packets_queue.h"
#include "engine/media/manager/option_values.h"

namespace Norvan {

class tMediaEngine;

// The option that starts and ends a stream's screen sharing; an empty value ends it.
constexpr const char cn_VCAM_SHARING[] = "vcam.screensharing";

// A named frame size of "video.size".
struct tVideoSizeName {
    const char* name;
    unsigned width;
    unsigned height;
};
// In search order, ended by a row without name.
extern const tVideoSizeName OPTIONS_ENUM_VIDEO_SIZES[];
// The frame size the codec takes for the one asked (H.263's fixed sizes).
void select_resolution_for_codec(const char* codecName, unsigned int& width, unsigned int& height);

struct tVideoPartyCandidate {
    char name[128];
    uint32_t order;
    uint32_t priority;
    bool fixed;
};

struct tChannelInfo {
    tMediaEngine* owner = nullptr;
    int type = 3;  // 3 while being created
    void* handle = nullptr;
    unsigned bitrateLimit = 0;
    tFecParams fecRequest{0, 0, 0};
    uint32_t lastSsrc = 0;
    bool mutedAtCreation = false;
    bool sharingActive = false;
    uint16_t rtcpMode = 65535;
    bool fixedSize = false;
    std::string sharingValue;  // "vcam.screensharing": the shared window's text, or empty
    int codecIndex = -1;
    uint8_t payloadType = 255;  // encoder payload type of the selected codec
    uint32_t packetMs = 0;      // packet length the peer's answer sets, 0: the frame-length option
    uint32_t secureMode = HX_SECURE_NONE;
    std::vector<tsMediaRtpItem> map;  // ends with an item without name
    std::vector<std::string> mapNames;
    tSecurityParameter security{};
    bool dropIncoming = false;  // incoming voice packets dropped (RTCP kept)
    uint8_t concealmentBeforeDrop = 1;  // given back when packets are taken again
    // Video: the window's renderer, the parties that may be shown and
    // their statistics.
    tLayoutRenderer* renderer = nullptr;
    bool showAll = false;  // "renderer.show_all"
    std::map<uint32_t, tVideoPartyCandidate> candidates;  // by SSRC
    std::map<uint64_t, tPartyStat> partyStats;
};

// Engine notification records: pending and free lists.
class tMessagesQueue {
public:
    explicit tMessagesQueue(tMediaEngine* owner) : owner_(owner) {}
    ~tMessagesQueue() { Clear(); }
    tMessage* New();
    void Push(tMessage* message);
    tMessage* Pop();
    void Free(tMessage* message);
    bool IsEmpty();
    void Clear();

private:
    tMediaEngine* owner_;
    std::mutex pendingLock_;
    std::deque<tMessage*> pending_;
    std::mutex freeLock_;
    std::vector<tMessage*> free_;
};

class tMediaEngine : public tiMediaManager,
                     public tiAudioLevelCheck,
                     public tiMediaPacketSink,
                     public PLV_SS::tiScreenCapturerNotify {
public:
    enum teMessageKind : unsigned {
        eMsgSsrcChange = 0,
        eMsgRendererSize = 1,
        eMsgNotifications = 2,
        eMsgLayoutChanged = 3,
        eMsgAudioLevel = 4,
    };

    tMediaEngine(tiTaskManager* signalling, tiTaskManager* media, tiMediaEvents* events,
                 kelvo::intrusive_ptr<tNorvanLog> log);
    ~tMediaEngine() override;

    bool Init();

    // tiMediaManager
    void Destroy() override;
    unsigned CreateStreaming(teMediaType type, void** handle) override;
    unsigned StartStreaming(void* handle, tsMediaRtpItem* map, const tSecurityParameter* security) override;
    unsigned SyncStreams(void* first, void* second) override;
    unsigned FinishStreaming(void* handle) override;
    unsigned MuteStream(void* handle, bool mute) override;
    unsigned HoldStream(void* handle, bool hold) override;
    unsigned PushMediaPacket(void* handle, teMediaPacketType type, const char* data, unsigned long length) override;
    unsigned PushDtmfString(void* handle, const char* digits, int length) override;
    unsigned GetCodec(int index, tMediaCodec* out) override;
    unsigned GetRenderer(void* handle, tMediaRenderInfo* out) override;
    unsigned GetStatistics(void* handle, teMediaType type, teMediaStreamDirection direction, tMediaStatistics* out,
                           unsigned int& count) override;
    unsigned GetOption(void* handle, const char* name, char* buffer, unsigned long length) override;
    const tsOptionInfoEx* GetOptionsInfo(int index) override;
    unsigned SetRenderer(void* handle, tMediaRenderInfo* info) override;
    unsigned AddParticipantRenderer(void* handle, unsigned int participant, tMediaRenderInfoEx* info) override;
    unsigned RemoveParticipantRenderer(void* handle, unsigned int participant, tMediaRenderInfoEx* info) override;
    unsigned RemoveParticipantRenderers(void* handle, unsigned int participant) override;
    unsigned SetOption(void* handle, const char* name, const char* value) override;
    unsigned setVCamImage(const unsigned char* data, unsigned int length) override;
    unsigned AddVParty(void* handle, const tVideoPartyInfo& info) override;
    unsigned DelVParty(void* handle, unsigned int participant) override;
    unsigned EndVPartyStream(void* handle, unsigned int ssrc) override;
    unsigned ForceKeyFrame(void* handle) override;
    unsigned GetSpeakerMute(bool* out) override;
    unsigned SetSpeakerMute(bool mute) override;
    unsigned GetDtlsFingerprint(char* buffer, unsigned long length) override;

    // tiAudioLevelCheck
    void OnAudioLevel(ECallbackPoint point) override;

    // PLV_SS::tiScreenCapturerNotify: the shared window went away or changed size.
    void OnClose(PLV_SS::tHWnd window) override;
    void OnSize(PLV_SS::tHWnd window, uint32_t width, uint32_t height) override;

    // Internal messages (any thread).
    void Post(unsigned kind, uint64_t first, uint64_t second);
    void ProcessMessages();
    static void OnNotifyHandler(void* context, const _HX_tNotification* notification);
    void OnNotify(const _HX_tNotification* notification);
    void ProcessVVENotifications();
    void PeriodicalFunction();
    void ResetPeriodicalTask();

    // Packets from the engine's send threads.
    static void Voice_SendDataCallback(void* context, int rtcp, const uint8_t* data, uint32_t length, uint64_t channel);
    static void Voice_ReleaseTransportCallback(void* context, uint64_t channel);
    static void OnVideoSendDataCallback(void* context, int rtcp, const uint8_t* data, uint32_t length,
                                        uint64_t channel);
    static void Video_ReleaseTransportCallback(void* context, uint64_t channel);
    void SendPacket(int mediaType, void* handle, int type, const void* data, unsigned length);
    int OnQueuedMediaPacket(const tMediaPacket& packet) override;

    // Codec lists (the option handlers read and edit them).
    std::vector<tCodecInfo>& CurrentCodecs() { return codecs_; }
    const std::vector<tCodecInfo>& FullCodecs() const { return fullCodecs_; }
    tMediaPacketsQueue& PacketsQueue() { return packets_; }
    unsigned ChannelCount();
    // Current outgoing bit rate of a channel in bit/s.
    unsigned ChannelBitrate(void* handle, bool& ok);
    // The first positive round trip (ms) of the channel's voice participants.
    bool GetVoiceRTT(void* handle, unsigned int& rtt);
    // The cases of GetStatistics: one record of the stream sent, or one a
    // participant (count: room on entry, records on return).
    unsigned QueryVoiceOutgoingStatistics(void* handle, tMediaStatistics* out);
    unsigned QueryVideoOutgoingStatistics(void* handle, tMediaStatistics* out);
    unsigned QueryVoiceIncomingStatistics(void* handle, tMediaStatistics* out, unsigned int& count);
    unsigned QueryVideoIncomingStatistics(void* handle, teMediaType type, tMediaStatistics* out,
                                          unsigned int& count);
    // What the voice and the video incoming queries differ in.
    struct tIncomingCalls {
        HX_RESULT (*count)(void* channel, uint32_t* count);
        HX_RESULT (*list)(void* channel, uint32_t* count, uint64_t* ids, uint32_t start);
        HX_RESULT (*statistics)(void* channel, uint64_t participant, _HX_tIncomingStatistics* stats);
        void (*fill)(const _HX_tIncomingStatistics& stats, tMediaStatistics& record);
    };
    unsigned QueryIncomingStatistics(void* handle, teMediaType type, const tIncomingCalls& calls,
                                     tMediaStatistics* out, unsigned int& count);
    // The voice round trip the periodical task found last (-1: none).
    int LastVoiceRTT() const { return lastVoiceRtt_.load(); }

    // Option handlers: see media_engine_options.cpp.
#define LC_MM_OPTION(set, get)                      \
    unsigned set(void* handle, const char* value); \
    unsigned get(void* handle, char* buffer, size_t length);
#include "engine/media/manager/media_option_handlers.h"
#undef LC_MM_OPTION

    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Returns once whatever the manager runs now has ended.
    static void Barrier(tiTaskManager* manager);
    // The H.264 camera mode.
    tGstAdapter& GstAdapter() { return gst_; }

    // Asks the owner for a key frame of one stream every "video.decoder.keyperiod"
    // milliseconds, on the signalling task manager, while the period is not 0.
    class tKeyFrameRequest : public tiTask {
    public:
        tKeyFrameRequest(tMediaEngine* engine, void* stream)
            : tiTask("tKeyFrameRequest"), handle(stream), engine_(engine) {}
        void OnTask() override { engine_->RunKeyFrameRequest(this); }
        void* GetOwner() override { return engine_; }

        // Both under the engine's key-frame lock.
        void* handle;
        bool ended = false;  // its last run found the period 0

    private:
        tMediaEngine* engine_;
    };

private:
    friend class tMessagesQueue;
    friend class tGstAdapter;
    class tTask : public tiTask {
    public:
        tTask(tMediaEngine* engine, const char* name, void (tMediaEngine::*run)())
            : tiTask(name), engine_(engine), run_(run) {}
        void OnTask() override { (engine_->*run_)(); }
        void* GetOwner() override { return engine_; }

    private:
        tMediaEngine* engine_;
        void (tMediaEngine::*run_)();
    };

    struct tInternalMessage {
        unsigned kind;
        uint64_t first;
        uint64_t second;
    };

    tChannelInfo* FindLocked(void* handle);
    unsigned ControlledStream(void* handle, int& type);
    void DeleteChannel(void* handle);
    void RemoveAll(tiTaskManager* manager, tiTask* task);
    void RunPeriodical();
    void QueueNotification(uint32_t category, uint32_t code, const void* payload, size_t size);

    _HXVoice_tStartParams VoiceStartRecord(tChannelInfo* info, bool noFeedback, uint32_t packetSize, uint32_t rtcpStatus);
    unsigned StartVoiceStreaming(tChannelInfo* info, int codec, uint8_t payloadType);
    unsigned StartVideoStreaming(tChannelInfo* info, int codec, uint8_t payloadType);
    unsigned InternalStartVideoStreaming(tChannelInfo* info);
    unsigned InitVideoEncoderParameters(tChannelInfo* info, uint8_t payloadType);
    static unsigned VideoThreadCode(bool multithreading);
    // The processors counted at the last construction.
    static unsigned m_uiCpuCount;
    // Video channel and camera calls, run on the main thread while the caller waits.
    HX_RESULT VideoStop(void* handle);
    HX_RESULT VideoDelete(void* handle);
    HX_RESULT VideoSetEncoder(void* handle, const _HXVideo_tEncoderParams& params);
    HX_RESULT VideoSetMute(void* handle, bool mute);
    HX_RESULT VideoSetHold(void* handle, bool hold);
    // A video stream with a chosen codec, collected under the channel lock.
    struct tEncodingStream {
        tChannelInfo* info;
        void* handle;
        uint8_t payloadType;
        unsigned limit;
    };
    // Streams of the type (-1: both video types), only the named one for a handle.
    std::vector<tEncodingStream> get_encoder_payload(int type, void* handle);
    // The stream's payload type of its chosen codec, 0 before one is chosen.
    static uint8_t get_encoder_params(const tChannelInfo* info) { return info->codecIndex >= 0 ? info->payloadType : 0; }
    // Reads each stream's encoder record, changes it, writes back the masked
    // fields and refreshes the payload map; failures are logged per stream.
    void UpdateVideoEncoders(const std::vector<tEncodingStream>& streams, uint32_t mask,
                             const std::function<void(_HXVideo_tEncoderParams&, const tEncodingStream&)>& change,
                             const char* getFailed, const char* setFailed);
    // The same over every camera-video, then sharing-video stream.
    void UpdateVideoEncoderParam(uint32_t mask, const std::function<void(_HXVideo_tEncoderParams&)>& change);
    unsigned OptVideoSizeSetInternal(void* handle, unsigned width, unsigned height);
    unsigned OptVideoFramerateSetInternal(float rate);
    float OptVideoFramerateGetInternal();
    // The stored view options, read under the option lock.
    bool OptViewGridGetInternal();
    float OptViewAspectGetInternal();
    bool OptVideoSpeakerSelectorGetInternal();
    // Stores the speaker selector and hands it to every renderer.
    unsigned OptVideoSpeakerSelectorSetInternal(bool on);
    // A stream's FEC request, or the stored one for a null handle; false for no such stream.
    bool OptVoiceFecRequestGetInternal(void* handle, tFecParams& out);
    bool OptVideoFecRequestGetInternal(void* handle, tFecParams& out);
    // Video streams with an engine channel (-1: both types), only the named one for a handle.
    std::vector<tEncodingStream> VideoStreams(int type, void* handle);
    // One decoder flag (1, 2, 4, 8) on or off on every video stream.
    void update_video_decoder_flag(bool on, uint32_t flag);
    unsigned DecoderFlagSet(const char* value, bool& cached, uint32_t flag, bool inverted, const char* line);
    unsigned OptVideoRtxTimeSetInternal(void* handle, uint32_t jbDelay, uint32_t rtxTime);
    // The key-frame request task: made for a stream unless one exists, and ended.
    void StartKeyFrameRequest(void* handle, uint32_t period);
    void StopKeyFrameRequest();
    void RunKeyFrameRequest(tKeyFrameRequest* task);
    // "video.rtx-time" (time) or "video.rtx-jb-delay": stored, and written to a named stream.
    unsigned RtxSet(void* handle, const char* value, bool time);
    // Reads each stream's adaptive-rate record, changes it and writes it back.
    void UpdateVideoArs(const std::vector<tEncodingStream>& streams,
                        const std::function<void(_HX_tArsParams&, const tEncodingStream&)>& change, const char* getFailed,
                        const char* setFailed);
    // Stops and starts the collected streams again; failures logged with the handler's name.
    void RestartVideoStreams(const std::vector<tEncodingStream>& streams, const char* handler);
    int ChooseCodec(tChannelInfo* info, uint8_t& payloadType);
    unsigned update_rtp_map(tChannelInfo* info, uint8_t payloadType);
    unsigned InitInternalSecurity(tChannelInfo* info, uint32_t& secureMode);
    // DTLS-SRTP on a stopped channel: the engine's certificate, the role and
    // the peer's fingerprint for RTP and RTCP.
    unsigned StartDtls(tChannelInfo* info);
    bool SendFECRequest(void* handle, bool video, const tFecParams& fec);
    unsigned SelectCodec(tChannelInfo* info, uint8_t payloadType);
    unsigned VoiceEncoderRecord(const tCodecInfo& codec, uint8_t payloadType, _HXVoice_tCodecParams& params);
    // A stream whose peer set its packet length keeps it over the option's.
    void ApplyPacketLength(tChannelInfo* info, _HXVoice_tCodecParams& params);
    // The stream's adaptive-rate record from the cached options and its codec.
    HX_RESULT SetVoiceArs(void* channel, const tCodecInfo& codec);
    // Gives the listed voice streams (all for a null handle) the cached
    // enabled flag or bit rates in their adaptive-rate records.
    void update_voice_ars(void* handle, bool enabled, bool bitrates);
    std::vector<void*> VoiceHandles(void* handle);
    void update_voice_encoder_param(const _HXVoice_tCodecParams& params);
    bool update_wx_param(void (*change)(_HXVoice_tWexlanaParams&, int), int value);
    unsigned OptSoundLevelEnableSetInternal(bool enable, ECallbackPoint point);
    unsigned OptCpuLCEnableSetInternal(bool enable);
    bool OptCpuLCEnableGetInternal();
    unsigned WxBoolSet(const char* value, bool& cached, void (*change)(_HXVoice_tWexlanaParams&, int));
    unsigned BoolGet(const bool& cached, char* buffer, size_t length);
    // Window sharing (media_engine_sharing.cpp).
    unsigned ScreensharingStart(tChannelInfo* info, bool startOnly);
    _HX_tSize SharingFrameSize();
    bool SetSharingCameraSize(const _HX_tSize& size);
    void LinkSharingCamera(void* channel);
    uint8_t CurrentPayloadType(const tChannelInfo* info);
    std::vector<tChannelInfo*> SharingChannelsOf(const PLV_SS::tHWnd& window, bool activeOnly);
    unsigned UintGet(const uint32_t& cached, char* buffer, size_t length);
    // "voice.mixer.group" and "voice.receive" of one voice stream.
    unsigned SetStreamMixerGroup(void* handle, const char* value);
    // "video.forwarding.group" (group) and "video.forwarding.source" of one
    // camera stream.
    unsigned SetStreamForwarding(void* handle, const char* value, bool group);
    unsigned SetStreamReceive(void* handle, const char* value);
    // "video.tmmbr": the most its peer may send the camera stream, bit/s
    // (0: no limit), asked by TMMBR.
    unsigned SetStreamTmmbr(void* handle, const char* value);
    // "video.tmmbr.shown": the largest size "{W; H}" the stream's pictures
    // are shown at, asked of its peer by TMMBR as the rate that size needs.
    unsigned SetStreamShownSize(void* handle, const char* value);
    // "voice.record" / "video.record": a BRTP recording of the stream (type
    // eMediaVoice or eMediaVideo); "voice.ssrc" / "video.ssrc" its own SSRC.
    unsigned SetStreamRecording(void* handle, int type, const char* path);
    unsigned GetStreamSsrc(void* handle, int type, char* buffer, size_t length);

    tiTaskManager* signalling_;
    tiTaskManager* media_;
    tiMediaEvents* events_;
    kelvo::intrusive_ptr<tNorvanLog> log_;
    bool initialised_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> ghostMode_{false};  // "ghost-mode", read on send threads

    std::vector<tCodecInfo> codecs_;
    std::vector<tCodecInfo> fullCodecs_;

    std::recursive_mutex channelLock_;
    std::map<void*, tChannelInfo*> channels_;
    // The stream information of the channel being placed; the periodical task's own.
    std::vector<_HXConf_tParticipantSSInfo> ssInfo_;
    std::recursive_mutex optionLock_;

    // Option values.
    struct tOptions {
        bool wxEnabled = true, wxAuto = true;
        int wxMode = 3;
        bool wxEchoPath = false;
        bool wxNlp = true, wxCng = true, wxNs = true, wxAgc = true;
        static constexpr uint32_t kDefaultVoiceBitrate = 35;  // below the 4000 a set takes
        uint32_t voiceBitrate = kDefaultVoiceBitrate;
        uint32_t voiceFrameLength = 60;
        bool voiceCn = false;
        bool voiceSsvad = true;
        tFecParams voiceFec{0, 0, 0};
        tFecParams voiceFecRequest{0, 0, 0};
        bool voiceArs = false;
        uint32_t voiceArsMin = 21000, voiceArsMax = 50000;
        uint32_t voiceRtcpStatus = 0;
        uint32_t videoBitrate = 1000;
        uint32_t videoWidth = 1280, videoHeight = 720;
        float videoFramerate = 20;
        uint32_t videoKeyPeriod = 0;
        tFecParams videoFec{0, 0, 0};
        bool videoMultithreading = true;
        bool videoArs = false;
        uint32_t videoArsBitrateMin = 48, videoArsBitrateMax = 200;
        float videoArsFramerateMin = 10, videoArsFramerateMax = 20;
        uint32_t videoArsReserve = 10;
        bool videoAutofec = false;
        uint32_t videoRtcpStatus = 0;
        uint32_t videoRtxDelay = 500, videoRtxTime = 1000;
        bool videoDeblocking = false, videoDeringing = false, videoKeysSkip = false, videoFreeze = true;
        uint32_t videoDecoderKeyPeriod = 0;
        uint8_t videoFecAutoMax = 0;
        float videoFecAutoQuota = 0;
        bool camH264Enable = false;
        float camH264Zoom = 1;
        uint32_t videoMaxParticipants = 16;
        uint32_t videoFrameDecimation = 0;
        tFecParams videoFecRequest{0, 0, 0};
        uint32_t maxPacketSize = 1272;
        uint32_t confVideoRequest = 0xFFFFFFFFu;
        bool soundLevelInput = true;
        uint32_t cpulcMaxLimit = 80;
        bool ghostMode = false;
        bool sharingFixedSize = false;  // the 16:9 fixed-size sharing flag
        std::string displayName;
        void* playHandle = nullptr;
        std::string playName;
        void* recordHandle = nullptr;
        std::string recordName;
    } opt_;

    // SRTP records kept for the engine, one pair per media type.
    _HX_tSRTPParams srtpIn_[3]{};
    _HX_tSRTPParams srtpOut_[3]{};
    uint8_t srtpKeys_[3][2][30]{};
    tDtlsIdentity dtlsIdentity_;

    std::mutex messagesLock_;
    std::deque<tInternalMessage> messages_;
    tTask messageTask_;
    tTask periodicalTask_;
    // At most one; its runs and its end meet under the lock.
    std::mutex keyFrameLock_;
    tKeyFrameRequest* keyFrameRequest_ = nullptr;
    uint32_t lastRttPoll_ = 0;
    uint32_t lastStatistics_ = 0;
    std::atomic<int> lastVoiceRtt_{-1};
    unsigned lastCpuLoad_ = 0;

    // Renderers (media_engine_render.cpp).
    class tRenderHandler : public tLayoutRendererNotificationsHandler {
    public:
        explicit tRenderHandler(tMediaEngine* owner) : owner_(owner) {}
        void FireEvent(ELRNH_Events event, void* channel, const void* data) override;
        void GetLayoutPosition(unsigned int count, _HXVideoRender_tStreamParams* records,
                               const _HX_tSize& size) override;
        void OnRendererState(void* channel, const tMediaRenderInfo& info) override;

    private:
        tMediaEngine* owner_;
    };
    class tUpdateRectsQueue : public tiTask {
    public:
        explicit tUpdateRectsQueue(tMediaEngine* owner) : tiTask("tUpdateRectsQueue"), owner_(owner) {}
        void PushRequest(void* channel, const _HX_tRect* rect);
        void OnTask() override;
        void* GetOwner() override { return owner_; }
        void Clean();

    private:
        // Takes the queued rectangles, leaving the queue empty.
        std::map<void*, std::vector<_HX_tRect>> PopPackets();

        tMediaEngine* owner_;
        std::mutex lock_;
        std::map<void*, std::vector<_HX_tRect>> map_;
    };
    struct tRenderOptions {
        float aspect = 0.5625f;     // "view.aspect"
        bool grid = false;          // "view.grid"
        uint32_t layoutType = 0;    // "renderer.layout_type"
        bool fullFrame = false;     // "renderer.full_frame"
        bool speakerSelector = false;  // "video.speaker-selector"
        bool names = true, rating = true, stat = false;  // "view.name", "view.rating", "view.stat"
    } ropt_;
    unsigned SetViewFlag(const char* value, bool tRenderOptions::*field);
    // Runs fn on the preview renderer, then on each stream's, under the
    // channel lock, so that none is replaced and deleted meanwhile.
    void ForEachRenderer(const std::function<void(tLayoutRenderer*)>& fn);
    // Kind 1 statistics, 0 names.
    unsigned OptRendererFontSetInternal(int kind, const char* text);
    unsigned SetFont(int kind, const char* handler, const char* value);
    unsigned GetFont(int kind, char* buffer, size_t length);
    unsigned SetFontColour(const char* handler, Renderer::tRGBA& colour, bool alpha, const char* value);
    unsigned GetFontColour(const Renderer::tRGBA& colour, bool alpha, char* buffer, size_t length);
    unsigned SetRenderInternal(void* channel, tMediaRenderInfo* info, tLayoutRenderer*& slot, bool showAll,
                               bool extra);
    void DestroyRenderers();
    void ValidateRenderers();
    void ValidateChannelRenderer(void* channel);
    void ShowSharingStream(void* channel);
    void UpdateStat(void* channel, const std::vector<uint64_t>& ids, tLayoutRenderer* renderer);
    void OnRendererSizeMessage(void* channel, uint64_t size);
    void OnSsrcChangeMessage(void* channel, uint32_t networkSsrc);
    void OnLayoutChangedMessage(void* channel);
    void ProcessFrameUpdate(std::map<void*, std::vector<_HX_tRect>>& map);
    void DelParty(void* channel, uint64_t id);
    unsigned GetCurrentVideoRenderersCount();
    // One kind of change into every renderer: a limit (count not 0), the
    // grid, the proportion or the drawing flags (1 names, 2 rating, 4 statistics).
    unsigned UpdateRenderingOptions(unsigned count, const bool* grid, const float* proportion, const int* drawFlags);
    tLayoutRenderer* preview_ = nullptr;
    // Renderers taken from their slots under the channel lock and used
    // after it: one given up meanwhile is deleted when its last hold ends.
    class tRendererHolds {
    public:
        explicit tRendererHolds(tMediaEngine* owner) : owner_(owner) {}
        ~tRendererHolds();
        tRendererHolds(const tRendererHolds&) = delete;
        tRendererHolds& operator=(const tRendererHolds&) = delete;
        // Under the channel lock; returns r.
        tLayoutRenderer* Take(tLayoutRenderer* r);
        std::vector<tLayoutRenderer*> list;

    private:
        tMediaEngine* owner_;
    };
    // Deletes a renderer out of its slot, or leaves that to its last hold.
    void RetireRenderer(tLayoutRenderer* r);
    std::map<tLayoutRenderer*, int> rendererHolds_;  // under the channel lock
    std::vector<tLayoutRenderer*> rendererRetired_;  // held when given up
    tRenderHandler renderHandler_{this};
    tUpdateRectsQueue rectsQueue_{this};

    tMediaPacketsQueue packets_;
    tMessagesQueue notifications_;
    tSpeaker speaker_;
    tMicrophone microphone_;
    CCaptureInputCallback fakeCamera_{tCamera::GetFakeCameraName()};
    tCamera camera_;
    CScreenSharingCallback sharing_{signalling_, this, log_};
    tAudioLevelCheck* levelCheck_ = nullptr;
    ECallbackPoint levelPoint_ = eInput;
    tGstAdapter gst_{this};
    // "cam.h264.enable" is on and GStreamer is loaded.
    bool H264CameraMode();
    // The avatar wrapper ("3d.enabled") and its settings, under optionLock_.
    tSVWrapper* svWrapper_ = nullptr;
    tSVWrapper::SInitParam svParams_;
    void Opt3dApply(const char* setter);
    unsigned Opt3dEnumSet(const char* value, const tOptionEnumItem* items, int32_t& field, const char* setter);
    unsigned Opt3dEnumGet(const tOptionEnumItem* items, const int32_t& field, char* buffer, size_t length);
    // The wrapper's hooks need a voice and a camera video stream: started
    // with the streams, stopped with the last camera video stream.
    // Whether a voice and a camera video stream exist.
    void StreamKinds(bool* voice, bool* video);
    void AvatarStart();
    void AvatarStop();
};

}  // namespace Norvan
