#pragma once
// The session's packet dumps ("ch-N-input.brtp", "ch-N-output.brtp" in the
// engine's folder of the log folder), its recording and the CSV trace of XR
// VoIP-metrics blocks. The dumps hold the packets as they travel (protected
// under SRTP); decrypted packets only when that is asked for by name.
// Used under the session lock.

#include <cstdint>

#include "engine/media/rtp/flow/packet_event.h"
#include "engine/media/rtp/rtcp/rtcp_packet.h"

class tTraceFile;
class tTraceFileManager;

class tRtpSessionDumps {
public:
    explicit tRtpSessionDumps(uint64_t channel) : channel_(channel) {}
    tRtpSessionDumps(const tRtpSessionDumps&) = delete;
    tRtpSessionDumps& operator=(const tRtpSessionDumps&) = delete;

    void SetManager(tTraceFileManager* m) { manager_ = m; }
    // A debug setting, off by default: the dumps carry the decrypted packets.
    void SetDecryptedDumps(bool on) { decrypted_ = on; }
    // The dumps open and close with the session while they are on.
    void SetDumps(bool on, bool open);
    void OnOpen();
    // Closes the dumps, the recording and the XR trace.
    void OnClose();
    bool SetRecording(const char* path);
    bool Recording() const { return recording_ != nullptr; }
    bool OpenXrTrace(tTraceFileManager* manager, const char* path);

    void Incoming(uint32_t now, const tRtpPacketEvent& ev);
    void Outgoing(uint32_t now, const tRtpPacketEvent& ev);
    void Record(uint32_t now, const uint8_t* packet, uint32_t length, uint64_t codecType, bool rtp);
    void XrRow(uint32_t now, const RTCP_VoipMetrics& b, bool sent);

private:
    void OpenDumps();
    void CloseDumps();

    const uint64_t channel_;
    tTraceFileManager* manager_ = nullptr;
    bool dumps_ = false;
    bool decrypted_ = false;
    tTraceFile* inDump_ = nullptr;
    tTraceFile* outDump_ = nullptr;
    tTraceFile* recording_ = nullptr;
    tTraceFile* xrTrace_ = nullptr;
    bool xrTraceError_ = false;
};
