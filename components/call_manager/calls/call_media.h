#pragma once

// What the call manager asks of the media side: streams by handle, their
// packets, hold, mute, DTMF and options. Results use the media manager's
// numbering (0 success, 1 failure, 2 invalid argument, 3 not found, 4 no
// object, 5 wrong state, 6 buffer too small, 7 refused).

#include <cstdint>
#include <string>

#include "components/call_manager/calls/call_table.h"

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
    virtual int AddVParty(uint64_t handle, uint32_t ssrc) = 0;
    virtual int DelVParty(uint64_t handle, uint32_t ssrc) = 0;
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

protected:
    ~tiCallMediaEvents() = default;
};

}  // namespace Tandemo
