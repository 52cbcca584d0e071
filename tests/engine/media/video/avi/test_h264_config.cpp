// H.264 decoder configuration records and length-prefixed frames: the
// parameter sets of ffmpeg's record, damaged records and frames refused.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/media/video/avi/h264_config.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A file that can't be opened gives an empty vector, not an error; the test then stops at its own
// checks, on the missing "avcC" or on too few units.
Bytes Load(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The NAL units of an Annex B stream.
std::vector<Bytes> Units(const Bytes& s) {
  std::vector<Bytes> units;
  // npos means no start code has been met yet, so bytes before the first one belong to no unit.
  size_t start = std::string::npos;
  // Written as i + 3 <= size because size() - 3 would wrap to a huge number for a stream of under
  // three bytes.
  for (size_t i = 0; i + 3 <= s.size(); ++i)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      if (start != std::string::npos) {
        // Zeros before a start code are not part of the unit: they are padding or the first byte
        // of a four-byte start code, and a NAL unit never ends in a zero byte. In 00 00 00 01 67
        // 42 00 00 00 01 68 the second match is at 7, end steps back to 6, and the unit is 67 42.
        size_t end = i;
        while (end > start && s[end - 1] == 0) --end;
        units.emplace_back(s.begin() + long(start), s.begin() + long(end));
      }
      start = i + 3;
      // With the loop's own ++i this lands on the first byte after the start code.
      i += 2;
    }
  if (start != std::string::npos) units.emplace_back(s.begin() + long(start), s.end());
  return units;
}

class H264Config : public TempFolderFixture {};

TEST_F(H264Config, ParameterSetsOfFfmpegsRecord) {
  const std::string mp4 = Path("x.mp4"), annexb = Path("x.h264");
  int status = -1;
  // The && makes the status cover both runs, so a failed encode can't pass as a failed copy. The
  // clip is 0.4 s at 5 frames/s, two frames.
  ShellOutput("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=5:duration=0.4 -c:v libx264 '" + mp4 +
              "' 2>&1 && ffmpeg -nostdin -v error -y -i '" + mp4 +
              "' -c:v copy -bsf:v h264_mp4toannexb -f h264 '" + annexb + "' 2>&1", &status);
  ASSERT_EQ(0, status);
  const Bytes file = Load(mp4);
  const std::string text(file.begin(), file.end());
  const size_t avcc = text.find("avcC");
  ASSERT_NE(std::string::npos, avcc);
  // An MP4 box starts with a big-endian 32-bit size, then its four-letter type, and the size
  // counts both fields. The record therefore starts 4 bytes after the type's first letter and ends
  // boxSize bytes after the size field's first byte.
  const size_t boxSize = size_t(file[avcc - 4]) << 24 | size_t(file[avcc - 3]) << 16 | size_t(file[avcc - 2]) << 8 |
                         file[avcc - 1];
  const Bytes record(file.begin() + long(avcc + 4), file.begin() + long(avcc - 4 + boxSize));
  std::vector<Bytes> sets;
  ASSERT_TRUE(H264Config_ReadParameterSets(record.data(), record.size(), &sets));
  ASSERT_EQ(2u, sets.size());
  const std::vector<Bytes> units = Units(Load(annexb));
  ASSERT_GE(units.size(), 2u);
  // The low five bits of a unit's first byte are its type: 0x67 & 0x1F is 7.
  EXPECT_EQ(7, sets[0][0] & 0x1F);  // sequence parameter set
  EXPECT_EQ(8, sets[1][0] & 0x1F);  // picture parameter set
  // ffmpeg's start-code stream begins with the same two sets (it may add SEI).
  std::vector<Bytes> streamSets;
  for (const Bytes& u : units)
    if ((u[0] & 0x1F) == 7 || (u[0] & 0x1F) == 8) streamSets.push_back(u);
  ASSERT_GE(streamSets.size(), 2u);
  EXPECT_EQ(sets[0], streamSets[0]);
  EXPECT_EQ(sets[1], streamSets[1]);
  // Cut anywhere inside, the record is refused.
  for (size_t n = 0; n < record.size(); ++n) {
    std::vector<Bytes> cut;
    const bool ok = H264Config_ReadParameterSets(record.data(), n, &cut);
    // Bytes past the last set (as in High profile extensions) are not needed.
    if (ok) {
      // The shortest prefix that may succeed holds 6 bytes up to the sequence set count, a 2-byte
      // length and the set, 1 byte of picture set count, then a 2-byte length and that set. For
      // sets of 2 and 1 bytes that is 14.
      EXPECT_GE(n, 6 + 2 + sets[0].size() + 1 + 2 + sets[1].size()) << n;
    } else {
      // A refusal hands back nothing, even when the cut comes after a complete sequence set.
      EXPECT_TRUE(cut.empty());
    }
  }
}

