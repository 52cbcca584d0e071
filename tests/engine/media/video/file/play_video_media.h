#pragma once

// Test files for the file frame source: AVIs written frame by frame with
// our writer (headers as given), ffmpeg's own files and its decode of them.

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine/media/video/avi/avi_file.h"
#include "tests/support/shell_output.h"

namespace play_test {

using Bytes = std::vector<uint8_t>;

struct tFileWriter : tiByteWriter {
  explicit tFileWriter(const std::string& path) : f(fopen(path.c_str(), "wb")) {}
  ~tFileWriter() {
    if (f) fclose(f);
  }
  int Write(const void* data, uint32_t n, uint32_t* written) override {
    *written = uint32_t(fwrite(data, 1, n, f));
    return *written == n ? 0 : -1;
  }
  int Seek(uint64_t position) override { return fseeko(f, off_t(position), SEEK_SET); }
  uint64_t Tell() override { return uint64_t(ftello(f)); }
  FILE* f;
};

struct tAviLayout {
  const char* fourcc;  // "" for uncompressed
  int32_t width, height;
  uint16_t bits;
  uint32_t scale, rate;
  uint32_t suggested;
  Bytes config;
};

// The video-only file of these frames; false when it could not be written.
inline bool WriteAvi(const std::string& path, const tAviLayout& layout, const std::vector<Bytes>& frames) {
  tAviStreamHeader s = {};
  memcpy(s.fccType, "vids", 4);
  memcpy(s.fccHandler, *layout.fourcc ? layout.fourcc : "DIB ", 4);
  s.scale = layout.scale, s.rate = layout.rate;
  s.suggestedBufferSize = layout.suggested;
  s.quality = 0xFFFFFFFFu;
  tBitmapInfoHeader b = {};
  b.size = 40;
  b.width = layout.width, b.height = layout.height;
  b.planes = 1, b.bitCount = layout.bits;
  if (*layout.fourcc) memcpy(&b.compression, layout.fourcc, 4);
  tFileWriter w(path);
  if (!w.f) return false;
  tAviFile f;
  if (f.AddVideoStream(s, b, layout.config.empty() ? nullptr : layout.config.data(), uint32_t(layout.config.size())))
    return false;
  if (f.BeginWrite(&w)) return false;
  for (const Bytes& frame : frames)
    if (f.WriteVideoFrame(frame.data(), uint32_t(frame.size()), 1)) return false;
  return f.Close() == 0;
}

// An I420 picture whose planes are flat: luma 16 + 8·index, chroma 100 and 150.
inline Bytes FlatI420(uint32_t w, uint32_t h, uint32_t index) {
  Bytes b(size_t(w) * h * 3 / 2, 100);
  memset(b.data(), int(16 + 8 * index), size_t(w) * h);
  memset(b.data() + size_t(w) * h * 5 / 4, 150, size_t(w) * h / 4);
  return b;
}

// ffmpeg's run; true when it printed nothing and succeeded.
inline bool Ffmpeg(const std::string& args) {
  int status = -1;
  const std::string out = ShellOutput("ffmpeg -nostdin -v error -y " + args + " 2>&1", &status);
  if (status != 0 || !out.empty()) fprintf(stderr, "ffmpeg %s: %s\n", args.c_str(), out.c_str());
  return status == 0 && out.empty();
}

// ffmpeg's decode of the file's video as raw frames of that pixel format.
inline std::vector<Bytes> FfmpegFrames(const std::string& path, const std::string& pixfmt, size_t frameBytes) {
  const std::string raw = path + "." + pixfmt + ".raw";
  std::vector<Bytes> frames;
  if (!Ffmpeg("-i '" + path + "' -f rawvideo -pix_fmt " + pixfmt + " '" + raw + "'")) return frames;
  FILE* f = fopen(raw.c_str(), "rb");
  if (!f) return frames;
  Bytes b(frameBytes);
  while (fread(b.data(), 1, b.size(), f) == b.size()) frames.push_back(b);
  fclose(f);
  remove(raw.c_str());
  return frames;
}

inline double Psnr(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += double(int(a[i]) - int(b[i])) * (int(a[i]) - int(b[i]));
  if (sum == 0) return 99;
  return 10 * log10(255.0 * 255.0 * double(a.size()) / sum);
}

}  // namespace play_test
