#pragma once

// The sinks of a conversion job's remote sources: audio packets go into the
// voice decoder's jitter buffers, video packets into a video jitter buffer
// and a decoder; both give the job what they present at its time.

#include <stdint.h>

#include <deque>
#include <memory>
#include <vector>

#include "engine/base/containers/memory_pool.h"
#include "engine/base/system/elapsed_timer.h"
#include "engine/media/record/converter/brtp_source.h"
#include "engine/media/rtp/session/rtp_session.h"
#include "engine/media/vcodec/colour/picture.h"

class tAudioDecoder;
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

class tAudioJitterSink : public tiStreamSink {
 public:
  tAudioJitterSink(tAudioDecoder* decoder, RTP_Handle peer, tReportLog* hub, tReportLogClient* peerLog);
  ~tAudioJitterSink() override;
  bool Attached() const { return m_attached; }
  int Push(uint32_t timeMs, RTP_PacketDesc* packet) override;
  // 10 ms resampled to the mix's length, added into it.
  void MixInto(int32_t* mix, uint32_t samples, uint32_t rate);
  // What the jitter buffer played last (the job's playout callback).
  void OnPlayed(uint32_t timeMs, uint64_t ntp) {
    m_playTime = timeMs;
    m_playNtp = ntp;
  }
  // The NTP time (32.32) of what plays at t; false when unknown.
  bool GetNtpTime(uint32_t timeMs, uint64_t* ntp) const;

 private:
  tAudioDecoder* m_decoder;
  RTP_Handle m_peer;
  tReportLogClient m_log;
  bool m_attached = false;
  uint64_t m_codecType = 0;
  std::vector<int16_t> m_pcm;
  int16_t m_last = 0;  // the previous step's last sample
  uint32_t m_playTime = 0;
  uint64_t m_playNtp = 0;
};

// The voice decoder whose parts are the audio sinks' jitter buffers.
tAudioDecoder* AudioSinks_CreateDecoder(tiEngineClock* clock, tLog* log);
// Tells each sink what its part played: find gives the sink of a source.
typedef tAudioJitterSink* (*tAudioSinkFinder)(void* user, RTP_Handle source);
struct tAudioPlayoutWatch {
  tJobClock* clock;
  tAudioSinkFinder find;
  void* user;
};
// The watch must outlive the decoder.
void AudioSinks_WatchPlayout(tAudioDecoder* decoder, tAudioPlayoutWatch* watch);
void AudioSinks_DestroyDecoder(tAudioDecoder* decoder);

class tVideoJitterSink : public tiStreamSink {
 public:
  tVideoJitterSink(tJobClock* clock, tiVideoCodecManager* codecs, tBlockPool* pool, tReportLog* hub,
                   tReportLogClient* peerLog);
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
