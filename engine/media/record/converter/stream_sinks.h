#pragma once

// The sinks of a conversion job's remote sources: audio packets go into a
// voice jitter buffer each, video packets into a video jitter buffer and a
// decoder; both give the job what they present at its time.

#include <stdint.h>

#include <deque>
#include <memory>
#include <vector>

#include "engine/base/containers/memory_pool.h"
#include "engine/base/system/elapsed_timer.h"
#include "engine/media/record/converter/brtp_source.h"
#include "engine/media/rtp/session/rtp_session.h"
#include "engine/media/audio/mixer/mix_interfaces.h"
#include "engine/media/rtp/confctl/quiet_conf_notify.h"
#include "engine/media/vcodec/colour/picture.h"
#include "engine/media/voice/jitter/jitter_buffer.h"
#include "engine/media/voice/jitter/jitter_estimator.h"
#include "engine/media/voice/receive/receive_part.h"

class tVJB;
class tiVideoCodecManager;
class tiVideoDecoder;

// The job's clock: the session time, for every part that asks for the time.
class tJobClock : public tElapsedTimer, public tiEngineClock {
 public:
  uint32_t GetElapsedMs() override { return ms; }
  uint32_t NowMs() override { return ms; }
  uint32_t ms = 0;
};

// One remote audio source: its packets in a voice jitter buffer (FEC
// packets to its recoverer), 10 ms at a time to the mixing core.
class tAudioJitterSink : public tiStreamSink, public tiMixInput, private tiJitterBufferClient {
 public:
  tAudioJitterSink(tiRecordingJob* job, tJobClock* clock, tBrtpSource* reader, RTP_Handle peer,
                   tiAllocator* allocator, tiDecoderFactory* registry, tReportLog* hub, tReportLogClient* peerLog);
  ~tAudioJitterSink() override;
  int Push(uint32_t timeMs, RTP_PacketDesc* packet) override;
  // The NTP time (32.32) of what plays at t; false when unknown.
  bool GetNtpTime(uint32_t timeMs, uint64_t* ntp) const;
  int32_t Delay() const { return m_delay; }
  void SetDelay(int32_t ms) { m_delay = ms; }
  const tAudioJitterBuffer& JitterBuffer() const { return m_jb; }

  // Mixer input: 10 ms of the source at its decoder's rate.
  bool GetQuantum(const tsMixContext* ctx, uint64_t duration, AudioQuantum** slot) override;
  uint64_t GetType() override { return 0; }
  bool IsActive() override { return true; }
  bool GetContext(uint64_t* value) override {
    *value = 0;
    return false;
  }

 private:
  // The jitter buffer's calls.
  void ReleasePacket(RTP_PacketDesc* packet) override { FreePacket(packet); }
  RTP_PacketDesc* CopyPacket(const RTP_PacketDesc* packet) override { return Recover(packet); }
  void OnPacketRecovered(RTP_PacketDesc*) override {}
  void OnPacketOut(RTP_PacketDesc*) override {}
  void GetDelayLimits(uint32_t* min, uint32_t* max) override { GetLimits(min, max); }
  void OnReset() override {}
  void OnDecoded(const RTP_PacketDesc* packet, const int16_t*, uint32_t, uint32_t, int) override {
    if (packet) OnPlayed(packet);
  }

  // A packet and its bytes in one block of the job's allocator.
  RTP_PacketDesc* Copy(const RTP_PacketDesc* packet, bool* allocated = nullptr);
  // A copy, or null with its failure logged.
  RTP_PacketDesc* CopyOrLog(const RTP_PacketDesc* packet);
  void FreePacket(RTP_PacketDesc* packet);
  RTP_PacketDesc* Recover(const RTP_PacketDesc* packet);
  void GetLimits(uint32_t* min, uint32_t* max);
  void OnPlayed(const RTP_PacketDesc* packet);
  uint32_t RateCode();

  tiRecordingJob* m_job;
  tJobClock* m_clock;
  tBrtpSource* m_reader;
  RTP_Handle m_peer;
  tiAllocator* m_allocator;
  tReportLogClient m_log;
  tReceivePart m_receive;
  tAudioJitterBuffer m_jb;
  tJitterEstimator m_estimator{8};
  bool m_estimating = false;
  int32_t m_delay = 0;
  uint32_t m_playTime = 0, m_playTs = 0;
  uint64_t m_playNtp = 0;
  std::vector<int16_t> m_carry;  // pulled past a quantum, at m_carryCode
  uint32_t m_carryCode = 0;
};

// The audio codec registry whose decoders the sinks' jitter buffers use.
tiDecoderFactory* AudioSinks_CreateRegistry();
void AudioSinks_DestroyRegistry(tiDecoderFactory* registry);

// The conference-control receiver's calls are ignored: a recording cannot
// answer, and nothing else of the conference plays a part in the file.
class tVideoJitterSink : public tiStreamSink, private tQuietConfNotify {
 public:
  // confControl: the job passes conference-control packets to the receiver.
  tVideoJitterSink(tJobClock* clock, tiVideoCodecManager* codecs, tBlockPool* pool, tReportLog* hub,
                   tReportLogClient* peerLog, bool confControl);
  ~tVideoJitterSink() override;
  int Push(uint32_t timeMs, RTP_PacketDesc* packet) override;
  // Decodes what is due; *ready when a new picture is presented. 0 or 6.
  int DecodeUntil(uint32_t timeMs, bool* ready);
  const tPicture& Picture() const { return m_picture; }
  uint32_t Ssrc() const { return m_ssrc; }
  uint32_t LastBts() const { return m_lastTs; }
  uint32_t DecodedFrames() const { return m_decoded; }
  bool GetNtpTime(uint32_t timeMs, uint64_t* ntp) const;
  int32_t Delay() const { return m_delay; }
  void SetDelay(int32_t ms) { m_delay = ms; }
  const tConfControl& ConfControl() const { return m_control; }

  // Kept by the mixer.
  bool frameReady = false;
  uint32_t lastFrameTime = 0;
  uint32_t mediaType = 0, state = 0, slot = 0;

 private:
  static void OnEvent(uint32_t event, void* context, uint32_t, uint32_t, uint32_t, uint32_t);
  void SetCodec(uint32_t type, uint32_t pt);
  struct tHeld {
    std::vector<uint8_t> buffer;
    tPicture picture;
    uint32_t time;  // on the jitter buffer's time line
    uint64_t ntp;
  };
  // Keeps a decoded picture until its time comes.
  int Hold(const tPicture& picture, uint32_t time, uint64_t ntp);
  void Present(uint32_t timeMs);

  tJobClock* m_clock;
  tiVideoCodecManager* m_codecs;
  tReportLogClient m_log;
  bool m_confControl;
  tConfControl m_control;
  std::unique_ptr<tVJB> m_jb;
  uint32_t m_codecType = 0;
  tiVideoDecoder* m_decoder = nullptr;
  tPicture m_picture = {};
  std::vector<uint8_t> m_buffer;
  // Decoded pictures waiting for their time, oldest first; spent buffers.
  std::deque<tHeld> m_held;
  std::vector<std::vector<uint8_t>> m_spare;
  uint64_t m_shownNtp = 0;
  uint32_t m_shownTime = 0;
  int32_t m_delay = 0;
  uint32_t m_ssrc = 0, m_lastTs = 0, m_decoded = 0;
};
