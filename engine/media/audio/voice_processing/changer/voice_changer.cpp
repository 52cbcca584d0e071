/*
 * Buffers incoming samples per stage, runs an engine whenever enough look-ahead has gathered, and
 * hands out the processed block. Push feeds the first stage and passes its finished block to the
 * second when the mode chains two; Pull reads from the last stage. Setters store their values and
 * call Reconfigure, which builds, keeps or drops the stages. The public calls share this state
 * under m_lock, which exists only when the object was created with locking.
 */
#include "engine/media/audio/voice_processing/changer/voice_changer.h"

#include <string.h>

#include <algorithm>
#include <new>

bool tVoiceBlockStage::Init(int32_t rate, bool reinit) {
  // Without reinit a running stage keeps its engine, buffered samples and counter, so a parameter
  // change does not interrupt the sound.
  if (HasEngine() && !reinit) return true;
  if (!HasEngine()) MakeEngine();
  if (!HasEngine()) return false;
  Clear();
  double hop = 0;
  if (!Engine()->Init(rate, &m_n, &hop)) {
    Release();
    return false;
  }
  m_hop = int32_t(hop);
  // Input takes the first 3 * hop + 2 * n samples and the output block the last n. With n = 440
  // and a hop of 110 that is 1210 + 440 = 1650, and a block runs from 770 samples, where the
  // fourth frame is complete.
  m_buffer.assign(size_t(3) * size_t(m_n + m_hop), 0);
  m_capacity = uint64_t(3 * m_hop + 2 * m_n);
  m_threshold = uint64_t(m_n + 3 * m_hop);
  return true;
}

void tVoiceBlockStage::Clear() {
  m_buffer.clear();
  m_buffer.shrink_to_fit();
  m_n = m_hop = 0;
  m_capacity = m_threshold = m_fill = m_available = 0;
  m_counter = 0;
}

void tVoiceBlockStage::Release() {
  DropEngine();
  Clear();
}

// Runs at most one block per call and may accept fewer samples than offered, so the caller must
// offer the rest again. A new block overwrites the previous output, which must be taken first.
uint64_t tVoiceBlockStage::Add(const int16_t* samples, uint64_t count) {
  const uint64_t take = std::min(count, m_capacity - m_fill);
  memcpy(&m_buffer[m_fill], samples, size_t(take) * sizeof(int16_t));
  m_fill += take;
  if (m_fill >= m_threshold && m_threshold > 0) {
    int16_t* base = m_buffer.data();
    const int16_t* frames[4] = {base, base + m_hop, base + 2 * m_hop, base + 3 * m_hop};
    ProcessBlock(frames, base + m_capacity);
    // Wraps to 1, so 0 marks only the first block after Clear.
    m_counter = m_counter == 2147483647 ? 1 : m_counter + 1;
    m_available = uint64_t(m_n);
    // Only n samples are consumed; the rest, at least three hops, is the start of the next block's
    // frames.
    memmove(base, base + m_n, size_t(m_fill - uint64_t(m_n)) * sizeof(int16_t));
    m_fill -= uint64_t(m_n);
  }
  return take;
}

uint64_t tVoiceBlockStage::Take(int16_t* destination, uint64_t capacity) {
  const uint64_t n = std::min(capacity, m_available);
  // Reading resumes after what was already taken: with n = 440 and 340 available it starts 100
  // samples into the output block.
  memcpy(destination, &m_buffer[m_capacity + uint64_t(m_n) - m_available], size_t(n) * sizeof(int16_t));
  m_available -= n;
  return n;
}

// The pointer leads into m_buffer and holds good only until this stage runs its next block or is
// initialised or released.
const int16_t* tVoiceBlockStage::TakeBlock() {
  m_available = 0;
  return &m_buffer[m_capacity];
}

