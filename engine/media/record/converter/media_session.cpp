/*
 * Runs one conversion job from recordings to output files. Open sets up the optional report, then
 * the readers, the audio core, the encoder and the video mixer; Run moves them all forward in 10
 * ms steps; Close takes them down. Readers call back into AddParticipant and RemoveParticipant,
 * which tie each remote source's sink to the audio core or the video mixer, and both of those feed
 * the encoder. Session time in milliseconds and the audio quantum's time, at 8 ticks per
 * millisecond, advance together at the end of each step. Errors set along the way collect in
 * m_error, which Run checks in every step.
 */
#include "engine/media/record/converter/media_session.h"

#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <string.h>

#include <algorithm>

#include "engine/media/audio/alloc/scratch_stack.h"
#include "engine/media/record/converter/recording_encoder.h"
#include "engine/media/record/converter/video_mixer.h"
#include "engine/media/video/codec/video_codec_manager.h"

namespace {

const char kVersion[] = "6.1.4.249";

// Monotonic, so a change of the system date can't disturb the progress intervals; only differences
// between two values mean anything.
uint64_t WallMs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec) / 1000000;
}

// A null path and an empty one both mean the recording or report isn't wanted.
bool Given(const char* path) { return path && *path; }

}  // namespace

int BrtpConverter_Execute(const _HX_tBRTPConverterParams* params) {
  if (!params) return kConvBadArgument;
  tMediaSession session;
  int r = session.Open(*params);
  if (r == kConvOk) r = session.Run();
  // A failed job leaves no file; a stopped one keeps what it wrote.
  session.Close(r != kConvOk && r != kConvStopped);
  return r;
}

// m_root is built on m_hub, so m_hub has to stay declared before it in the class.
tMediaSession::tMediaSession() : m_root(&m_hub, nullptr, nullptr) {}

// After an explicit Close this call returns at its first test, since that Close has reset all the
// state tested there.
tMediaSession::~tMediaSession() { Close(); }

int tMediaSession::Open(const _HX_tBRTPConverterParams& params) {
  // The defaults filled in below go into this copy; the caller's struct stays as it was.
  m_params = params;
  if (Given(m_params.report)) {
    if (!m_report.Create(m_params.report, kVersion)) return kConvFileError;
    if (!m_hub.Start(3, &m_report)) return kConvFailed;
    m_logging = true;
  }
  LogCallScope scope;
  LogCallScope_Begin(&scope, &m_root, 0, "%s", "Open()");
  const uint32_t gap = m_params.timeout;
  if (Given(m_params.audio)) {
    m_audio.reset(new tBrtpSource(this, &m_allocator, &m_hub, &m_root));
    m_audio->SetFollow(m_params.follow != 0);
    int r = m_audio->Open(m_params.audio, kMediaAudio, m_params.audioShift, m_params.audioMap,
                          m_params.audioMapCount, gap);
    if (r) return r;
    m_readers.push_back(m_audio.get());
  }
  if (Given(m_params.video)) {
    m_video.reset(new tBrtpSource(this, &m_allocator, &m_hub, &m_root));
    m_video->SetFollow(m_params.follow != 0);
    int r = m_video->Open(m_params.video, kMediaVideo, m_params.videoShift, m_params.videoMap,
                          m_params.videoMapCount, gap);
    if (r) return r;
    m_readers.push_back(m_video.get());
  }
  if (Given(m_params.sharing)) {
    m_sharing.reset(new tBrtpSource(this, &m_allocator, &m_hub, &m_root));
    m_sharing->SetFollow(m_params.follow != 0);
    // Sharing has no time shift of its own and uses the payload map given for video.
    int r = m_sharing->Open(m_params.sharing, kMediaSharing, 0, m_params.videoMap, m_params.videoMapCount, gap);
    if (r) return r;
    m_readers.push_back(m_sharing.get());
  }
  const bool visual = m_video || m_sharing;
  if (visual) {
    // One missing dimension replaces both: 1920x0 becomes 640x480. With the default 25 frames per
    // second, the bit rate then comes to 640 * 480 * 25 * 0.15 = 1152000.
    if (m_params.width == 0 || m_params.height == 0) m_params.width = 640, m_params.height = 480;
    if (m_params.frameRate < 1.0f) m_params.frameRate = 25.0f;
    if (!m_params.videoBitRate)
      m_params.videoBitRate =
          uint32_t(double(m_params.width) * m_params.height * m_params.frameRate * 0.15);
    if (!m_params.keyPeriod) m_params.keyPeriod = 5000;
  }
  if (!m_params.noSyncStart) {
    // Following, a recording that has no record yet is waited for first.
    for (tBrtpSource* r : m_readers) m_syncPending |= !r->AtEnd() && !r->Started();
    if (!m_syncPending) SyncStart();
  }
  if (m_audio) {
    m_registry = AudioSinks_CreateRegistry();
    m_stack = CreateScratchStack(65536, 0);
    if (!m_stack) {
      m_root.Print(1, "Can't create data stack");
      return kConvNoMemory;
    }
    m_quantum = {0, &m_allocator, m_stack, 0};
    // The core's first quantum only opens its window: mixing starts at 0.
    m_mixCore.PushQuantum(&m_quantum);
  }
  m_encoder.reset(new tRecordingEncoder(&m_hub, &m_root, &m_error));
  int r = m_encoder->Open(m_params);
  if (r) return r;
  if (m_audio) {
    // AddParticipant links each audio sink to this output, so it refuses audio peers until
    // m_mixOutput is set.
    if (!m_mixCore.AddOutput(m_encoder.get())) {
      m_root.Print(1, "Can't register output for audio mixer");
      return kConvFailed;
    }
    m_mixOutput = true;
  }
  if (visual) {
    m_codecs = CreateVideoCodecManager();
    if (!m_codecs) {
      m_root.Print(1, "Can't create video codec manager");
      return kConvFailed;
    }
    m_mixer.reset(new tVideoMixer(&m_hub, &m_root));
    // The mixer keeps working towards the encoder, so the encoder is opened before it and, in
    // Close, released after it.
    m_mixer->Open(m_params, m_encoder.get());
  }
  // Run returns as soon as it finds m_error set, so it must start from zero whatever was noted
  // during setup.
  m_error = 0;
  return kConvOk;
}

