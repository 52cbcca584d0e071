#pragma once

// Sample-rate arithmetic. Rates are in tenths of a hertz (8 kHz = 80000),
// durations in ticks of 1/8000 s, byte counts for 16-bit mono samples.
// A rate of 0 answers 0 everywhere.

#include <stdint.h>

// Rate of an index 1-13; 0 outside.
uint32_t SampleRate_FromIndex(uint32_t index);
// Index 1-13 of a rate in whole hertz; 0 for a rate not in the table.
uint32_t SampleRate_ToIndex(uint32_t rateHz);
uint32_t SampleRate_TicksToSamples(uint32_t rate, uint32_t ticks);
uint32_t SampleRate_TicksToBytes(uint32_t rate, uint32_t ticks);
// Answer the ticks; the remainder goes to the optional out.
uint32_t SampleRate_SamplesToTicks(uint32_t rate, uint32_t samples, uint32_t* remainder);
uint32_t SampleRate_BytesToTicks(uint32_t rate, uint32_t bytes, uint32_t* remainder);
