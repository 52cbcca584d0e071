#pragma once
// Readers of AudioSpecificConfig and program config elements on a bit
// reader, shared by the configuration and transport readers.

#include "engine/codecs/mpeg4audio/mpeg4_bit_reader.h"
#include "engine/codecs/mpeg4audio/mpeg4audio.h"

// Reads a program_config_element. Returns its channel count (single
// elements and LFE 1, pairs 2), or 0 when its sampling-frequency index is
// 12 or more or it holds no channel.
int Mpeg4ReadProgramConfig(Mpeg4BitReader* r, Mpeg4ProgramConfig* pce);

// Takes a program config element into a record: object type, rate, channel
// count and the element lists.
void Mpeg4ApplyProgramConfig(const Mpeg4ProgramConfig& pce, int channels, Mpeg4AudioConfig* config);

// Reads an AudioSpecificConfig into a cleared record, without the trailing
// backward-compatible SBR extension. Byte alignment inside it (in a program
// config element) counts from the reader's alignment reference.
int Mpeg4ReadAudioSpecificConfig(Mpeg4BitReader* r, Mpeg4AudioConfig* config);

// maxOutputChannels from the channel count, capped at 6.
void Mpeg4SetOutputChannels(Mpeg4AudioConfig* config);

// Start of every reader entry point: checks the arguments, clears the
// record and sets the reader on the bytes; 0 when they are usable.
int Mpeg4BeginReader(const uint8_t* bytes, uint32_t length, Mpeg4AudioConfig* config, uint32_t configSize,
                     Mpeg4BitReader* r);