// The returned sink belongs to the reader's peer until it comes back through RemoveParticipant,
// which deletes it. On null, *code holds the reason.
tiStreamSink* tMediaSession::AddParticipant(tBrtpSource* reader, tReportLogClient* peerLog, RTP_Handle peer,
                                            int* code) {
  if (reader->Kind() == kMediaAudio) {
    if (!m_mixOutput) {
      *code = kConvFailed;
      return nullptr;
    }
    std::unique_ptr<tAudioJitterSink> sink(
        new tAudioJitterSink(this, &m_clock, reader, peer, &m_allocator, m_registry, &m_hub, peerLog));
    if (!m_mixCore.AddInput(sink.get())) {
      m_root.Print(1, "Can't register participant input for audio mixer");
      *code = kConvFailed;
      return nullptr;
    }
    if (!m_mixCore.SetLink(sink.get(), m_encoder.get(), nullptr)) {
      m_root.Print(1, "Can't link participant input for audio mixer");
      // The unique_ptr deletes the sink on return, so the core must drop its pointer first.
      m_mixCore.RemoveInput(sink.get());
      *code = kConvFailed;
      return nullptr;
    }
    return sink.release();
  }
  if (!m_mixer || !m_codecs) {
    *code = kConvFailed;
    return nullptr;
  }
  auto* sink = new tVideoJitterSink(&m_clock, m_codecs, m_allocator.PoolFor(kVideoPacketCopy), &m_hub, peerLog, m_params.confControl != 0);
  m_mixer->Register(sink, reader->Kind() == kMediaSharing ? 1 : 0);
  return sink;
}

// The casts rely on the reader's kind choosing the same sink type here as in AddParticipant.
void tMediaSession::RemoveParticipant(tBrtpSource* reader, tReportLogClient*, tiStreamSink* sink) {
  if (reader->Kind() == kMediaAudio) {
    if (!m_mixCore.RemoveInput(static_cast<tAudioJitterSink*>(sink)))
      m_root.Print(1, "Can't unregister participant input for audio mixer");
  } else if (m_mixer) {
    m_mixer->Unregister(static_cast<tVideoJitterSink*>(sink));
  }
  delete sink;
}

