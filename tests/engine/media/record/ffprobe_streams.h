#pragma once

// What ffprobe reads of a written file: a stream's entry, its frame count
// by decoding, whether it opens with a key frame, and where its packets
// end; and a number of the converter's report.

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "tests/support/shell_output.h"

namespace record_test {

inline std::string Probe(const std::string& file, const std::string& stream, const std::string& entry) {
  std::string out = ShellOutput("ffprobe -v error -select_streams " + stream + " -show_entries stream=" + entry +
                                " -of default=nw=1:nk=1 '" + file + "' 2>&1");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Frames ffprobe counts by decoding the stream.
inline int CountFrames(const std::string& file) {
  return atoi(ShellOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                          "-of default=nw=1:nk=1 '" + file + "'").c_str());
}

// The first video packet is a key frame.
inline bool StartsWithKeyFrame(const std::string& file) {
  const std::string flags = ShellOutput("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 '" +
                                        file + "' | head -1");
  return !flags.empty() && flags[0] == 'K';
}

// The value after the last "<key>: " in a report, -1 without one.
inline long ReportNumber(const std::string& report, const std::string& key) {
  const size_t at = report.rfind(key + ": ");
  return at == std::string::npos ? -1 : atol(report.c_str() + at + key.size() + 2);
}

// The end of a stream from its packets: the last time stamp (dts where
// there is no pts) plus duration.
inline double StreamSeconds(const std::string& file, const std::string& stream) {
  const std::string out = ShellOutput("ffprobe -v error -select_streams " + stream +
                                      " -show_entries packet=dts_time,duration_time -of csv=p=0 '" + file + "'");
  std::istringstream in(out);
  std::string line;
  double end = 0;
  while (std::getline(in, line)) {
    double t = 0, d = 0;
    if (sscanf(line.c_str(), "%lf,%lf", &t, &d) >= 1 && t + d > end) end = t + d;
  }
  return end;
}

}  // namespace record_test
