/*
 * Gives codec tests a repeatable source picture and two ways to judge decoded output against it. A
 * frame depends only on its size and index, so a test can encode it and later compare the decoded
 * picture with the same source by PSNR. Coded frames can also be wrapped in a container, saved and
 * decoded by a separate ffmpeg process, whose raw output comes back as the same frame type. The
 * temporary directory must live until that run is read back, as its output and error log are
 * written there.
 */
#pragma once

// Test pictures (moving bars, a travelling square and gradients), PSNR and
// helpers that run the ffmpeg command line as an independent decoder.

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/media/vcodec/codec/vc_types.h"

struct I420Frame {
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> y, u, v;
  I420Frame() = default;
  I420Frame(uint32_t width, uint32_t height)
      : w(width), h(height), y(size_t(width) * height), u(size_t(width / 2) * (height / 2)), v(u.size()) {}
  // The planes point into this frame's vectors, so the result is valid only while the frame lives
  // and its vectors are not resized.
  NORVAN_VC_SPicture Picture() {
    NORVAN_VC_SPicture p = {};
    p.Plane[0] = y.data(), p.Plane[1] = u.data(), p.Plane[2] = v.data();
    p.Pitch[0] = int32_t(w), p.Pitch[1] = p.Pitch[2] = int32_t(w / 2);
    return p;
  }
  static I420Frame From(const NORVAN_VC_SPicture& p, uint32_t w, uint32_t h) {
    I420Frame f(w, h);
    // Rows are addressed through the signed pitch, so padded rows, or a negative pitch, still come
    // out tightly packed.
    for (uint32_t r = 0; r < h; ++r)
      std::copy(p.Plane[0] + ptrdiff_t(r) * p.Pitch[0], p.Plane[0] + ptrdiff_t(r) * p.Pitch[0] + w, &f.y[size_t(r) * w]);
    for (uint32_t r = 0; r < h / 2; ++r)
      for (int k = 1; k <= 2; ++k) {
        const uint8_t* s = p.Plane[k] + ptrdiff_t(r) * p.Pitch[k];
        std::copy(s, s + w / 2, &(k == 1 ? f.u : f.v)[size_t(r) * (w / 2)]);
      }
    return f;
  }
};

// Smooth gradients, bars drifting right, a textured band moving left and a
// square moving on a diagonal.
inline I420Frame MakeTestFrame(uint32_t w, uint32_t h, int index) {
  I420Frame f(w, h);
  const int shift = index * 4;
  // The square's corner wraps so that it stays wholly inside; w must exceed h / 5 or the modulus
  // breaks. At 1280x720 the side is 144 and x wraps at 1136.
  const uint32_t sq = h / 5, sx = uint32_t(index * 7) % (w - sq), sy = uint32_t(index * 3) % (h - sq);
  for (uint32_t r = 0; r < h; ++r)
    for (uint32_t c = 0; c < w; ++c) {
      // The sum fits a byte without clamping: at most 40 + 119 + 59 + 30 = 248. The texture, -12
      // to 11, never meets the bars, as it ends above h / 3 and they start below h / 2.
      int v = int(40 + 120 * c / w + 60 * r / h);
      if (((c + uint32_t(shift)) / 64) % 2 == 0 && r > h / 2) v += 30;
      if (r > h / 8 && r < h / 3) {
        uint32_t x = (c + uint32_t(index * 5)) * 2654435761u ^ (r * 40503u);
        v += int((x >> 13) % 24) - 12;
      }
      if (c >= sx && c < sx + sq && r >= sy && r < sy + sq) v = 220;
      f.y[size_t(r) * w + c] = uint8_t(v);
    }
  for (uint32_t r = 0; r < h / 2; ++r)
    for (uint32_t c = 0; c < w / 2; ++c) {
      f.u[size_t(r) * (w / 2) + c] = uint8_t(90 + 80 * c / (w / 2));
      f.v[size_t(r) * (w / 2) + c] = uint8_t(170 - 70 * r / (h / 2) + ((c + uint32_t(shift / 2)) / 40 % 2) * 10);
    }
  return f;
}

inline double Psnr(const I420Frame& a, const I420Frame& b) {
  double se = 0;
  size_t n = 0;
  auto acc = [&](const std::vector<uint8_t>& x, const std::vector<uint8_t>& y) {
    for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
      double d = double(x[i]) - y[i];
      se += d * d;
    }
    n += x.size();
  };
  acc(a.y, b.y);
  acc(a.u, b.u);
  acc(a.v, b.v);
  // Equal frames would divide by zero, so they get a fixed high score.
  if (se == 0) return 99.0;
  // The error is pooled over all three planes; 35 dB means a mean squared error of about 20.6, or
  // 4.5 levels.
  return 10.0 * log10(255.0 * 255.0 * double(n) / se);
}

struct TempDir {
  std::string path;
  TempDir() {
    char t[] = "/tmp/lc_vcodec_XXXXXX";
    path = mkdtemp(t);
  }
  ~TempDir() { (void)system(("rm -rf '" + path + "'").c_str()); }
  std::string File(const std::string& name) const { return path + "/" + name; }
};

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream o(path, std::ios::binary);
  o.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Decodes a file with the ffmpeg program into I420 frames; empty when
// ffmpeg cannot run or fails.
inline std::vector<I420Frame> FfmpegDecode(const std::string& input, const std::string& demuxer, uint32_t w,
                                           uint32_t h, const std::string& dir) {
  std::string out = dir + "/oracle.yuv";
  std::string cmd = "ffmpeg -loglevel error -y -f " + demuxer + " -i '" + input +
                    "' -f rawvideo -pix_fmt yuv420p '" + out + "' 2>" + dir + "/ffmpeg.err";
  std::vector<I420Frame> frames;
  if (system(cmd.c_str()) != 0) return frames;
  std::ifstream in(out, std::ios::binary);
  for (;;) {
    I420Frame f(w, h);
    // Raw output has no frame headers, so w and h must match the decoded size for the planes to
    // line up. Failing to read a full luma plane is the normal end.
    if (!in.read(reinterpret_cast<char*>(f.y.data()), std::streamsize(f.y.size()))) break;
    in.read(reinterpret_cast<char*>(f.u.data()), std::streamsize(f.u.size()));
    in.read(reinterpret_cast<char*>(f.v.data()), std::streamsize(f.v.size()));
    frames.push_back(std::move(f));
  }
  return frames;
}

// VP8 frames in an IVF file for the oracle.
inline std::vector<uint8_t> Ivf(const std::vector<std::vector<uint8_t>>& frames, uint16_t w, uint16_t h) {
  std::vector<uint8_t> o;
  auto u16 = [&](uint32_t v) { o.push_back(uint8_t(v)), o.push_back(uint8_t(v >> 8)); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  o.insert(o.end(), {'D', 'K', 'I', 'F'});
  u16(0), u16(32);
  o.insert(o.end(), {'V', 'P', '8', '0'});
  // With a rate of 30 over 1, the frame index written below serves directly as the timestamp.
  u16(w), u16(h), u32(30), u32(1), u32(uint32_t(frames.size())), u32(0);
  for (size_t i = 0; i < frames.size(); ++i) {
    u32(uint32_t(frames[i].size()));
    u32(uint32_t(i)), u32(0);
    o.insert(o.end(), frames[i].begin(), frames[i].end());
  }
  return o;
}