// Returns false only when the callback asks to stop. Without a callback, or within 20 ms of the
// last call, it returns true without asking.
bool tMediaSession::CallProgress() {
  if (!m_params.progress) return true;
  const uint64_t now = WallMs();
  if (m_progressCalled && now - m_lastProgress < 20) return true;
  m_progressCalled = true;
  m_lastProgress = now;
  _HX_tBRTPConverterProgress p = {};
  p.wallMs = int32_t(now - m_wallStart);
  p.sessionMs = int32_t(m_time);
  // When following, the files may still grow, so percent stays 0. Otherwise it is taken over all
  // readers together: 300 of 1200 bytes gives 25.
  if (!m_params.follow) {
    uint64_t done = 0, total = 0;
    for (tBrtpSource* r : m_readers) done += r->Position(), total += r->Size();
    p.percent = total ? float(double(done) * 100.0 / double(total)) : 0.0f;
  }
  m_params.progress(m_params.context, &p);
  return p.stop == 0;
}

// Moves each video peer's delay so that its picture and its partner's
// sound (the audio peer of the same CNAME) tell the same NTP time.
void tMediaSession::LipSync() {
  // Both m_video and m_audio are dereferenced below, so the caller must have checked them.
  const uint32_t t = m_time;
  for (const auto& vp : m_video->Peers()) {
    if (!vp->sink) continue;
    auto* video = static_cast<tVideoJitterSink*>(vp->sink);
    tAudioJitterSink* audio = nullptr;
    if (vp->cname[0])
      for (const auto& ap : m_audio->Peers())
        if (ap->sink && strncmp(ap->cname, vp->cname, sizeof ap->cname) == 0) audio = static_cast<tAudioJitterSink*>(ap->sink);
    uint32_t& last = m_lastSync[vp.get()];
    const uint32_t elapsed = t - last;
    last = t;
    // The delay moves by at most an eighth of the time since the peer's last turn, and by at least
    // 1 ms: 50 ms apart gives steps of 6 ms, so the picture drifts into place instead of jumping.
    const int32_t step = elapsed + 7 < 15 ? 1 : int32_t(elapsed / 8);
    const int32_t delay = video->Delay();
    uint64_t vn = 0, an = 0;
    const bool hv = video->GetNtpTime(t, &vn), ha = audio && audio->GetNtpTime(t, &an);
    if (audio && hv && ha) {
      const int64_t diff = int64_t(vn - an);
      // The difference of two NTP times has 32 fraction bits. Half a second is 0x80000000; shifted
      // it is 32768, times 1000 and shifted again it is 500 ms. Positive means the picture is
      // ahead of the sound, so its delay grows.
      const int32_t d = int32_t(((diff >> 16) * 1000) >> 16);
      if (d >= -4000 && d <= 4000) {
        if (d < 0) video->SetDelay(delay - std::min(std::min(-d, step), delay > 0 ? delay : 0));
        else video->SetDelay(delay + std::min(d, step));
        continue;
      }
    }
    // With no partner, no NTP time yet, or a difference beyond 4 seconds, the delay creeps back to
    // zero by the same step.
    if (delay > 0) video->SetDelay(delay - std::min(delay, step));
    else if (delay < 0) video->SetDelay(delay + std::min(-delay, step));
  }
}

void tMediaSession::SyncStart() {
  m_syncPending = false;
  tBrtpSource* first = nullptr;
  // The signed difference keeps the order right when the time stamps wrap: 0xFFFFFF00 counts as
  // earlier than 0x100. The later reader then gets 512 ticks of rest, which is 64 ms. Readers
  // without a record, or already at their end, take no part.
  for (tBrtpSource* r : m_readers)
    if (r->Started() && !r->AtEnd() && (!first || int32_t(r->FirstBts() - first->FirstBts()) < 0)) first = r;
  for (tBrtpSource* r : m_readers) {
    if (r == first || !r->Started() || r->AtEnd() || !first) continue;
    const uint32_t d = r->FirstBts() - first->FirstBts();
    r->AddRest(d);
    r->Log()->Print(3, "Sync start: +%d ms", int(d / 8));
  }
}

// Each reader takes its next record or its end at once from now on.
int tMediaSession::EndFollow() {
  for (tBrtpSource* r : m_readers) {
    const int code = r->EndFollow();
    if (code) return code;
  }
  if (m_syncPending) SyncStart();
  return kConvOk;
}

bool tMediaSession::AnyOpen() const {
  for (tBrtpSource* r : m_readers)
    if (r->IsOpen() && !r->AtEnd()) return true;
  return false;
}

