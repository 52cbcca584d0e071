#pragma once

// One conversion job: the readers of up to three recordings on one clock,
// their peers' sinks, the audio mix, the video mixer, the encoder and the
// report file.

#include <stdint.h>

#include <map>
#include <memory>
#include <vector>

#include "engine/base/containers/memory_pool.h"
#include "engine/media/audio/mixer/mix_core.h"
#include "engine/media/record/converter/brtp_converter.h"
#include "engine/media/record/converter/brtp_source.h"
#include "engine/media/record/converter/report_log.h"
#include "engine/media/record/converter/stream_sinks.h"

class tScratchStack;
class tRecordingEncoder;
class tVideoMixer;
class tiVideoCodecManager;

class tMediaSession : public tiRecordingJob {
 public:
  tMediaSession();
  ~tMediaSession();
  int Open(const _HX_tBRTPConverterParams& params);
  int Run();
  // discard: the output files made are removed.
  void Close(bool discard = false);

  uint32_t SessionTime() const override { return m_time; }
  int Error() const override { return m_error; }
  void SetError(int code) override {
    if (!m_error) m_error = code;
  }
  tiStreamSink* AddParticipant(tBrtpSource* reader, tReportLogClient* peerLog, RTP_Handle peer, int* code) override;
  void RemoveParticipant(tBrtpSource* reader, tReportLogClient* peerLog, tiStreamSink* sink) override;

 private:
  bool CallProgress();
  void LipSync();
  void MixAudio();
  bool AnyOpen() const;
  void SyncStart();
  int EndFollow();
  void SetTime(uint32_t ms) {
    m_time = ms;
    m_clock.ms = ms;
    m_report.SetSessionTime(ms);
  }

  _HX_tBRTPConverterParams m_params = {};
  int m_error = 0;
  uint32_t m_time = 0;
  uint64_t m_wallStart = 0, m_lastProgress = 0;
  bool m_progressCalled = false;
  tJobClock m_clock;
  tReportFile m_report;
  tReportLog m_hub;
  tReportLogClient m_root;
  std::unique_ptr<tBrtpSource> m_audio, m_video, m_sharing;
  std::vector<tBrtpSource*> m_readers;
  std::unique_ptr<tRecordingEncoder> m_encoder;
  std::unique_ptr<tVideoMixer> m_mixer;
  tiVideoCodecManager* m_codecs = nullptr;
  // Packet buffers, copies and audio quanta; trimmed at Close.
  // Packet buffers, copies and quanta; a video packet copy is a jitter
  // buffer node with its packet.
  enum : size_t { kVideoPacketCopy = 8593 };
  tSizeClassAllocator m_allocator{nullptr, 16100};
  tiDecoderFactory* m_registry = nullptr;  // the audio codec registry
  tAudioMixCore m_mixCore{nullptr, 80};
  // The audio quantum: its time (ticks), the allocator and the data stack.
  tsMixContext m_quantum = {};
  tScratchStack* m_stack = nullptr;
  bool m_mixOutput = false;
  std::map<tBrtpPeer*, uint32_t> m_lastSync;
  bool m_logging = false;
  bool m_syncPending = false;  // following: a recording has no record yet
};
