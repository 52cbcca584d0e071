#pragma once

// The media manager: the one object through which the call manager drives
// media work over the engine's HX interface.

#include "engine/base/kelvo.h"
#include "engine/base/norvan_log.h"
#include "engine/base/task_manager.h"
#include "engine/media/manager/media_types.h"

namespace Norvan {

struct tsOptionInfoEx;

// Events the media manager raises to its owner. All come from the
// signalling task manager except OnMediaPacket (media task manager).
class tiMediaEvents {
public:
    struct tRect {
        int left, top, right, bottom;
    };
    struct tPartyRect {
        unsigned ssrc;
        int left, top, right, bottom;
    };

    // An outgoing packet; 0 = taken, 3 = drop it, anything else: retry.
    virtual int OnMediaPacket(void* handle, teMediaPacketType type, const char* data, unsigned long length) = 0;
    // A call attribute ("name=value") the stream wants sent to the peer; 0 = sent.
    virtual int OnCallAttributes(void* handle, const char* attribute) = 0;
    virtual void OnFreezed(bool freezed) = 0;
    // Nonzero makes the media manager report the SSRC again later.
    virtual int OnChannelSSRCUpdate(void* handle, unsigned int ssrc) = 0;
    virtual void OnFrameUpdate(void* handle, void* frame) = 0;
    virtual void OnVVENotification(const tMessage* message) = 0;
    virtual void OnAudioLevel(float level, bool clipped) = 0;
    virtual void OnLayoutChanged(void* handle, unsigned int count, const tPartyRect* rects) = 0;
    virtual void OnGetLayoutPosition(int count, tRect* rects, int width, int height) = 0;
    virtual void OnMediaBufferSize(int bytes) = 0;
    virtual void OnNewPartyStream(void* handle, const char* a, const char* b, unsigned int value) = 0;
    virtual void OnRendererState(void* handle, const tMediaRenderInfo& info, teMediaError error) = 0;
    virtual void OnKeyframeRequest(void* handle) = 0;
    virtual void OnSharedWindowClosed(void* window) = 0;
    virtual void OnPreviewSizeChanged(int width, int height) = 0;
    virtual void OnUpdateVisibleParticipants(tPartyToDrawStruct* parties, int count) = 0;

protected:
    ~tiMediaEvents() = default;
};

class tiMediaManager {
public:
    // The handle that names no stream (options: the manager as a whole).
    static void* const INVALID_MEDIA_CALL_ID;

    struct tVideoPartyInfo {
        unsigned int participant;
        unsigned int ssrc;
        const char* name;
    };

    virtual ~tiMediaManager() = default;
    // Removes the notification handler and the tasks and deletes every
    // channel; the owner calls it before deleting the object.
    virtual void Destroy() = 0;

    // Streams: handle = the engine channel handle.
    virtual unsigned CreateStreaming(teMediaType type, void** handle) = 0;
    // map ends with an item whose name is null; security must be given.
    virtual unsigned StartStreaming(void* handle, tsMediaRtpItem* map, const tSecurityParameter* security) = 0;
    virtual unsigned SyncStreams(void* first, void* second) = 0;
    // A handle of INVALID_MEDIA_CALL_ID ends no channel but cleans up.
    virtual unsigned FinishStreaming(void* handle) = 0;
    virtual unsigned MuteStream(void* handle, bool mute) = 0;
    virtual unsigned HoldStream(void* handle, bool hold) = 0;
    // A packet received for the stream.
    virtual unsigned PushMediaPacket(void* handle, teMediaPacketType type, const char* data, unsigned long length) = 0;
    virtual unsigned PushDtmfString(void* handle, const char* digits, int length) = 0;
    virtual unsigned GetCodec(int index, tMediaCodec* out) = 0;
    virtual unsigned GetRenderer(void* handle, tMediaRenderInfo* out) = 0;
    // count: room in out on entry, records filled on return.
    virtual unsigned GetStatistics(void* handle, teMediaType type, teMediaStreamDirection direction,
                                   tMediaStatistics* out, unsigned int& count) = 0;
    virtual unsigned GetOption(void* handle, const char* name, char* buffer, unsigned long length) = 0;
    // The index-th listed option row, or null past the end.
    virtual const tsOptionInfoEx* GetOptionsInfo(int index) = 0;
    virtual unsigned SetRenderer(void* handle, tMediaRenderInfo* info) = 0;
    virtual unsigned AddParticipantRenderer(void* handle, unsigned int participant, tMediaRenderInfoEx* info) = 0;
    virtual unsigned RemoveParticipantRenderer(void* handle, unsigned int participant, tMediaRenderInfoEx* info) = 0;
    virtual unsigned RemoveParticipantRenderers(void* handle, unsigned int participant) = 0;
    virtual unsigned SetOption(void* handle, const char* name, const char* value) = 0;
    virtual unsigned setVCamImage(const unsigned char* data, unsigned int length) = 0;
    virtual unsigned AddVParty(void* handle, const tVideoPartyInfo& info) = 0;
    virtual unsigned DelVParty(void* handle, unsigned int participant) = 0;
    // A video party that left: its stream's place goes at once, as its
    // sender's BYE would take it, not when the stream times out.
    virtual unsigned EndVPartyStream(void* handle, unsigned int ssrc) = 0;
    virtual unsigned ForceKeyFrame(void* handle) = 0;
    virtual unsigned GetSpeakerMute(bool* out) = 0;
    virtual unsigned SetSpeakerMute(bool mute) = 0;
    // The SHA-256 fingerprint ("AB:CD:...") of the engine's DTLS-SRTP
    // certificate, made on first use; 7 when the engine has none.
    virtual unsigned GetDtlsFingerprint(char* buffer, unsigned long length) {
        (void)buffer;
        (void)length;
        return 7;
    }
};

// kind must be 1 and events given; null when the engine cannot start.
// The caller calls Destroy() and then deletes the object.
tiMediaManager* CreateNorvanMediaManager(tiTaskManager* signalling, tiTaskManager* media, int kind,
                                         tiMediaEvents* events, kelvo::intrusive_ptr<tNorvanLog> log);

}  // namespace Norvan
