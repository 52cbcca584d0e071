/*
 * Feeds packets and metrics rows from the session to its trace files. The tRtpSession switches at
 * the end take Hold and forward to traces_; the tRtpSessionDumps methods take no lock themselves,
 * so a caller must already hold it. An outgoing packet goes through Outgoing to the output dump
 * and then to the recording, while the receive path calls Incoming and Record separately. A null
 * file pointer means that output is off, and the write methods test it first.
 */
#include "engine/media/rtp/session/rtp_session_dumps.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "engine/base/log/engine_log.h"
#include "engine/base/files/trace_file.h"
#include "engine/media/rtp/dump/brtp_file.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/rtp/session/rtp_session_internal.h"

using namespace rtp_session_detail;

// Skips a file that is already open, so a repeated call does not reopen it, and does nothing
// without a manager. Channel 3 gives "ch-3-input.brtp" and "ch-3-output.brtp". No result is
// returned: a path that can't be made just leaves that dump closed.
void tRtpSessionDumps::OpenDumps() {
    const char* names[2] = {"ch-%lu-input.brtp", "ch-%lu-output.brtp"};
    tTraceFile** files[2] = {&inDump_, &outDump_};
    for (int i = 0; i < 2; ++i) {
        if (*files[i] || !manager_) continue;
        char name[128], path[tLogObjects::kMaxPath];
        std::snprintf(name, sizeof(name), names[i], static_cast<unsigned long>(channel_));
        if (TraceFile_MakePath(manager_, name, path, sizeof(path))) TraceFile_Open(files[i], manager_, path);
    }
}

void tRtpSessionDumps::CloseDumps() {
    TraceFile_Close(&inDump_, false);
    TraceFile_Close(&outDump_, false);
}

void tRtpSessionDumps::SetDumps(bool on, bool open) {
    // Files are touched just when the setting changes while the session is open. Otherwise the
    // flag alone is kept, and OnOpen acts on it later.
    if (on != dumps_ && open) {
        if (on) OpenDumps();
        else CloseDumps();
    }
    dumps_ = on;
}

void tRtpSessionDumps::OnOpen() {
    if (dumps_) OpenDumps();
}

void tRtpSessionDumps::OnClose() {
    if (dumps_) CloseDumps();
    // The recording and the XR trace don't depend on dumps_, so they are closed whatever its
    // value.
    TraceFile_Close(&recording_, false);
    TraceFile_Close(&xrTrace_, false);
}

bool tRtpSessionDumps::SetRecording(const char* path) {
    // The old recording ends before the new path is looked at. A null path is thus a plain stop
    // that succeeds, and a failed open does not leave the former recording running.
    TraceFile_Close(&recording_, false);
    if (!path) return true;
    return manager_ && TraceFile_Open(&recording_, manager_, path);
}

namespace {
// The static payload type of each codec type, 255 for none.
uint8_t DefaultPayloadType(uint64_t codecType) {
    // Built once, on the first call; the language guarantees that concurrent first calls wait for
    // it.
    static const auto table = [] {
        uint64_t byPt[128];
        RTP_InitStaticPayloadTable(byPt);
        std::map<uint64_t, uint8_t> m;
        // Runs downwards so that the lowest number wins when several payload types share a codec
        // type: with the same type at 40 and 10, the entry for 10 is written last and stays. Zero
        // entries mark unused numbers and are skipped.
        for (int pt = 127; pt >= 0; --pt)
            if (byPt[pt]) m[byPt[pt]] = static_cast<uint8_t>(pt);
        return m;
    }();
    auto it = table.find(codecType);
    return it == table.end() ? 255 : it->second;
}
}  // namespace

void tRtpSessionDumps::Record(uint32_t now, const uint8_t* packet, uint32_t length, uint64_t codecType, bool rtp) {
    if (!recording_ || !packet || !length) return;
    // RTCP is written as it is, since the second byte there is the packet type and must not be
    // rewritten.
    if (!rtp) {
        Brtp_WriteRecord(recording_, now, packet, length);
        return;
    }
    uint8_t pt = DefaultPayloadType(codecType);
    // Left out of the recording: codecs without a static number, packets shorter than the 12-byte
    // fixed RTP header, and those that would overrun copy.
    if (pt == 255 || length < 12 || length > kMaxWire) return;
    // The recording carries the static payload type; the packet itself travels on unchanged.
    uint8_t copy[kMaxWire];
    std::memcpy(copy, packet, length);
    // Keeps the marker bit and replaces the low seven bits: 0xE0 (marker, type 96) becomes 0x88
    // for static type 8.
    copy[1] = static_cast<uint8_t>((copy[1] & 0x80) | pt);
    Brtp_WriteRecord(recording_, now, copy, length);
}

