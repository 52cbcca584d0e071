#pragma once

// The voice changer of the microphone path: a shifter stage (pitch,
// formants, low band, overall shift) and a folder stage (folded
// excitation, output gain), used alone or chained in either order by the
// mode. Input is buffered per stage until a block with its look-ahead is
// there; the processed block is then handed out sample by sample.

#include <stdint.h>

#include <memory>
#include <new>
#include <vector>

#include "engine/base/system/lock_object.h"
#include "engine/media/audio/voice_processing/changer/lpc_engines.h"

// The block machinery of one stage: a FIFO holding four frames a hop
// apart, and the output block.
class tVoiceBlockStage {
 public:
  virtual ~tVoiceBlockStage() {}
  // Makes or keeps the engine; false when it cannot run at this rate.
  bool Init(int32_t rate, bool reinit);
  void Release();
  bool HasEngine() const { return Engine() != nullptr; }

  int32_t BlockLength() const { return m_n; }
  int32_t Hop() const { return m_hop; }
  uint64_t Fill() const { return m_fill; }
  uint64_t Available() const { return m_available; }
  int32_t BlockCounter() const { return m_counter; }

  // Adds what fits; then runs one block when the FIFO holds enough.
  uint64_t Add(const int16_t* samples, uint64_t count);
  // Copies up to capacity processed samples out.
  uint64_t Take(int16_t* destination, uint64_t capacity);
  // The whole processed block, which is then no longer available.
  const int16_t* TakeBlock();

 protected:
  virtual tVoiceChangerEngine* Engine() const = 0;
  virtual void MakeEngine() = 0;
  virtual void DropEngine() = 0;
  virtual void ProcessBlock(const int16_t* const frames[4], int16_t* out) = 0;

 private:
  void Clear();

  int32_t m_n = 0;
  int32_t m_hop = 0;
  std::vector<int16_t> m_buffer;
  uint64_t m_capacity = 0;
  uint64_t m_threshold = 0;
  uint64_t m_fill = 0;
  uint64_t m_available = 0;
  int32_t m_counter = 0;
};

// A stage that owns its engine of type T.
template <typename T>
class tEngineStage : public tVoiceBlockStage {
 protected:
  tVoiceChangerEngine* Engine() const override { return m_engine.get(); }
  void MakeEngine() override { m_engine.reset(new (std::nothrow) T()); }
  void DropEngine() override { m_engine.reset(); }

  std::unique_ptr<T> m_engine;
};

class tShifterStage : public tEngineStage<tLpcShifter> {
 public:
  int32_t pitchPercent = 0, formantPercent = 0, overallPercent = 0;
  double pitchRatio = 1.0, formantRatio = 1.0, overallRatio = 1.0;
  bool lowBand = true;

 protected:
  void ProcessBlock(const int16_t* const frames[4], int16_t* out) override;
};

class tFolderStage : public tEngineStage<tLpcFolder> {
 public:
  int32_t foldPercent = 0, gainPercent = 0;
  double foldFactor = 1.0, gainFactor = 1.0;

 protected:
  void ProcessBlock(const int16_t* const frames[4], int16_t* out) override;
};

class tVoiceChanger {
 public:
  // Mode 0, 16000 Hz, all percentages 0, low band on; with a lock when asked.
  static tVoiceChanger* Create(bool locked);
  virtual void Release();

  virtual bool SetMode(int32_t mode);
  virtual int32_t GetMode() const;
  virtual bool SetSamplingRate(int32_t rate);
  virtual int32_t GetSamplingRate() const;
  virtual bool SetShifterParams(int32_t pitch, int32_t formant, int32_t overall, bool lowBand);
  virtual void GetShifterParams(int32_t* pitch, int32_t* formant, int32_t* overall, bool* lowBand) const;
  virtual bool SetFolderParams(int32_t fold, int32_t gain);
  virtual void GetFolderParams(int32_t* fold, int32_t* gain) const;
  virtual bool IsActive() const;
  virtual int64_t GetBlockSize();
  virtual uint64_t Push(const int16_t* samples, uint64_t count);
  virtual uint64_t Pull(int16_t* destination, uint64_t capacity);
  virtual ~tVoiceChanger();

  tVoiceChanger(const tVoiceChanger&) = delete;
  tVoiceChanger& operator=(const tVoiceChanger&) = delete;

  // The stages, for tests (unlocked).
  const tShifterStage& Shifter() const { return m_shifter; }
  const tFolderStage& Folder() const { return m_folder; }

 protected:
  explicit tVoiceChanger(bool locked);
  bool Reconfigure(bool reinit);

 private:
  int32_t m_rate = 16000;
  tShifterStage m_shifter;
  tFolderStage m_folder;
  std::unique_ptr<tCriticalSection> m_lock;
  int32_t m_mode = 0;
  tVoiceBlockStage* m_firstStage = nullptr;
  tVoiceBlockStage* m_secondStage = nullptr;
};
