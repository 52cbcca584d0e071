#pragma once

// The pictures a video channel's kind-2 hook gets, each read back as the
// virtual camera's frame number and compared with that frame's pattern; or
// kept whole, for a comparison with another decoder's pictures: ffmpeg's
// own decode of a stream file.

#include <math.h>
#include <stdlib.h>

#include <cstdint>
#include <fstream>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "engine/media/core/hx.h"
#include "tests/engine/media/core/channel/video_call_params.h"

struct tShown {
  uint32_t frame;
  double psnr;
  uint32_t width, height;
};

// Pictures of the camera pattern.
struct tPictures {
  std::mutex lock;
  std::vector<tShown> shown;
  // Read by the test while the decoder's thread writes them.
  std::atomic<uint32_t> unreadable{0};
  std::atomic<uint64_t> participant{0};
  static void Hook(_HX_tVideoDataHookParams* p) {
    auto* self = static_cast<tPictures*>(p->user);
    const _HX_tImage& im = p->image;
    uint32_t frame = 0;
    double psnr = 0;
    const bool read = p->kind == 2 && PatternPsnr(im, &frame, &psnr);
    std::lock_guard<std::mutex> hold(self->lock);
    self->participant = p->value;
    if (!read) {
      ++self->unreadable;
      return;
    }
    self->shown.push_back({frame, psnr, im.size.width, im.size.height});
  }
  std::vector<tShown> Take() {
    std::lock_guard<std::mutex> hold(lock);
    return shown;
  }
};

// Whole I420 pictures, in the order they came.
struct tKeptPictures {
  struct tPicture {
    uint32_t width, height;
    std::vector<uint8_t> y, u, v;
  };
  std::mutex lock;
  std::vector<tPicture> kept;
  static void Hook(_HX_tVideoDataHookParams* p) {
    auto* self = static_cast<tKeptPictures*>(p->user);
    const _HX_tImage& im = p->image;
    if (p->kind != 2 || im.format != 0) return;
    tPicture k{im.size.width, im.size.height, {}, {}, {}};
    auto plane = [&](int i, uint32_t w, uint32_t h, std::vector<uint8_t>* out) {
      for (uint32_t r = 0; r < h; ++r)
        out->insert(out->end(), im.planes[i] + size_t(r) * im.pitches[i], im.planes[i] + size_t(r) * im.pitches[i] + w);
    };
    plane(0, k.width, k.height, &k.y);
    plane(1, k.width / 2, k.height / 2, &k.u);
    plane(2, k.width / 2, k.height / 2, &k.v);
    std::lock_guard<std::mutex> hold(self->lock);
    self->kept.push_back(std::move(k));
  }
  std::vector<tPicture> Take() {
    std::lock_guard<std::mutex> hold(lock);
    return kept;
  }
};

struct tI420 {
  std::vector<uint8_t> y, u, v;
};

// ffmpeg's own decode of a stream file, every picture once.
inline std::vector<tI420> PeerDecode(const std::string& input, uint32_t w, uint32_t h, const std::string& dir) {
  const std::string out = dir + "/peer.yuv";
  const std::string cmd = "ffmpeg -loglevel error -y -i '" + input +
                          "' -fps_mode passthrough -f rawvideo -pix_fmt yuv420p '" + out + "'";
  std::vector<tI420> frames;
  if (system(cmd.c_str()) != 0) return frames;
  std::ifstream in(out, std::ios::binary);
  for (;;) {
    tI420 f{std::vector<uint8_t>(size_t(w) * h), std::vector<uint8_t>(size_t(w) * h / 4),
            std::vector<uint8_t>(size_t(w) * h / 4)};
    if (!in.read(reinterpret_cast<char*>(f.y.data()), std::streamsize(f.y.size()))) break;
    in.read(reinterpret_cast<char*>(f.u.data()), std::streamsize(f.u.size()));
    in.read(reinterpret_cast<char*>(f.v.data()), std::streamsize(f.v.size()));
    frames.push_back(std::move(f));
  }
  return frames;
}

inline double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) se += double(a[i] - b[i]) * double(a[i] - b[i]);
  const double mse = se / double(a.size());
  return mse > 0 ? 10 * log10(255.0 * 255.0 / mse) : 99;
}