void tShifterStage::ProcessBlock(const int16_t* const frames[4], int16_t* out) {
  // Ratios are handed over per block, so new settings take effect at the next block without
  // rebuilding the engine.
  m_engine->SetRatios(lowBand, pitchRatio, formantRatio, overallRatio);
  m_engine->ProcessBlock(BlockCounter(), frames, out);
}

void tFolderStage::ProcessBlock(const int16_t* const frames[4], int16_t* out) {
  m_engine->ProcessBlock(BlockCounter(), frames, foldFactor, gainFactor, out);
}

tVoiceChanger* tVoiceChanger::Create(bool locked) {
  tVoiceChanger* v = new (std::nothrow) tVoiceChanger(locked);
  return v;
}

tVoiceChanger::tVoiceChanger(bool locked) {
  if (locked) m_lock.reset(new (std::nothrow) tCriticalSection());
}

tVoiceChanger::~tVoiceChanger() {
  m_lock.reset();
  m_folder.Release();
  m_shifter.Release();
}

// Takes no lock, so no other call may be in progress or follow.
void tVoiceChanger::Release() { delete this; }

// Getters take the lock as well: the audio thread asks while the control
// thread sets.
int32_t tVoiceChanger::GetMode() const {
  tAutoLock hold(m_lock.get());
  return m_mode;
}

int32_t tVoiceChanger::GetSamplingRate() const {
  tAutoLock hold(m_lock.get());
  return m_rate;
}

bool tVoiceChanger::IsActive() const {
  tAutoLock hold(m_lock.get());
  return m_firstStage != nullptr;
}

bool tVoiceChanger::SetMode(int32_t mode) {
  tAutoLock hold(m_lock.get());
  if (mode == m_mode) return true;
  // The unsigned comparison rejects negative modes as well.
  if (uint32_t(mode) > 4) return false;
  m_mode = mode;
  return Reconfigure(false);
}

bool tVoiceChanger::SetSamplingRate(int32_t rate) {
  tAutoLock hold(m_lock.get());
  if (rate == m_rate) return true;
  if (rate < 8000 || rate > 44100) return false;
  m_rate = rate;
  // Block length and hop depend on the rate, so the stages in use start afresh and their buffered
  // samples are dropped.
  return Reconfigure(true);
}

namespace {
// Maps percent to a factor with different slopes up and down: 100 gives 1.99, 50 gives 1.495, -50
// gives 0.7 and -100 gives 0.4.
double ShiftRatio(int32_t p) {
  if (p > 0) return 1 + p * 0.99 / 100;
  if (p < 0) return 1 + p * 0.6 / 100;
  return 1.0;
}
bool InRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }
}  // namespace

bool tVoiceChanger::SetShifterParams(int32_t pitch, int32_t formant, int32_t overall, bool lowBand) {
  tAutoLock hold(m_lock.get());
  tShifterStage& s = m_shifter;
  if (pitch == s.pitchPercent && formant == s.formantPercent && overall == s.overallPercent && lowBand == s.lowBand)
    return true;
  if (!InRange(pitch, -100, 100) || !InRange(formant, -100, 100) || !InRange(overall, -100, 100)) return false;
  s.pitchPercent = pitch;
  s.formantPercent = formant;
  s.overallPercent = overall;
  s.lowBand = lowBand;
  s.pitchRatio = ShiftRatio(pitch);
  s.formantRatio = ShiftRatio(formant);
  s.overallRatio = ShiftRatio(overall);
  return Reconfigure(false);
}

void tVoiceChanger::GetShifterParams(int32_t* pitch, int32_t* formant, int32_t* overall, bool* lowBand) const {
  tAutoLock hold(m_lock.get());
  if (pitch) *pitch = m_shifter.pitchPercent;
  if (formant) *formant = m_shifter.formantPercent;
  if (overall) *overall = m_shifter.overallPercent;
  if (lowBand) *lowBand = m_shifter.lowBand;
}