// Mixes the step's quantum: the core mixes up to the time it is given, so
// the quantum's window ends 10 ms after its time.
void tMediaSession::MixAudio() {
  if (!m_mixOutput) return;
  tsMixContext window = m_quantum;
  // Open pushed time 0, so the first step pushes 80 and mixes the ticks from 0 to 80.
  window.time += 80;
  m_mixCore.PushQuantum(&window);
}

int tMediaSession::Run() {
  LogCallScope scope;
  LogCallScope_Begin(&scope, &m_root, 0, "%s", "Run()");
  m_wallStart = WallMs();
  SetTime(0);
  bool following = m_params.follow != 0, stopped = false;
  for (;;) {
    if (following) {
      // Counted anew for each step, and only from the sleeps: a timeout of 5000 allows 500 of
      // them. A timeout of 0 sets no limit.
      uint32_t waited = 0;
      bool go = false;
      for (;;) {
        bool all = true, any = false;
        for (tBrtpSource* r : m_readers) {
          if (!r->IsOpen() || r->AtEnd()) continue;
          any = true;
          if (r->Reopen() != kConvOk) return kConvFileError;
          // No early exit here: the other readers are still reopened and probed in this round. The
          // step goes ahead only when each reader that hasn't ended is ready, which keeps the
          // recordings on one clock.
          if (!r->Probe(10)) all = false;
        }
        if (!any) break;
        if (all) {
          go = true;
          if (m_syncPending) SyncStart();
          break;
        }
        if (!CallProgress()) {
          stopped = true;
          break;
        }
        if (m_params.timeout && waited >= m_params.timeout) break;
        usleep(10000);
        waited += 10;
      }
      if (stopped || !go) {
        const int code = EndFollow();
        if (code) return code;
      }
      // A stop seen while waiting leaves here and drains the readers after the loop; one seen at
      // the step's own progress call below returns kConvStopped at once.
      if (stopped) break;
      // The recordings stopped growing: the rest plays step by step, as
      // a conversion afterwards plays it.
      if (!go) following = false;
    }
    if (!CallProgress()) return kConvStopped;
    // Readers play first so that the step's packets are in the sinks before the delays are
    // adjusted and sound and picture are mixed.
    for (tBrtpSource* r : m_readers) {
      const int code = r->Play(10);
      if (code) return code;
    }
    if (m_audio) {
      if (!m_params.noLipSync && m_video && m_time % 50 == 0) LipSync();
      MixAudio();
    }
    if (m_error) return m_error;
    if (m_mixer) {
      const int code = m_mixer->Process(m_time);
      if (code) return code;
    }
    SetTime(m_time + 10);
    // Must keep pace with SetTime: 80 ticks for each 10 ms.
    if (m_audio) m_quantum.time += 80;
    if (!following && !AnyOpen()) break;
  }
  if (stopped)
    for (tBrtpSource* r : m_readers) {
      const int code = r->DrainToEnd();
      if (code) return code;
    }
  CallProgress();
  return m_error;
}

void tMediaSession::Close(bool discard) {
  if (!m_logging && !m_encoder && m_readers.empty() && !m_mixer) return;
  {
    // The scope logs through m_root, so this block ends before the hub stops, and the report
    // closes last because the hub was started on it.
    LogCallScope scope;
    LogCallScope_Begin(&scope, &m_root, 0, "%s", "Close()");
    if (m_encoder) m_encoder->Close();
    if (m_encoder && discard) m_encoder->RemoveFiles();
    // Readers close while the core, the video mixer and the codec manager still exist, as giving
    // back a sink through RemoveParticipant uses the first two.
    for (tBrtpSource* r : m_readers) r->Close();
    m_readers.clear();
    m_mixCore.Clear();
    m_mixOutput = false;
    if (m_stack) m_stack->Destroy();
    m_stack = nullptr;
    if (m_mixer) m_mixer->Close();
    m_audio.reset();
    m_video.reset();
    m_sharing.reset();
    m_mixer.reset();
    AudioSinks_DestroyRegistry(m_registry);
    m_registry = nullptr;
    if (m_codecs) m_codecs->Destroy();
    m_codecs = nullptr;
    m_encoder.reset();
    // Comes after the readers, mixer and encoder are gone, so that the blocks they held are back
    // before trimming.
    m_allocator.Trim(false);
  }
  m_hub.Stop();
  m_report.Close();
  m_logging = false;
}