TEST(H264ConfigRecords, CountsAndLengthsAgainstTheBytes) {
  struct Case {
    const char* name;
    Bytes record;
    bool ok;
    size_t sets;
  };
  // The sixth byte carries the sequence set count in its low five bits, the upper three being
  // ones: 0xE1 is one set, 0xE0 none, 0xFF 31. The picture set count is a whole byte after the
  // last sequence set, and it must be there even when it is 0.
  const std::vector<Case> cases = {
      {"one of each", {1, 0x42, 0, 30, 0xFF, 0xE1, 0, 2, 0x67, 0x42, 1, 0, 1, 0x68}, true, 2},
      //               version, profile, compat, level, length size, 1 SPS: len 2 "67 42"; 1 PPS: len 1 "68"
      {"two sequence sets", {1, 0x42, 0, 30, 0xFF, 0xE2, 0, 1, 0x67, 0, 1, 0x27, 1, 0, 1, 0x68}, true, 3},
      {"no sets", {1, 0x42, 0, 30, 0xFF, 0xE0, 0}, true, 0},
      {"a set past the end", {1, 0x42, 0, 30, 0xFF, 0xE1, 0, 9, 0x67, 0x42, 1, 0, 1, 0x68}, false, 0},
      {"no picture count", {1, 0x42, 0, 30, 0xFF, 0xE1, 0, 2, 0x67, 0x42}, false, 0},
      {"31 sets announced", {1, 0x42, 0, 30, 0xFF, 0xFF, 0, 1, 0x67, 0, 1, 0x68}, false, 0},
      {"a length of 0", {1, 0x42, 0, 30, 0xFF, 0xE1, 0, 0, 1, 0, 1, 0x68}, false, 0},
      {"version 0", {0, 0x42, 0, 30, 0xFF, 0xE1, 0, 2, 0x67, 0x42, 1, 0, 1, 0x68}, false, 0},
      {"too short", {1, 0x42, 0}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Bytes> sets;
    const bool ok = H264Config_ReadParameterSets(c.record.data(), c.record.size(), &sets);
    EXPECT_EQ(c.ok, ok);
    EXPECT_EQ(c.sets, sets.size());
  }
}

TEST(H264Frames, LengthsBecomeStartCodesOnlyWhenTheyAddUp) {
  struct Case {
    const char* name;
    Bytes frame;
    bool ok;
    Bytes after;
  };
  // A length of 1 is already the bytes of a start code, so the second unit of the first case looks
  // the same before and after. Adding 4 to the huge length would wrap to 3 in 32 bits.
  const std::vector<Case> cases = {
      {"two units", {0, 0, 0, 2, 0x65, 0x88, 0, 0, 0, 1, 0x41}, true, {0, 0, 0, 1, 0x65, 0x88, 0, 0, 0, 1, 0x41}},
      {"a length past the frame", {0, 0, 0, 2, 0x65, 0x88, 0, 0, 0, 9, 0x41}, false, {}},
      {"bytes left over", {0, 0, 0, 1, 0x65, 0x88, 0}, false, {}},
      {"a huge length", {0xFF, 0xFF, 0xFF, 0xFF, 0x65}, false, {}},
      {"shorter than a length", {0, 0, 1}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes f = c.frame;
    EXPECT_EQ(c.ok, H264_LengthsToStartCodes(f.data(), f.size()));
    // The rewrite is in place, so a refused frame has to come back untouched. The second case
    // shows why that needs checking: its first length is good and only the second runs past the
    // end.
    EXPECT_EQ(c.ok ? c.after : c.frame, f);
  }
  const uint8_t four[] = {0, 0, 0, 1, 0x65}, three[] = {0, 0, 1, 0x65}, length[] = {0, 0, 0, 2, 0x65, 0};
  EXPECT_TRUE(H264_HasStartCode(four, sizeof four));
  EXPECT_TRUE(H264_HasStartCode(three, sizeof three));
  // Three zeros followed by 2 are a length, not a start code.
  EXPECT_FALSE(H264_HasStartCode(length, sizeof length));
  EXPECT_FALSE(H264_HasStartCode(three, 2));
}

}  // namespace
