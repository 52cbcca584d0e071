#pragma once

// AVI files made by ffmpeg from its test pattern and a tone, what ffprobe
// says of their packets, and the frames our reader takes out of them.

#include <stdlib.h>

#include <string>
#include <vector>

#include "engine/media/video/avi/avi_file.h"
#include "tests/support/shell_output.h"

namespace avi_test {

struct tPacket {
  uint32_t size;
  bool key;
};

// 3 s of 176×144 at 10 frames/s with videoArgs (ffmpeg's -c:v ...) and
// 8 kHz mono audio with audioArgs ("" for none); true when ffmpeg made it.
inline bool MakeFfmpegAvi(const std::string& path, const std::string& videoArgs, const std::string& audioArgs,
                          const std::string& extra = "") {
  std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=176x144:rate=10:duration=3";
  if (!audioArgs.empty()) cmd += " -f lavfi -i sine=frequency=440:sample_rate=8000:duration=3";
  cmd += " " + videoArgs + " " + (audioArgs.empty() ? std::string() : audioArgs + " -ac 1") + " " + extra + " '" +
         path + "' 2>&1";
  int status = -1;
  const std::string out = ShellOutput(cmd, &status);
  return status == 0 && out.empty();
}

// ffprobe's packets of one stream ("v:0", "a:0") in file order.
inline std::vector<tPacket> ProbePackets(const std::string& path, const std::string& stream) {
  const std::string out = ShellOutput("ffprobe -v error -select_streams " + stream +
                                      " -show_entries packet=size,flags -of csv=p=0 '" + path + "'");
  std::vector<tPacket> packets;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    at = end + 1;
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    packets.push_back({uint32_t(strtoul(line.c_str(), nullptr, 10)), line[comma + 1] == 'K'});
  }
  return packets;
}

// Every frame of one stream through our reader (loop off), or none when it
// refuses the file.
inline std::vector<std::vector<uint8_t>> ReadFrames(const std::string& path, bool video) {
  std::vector<std::vector<uint8_t>> frames;
  tAviFile file;
  if (file.OpenRead(video ? 1 : 0, path.c_str(), false) != 0) return frames;
  std::vector<uint8_t> buffer(4 << 20);
  for (;;) {
    uint32_t size = uint32_t(buffer.size());
    const int r = video ? file.ReadVideoFrame(buffer.data(), &size) : file.ReadAudioFrame(buffer.data(), &size);
    if (r != 0) break;
    frames.emplace_back(buffer.begin(), buffer.begin() + size);
  }
  file.Close();
  return frames;
}

}  // namespace avi_test
