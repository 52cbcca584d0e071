/*
 * Recognises keypad tones in blocks of 16-bit samples, reports the start and end of digits through
 * a callback, and can mute them in the caller's buffer. DtmfDetector_Process converts a block to
 * the tone engine's rate if needed and feeds it to the engine, whose events reach OnEvent and open
 * or close entries in digits. Then Suppress edits the original samples and a closing loop ages the
 * open digits. The state lives in memory the caller supplies, but the rate converter is allocated
 * apart, so DtmfDetector_Clear has to run before that memory is given up.
 */
#include "engine/media/audio/tones/dtmf_detector.h"

#include <new>
#include <string.h>

#include "engine/base/sample_rate.h"
#include "engine/media/audio/resample/sample_rate_converter.h"
#include "engine/media/audio/tones/tone_detector.h"

namespace {

enum { kChunkIn = 1920, kMaxDigits = 16, kEndingFlag = 0x4000, kEndAfter = 1200 };
enum tSuppression { kPass = 0, kFadingOut = 1, kMuted = 2, kFadingIn = 3 };

struct tDigitEntry {
  int32_t digit, duration, sinceEnding, flags;
};

// Indexed by tone row and column, as on a telephone keypad: 10 stands for the star, 11 for the
// hash and 12 to 15 for A to D.
const int kDigitMap[4][4] = {{1, 2, 3, 12}, {4, 5, 6, 13}, {7, 8, 9, 14}, {10, 0, 11, 15}};

constexpr size_t Round16(size_t n) { return (n + 15) & ~size_t(15); }

}  // namespace

struct DtmfDetector {
  DtmfDetectorCallback callback;
  void* user;
  uint8_t suppress;
  int32_t rateIndex;
  int32_t rate;
  tSampleRateConverter* resampler;
  int32_t suppression;
  int32_t fadePosition, fadeLength;
  int32_t blockSamples;
  int32_t blockEvents;
  int64_t timestamp;
  int32_t active;
  tDigitEntry digits[kMaxDigits];
  ToneDetector* engine;
  ToneDetectorConfig config;
};

namespace {

void Report(DtmfDetector* d, int digit, int duration) {
  if (d->callback) d->callback(d->user, digit, duration, d->timestamp);
}

// The last entry fills the gap, so order isn't kept. Loops that remove entries run from the top
// down, where the moved entry has been seen already.
void RemoveAt(DtmfDetector* d, int i) {
  d->digits[i] = d->digits[d->active - 1];
  --d->active;
}

void ReportEnd(DtmfDetector* d, int i) {
  // At least 1, because a duration of 0 is how the start of a digit is reported.
  int duration = d->digits[i].duration > 0 ? d->digits[i].duration : 1;
  Report(d, d->digits[i].digit, duration);
  RemoveAt(d, i);
}

void OnEvent(void* user, const ToneEvent* ev) {
  DtmfDetector* d = static_cast<DtmfDetector*>(user);
  if (!(ev->flags & 0xF000)) return;
  uint32_t c = ev->code;
  // Bits 4 to 7 hold the row and bits 0 to 3 the column, each from 0 to 3: 0x4021 is row 2, column
  // 1, the digit 8.
  if (c < 0x4000 || c > 0x4033 || (c & 0xF) > 3) return;
  int digit = kDigitMap[(c >> 4) & 0xF][c & 0xF];
  ++d->blockEvents;
  int at = -1;
  for (int i = 0; i < d->active; ++i)
    if (d->digits[i].digit == digit) at = i;
  if (ev->flags & 0x1000) {
    for (int i = d->active - 1; i >= 0; --i) {
      if (d->digits[i].digit != digit && (d->digits[i].flags & kEndingFlag)) {
        if (at == d->active - 1) at = i;  // the last entry moves into i
        ReportEnd(d, i);
      }
    }
    // The table can't run out: 16 entries for 16 digits, each with one entry at most.
    if (at < 0 && d->active < kMaxDigits) {
      at = d->active++;
      d->digits[at] = {digit, 0, 0, 0};
      Report(d, digit, 0);
    }
    if (at < 0) return;
    // A digit that starts again while it was ending just carries on, with no second start report.
    d->digits[at].sinceEnding = 0;
    d->digits[at].flags = 0x1000;
  }
  if (at < 0) return;
  // Clearing both bits first cancels a pending end and keeps the sum from carrying: 0x5000 becomes
  // 0x3000.
  if (ev->flags & 0x2000) d->digits[at].flags = (d->digits[at].flags & ~0x6000) + 0x2000;
  if (ev->flags & 0x8000) {
    // The entry is removed before the loop in DtmfDetector_Process could add this block, so it is
    // added here.
    d->digits[at].duration += d->blockSamples;
    ReportEnd(d, at);
  } else if (ev->flags & 0x4000) {
    d->digits[at].flags |= kEndingFlag;
  }
}

void ClearState(DtmfDetector* d) {
  delete d->resampler;
  d->resampler = nullptr;
  d->rateIndex = 0;
  d->rate = 0;
  d->suppression = kPass;
  d->fadePosition = d->fadeLength = 0;
  d->blockSamples = d->blockEvents = 0;
  d->timestamp = 0;
  d->active = 0;
  if (d->engine) ToneDetector_Reset(d->engine);
}

void Suppress(DtmfDetector* d, int16_t* s, size_t count) {
  const bool mute = d->suppress && (d->active > 0 || d->blockEvents > 0);
  d->fadeLength = d->rate * 10 / 10000;
  if (d->fadeLength <= 0) d->fadeLength = 1;
  if (mute) {
    if (d->suppression == kPass) {
      d->suppression = kFadingOut;
      d->fadePosition = 0;
    } else if (d->suppression == kFadingIn) {
      d->suppression = kFadingOut;
      // Mirrors the position so that the volume doesn't jump: with a fade of 80 samples, 30 into
      // the fade-in is a gain of 30/80, the same as 50 into the fade-out.
      d->fadePosition = d->fadeLength - d->fadePosition;
    }
  } else {
    if (d->suppression == kFadingOut) {
      d->suppression = kFadingIn;
      d->fadePosition = d->fadeLength - d->fadePosition;
    } else if (d->suppression == kMuted) {
      d->suppression = kFadingIn;
      d->fadePosition = 0;
    }
  }
  size_t i = 0;
  const int32_t L = d->fadeLength;
  if (d->suppression == kFadingOut) {
    for (; i < count && d->fadePosition < L; ++i, ++d->fadePosition)
      s[i] = int16_t(s[i] - (int64_t(d->fadePosition) * s[i]) / L);
    if (d->fadePosition >= L) d->suppression = kMuted;
  } else if (d->suppression == kFadingIn) {
    for (; i < count && d->fadePosition < L; ++i, ++d->fadePosition)
      s[i] = int16_t((int64_t(s[i]) * d->fadePosition) / L);
    if (d->fadePosition >= L) d->suppression = kPass;
    return;
  }
  if (d->suppression == kMuted)
    for (; i < count; ++i) s[i] = 0;
}

}  // namespace

