#pragma once
// The "AAC" codec classes of the voice codec table (22050 Hz mono, 64 kbit/s,
// one ADTS frame per packet). They code only with an installed standard
// mpeg4-aac set; without it Create answers null, so the codec is never
// listed, offered or recorded. The test hook below is the only way in for
// the tree's test sets.

#include "engine/codecs/mpeg4audio/mpeg4audio.h"

class CodecTableSet;

// Tests only, for the AAC and MP3 classes: find stands in for the installed
// standard sets (called with a set name such as "mpeg4-aac" or
// "mpeg-layer3"; sets of kind test are taken), and a non-null
// decoderConfig replaces the AAC decoder class's own configuration.
// Both must outlive the instances created under the hook. Null restores the
// installed sets.
struct AacClassesTestHook {
  const CodecTableSet* (*find)(const char* setName);
  const Mpeg4AudioConfig* decoderConfig;
};
void AacClasses_SetTestHook(const AacClassesTestHook* hook);
