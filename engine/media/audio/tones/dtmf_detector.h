#pragma once

// In-band DTMF detection at any engine rate: blocks are converted to
// 8000 Hz, run through the tone detection engine, and its events become digit
// start and end reports; with suppression on, digits are muted in place.

#include <stddef.h>
#include <stdint.h>

// digit: 0-9, 10 '*', 11 '#', 12-15 'A'-'D'; duration in 8000 Hz samples (0 at
// the start report).
typedef void (*DtmfDetectorCallback)(void* user, int digit, int duration, int64_t timestamp);

struct DtmfDetectorCallbackRecord {
  DtmfDetectorCallback callback;
  void* user;
  uint8_t suppress;
};

struct DtmfDetector;

size_t DtmfDetector_GetSize();
// memory: DtmfDetector_GetSize() bytes, 16-aligned.
DtmfDetector* DtmfDetector_Init(void* memory, const DtmfDetectorCallbackRecord* record);
DtmfDetector* DtmfDetector_Clear(DtmfDetector* detector);
void DtmfDetector_Reset(DtmfDetector* detector);
int DtmfDetector_GetCallback(const DtmfDetector* detector, DtmfDetectorCallbackRecord* out);
int DtmfDetector_SetCallback(DtmfDetector* detector, const DtmfDetectorCallbackRecord* record);
int DtmfDetector_Process(DtmfDetector* detector, int32_t rateIndex, int16_t* samples, size_t count,
                         int64_t timestamp);
int DtmfDetector_ActiveDigits(const DtmfDetector* detector);
