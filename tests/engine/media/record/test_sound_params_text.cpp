// The logged description of play-sound requests: each piece only with its
// flag, in a fixed order, clamped to the buffer.

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "engine/media/record/sound_params_text.h"

namespace {

// Calls PlaySoundParams_ToString on hand-built requests and compares the text with literal
// strings. The requests have their path, user and read set whatever their flags say, so a piece
// printed without its flag would show as a mismatch. Describe supplies the buffer for the calls
// that return text, and Pointer formats the addresses inside the expected strings. This function
// serves as an address to print and is not called here.
int32_t Reader(void*, void*, uint32_t) { return 0; }

std::string Pointer(const void* p) {
  char text[32];
  snprintf(text, sizeof text, "%p", p);
  return text;
}

// Size has to lie between 1 and 256: the array holds 256 bytes, and the returned text is read up
// to its terminator.
std::string Describe(const tsPlaySoundParams& p, uint32_t size = 256) {
  char buffer[256];
  return PlaySoundParams_ToString(&p, buffer, size);
}

TEST(PlaySoundText, PiecesFollowTheirFlags) {
  int context = 0;
  void* user = &context;
  const void* read = reinterpret_cast<const void*>(&Reader);
  struct Case {
    const char* name;
    tsPlaySoundParams params;
    std::string expected;
  };
  auto make = [&](uint32_t flags, uint32_t kind) {
    tsPlaySoundParams p = {};
    p.flags = flags;
    p.sourceType = kind;
    p.path = "a.wav";
    p.user = user;
    p.read = &Reader;
    return p;
  };
  tsPlaySoundParams wave = make(0x40 | 0x80 | 0x10 | 0x1 | 0x100, 0x20000);
  wave.to = 2;
  wave.target = 0x1234;
  wave.freq = 4;
  wave.loop = 1;
  tsPlaySoundParams all = make(0x1FF, 0);
  all.freq = 9;
  all.gain = 2.75f;
  all.pause = 1;
  all.speak = 0;
  all.mmute = 1;
  all.loop = 0;
  all.to = 1;
  // No kind flag here, so the text starts with the separator of a later piece, as in "; to=gr:".
  tsPlaySoundParams group = make(0x10, 0);
  group.to = 3;
  group.target = 0x99;
  tsPlaySoundParams oddTarget = make(0x10, 0);
  oddTarget.to = 7;
  // The gain is cut toward zero and shown unsigned: 2.75 gives 2, and -1.9 gives -1, which prints
  // as 4294967295.
  tsPlaySoundParams negative = make(0x2, 0);
  negative.gain = -1.9f;
  const std::vector<Case> cases = {
      {"no flags", make(0, 0), ""},
      {"wave request", wave, "wave='a.wav'; to=ch:" + Pointer(reinterpret_cast<void*>(0x1234)) + "; freq=4; loop=1"},
      {"every field", all, "pcm='a.wav'; to=all; freq=9; gain=2; pause=1; speak=0; mmute=1; loop=0"},
      {"container file without the path flag", make(0x40, 0x10000), "bin=''"},
      {"pcm memory", make(0x40 | 0x200, 1), "pcm=" + Pointer(user) + ":" + Pointer(read)},
      {"container memory without callbacks", make(0x40, 0x10001), "bin=" + Pointer(nullptr) + ":" + Pointer(nullptr)},
      {"unknown kind", make(0x40, 5), "st=5"},
      {"group", group, "; to=gr:" + Pointer(reinterpret_cast<void*>(0x99))},
      {"unknown target kind", oddTarget, "; to=7"},
      {"no target", make(0x10, 0), "; to=none"},
      {"negative gain", negative, "; gain=" + std::to_string(uint32_t(-1))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, Describe(c.params));
  }
}

TEST(PlaySoundText, ClampedToTheBuffer) {
  tsPlaySoundParams p = {};
  p.flags = 0x40 | 0x80 | 0x1 | 0x100;
  p.sourceType = 0x20000;
  p.path = "a-rather-long-name.wav";
  p.freq = 13;
  p.loop = 1;
  const std::string full = Describe(p);
  EXPECT_EQ("wave='a-rather-long-name.wav'; freq=13; loop=1", full);
  // A size leaves room for size - 1 characters and the terminator. The kind piece is 29 characters
  // long, so 29 loses its closing quote, 30 holds it exactly and 31 adds the next semicolon. The
  // full text has 46 characters: size 46 drops the last one and 47 holds it all.
  for (uint32_t size : {1u, 2u, 10u, 29u, 30u, 31u, uint32_t(full.size()), uint32_t(full.size() + 1)}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(full.substr(0, size - 1), Describe(p, size));
  }
  // With size 0 there is no room even for a terminator, so the byte must stay as it was while the
  // same pointer comes back.
  char untouched = 'x';
  EXPECT_EQ(&untouched, PlaySoundParams_ToString(&p, &untouched, 0));
  EXPECT_EQ('x', untouched);
}

}  // namespace