size_t DtmfDetector_GetSize() {
  return Round16(sizeof(DtmfDetector)) + Round16(ToneDetector_GetSize(ToneDetector_DtmfConfig()));
}

DtmfDetector* DtmfDetector_Init(void* memory, const DtmfDetectorCallbackRecord* record) {
  if (!memory) return nullptr;
  memset(memory, 0, sizeof(DtmfDetector));
  DtmfDetector* d = new (memory) DtmfDetector();
  if (record) {
    d->callback = record->callback;
    d->user = record->user;
    d->suppress = record->suppress;
  }
  d->config = *ToneDetector_DtmfConfig();
  d->config.user = d;
  d->config.callback = OnEvent;
  // The offset has to match DtmfDetector_GetSize, which leaves room for the engine after the
  // rounded struct.
  d->engine = ToneDetector_Init(static_cast<char*>(memory) + Round16(sizeof(DtmfDetector)), &d->config);
  if (!d->engine) return nullptr;
  return d;
}

DtmfDetector* DtmfDetector_Clear(DtmfDetector* d) {
  if (!d) return d;
  ClearState(d);
  d->engine = nullptr;
  return d;
}

void DtmfDetector_Reset(DtmfDetector* d) {
  if (d) ClearState(d);
}

int DtmfDetector_GetCallback(const DtmfDetector* d, DtmfDetectorCallbackRecord* out) {
  if (!d || !out) return 0;
  *out = {d->callback, d->user, d->suppress};
  return 1;
}

int DtmfDetector_SetCallback(DtmfDetector* d, const DtmfDetectorCallbackRecord* record) {
  if (!d || !record) return 0;
  d->callback = record->callback;
  d->user = record->user;
  d->suppress = record->suppress;
  return 1;
}

int DtmfDetector_ActiveDigits(const DtmfDetector* d) { return d ? d->active : 0; }

int DtmfDetector_Process(DtmfDetector* d, int32_t rateIndex, int16_t* samples, size_t count, int64_t timestamp) {
  if (!d || rateIndex <= 0 || !samples || count == 0 || !d->engine) return 0;
  if (rateIndex != d->rateIndex) {
    uint32_t rate = SampleRate_FromIndex(uint32_t(rateIndex));
    if (rate == 0) return 0;
    delete d->resampler;
    d->resampler = nullptr;
    d->rateIndex = rateIndex;
    d->rate = int32_t(rate);
    if (rateIndex != 2) d->resampler = CreateSampleRateConverter(rate, 80000);
    if (rateIndex != 2 && !d->resampler) return 0;
  }
  d->timestamp = timestamp;
  d->blockEvents = 0;
  size_t length = 0;
  if (!d->resampler) {
    length = count;
    d->blockSamples = int32_t(length);
    ToneDetector_Process(d->engine, samples, length);
  } else {
    // Converted piece by piece so the stack buffer stays bounded whatever
    // the caller's count.
    int16_t converted[kChunkIn * 80000 / 55125 + 64];
    // An estimate, needed while the pieces run because OnEvent adds it when a digit ends; the real
    // length replaces it afterwards.
    d->blockSamples = int32_t(count * 80000 / size_t(d->rate));
    for (size_t done = 0; done < count;) {
      // At most 1920 samples a piece: from a rate of 55125 they become about 2786, and the array
      // has 64 places more.
      size_t n = count - done < size_t(kChunkIn) ? count - done : size_t(kChunkIn);
      uint32_t got = d->resampler->ProcessInt16(samples + done, converted, uint32_t(n));
      length += got;
      done += n;
      if (got) ToneDetector_Process(d->engine, converted, got);
    }
    d->blockSamples = int32_t(length);
  }
  // Comes after detection, so the engine hears the tones before they are muted in the caller's
  // buffer.
  Suppress(d, samples, count);
  for (int i = d->active - 1; i >= 0; --i) {
    tDigitEntry& e = d->digits[i];
    e.duration += int32_t(length);
    e.flags &= kEndingFlag;
    if (e.flags & kEndingFlag) {
      e.sinceEnding += int32_t(length);
      // With blocks of 160 samples at the engine's rate, the eighth, counting the one that raised
      // the flag, brings 1280 and ends the digit.
      if (e.sinceEnding > kEndAfter) ReportEnd(d, i);
    }
  }
  return 1;
}
