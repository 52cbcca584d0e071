#pragma once

// What the call manager asks of the media side: streams by handle, their
// packets, hold, mute, DTMF and options. Results use the media manager's
// numbering (0 success, 1 failure, 2 invalid argument, 3 not found, 4 no
// object, 5 wrong state, 6 buffer too small, 7 refused).

#include <cstdint>
#include <string>

#include "engine/media/manager/media_manager.h"

#include "components/call_manager/calls/call_table.h"
#include "components/call_manager/video/render_info.h"

namespace Tandemo {

// One negotiated RTP map entry handed to the media side.
using tsMediaRtpItem = Norvan::tsMediaControlRtpMap;

// One statistics record of a stream.
using tStreamStatistics = Norvan::tMediaStatistics;

// Media types: 0 voice, 1 video, 2 sharing video.
class tiCallMedia {
public:
    virtual ~tiCallMedia() = default;
    virtual int CreateStreaming(int mediaType, uint64_t* handle) = 0;
    virtual int StartStreaming(uint64_t handle, const tsMediaRtpItem* items, const tSecurityParameter* security) = 0;
    virtual int FinishStreaming(uint64_t handle) = 0;
    virtual int SyncStreams(uint64_t video, uint64_t audio) = 0;
    // packetType 0 RTP, 1 RTCP.
    virtual int PushMediaPacket(uint64_t handle, int packetType, const void* data, uint32_t length) = 0;
    virtual int HoldStream(uint64_t handle, bool on) = 0;
    virtual int MuteStream(uint64_t handle, bool on) = 0;
    virtual int PushDtmfString(uint64_t handle, const char* digits, int length) = 0;
    virtual int ForceKeyFrame(uint64_t handle) = 0;
    virtual int GetSpeakerMute(bool* muted) = 0;
    virtual int SetSpeakerMute(bool muted) = 0;
    // handle kNoHandle: every stream (global).
    virtual int SetOption(uint64_t handle, const char* key, const char* value) = 0;
    virtual int GetOption(uint64_t handle, const char* key, char* buffer, unsigned long size) = 0;
    // The index-th listed option row, or false.
    virtual bool GetOptionsInfo(int index, tsOptionInfo* row) = 0;
    // The index-th codec, or false.
    virtual bool GetCodec(int index, Norvan::tMediaControlCodec* codec) = 0;
    // direction 0 incoming, 1 outgoing; count: room on entry, records on return.
    virtual int GetStatistics(uint64_t handle, int mediaType, int direction, tStreamStatistics* out, unsigned* count) = 0;
    // The video participant of a stream's mixer, by SSRC.
    virtual int AddVParty(uint64_t handle, uint32_t ssrc, const char* name, uint32_t id) = 0;
    virtual int DelVParty(uint64_t handle, uint32_t ssrc) = 0;
    // The stream of a party that left ends at once, not when it times out.
    virtual int EndVPartyStream(uint64_t handle, uint32_t ssrc) {
        (void)handle, (void)ssrc;
        return 7;
    }
    // Views: handle kNoHandle is the local preview; info null removes the view.
    virtual int SetRenderer(uint64_t handle, const tCallRenderInfo* info) {
        (void)handle, (void)info;
        return 7;
    }
    virtual int GetRenderer(uint64_t handle, tCallRenderInfo* info) {
        (void)handle, (void)info;
        return 7;
    }
    virtual int AddParticipantRenderer(uint64_t handle, uint32_t party, const tCallRenderInfoEx& info,
                                       uint8_t layoutFlag) {
        (void)handle, (void)party, (void)info, (void)layoutFlag;
        return 7;
    }
    virtual int RemoveParticipantRenderer(uint64_t handle, uint32_t party, const tCallRenderInfoEx& info) {
        (void)handle, (void)party, (void)info;
        return 7;
    }
    virtual int RemoveParticipantRenderers(uint64_t handle, uint32_t party) {
        (void)handle, (void)party;
        return 7;
    }
    // The camera-off picture: BGR rows bottom up.
    virtual int SetCamOffImage(const unsigned char* pixels, unsigned long length) {
        (void)pixels, (void)length;
        return 7;
    }
    // Whether sharing-video streams can be made at all.
    virtual bool CanShareVideo() = 0;
    // The SHA-256 fingerprint ("AB:CD:...") of the media side's DTLS-SRTP
    // certificate; non-zero when there is none.
    virtual int GetDtlsFingerprint(char* buffer, unsigned long size) {
        (void)buffer;
        (void)size;
        return 7;
    }
    virtual void Destroy() = 0;
};

// Sink of the outgoing packets of the media side.
class tiCallMediaEvents {
public:
    virtual int OnMediaPacket(uint64_t handle, int packetType, const void* data, uint32_t length) = 0;
    // A call attribute ("name=value") a stream wants sent to the peer.
    virtual int OnCallAttributes(uint64_t handle, const char* text) = 0;
    // The media engine's notifications, the input level, and the user's
    // video freezing or resuming; on "CM:signalling".
    virtual void OnVVENotification(const Norvan::tMessage* message) = 0;
    virtual void OnAudioLevel(float level, bool flag) = 0;
    virtual void OnFreezed(bool freeze) = 0;
    // Video views. handle 0: the local preview; rect null: the whole view.
    virtual void OnFrameUpdate(uint64_t handle, const tRect* rect) = 0;
    virtual void OnLayoutChanged(uint64_t handle, unsigned count, const Norvan::tiMediaEvents::tPartyRect* rects) = 0;
    virtual void OnGetLayoutPosition(int count, Norvan::tiMediaEvents::tRect* rects, int width, int height) = 0;
    virtual void OnRendererState(uint64_t handle, const tCallRenderInfo& mediaInfo, int error) = 0;
    virtual void OnPreviewSizeChanged(int width, int height) = 0;
    virtual void OnVisibleParticipants(const tVisibleParticipant* list, unsigned long count) = 0;
    virtual void OnNewPartyStream(uint64_t handle, const char* peer, const char* name, uint32_t ssrc) = 0;
    virtual void OnKeyframeRequest(uint64_t handle) = 0;
    virtual void OnMediaBufferSize(int bytes) = 0;
    // The window a stream shares went away.
    virtual void OnSharedWindowClosed(uint64_t handle) { (void)handle; }
    // The SSRC of an outgoing video stream; non-zero: report it again.
    virtual int OnChannelSSRCUpdate(uint64_t handle, uint32_t ssrc) {
        (void)handle;
        (void)ssrc;
        return 0;
    }

protected:
    ~tiCallMediaEvents() = default;
};

}  // namespace Tandemo
