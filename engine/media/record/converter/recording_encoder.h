#pragma once

// The output end of a conversion: encodes the mixed audio and the mixed
// pictures and writes them through the AVI or MP4 container, going on in
// out.1.avi, out.2.avi, ... once an AVI file grows past the size limit.

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/media/audio/mixer/mix_interfaces.h"
#include "engine/media/record/converter/report_log.h"
#include "engine/media/record/media_container.h"
#include "engine/media/vcodec/codec/video_codec.h"

struct _HX_tBRTPConverterParams;
class tiAudioEncoder;
class tiAudioEncoderClass;

class tRecordingEncoder : public tiOutputStream, public tiMixOutput {
 public:
  tRecordingEncoder(tReportLog* hub, tReportLogClient* parent, int* jobError);
  ~tRecordingEncoder() override;

  int Open(const _HX_tBRTPConverterParams& params);
  void Close();
  // Removes every file this encoder made (after Close).
  void RemoveFiles();

  // The audio rate the mix is made at (Hz); 0 without an audio side.
  uint32_t SampleRate() const { return m_sampleRate; }
  // 10 ms of mixed samples.
  bool PutSamples(const int16_t* samples, uint32_t count);

  // The mixing core's output: 10 ms of the mix at the encoder's rate.
  uint64_t GetType() override { return 1; }
  bool IsActive() override { return true; }
  uint32_t GetRate() override { return m_rateCode; }
  void Deliver(const tsMixContext* ctx, AudioQuantum** slot, const uint64_t*, uint32_t) override;
  // The picture in the frame buffer; answers the job's error code.
  int PutVideoFrame(uint32_t timeMs, double seconds);

  uint8_t* FrameBuffer() { return m_video.data(); }
  uint32_t Width() const { return m_width; }
  uint32_t Height() const { return m_height; }
  uint32_t VideoFrames() const { return m_videoFrames; }
  uint32_t Files() const { return m_counter + 1; }

  // The container's byte stream.
  int Write(const void* data, uint32_t length, uint32_t* written) override;
  int Seek(int64_t offset, int origin, uint64_t* position) override;
  uint64_t Tell() override;

 private:
  int OpenAudio(const _HX_tBRTPConverterParams& p);
  int OpenVideo(const _HX_tBRTPConverterParams& p);
  int AacConfig(const tiAudioEncoderClass* cls);
  bool PutMp3Frames(const uint8_t* bytes, uint32_t size);
  int OpenFile(const std::string& path);
  int MakeContainer();
  int OpenNextFile();
  void CloseFile();
  void SetError(int code) {
    if (!*m_jobError) *m_jobError = code;
  }

  tReportLogClient m_log;
  int* m_jobError;
  std::unique_ptr<tFileOutputStream> m_file;
  std::string m_path, m_base;
  std::vector<std::string> m_made;
  uint32_t m_counter = 0;
  bool m_avi = false;
  uint32_t m_format = 0;
  std::unique_ptr<tiMediaContainer> m_container;
  tContainerSettings m_settings = {};
  uint64_t m_limit = 2000000000ull;
  // audio
  bool m_hasAudio = false;
  tiAudioEncoder* m_audioEncoder = nullptr;
  bool m_audioRaw = false;
  bool m_stripAdts = false;  // MP4 takes AAC access units without their ADTS headers
  bool m_mp3Frames = false;  // MP3 bytes are cut into whole frames, one a chunk
  std::vector<uint8_t> m_mp3Pending;
  uint32_t m_sampleRate = 0, m_rateCode = 0, m_frameBytes = 0, m_fill = 0;
  // 10 ms steps mixed, and the samples they came to (a step at 22050 Hz
  // is 220 or 221 samples).
  uint64_t m_mixSteps = 0, m_mixSamples = 0;
  std::vector<int16_t> m_mixBuffer;
  double m_frameSeconds = 0;
  std::vector<uint8_t> m_audioFrame, m_audioOut;
  unsigned long m_audioFrames = 0;
  unsigned long long m_audioSamples = 0;
  // video
  bool m_hasVideo = false;
  NORVAN_VC_HVideoEncoder m_videoEncoder = nullptr;
  bool m_videoRaw = false;
  std::vector<uint8_t> m_video;
  uint32_t m_half = 0, m_width = 0, m_height = 0, m_keyInterval = 1;
  uint32_t m_videoFrames = 0;
  alignas(16) uint8_t m_codecBlock[2048] = {};
};