bool tVoiceChanger::SetFolderParams(int32_t fold, int32_t gain) {
  tAutoLock hold(m_lock.get());
  tFolderStage& f = m_folder;
  if (fold == f.foldPercent && gain == f.gainPercent) return true;
  if (!InRange(fold, 0, 100) || !InRange(gain, 0, 100)) return false;
  f.foldPercent = fold;
  f.gainPercent = gain;
  // A fold of 100 gives factor 15000, 50 gives 7500.5; a gain of 100 gives 3.0. Zero is neutral
  // for both.
  f.foldFactor = fold == 0 ? 1.0 : 1 + fold * 14999.0 / 100;
  f.gainFactor = gain == 0 ? 1.0 : 1 + 2.0 * gain / 100;
  return Reconfigure(false);
}

void tVoiceChanger::GetFolderParams(int32_t* fold, int32_t* gain) const {
  tAutoLock hold(m_lock.get());
  if (fold) *fold = m_folder.foldPercent;
  if (gain) *gain = m_folder.gainPercent;
}

int64_t tVoiceChanger::GetBlockSize() {
  tAutoLock hold(m_lock.get());
  return m_firstStage ? int64_t(m_firstStage->BlockLength()) : 0;
}

// The caller must hold the lock. A row of kChain is the processing order for one mode, with 0 for
// no stage; mode 3 runs the shifter first, mode 4 the folder.
bool tVoiceChanger::Reconfigure(bool reinit) {
  static const int kChain[5][2] = {{0, 0}, {1, 0}, {2, 0}, {1, 2}, {2, 1}};  // 1 shifter, 2 folder
  tVoiceBlockStage* stages[3] = {nullptr, &m_shifter, &m_folder};
  tVoiceBlockStage* chain[2] = {stages[kChain[m_mode][0]], stages[kChain[m_mode][1]]};
  for (tVoiceBlockStage* stage : {static_cast<tVoiceBlockStage*>(&m_shifter), static_cast<tVoiceBlockStage*>(&m_folder)}) {
    const bool inChain = chain[0] == stage || chain[1] == stage;
    if (!inChain) {
      stage->Release();
      continue;
    }
    if (!stage->Init(m_rate, reinit)) {
      // When the first stage fails the second moves up, so a second stage never stands without a
      // first. If none remains the changer is inactive, which still counts as success.
      if (chain[0] == stage) {
        chain[0] = chain[1];
        chain[1] = nullptr;
      } else {
        chain[1] = nullptr;
      }
    }
  }
  m_firstStage = chain[0];
  m_secondStage = chain[1];
  if (!m_firstStage) return true;
  // Push hands whole blocks from one stage to the other, so unequal lengths shut both down.
  if (m_secondStage && m_secondStage->BlockLength() != m_firstStage->BlockLength()) {
    m_firstStage = m_secondStage = nullptr;
    m_shifter.Release();
    m_folder.Release();
    return false;
  }
  return true;
}

uint64_t tVoiceChanger::Push(const int16_t* samples, uint64_t count) {
  tAutoLock hold(m_lock.get());
  if (count == 0 || !m_firstStage || !samples) return 0;
  const uint64_t taken = m_firstStage->Add(samples, count);
  if (m_secondStage && m_firstStage->Available() > 0) {
    const uint64_t n = uint64_t(m_firstStage->BlockLength());
    // The result can be ignored: the second stage has room for n more samples, because its
    // capacity is n above the threshold and each run removes n.
    m_secondStage->Add(m_firstStage->TakeBlock(), n);
  }
  return taken;
}

uint64_t tVoiceChanger::Pull(int16_t* destination, uint64_t capacity) {
  tAutoLock hold(m_lock.get());
  if (capacity == 0 || !m_firstStage || !destination) return 0;
  // Returns 0 until the last stage has finished a block; a chained second stage must first gather
  // its own look-ahead.
  tVoiceBlockStage* last = m_secondStage ? m_secondStage : m_firstStage;
  return last->Take(destination, capacity);
}
