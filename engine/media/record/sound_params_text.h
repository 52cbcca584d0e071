#pragma once

// The one-line description of a play-sound request that the engine logs.

#include <stdint.h>

#include "engine/media/core/hx.h"

// Writes the description into buffer, never more than size - 1 characters;
// a request with no flags gives an empty text. Answers buffer.
char* PlaySoundParams_ToString(const tsPlaySoundParams* params, char* buffer, uint32_t size);
