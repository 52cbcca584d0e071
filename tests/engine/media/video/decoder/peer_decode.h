#pragma once

// The ffmpeg program's own decode of a stream file, every picture once.

#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/engine/media/vcodec/video_test_signal.h"

// demuxer: the input format, or empty to let ffmpeg tell it.
inline std::vector<I420Frame> PeerDecode(const std::string& input, const std::string& demuxer,
                                         uint32_t w, uint32_t h, const std::string& dir) {
  const std::string out = dir + "/peer.yuv";
  const std::string cmd = "ffmpeg -loglevel error -y " + (demuxer.empty() ? "" : "-f " + demuxer) +
                          " -i '" + input +
                          "' -fps_mode passthrough -f rawvideo -pix_fmt yuv420p '" + out + "'";
  std::vector<I420Frame> frames;
  if (system(cmd.c_str()) != 0) return frames;
  std::ifstream in(out, std::ios::binary);
  for (;;) {
    I420Frame f(w, h);
    if (!in.read(reinterpret_cast<char*>(f.y.data()), std::streamsize(f.y.size()))) break;
    in.read(reinterpret_cast<char*>(f.u.data()), std::streamsize(f.u.size()));
    in.read(reinterpret_cast<char*>(f.v.data()), std::streamsize(f.v.size()));
    frames.push_back(std::move(f));
  }
  return frames;
}