bool tRtpSessionDumps::OpenXrTrace(tTraceFileManager* manager, const char* path) {
    // A missing manager, or a null or empty path, means "close" and succeeds. It also clears the
    // error flag.
    if (!manager || !path || !*path) {
        TraceFile_Close(&xrTrace_, false);
        xrTraceError_ = false;
        return true;
    }
    // A running trace is not replaced; the caller has to close it first.
    if (xrTrace_) return false;
    xrTraceError_ = false;
    if (!TraceFile_Open(&xrTrace_, manager, path)) return false;
    static const char kHeader[] = "Time;SSRC;In/Out;Loss;RTT;ESD;NoiseLvl;SigLvl;RERL;R;MOSLQ;MOSCQ;JBnom\n";
    // A failed header write still returns true, but the flag makes XrRow drop its rows until the
    // trace is closed and opened again.
    if (TraceFile_Write(xrTrace_, kHeader, sizeof(kHeader) - 1) != sizeof(kHeader) - 1) xrTraceError_ = true;
    return true;
}

void tRtpSessionDumps::XrRow(uint32_t now, const RTCP_VoipMetrics& b, bool sent) {
    if (!xrTrace_ || xrTraceError_) return;
    char row[256];
    // The two levels are signed dBm values held in bytes, hence the casts: 0xBA prints as -70, not
    // 186. The column order must match kHeader.
    int n = std::snprintf(row, sizeof(row), "%d;%u;%s;%d;%d;%d;%d;%d;%d;%d;%d;%d;%d\n", static_cast<int>(now),
                          b.source.ssrc, sent ? "send" : "recv", b.lossRate, b.roundTripDelay, b.endSystemDelay,
                          static_cast<int8_t>(b.noiseLevel), static_cast<int8_t>(b.signalLevel), b.rerl, b.rFactor,
                          b.mosLq, b.mosCq, b.jbNominal);
    // snprintf returns the length it wanted, not what it stored. A result of 300 is cut to 255,
    // the characters really in row, and an error becomes 0.
    size_t len = n < 0 ? 0 : static_cast<size_t>(n) < sizeof(row) ? static_cast<size_t>(n) : sizeof(row) - 1;
    if (TraceFile_Write(xrTrace_, row, len) != len) xrTraceError_ = true;
}

void tRtpSessionDumps::Incoming(uint32_t now, const tRtpPacketEvent& ev) {
    if (!inDump_) return;
    // Without the decrypted setting the dump gets the wire bytes, which are still protected when
    // SRTP is on.
    if (decrypted_)
        Brtp_WriteRecord(inDump_, now, ev.clearData, ev.clearLength);
    else
        Brtp_WriteRecord(inDump_, now, ev.wireData, ev.wireLength);
}

void tRtpSessionDumps::Outgoing(uint32_t now, const tRtpPacketEvent& ev) {
    if (outDump_) {
        if (decrypted_)
            Brtp_WriteRecord(outDump_, now, ev.clearData, ev.clearLength);
        else
            Brtp_WriteRecord(outDump_, now, ev.wireData, ev.wireLength);
    }
    // The recording takes the clear packet whatever decrypted_ says, and is fed even when the
    // output dump is closed.
    Record(now, ev.clearData, ev.clearLength, ev.codecType, true);
}

// ---- The session's switches ---------------------------------------------------

bool tRtpSession::SetSampleTrace(bool on) {
    Hold hold(this);
    // The second argument tells whether the session is open, and so whether files may be opened or
    // closed right now.
    traces_.SetDumps(on, session_ != nullptr);
    return true;
}

void tRtpSession::SetDecryptedDumps(bool on) {
    Hold hold(this);
    traces_.SetDecryptedDumps(on);
}

bool tRtpSession::SetBrtpRecording(const char* path) {
    Hold hold(this);
    return traces_.SetRecording(path);
}

bool tRtpSession::OpenXrTraceFile(tTraceFileManager* manager, const char* path) {
    Hold hold(this);
    return traces_.OpenXrTrace(manager, path);
}
