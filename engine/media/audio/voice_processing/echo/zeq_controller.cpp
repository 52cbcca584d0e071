/*
 * Runs the capture chain of activity detection, gain control, echo cancellation and automatic
 * mode, and answers numbered messages about it. ZeqCtl_Create builds the parts in order of
 * dependence, and ZeqCtl_Destroy also takes down a half-built controller. ZeqCtl_Dispatch merely
 * latches a resync or a gain change; the next ZeqCtl_ProcessCapture passes it to the reinit
 * monitor, which decides what to reset, and then clears it. ZeqCtl_ApplyMode combines the mode
 * with the user's Allowed flags into the Active flags that the capture loop tests.
 */
#include "engine/media/audio/voice_processing/echo/zeq_controller.h"

#include <math.h>
#include <string.h>

#include <new>

#include "engine/media/audio/voice_processing/echo/zeq_alloc.h"

namespace zeq {

namespace {

// The gain control is given &access_ as its user pointer, so these three callbacks unwrap that
// record and pass on the user pointer stored inside it.
uint16_t GetMicGain(void* user) {
  const ZEQ_tGainAccess* a = static_cast<const ZEQ_tGainAccess*>(user);
  return a->getMicGain(a->user);
}
uint16_t SetMicGain(void* user, uint16_t gain) {
  const ZEQ_tGainAccess* a = static_cast<const ZEQ_tGainAccess*>(user);
  return a->setMicGain(a->user, gain);
}
int32_t MicAvailable(void* user) {
  const ZEQ_tGainAccess* a = static_cast<const ZEQ_tGainAccess*>(user);
  return a->micGainControlAvailable(a->user);
}

// The hold length is 128 ms in samples, 2048 at 16000 Hz, so a new capture rate needs a new init,
// which also drops the learned levels.
void ActivityInit(ZeqMicActivity* d, int32_t rate) {
  memset(d, 0, sizeof(*d));
  d->rate = rate;
  d->level = 250;
  d->level16 = 250.0;
  d->holdLength = rate * 128 / 1000;
  d->runningMin = 32767;
}

// Compares a decaying peak with a background level that is learned from the minimum of a second
// decaying peak. Blocks may differ in length, as the minimum spans at least 1024 samples before it
// feeds the level.
void ActivityRun(ZeqMicActivity* d, const int16_t* x, int n) {
  if (d->samples == 0) d->runningMin = 32767;
  for (int i = 0; i < n; ++i) {
    const float a = x[i] == -32768 ? 32767.0f : float(abs(x[i]));
    // Per sample fastPeak loses about 0.2 percent and slowPeak about 0.6 percent, rounded down:
    // from 1000 they fall to 997 and 993. The rounding makes small peaks reach zero instead of
    // lingering.
    d->fastPeak = fmaxf(a, floorf(d->fastPeak * 32701.0f / 32768.0f));
    d->slowPeak = fmaxf(a, floorf(d->slowPeak * 16285.0f / 16384.0f));
    d->runningMin = fmaxf(20.0f, fminf(d->runningMin, d->slowPeak));
  }
  d->samples += n;
  if (d->samples > 1023) {
    const double m = d->runningMin;
    // The background follows more slowly while the microphone is active, so that speech lifts it
    // less. When inactive, a level of 250 and a minimum of 570 give 250 + 320 / 32 = 260. level2
    // learns in inactive windows only.
    if (d->active) {
      d->level16 += (m - d->level16) / 128;
    } else {
      d->level16 += (m - d->level16) / 32;
      d->level2_16 += (m - d->level2_16) / 64;
    }
    d->level = int32_t(d->level16);
    d->level2 = int32_t(d->level2_16);
    d->samples = 0;
  }
  // From the initial level of 250 a peak above 1000 is needed. Afterwards active stays set until
  // the hold runs out: 2048 samples last 64 blocks of 32, and the block after them clears it.
  if (d->fastPeak > 4.0f * float(d->level)) {
    d->hold = d->holdLength;
    d->active = true;
  } else if (d->hold > 0) {
    d->hold -= n;
  } else {
    d->active = false;
  }
}

}  // namespace

// The allocator itself is checked by ZeqNew, which also value-initialises the monitor, so pause
// and counting start at zero. The six switches are copied, so the caller's array may go away.
ZeqReinit* ZeqReinit_Create(const ZeqReinitSetup* setup) {
  if (!setup || !setup->switches) {
    ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
    return nullptr;
  }
  ZeqReinit* m = ZeqNew<ZeqReinit>(setup->allocator);
  if (!m) return nullptr;
  m->alloc = *setup->allocator;
  memcpy(m->switches, setup->switches, sizeof(m->switches));
  // Seeds the comparison in ZeqReinit_Check, so the first gain change is measured from the gain at
  // creation and not from zero.
  m->lastGain = setup->micGain;
  m->log = setup->log;
  if (m->log) m->entry = ZeqStateLog_AddEntry(m->log, ZEQ_MODULE_REINIT, kStateLogLevel, "ReInit ZEQ", kStateText);
  ZEQ_SetLastError(ZEQ_ERR_NONE);
  return m;
}

// The log entry is given back here, so the log has to outlive the monitor; ZeqCtl_Destroy keeps to
// that order.
void ZeqReinit_Destroy(ZeqReinit* m) {
  if (!m) return;
  if (m->log) ZeqStateLog_RemoveEntry(m->log, m->entry);
  ZeqDelete(m, m->alloc);
}

void ZeqReinit_GetSwitches(const ZeqReinit* m, int16_t* out) {
  if (!m || !out) {
    ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
    return;
  }
  memcpy(out, m->switches, sizeof(m->switches));
}

// Only decides and logs; the caller carries out the resets named in out. The rules run in turn, so
// when several apply the far-end pause rule, being last, sets the final kind.
void ZeqReinit_Check(ZeqReinit* m, const ZeqReinitInput* input, ZeqReinitOutput* out) {
  if (!m || !input || !out) {
    ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
    return;
  }
  const ZeqReinitInput& in = *input;
  memset(out, 0, sizeof(*out));
  // A step of 61 or more counts: from 1000, a gain of 1061 resets the gain control and 1060 does
  // not. The processor is restarted as well only if it had converged.
  if (in.gainChanged && m->switches[2] && abs(int32_t(in.newGain) - m->lastGain) >= 61) {
    out->resetGain = true;
    if (in.converged) {
      out->reinitProcessor = true;
      out->kind = 1;
    }
  }
  if (out->resetGain) ZeqStateLog_WriteText(m->log, m->entry, "ReInit by change mic gain");
  // Updated on each check, even when no reset followed, so small steps do not add up: 1000, 1060,
  // 1120 over three checks triggers nothing.
  m->lastGain = in.newGain;
  if (in.resync && m->switches[0]) {
    out->reinitProcessor = true;
    out->kind = 1;
    ZeqStateLog_WriteText(m->log, m->entry, "ReInit by resync");
  }
  // The first silent step merely arms the counter; later ones add their samples. With 320 samples
  // a call, the total passes 32000 on the 101st call after arming. One call that is not silent
  // starts it all over.
  if (in.farMostlySilent && m->switches[4]) {
    if (!m->counting) {
      m->counting = true;
    } else {
      m->pause += in.elapsed;
      // If only the convergence or residual test fails, pause is kept, so the reinit comes as soon
      // as both hold. Firing clears pause but leaves counting set, so continued silence can fire
      // again after another 32000 samples.
      if (m->pause > 32000 && in.converged && (in.micPeak >> 2) < in.residual) {
        out->reinitProcessor = true;
        out->kind = 3;
        m->pause = 0;
        ZeqStateLog_WriteText(m->log, m->entry, "ReInit on FE pause");
      }
    }
  } else {
    m->counting = false;
    m->pause = 0;
  }
}

static void ZeqCtl_ApplyMode(ZeqCtl* ctl);
static void ZeqCtl_Trace(ZeqCtl* ctl, int32_t bit, const int16_t* samples, int count);
static void ZeqCtl_WriteMessageName(ZeqCtl* ctl, int32_t message);
static bool ZeqCtl_FillQuery(ZeqCtl* ctl, int32_t number, void* out);
// The gain control's loudspeaker and microphone records of a mode, each
// with its rate; false when either pointer is null.
static bool ZeqCtl_FillAgcRecords(const ZeqCtl* ctl, const ZEQ_tAgcRecords* records, int32_t modeIndex);

// Once the object exists, a failure goes through ZeqCtl_Destroy, which relies on the member
// defaults: parts not yet built are null pointers.
ZeqCtl* ZeqCtl_Create(const ZEQ_tCreateParams* p) {
  if (!p || !p->allocator || !p->allocator->alloc || !p->allocator->free) {
    ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
    return nullptr;
  }
  const ZEQ_tGainAccess* g = p->gainAccess;
  // The user pointer and all six gain callbacks are required, even from a caller whose device has
  // no gain control; that is told by the Available callbacks instead.
  if (!p->format || !g || !g->user || !g->getMicGain || !g->setMicGain || !g->micGainControlAvailable ||
      !g->spkGainControlAvailable || !g->getSpkGain || !g->setSpkGain || !p->reinitSwitches) {
    ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
    return nullptr;
  }
  void* mem = p->allocator->alloc(sizeof(ZeqCtl), 0);
  if (!mem) {
    ZEQ_SetLastError(ZEQ_ERR_NO_MEMORY);
    return nullptr;
  }
  ZeqCtl* c = new (mem) ZeqCtl();
  // Has to come first: the parts below are created with &alloc_, and ZeqCtl_Destroy frees the
  // controller through it.
  c->alloc_ = *p->allocator;
  // The first log gets the controller and ProcessedSamples, so it can ask for the running sample
  // count; the second gets neither. log2_ stays null if the first log failed, so one test below
  // covers both.
  c->log_ = ZeqStateLog_Create(&c->alloc_, p->logSink, c, &ZeqCtl::ProcessedSamples);
  c->log2_ = c->log_ ? ZeqStateLog_Create(&c->alloc_, p->stateLogSink, nullptr, nullptr) : nullptr;
  if (!c->log2_) {
    // Read before the teardown and set again after it, so the caller sees the cause whatever the
    // teardown does to the error word.
    const int32_t err = ZEQ_GetLastError();
    ZeqCtl_Destroy(c);
    ZEQ_SetLastError(err);
    return nullptr;
  }
  c->access_ = *g;
  c->format_ = *p->format;
  c->mode_ = c->format_.mode;
  memset(&c->levels_, 0, sizeof(c->levels_));
  c->levels_.noise = 5.0f;
  c->levels_.speech = 5.0f;
  ZeqAecCustom custom;
  // The custom record counts in mode 6 only; in other modes it is ignored and both gain caps keep
  // their default of 65535.
  const bool useCustom = c->mode_ == 6 && p->customMode;
  if (useCustom) {
    const ZEQ_tCustomMode* m = p->customMode;
    custom.customValue = m->customValue;
    // Scales a 32-bit integer gain to a fraction of full scale: 2147483647 becomes 1.0 and
    // 1073741824 about 0.5.
    custom.micGain = double(m->micInputGain) / 2147483647.0;
    custom.refGain = double(m->refInputGain) / 2147483647.0;
    custom.responseLength = m->responseLength;
    custom.responseTable = m->responseLength ? m->responseTable : nullptr;
    custom.responseParam = m->customValue2;
    c->micCap_ = m->micGainCap;
    c->spkCap_ = m->spkGainCap;
  }
  const ZeqGainSetup setup = {&c->access_, GetMicGain, SetMicGain, MicAvailable};
  // Read before the monitor is made, so newGain_ and the monitor's lastGain start equal and the
  // first check sees no step.
  c->newGain_ = g->getMicGain(g->user);
  const ZeqReinitSetup reinit = {&c->alloc_, p->reinitSwitches->switches, c->log_, c->newGain_};
  c->reinit_ = ZeqReinit_Create(&reinit);
  if (!c->reinit_) {
    const int32_t err = ZEQ_GetLastError();
    ZeqCtl_Destroy(c);
    ZEQ_SetLastError(err);
    return nullptr;
  }
  if (p->pcmTrace) c->trace_ = *p->pcmTrace;
  c->aec_ = ZeqAec_Create(&c->alloc_, useCustom ? &custom : nullptr, c->mode_, c->format_.captureRate,
                           c->format_.playbackRate);
  if (c->aec_) c->agc_ = ZeqAgc_Create(&c->alloc_, c->format_.captureRate, c->format_.playbackRate, c->mode_, setup);
  // Either failure is reported as a bad argument, replacing whatever error the constructors left.
  if (!c->aec_ || !c->agc_) {
    ZeqCtl_Destroy(c);
    ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
    return nullptr;
  }
  ZeqAec_SetStateLogs(c->aec_, c->log_, c->log2_);
  ZeqAgc_SetStateLog(c->agc_, c->log_);
  if (useCustom) ZeqAgc_SetCustomMaxGain(c->agc_, p->customMode->micGainCap);
  ActivityInit(&c->activity_, c->format_.captureRate);
  // The window is five seconds of capture samples, 80000 at 16000 Hz.
  c->auto_ = ZeqAuto_Create(&c->alloc_, c->mode_, 5 * c->format_.captureRate);
  if (!c->auto_) {
    ZeqCtl_Destroy(c);
    ZEQ_SetLastError(ZEQ_ERR_NO_MEMORY);
    return nullptr;
  }
  // Needs agc_ in place, since it also passes the enable state on to the gain control.
  ZeqCtl_ApplyMode(c);
  c->modeEntry_ = ZeqStateLog_AddEntry(c->log_, ZEQ_MODULE_GEN, kStateLogLevel, "Mode:", kStateInt);
  c->msgEntry_ = ZeqStateLog_AddEntry(c->log_, ZEQ_MODULE_GEN, kStateLogLevel, "Msg:", kStateText);
  c->enableEntry_ = ZeqStateLog_AddEntry(c->log_, ZEQ_MODULE_GEN, kStateLogLevel, "Msg Module Enbl:", kStateInt);
  ZEQ_SetLastError(ZEQ_ERR_NONE);
  return c;
}

// Parts that were handed the logs go before the logs, and the entries are removed while their log
// still exists.
void ZeqCtl_Destroy(ZeqCtl* c) {
  if (!c) return;
  ZeqAgc_Destroy(c->agc_);
  ZeqAec_Destroy(c->aec_);
  ZeqAuto_Destroy(c->auto_);
  ZeqReinit_Destroy(c->reinit_);
  if (c->log_) {
    ZeqStateLog_RemoveEntry(c->log_, c->modeEntry_);
    ZeqStateLog_RemoveEntry(c->log_, c->msgEntry_);
    ZeqStateLog_RemoveEntry(c->log_, c->enableEntry_);
  }
  ZeqStateLog_Destroy(c->log_);
  ZeqStateLog_Destroy(c->log2_);
  // The allocator is a member, so it is copied out before the destructor ends the object's life.
  const ZEQ_tAllocator a = c->alloc_;
  c->~ZeqCtl();
  a.free(c);
}

// Modes up to 3 run whatever is allowed, mode 4 runs nothing, and higher modes run the canceller
// and gain control without automatic mode. The Allowed flags are left as they are, so a module the
// user switched off stays off across mode changes and one silenced by mode 4 comes back.
static void ZeqCtl_ApplyMode(ZeqCtl* ctl) {
  if (ctl->mode_ <= 3) {
    ctl->aecActive_ = ctl->aecAllowed_;
    ctl->agcActive_ = ctl->agcAllowed_;
    ctl->autoActive_ = ctl->autoAllowed_;
  } else if (ctl->mode_ == 4) {
    ctl->aecActive_ = ctl->agcActive_ = ctl->autoActive_ = false;
  } else {
    ctl->aecActive_ = ctl->aecAllowed_;
    ctl->agcActive_ = ctl->agcAllowed_;
    ctl->autoActive_ = false;
  }
  ctl->tracingFlag_ = true;
  ctl->reinitFlag_ = true;
  if (ctl->agc_) ZeqAgc_Enable(ctl->agc_, ctl->agcActive_);
}

// The callback is called even when the stage's bit is off; its last argument is then zero, and it
// is up to the callback to drop the samples.
static void ZeqCtl_Trace(ZeqCtl* ctl, int32_t bit, const int16_t* samples, int count) {
  if (ctl->trace_.write) ctl->trace_.write(ctl->trace_.user, samples, count, ctl->trace_.flags & bit);
}

// A mode or enable message can change the result, so ask again after a dispatch.
int ZeqCtl_CaptureDelay(const ZeqCtl* ctl) {
  // A block comes out once the last frame that overlaps it was added.
  return ctl->aecActive_ && ctl->aec_ && ctl->aec_->Mode() != 4 ? ZeqAec_OverlapDelay() : 0;
}

// Settles resets once per call, then works block by block: activity, gain control input,
// canceller, gain control output, automatic mode. near is rewritten in place; far is only read.
void ZeqCtl_ProcessCapture(ZeqCtl* ctl, int16_t* near, const int16_t* far, int count) {
  ZeqAecStats stats;
  ZeqAec_GetStats(ctl->aec_, &stats);
  // The microphone part of the gain control's status: no device gain is
  // read on the capture path.
  ZeqAgcMicStatus mic;
  ZeqAgc_AnalogStatus(&ctl->agc_->analog_, &mic);
  ZeqReinitInput in;
  // The gain control judges the far end only while it runs.
  in.farMostlySilent = ctl->agcActive_ && mic.farMostlySilent;
  in.newGain = ctl->newGain_;
  in.converged = stats.converged != 0;
  in.gainChanged = ctl->gainChanged_;
  in.resync = ctl->resync_;
  in.micPeak = stats.micPeak;
  in.residual = stats.residualLevel;
  in.elapsed = count;
  ZeqReinitOutput out;
  ZeqReinit_Check(ctl->reinit_, &in, &out);
  if (out.resetGain) ZeqAgc_Reset(ctl->agc_);
  if (out.reinitProcessor) ZeqAec_Reinit(ctl->aec_, out.kind);
  // Cleared after the check so that one message acts once. Several gain messages between two calls
  // merge into one check against the last gain.
  ctl->gainChanged_ = ctl->resync_ = false;
  ZeqAec_SetGainBelowUnity(ctl->aec_, ZeqAgc_IsGainBelowUnity(ctl->agc_));
  const int block = ZeqCtl_CaptureBlock();
  int done = 0;
  for (; done + block <= count; done += block) {
    int16_t* n = near + done;
    const int16_t* f = far + done;
    if (ctl->trace_.write) {
      // Each sample followed by half of the analogue microphone gain.
      int16_t pairs[2 * 32];
      // Halving fits the 16-bit unsigned gain into a signed sample: 65535 / 2 = 32767. The device
      // is asked only when this trace bit is set.
      const int16_t half = (ctl->trace_.flags & 0x2) ? int16_t(ctl->access_.getMicGain(ctl->access_.user) / 2) : 0;
      for (int i = 0; i < block; ++i) {
        pairs[2 * i] = n[i];
        pairs[2 * i + 1] = half;
      }
      ZeqCtl_Trace(ctl, 0x2, pairs, 2 * block);
    }
    // Runs on the samples as they arrived, before gain control or canceller alter them, so the
    // learned level belongs to the raw microphone.
    ActivityRun(&ctl->activity_, n, block);
    if (ctl->agcActive_) {
      const int chunk = ZeqAgc_GetCaptureChunk();
      for (int i = 0; i + chunk <= block; i += chunk) ZeqAgc_ProcessCaptureIn(ctl->agc_, f + i, n + i, chunk);
    }
    // Bits 0x10 and 0x20 show the canceller's two inputs, 0x40 its output and 0x4 the finished
    // block, so a trace tells which stage changed the signal.
    ZeqCtl_Trace(ctl, 0x10, n, block);
    ZeqCtl_Trace(ctl, 0x20, f, block);
    if (ctl->aecActive_) ZeqAec_Process(ctl->aec_, f, n, block);
    ZeqCtl_Trace(ctl, 0x40, n, block);
    if (ctl->agcActive_) {
      ZeqAgc_ProcessCaptureOut(ctl->agc_, n, block);
      ZeqAgc_NormaliseLevel(ctl->agc_, n, block);
    }
    ZeqCtl_Trace(ctl, 0x4, n, block);
    if (ctl->autoActive_ && ctl->mode_ != 5) {
      // Fetched again because the figures from the top of the call predate this block.
      ZeqAec_GetStats(ctl->aec_, &stats);
      const ZeqAutoFigures fig = {stats.echoMic,
                                  stats.echoRef,
                                  stats.echoResidual,
                                  stats.spare,
                                  int16_t(block),
                                  stats.refAboveFloor,
                                  int16_t(ctl->activity_.active ? 1 : 0),
                                  stats.residualAboveNoise,
                                  int16_t(ctl->activity_.level2),
                                  stats.converged};
      const int32_t answer = ZeqAuto_Decide(ctl->auto_, fig);
      // Modes 0 to 3 come back as their own number, so nothing is sent; a negative mode is
      // answered with 0 and replaced by it. The dispatch also updates the unit, so the next block
      // compares equal.
      if (answer != ctl->mode_) {
        ZEQ_tModeSet set = {answer, nullptr};
        ZeqCtl_Dispatch(ctl, ZEQ_MSG_MODE_SET, &set);
        ZeqStateLog_Write(ctl->log_, ctl->modeEntry_, answer);
      }
    }
    // Advanced at the end of the block, so log calls made during it see the count of samples
    // before it.
    ctl->processed_ += block;
  }
  // With a block of 32, a count of 100 processes 96 samples, leaves the last 4 untouched and
  // reports a bad argument. A count of 0 is no error.
  ZEQ_SetLastError(done == count ? ZEQ_ERR_NONE : ZEQ_ERR_BAD_ARGUMENT);
}

// Follows the largest magnitude with a slow decay per sample, so the peak can be read at leisure
// between blocks. -32768 is taken as 32767 to stay within the signed range.
void ZeqCtl_TrackPeak(ZeqCtl* ctl, const int16_t* samples, int count, bool microphone) {
  uint16_t& peak = microphone ? ctl->micPeak_ : ctl->spkPeak_;
  for (int i = 0; i < count; ++i) {
    const uint16_t a = samples[i] == -32768 ? 32767 : uint16_t(abs(samples[i]));
    // Truncation takes off at least one per sample from a nonzero peak: 10000 becomes 9999 and 100
    // becomes 99. The product fits 32 unsigned bits for a 16-bit peak.
    const uint16_t d = uint16_t((uint32_t(peak) * 65530u) >> 16);
    peak = a > d ? a : d;
  }
}

// Tracks speech and noise levels of the playback signal. It learns for 40 blocks, then sorts each
// block by its energy into speech or noise and moves the matching level a little.
void ZeqCtl_EstimatePlaybackLevels(ZeqCtl* ctl, const int16_t* samples, int count) {
  if (count <= 0) return;
  double e = 0;
  for (int i = 0; i < count; ++i) e += double(samples[i]) * samples[i];
  ZeqPlaybackLevels& l = ctl->levels_;
  // e is a sum over the block, not a mean, so these limits depend on the block length: for 160
  // samples 160000 is an RMS of about 32 and 49000000 one of about 553.
  const float clamped = float(e < 160000 ? 160000 : (e > 49000000 ? 49000000 : e));
  if (l.blocks < 40) {
    // The first 20 blocks are merely counted; the next 20 move the threshold and noise from their
    // starting values.
    if (l.blocks >= 20) {
      l.threshold += 0.1f * (clamped - l.threshold);
      l.noise += 0.005f * (clamped - l.noise);
      l.speech = l.noise;
    }
    ++l.blocks;
    return;
  }
  const float r = float(sqrt(e / count));
  // Both tests must hold: at a threshold of 200000 the block needs an energy above 1000000 to
  // count as speech.
  if (e > 160000 && e > 5.0 * l.threshold) {
    l.speech += 0.005f * (r - l.speech);
    l.noiseBlocks = 0;
  } else {
    l.noise += 0.005f * (r - l.noise);
    // The first seven quiet blocks after learning leave the threshold alone, and from the eighth
    // on it follows the energy. stored is not cleared by speech, so this wait happens once.
    if (l.stored < 7) ++l.stored;
    else l.threshold += 0.1f * (clamped - l.threshold);
    // After 100 quiet blocks in a row the speech level drifts towards the noise level. Setting the
    // counter to 99 makes each further quiet block reach 100 again without the counter growing.
    if (++l.noiseBlocks >= 100) {
      l.speech += 0.003f * (l.noise - l.speech);
      l.noiseBlocks = 99;
    }
  }
}

// The table is indexed by message number, so its order must follow the numbering of the ZEQ_MSG_
// constants. Numbers outside it are not logged.
static void ZeqCtl_WriteMessageName(ZeqCtl* ctl, int32_t message) {
  static const char* const kNames[22] = {
      "ZEQ_MSG_RE_SYNCH",          "ZEQ_MSG_RESTART",
      "ZEQ_MSG_MIC_GAIN_CHANGED",  "ZEQ_MSG_MODE_GET",
      "ZEQ_MSG_MODE_SET",          "ZEQ_MSG_NS_GET",
      "ZEQ_MSG_NS_SET",            "ZEQ_MSG_NLP_GET",
      "ZEQ_MSG_NLP_SET",           "ZEQ_MSG_CNG_GET",
      "ZEQ_MSG_CNG_SET",           "ZEQ_MSG_MIC_SAMPLING_RATE_GET",
      "ZEQ_MSG_MIC_SAMPLING_RATE_SET", "ZEQ_MSG_SPK_SAMPLING_RATE_GET",
      "ZEQ_MSG_SPK_SAMPLING_RATE_SET", "ZEQ_MSG_LOGGING_SET",
      "ZEQ_MSG_PCM_TRACING_GET",   "ZEQ_MSG_PCM_TRACING_SET",
      "ZEQ_MSG_MODULE_ENABLE_GET", "ZEQ_MSG_MODULE_ENABLE_SET",
      "ZEQ_MSG_CHECK_MIC_GAIN",    "ZEQ_MSG_CHECK_SPK_GAIN"};
  if (message >= 0 && message < 22) ZeqStateLog_WriteText(ctl->log_, ctl->msgEntry_, kNames[message]);
}

// Unknown messages and null arguments change no setting, apart from the messages that need no
// argument, and end with no error. The two sampling rate setters return early when given a rate,
// to keep an error of their own.
void ZeqCtl_Dispatch(ZeqCtl* ctl, int32_t message, void* arg) {
  ZeqCtl_WriteMessageName(ctl, message);
  switch (message) {
    case ZEQ_MSG_RE_SYNCH: ctl->resync_ = true; break;
    case ZEQ_MSG_RESTART:
      ZeqAgc_Reset(ctl->agc_);
      ZeqAec_Reinit(ctl->aec_, 0);
      break;
    case ZEQ_MSG_MIC_GAIN_CHANGED:
      // Without an argument the last known gain is kept, and the flag alone is raised for the next
      // capture call.
      if (arg) ctl->newGain_ = *static_cast<uint16_t*>(arg);
      ctl->gainChanged_ = true;
      break;
    case ZEQ_MSG_MODE_GET:
      if (arg) *static_cast<int32_t*>(arg) = ctl->mode_;
      break;
    // The parts get the new mode before ZeqCtl_ApplyMode sets the gain control's enable state; the
    // custom values come last, on top of the mode just set.
    case ZEQ_MSG_MODE_SET: {
      if (!arg) break;
      const ZEQ_tModeSet* m = static_cast<const ZEQ_tModeSet*>(arg);
      ctl->mode_ = ctl->format_.mode = m->mode;
      ZeqAgc_SetMode(ctl->agc_, ctl->mode_);
      ZeqAec_SetMode(ctl->aec_, ctl->mode_);
      ZeqAuto_SetMode(ctl->auto_, ctl->mode_);
      ZeqCtl_ApplyMode(ctl);
      if (ctl->mode_ == 6 && m->custom) {
        ZeqAecCustom custom;
        custom.customValue = m->custom->customValue;
        custom.micGain = double(m->custom->micInputGain) / 2147483647.0;
        custom.refGain = double(m->custom->refInputGain) / 2147483647.0;
        custom.responseLength = m->custom->responseLength;
        custom.responseTable = m->custom->responseLength ? m->custom->responseTable : nullptr;
        custom.responseParam = m->custom->customValue2;
        ctl->micCap_ = m->custom->micGainCap;
        ctl->spkCap_ = m->custom->spkGainCap;
        ZeqAgc_SetCustomMaxGain(ctl->agc_, ctl->micCap_);
        ZeqAec_SetCustom(ctl->aec_, &custom);
      } else if (ctl->mode_ != 6) {
        ctl->micCap_ = ctl->spkCap_ = 65535;
      }
      break;
    }
    case ZEQ_MSG_NS_GET:
      if (arg) *static_cast<int16_t*>(arg) = ctl->aec_->Ns() ? 1 : 0;
      break;
    case ZEQ_MSG_NLP_GET:
      if (arg) *static_cast<int16_t*>(arg) = ctl->aec_->Nlp() ? 1 : 0;
      break;
    case ZEQ_MSG_CNG_GET:
      if (arg) *static_cast<int16_t*>(arg) = ctl->aec_->Cng() ? 1 : 0;
      break;
    case ZEQ_MSG_NS_SET:
      if (arg) ZeqAec_SetNs(ctl->aec_, *static_cast<int16_t*>(arg) != 0);
      break;
    case ZEQ_MSG_NLP_SET:
      if (arg) ZeqAec_SetNlp(ctl->aec_, *static_cast<int16_t*>(arg) != 0);
      break;
    case ZEQ_MSG_CNG_SET:
      if (arg) ZeqAec_SetCng(ctl->aec_, *static_cast<int16_t*>(arg) != 0);
      break;
    case ZEQ_MSG_MIC_SAMPLING_RATE_GET:
      if (arg) *static_cast<int32_t*>(arg) = ctl->format_.captureRate;
      break;
    case ZEQ_MSG_SPK_SAMPLING_RATE_GET:
      if (arg) *static_cast<int32_t*>(arg) = ctl->format_.playbackRate;
      break;
    case ZEQ_MSG_MIC_SAMPLING_RATE_SET: {
      if (!arg) break;
      const int32_t rate = *static_cast<int32_t*>(arg);
      if (ZeqAec_SetCaptureRate(ctl->aec_, rate) && ZeqAgc_SetMicRate(ctl->agc_, rate)) {
        ctl->format_.captureRate = rate;
        // The hold length is counted in samples, so it has to be worked out anew: 1024 at 8000 Hz
        // against 2048 at 16000 Hz.
        ActivityInit(&ctl->activity_, rate);
      }
      return;  // the error word stays as the processor left it
    }
    case ZEQ_MSG_SPK_SAMPLING_RATE_SET: {
      if (!arg) break;
      const int32_t rate = *static_cast<int32_t*>(arg);
      // Checked before either part is touched, so a refused rate changes nothing.
      if (rate != 8000 && rate != 16000) {
        ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
        return;
      }
      ZeqAec_SetPlaybackRate(ctl->aec_, rate);
      if (ZeqAgc_SetSpeakerRate(ctl->agc_, rate)) ctl->format_.playbackRate = rate;
      return;
    }
    case ZEQ_MSG_LOGGING_SET:
      if (arg) {
        // The argument must point to two int32 values; both logs get the same pair.
        const int32_t* v = static_cast<const int32_t*>(arg);
        ZeqStateLog_SetLevel(ctl->log_, v[0], v[1]);
        ZeqStateLog_SetLevel(ctl->log2_, v[0], v[1]);
      }
      break;
    case ZEQ_MSG_PCM_TRACING_GET:
      if (arg) *static_cast<int32_t*>(arg) = ctl->trace_.flags;
      break;
    case ZEQ_MSG_PCM_TRACING_SET:
      if (arg) ctl->trace_.flags = *static_cast<int32_t*>(arg);
      break;
    case ZEQ_MSG_MODULE_ENABLE_GET: {
      if (!arg) break;
      ZEQ_tModuleEnable* m = static_cast<ZEQ_tModuleEnable*>(arg);
      switch (m->module) {
        case ZEQ_MODULE_PCM_TRACING: m->value = ctl->tracingFlag_; break;
        case ZEQ_MODULE_AEC: m->value = ctl->aecAllowed_; break;
        case ZEQ_MODULE_AGC: m->value = ctl->agcAllowed_; break;
        case ZEQ_MODULE_AUTO_MODE: m->value = ctl->autoAllowed_; break;
        case ZEQ_MODULE_REINIT: m->value = ctl->reinitFlag_; break;
        // The single modules report what the user allowed, but this combined answer uses the
        // Active flags. In mode 5 the canceller can thus read 1 while the combined answer is 0,
        // because automatic mode is off.
        default:
          m->value = ctl->generalFlag_ && ctl->tracingFlag_ && ctl->aecActive_ && ctl->agcActive_ && ctl->autoActive_ && ctl->reinitFlag_;
          break;
      }
      break;
    }
    case ZEQ_MSG_MODULE_ENABLE_SET: {
      if (!arg) break;
      const ZEQ_tModuleEnable* m = static_cast<const ZEQ_tModuleEnable*>(arg);
      const bool v = m->value != 0;
      ZeqStateLog_Write(ctl->log_, ctl->enableEntry_, m->module);
      switch (m->module) {
        case ZEQ_MODULE_PCM_TRACING: ctl->tracingFlag_ = v; break;
        case ZEQ_MODULE_AEC: ctl->aecAllowed_ = v; break;
        case ZEQ_MODULE_AGC: ctl->agcAllowed_ = v; break;
        case ZEQ_MODULE_AUTO_MODE: ctl->autoAllowed_ = v; break;
        case ZEQ_MODULE_REINIT: ctl->reinitFlag_ = v; break;
        // A module number not listed above switches everything at once.
        default: ctl->generalFlag_ = ctl->tracingFlag_ = ctl->aecAllowed_ = ctl->agcAllowed_ = ctl->autoAllowed_ = ctl->reinitFlag_ = v; break;
      }
      ZeqCtl_ApplyMode(ctl);
      break;
    }
    case ZEQ_MSG_CHECK_MIC_GAIN: {
      if (!arg) break;
      uint16_t* v = static_cast<uint16_t*>(arg);
      // The cap is applied before the lower bound, so the bound wins: with a cap of 5000 and gain
      // control available, 8000 goes to 5000 and then to 6553.
      if (*v > ctl->micCap_) *v = ctl->micCap_;
      const uint16_t lowest = ctl->access_.micGainControlAvailable(ctl->access_.user) ? 6553 : 32767;
      if (*v < lowest) *v = lowest;
      break;
    }
    case ZEQ_MSG_CHECK_SPK_GAIN: {
      if (!arg) break;
      uint16_t* v = static_cast<uint16_t*>(arg);
      if (*v > ctl->spkCap_) *v = ctl->spkCap_;
      break;
    }
    default: break;
  }
  ZEQ_SetLastError(ZEQ_ERR_NONE);
}

// The type behind out depends on the number, and nothing here can check it; the caller must match
// them. Returns false for null or an unknown number.
static bool ZeqCtl_FillQuery(ZeqCtl* ctl, int32_t number, void* out) {
  if (!out) return false;
  switch (number) {
    case 0: {
      const ZEQ_tState* st = static_cast<const ZEQ_tState*>(out);
      // Each call stands before its && so that it runs even after an earlier failure. One null
      // pointer in the record makes the result false, yet the other fields are still filled.
      bool ok = ZeqCtl_FillQuery(ctl, 1, st->format);
      ok = ZeqCtl_FillQuery(ctl, 3, st->aecParams) && ok;
      ok = ZeqCtl_FillQuery(ctl, 5, st->autoMode) && ok;
      ok = ZeqCtl_FillQuery(ctl, 6, st->reinitSwitches) && ok;
      ok = ZeqCtl_FillQuery(ctl, 7, st->levels) && ok;
      ok = ZeqCtl_FillQuery(ctl, 2, st->traceFlags) && ok;
      ok = ZeqCtl_FillQuery(ctl, 4, st->agc) && ok;
      return ok;
    }
    case 1: *static_cast<ZEQ_tFormat*>(out) = ctl->format_; break;
    case 2: *static_cast<int16_t*>(out) = int16_t(ctl->trace_.flags); break;
    case 3: ZeqAec_GetCurrentParams(ctl->aec_, static_cast<ZeqAecParams*>(out)); break;
    case 4:
      if (!ZeqCtl_FillAgcRecords(ctl, static_cast<const ZEQ_tAgcRecords*>(out), ctl->agc_->Mode())) return false;
      break;
    case 5: ZeqAuto_GetState(ctl->auto_, static_cast<ZEQ_tAutoModeState*>(out)); break;
    case 6: ZeqReinit_GetSwitches(ctl->reinit_, static_cast<int16_t*>(out)); break;
    case 7: {
      ZEQ_tLevels* l = static_cast<ZEQ_tLevels*>(out);
      ZeqAecStats s;
      ZeqAec_GetStats(ctl->aec_, &s);
      l->micPeak = ctl->micPeak_;
      l->spkPeak = ctl->spkPeak_;
      l->residualAboveNoise = s.residualAboveNoise;
      // A silent reference or microphone gives a ratio of 0.0 instead of a division by zero.
      l->residualToMic = s.echoMic ? double(float(s.echoResidual) / float(s.echoMic)) : 0.0;
      l->micToRef = s.echoRef ? double(float(s.echoMic) / float(s.echoRef)) : 0.0;
      break;
    }
    default: return false;
  }
  return true;
}

void ZeqCtl_Query(ZeqCtl* ctl, int32_t number, void* out) {
  ZEQ_SetLastError(ZeqCtl_FillQuery(ctl, number, out) ? ZEQ_ERR_NONE : ZEQ_ERR_BAD_ARGUMENT);
}

// The record holds pointers, so a const record can still be written through; both targets are
// checked before either is filled.
static bool ZeqCtl_FillAgcRecords(const ZeqCtl* ctl, const ZEQ_tAgcRecords* r, int32_t modeIndex) {
  if (!r->speaker || !r->mic) return false;
  ZeqOutputRecord spk;
  ZeqMicRecord mic;
  ZeqAgc_GetParams(ctl->agc_, modeIndex, &spk, &mic);
  *r->speaker = {spk.target, spk.refLevel, spk.clipLevel, spk.windowMs, spk.maxGain, spk.step, ctl->agc_->SpeakerRate()};
  *r->mic = {mic.target,   mic.lowLevel,      mic.refLevel, mic.clipLevel,
             mic.windowMs, mic.maxDeviceGain, mic.step,     ctl->agc_->MicRate()};
  return true;
}

// The size must match the module's record exactly, which catches a caller built with another
// layout. On the canceller's path this function sets no error itself on success.
void ZeqCtl_GetParams(ZeqCtl* ctl, int32_t module, void* record, int32_t size, int32_t modeIndex) {
  if (record && module == ZEQ_MODULE_AGC && size == int32_t(sizeof(ZEQ_tAgcRecords))) {
    ZEQ_SetLastError(ZeqCtl_FillAgcRecords(ctl, static_cast<const ZEQ_tAgcRecords*>(record), modeIndex) ? ZEQ_ERR_NONE
                                                                                             : ZEQ_ERR_BAD_ARGUMENT);
    return;
  }
  if (!record || module != ZEQ_MODULE_AEC || size != int32_t(sizeof(ZeqAecParams))) {
    ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
    return;
  }
  ZeqAec_GetParams(ctl->aec_, static_cast<ZeqAecParams*>(record), modeIndex);
}

// Both gain records must be present before anything is passed on, so a null pointer leaves the old
// parameters whole.
void ZeqCtl_SetParams(ZeqCtl* ctl, int32_t module, const void* record, int32_t size, int32_t modeIndex) {
  if (record && module == ZEQ_MODULE_AGC && size == int32_t(sizeof(ZEQ_tAgcRecords))) {
    const ZEQ_tAgcRecords* r = static_cast<const ZEQ_tAgcRecords*>(record);
    if (!r->speaker || !r->mic) {
      ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
      return;
    }
    // The rates stay as the rate messages set them.
    const ZEQ_tAgcLevelRecord& s = *r->speaker;
    const ZEQ_tAgcMicRecord& m = *r->mic;
    ZeqAgc_SetParams(ctl->agc_, {s.target, s.refLevel, s.clipLevel, s.windowMs, s.maxGain, s.step},
                     {m.target, m.lowLevel, m.refLevel, m.clipLevel, m.windowMs, m.maxDeviceGain, m.step}, modeIndex);
    return;
  }
  if (!record || module != ZEQ_MODULE_AEC || size != int32_t(sizeof(ZeqAecParams))) {
    ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
    return;
  }
  ZeqAec_SetParams(ctl->aec_, static_cast<const ZeqAecParams*>(record), modeIndex);
}

}  // namespace zeq
