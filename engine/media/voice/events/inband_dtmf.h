#pragma once
// In-band DTMF: the telephone-event sender's queue played as tones into the
// outgoing PCM in place of speech, one buffer at a time.

#include <cstdint>

class tRtpEventSender;
struct ToneGenerator;

// True when tone samples were written into the buffer.
bool InBandDtmf_Step(tRtpEventSender* sender, uint32_t timestamp, ToneGenerator* generator, int32_t rateCode,
                     int16_t* pcm, uint32_t samples, void* context);
