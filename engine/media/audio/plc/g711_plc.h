#pragma once

// Packet-loss concealment for 10 ms frames at 8 or 16 kHz: lost frames are
// rebuilt from the last pitch periods with overlap-add and a fade, and the
// return to real speech is cross-faded. Output runs 60 samples late.

#include <stdint.h>

enum { kG711PlcHistory = 780, kG711PlcDelay = 60 };

struct G711Plc_State {
  int16_t eraseCount;
  int16_t overlap;
  int16_t offset;
  int16_t pitch;
  int16_t pitchLength;
  int16_t* pitchEnd;    // end of the pitch buffer = start of lastQuarter
  int16_t* pitchStart;  // start of the period in use
  int16_t pitchBuffer[kG711PlcHistory];
  int16_t lastQuarter[kG711PlcDelay];
  int16_t history[kG711PlcHistory];
  int16_t frameLength;
  double attenuationStep;
  int16_t corrLength, corrBufferLength, pitchDiff, pitchMax;
  int16_t overlapGrowth;
};

// frameSize 160 with wideband set for 16 kHz; narrowband uses frameSize / 2.
void G711Plc_Init(G711Plc_State* state, int frameSize, int wideband);
// A good frame, in place: comes back delayed by 60 samples.
void G711Plc_AddHistory(G711Plc_State* state, int16_t* frame);
// Before the first good frame after a loss of one or two frames: up to one
// pitch period more of
// the synthesised signal, as much as makes that frame join it in phase,
// written to extra (delayed like every frame); answers its length.
int G711Plc_JoinExtra(G711Plc_State* state, const int16_t* frame, int16_t* extra);
// One synthesised frame.
void G711Plc_Conceal(G711Plc_State* state, int16_t* frame);
