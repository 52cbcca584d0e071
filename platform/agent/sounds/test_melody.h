#pragma once
// The wizard's test melody ("sound/test.wav"): four rising notes and a rest.
// Tests look for these notes in what the speaker played.

#include <cstdint>

inline constexpr double kTestMelodyHz[] = {523.25, 659.25, 783.99, 1046.5};
inline constexpr uint32_t kTestMelodyNoteMs = 200;
inline constexpr uint32_t kTestMelodyRestMs = 400;
