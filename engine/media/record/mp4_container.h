#pragma once

// The MP4 writer of recording conversions: a 3GPP file of one H.263 video
// track and one AMR-NB, AMR-WB or AAC audio track; samples in one "mdat" in
// call order, the movie box at the end, 64-bit offsets and sizes once the
// file passes 4 GiB.

#include <stdint.h>

#include <memory>
#include <vector>

#include "engine/media/record/byte_writer.h"
#include "engine/media/record/media_container.h"

enum : int { kMp4Ok = 0, kMp4Failed = -2, kMp4NoTrack = -4 };

// The file state behind one container: tracks, chunk tables, the writer.
class tMp4Muxer;

class tMp4Container : public tiMediaContainer {
 public:
  tMp4Container();
  ~tMp4Container() override;
  // -2 for a codec without a sample entry (video other than 0, 1 or 2
  // (MPEG-4 Visual), audio other than 0, 8, 9 or 12) and for uncompressed
  // sound (audio code 0 with a sampling rate).
  int Init(tiOutputStream* stream, const tContainerSettings& settings) override;
  // -4 without a video track, or after Close.
  int PutVideoFrame(const void* data, uint32_t size, double seconds, bool key) override;
  // AMR-NB: one packet of storage-format frames, each a sample; AAC one raw
  // access unit. -4 without an audio track.
  int PutAudioFrame(const void* data, uint32_t size, double seconds) override;
  void Close() override;

 private:
  std::unique_ptr<tMp4Muxer> m_muxer;
};
