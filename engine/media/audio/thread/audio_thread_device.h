#pragma once

// One direction of the audio thread: counts its users, starts the device
// for the first and stops it after the last, and runs a null device (silent
// 10 ms blocks at 16 kHz on the owner's clock) whenever no device works.
// Reselects after device changes, rolling back to the old or the default
// device, and turns poll results into error records and resynchronisation.

#include <stdint.h>

#include "engine/base/system/lock_object.h"
#include "engine/media/audio/device/hal_audio_device.h"

class tAudioThread;
class tLog;

class tAudioThreadDevice {
 public:
  enum teState : uint32_t { kStopped = 0, kRunning = 1, kNullDevice = 2 };
  enum : int { kThreadNotStarted = 24, kInvalidRate = -3, kSelectFailed = -29 };

  tAudioThreadDevice(tAudioThread* owner, tLog* log, const char* name, bool isCapture);
  tAudioThreadDevice(const tAudioThreadDevice&) = delete;
  tAudioThreadDevice& operator=(const tAudioThreadDevice&) = delete;

  void SetDevice(tHalAudioDevice* device) { m_device = device; }
  tHalAudioDevice* GetDevice() const { return m_device; }

  int RefAdd();
  void RefRelease(bool force);
  int DeviceStart();
  void DeviceStop();
  bool SetDisable(bool disable);
  const char* GetName();
  bool SetName(const char* name);
  // After a change of the device list: reselects unless the running device
  // is still the one the selection leads to.
  void FollowListChange();
  const char* GetDefaultName();
  uint32_t GetState() const { return __atomic_load_n(&m_notified, __ATOMIC_ACQUIRE); }
  // Answers whether another whole block is ready at once.
  bool Poll();

  uint32_t GetRateIndex() const { return m_rateIndex; }
  uint32_t GetBlockSize() const { return m_blockSize; }
  bool IsExternal() const { return m_external; }
  uint32_t GetRefCount() const { return m_refs; }
  bool IsDisabled() const { return m_disabled; }
  const char* GetHolderName() const { return m_name; }

 private:
  void NullDeviceStart();
  void CheckGain();
  bool NullDeviceTick();
  int Restart(uint32_t state, bool failIsError);
  // Selects name (empty: the default) and starts it when state is running.
  int Reselect(const char* name, uint32_t state);
  void SetState(uint32_t state, bool notify);
  uint32_t TakeState();
  bool HasDevices();
  void SetRate(uint32_t index);

  tAudioThread* m_owner;
  tLog* m_log;
  const char* m_name;
  const bool m_isCapture;
  tHalAudioDevice* m_device = nullptr;
  uint32_t m_rateIndex = 0, m_rate = 0, m_blockSize = 0;
  bool m_external = false, m_disabled = false;
  tCriticalSection m_lock;
  uint32_t m_refs = 0;
  uint32_t m_state = kStopped, m_notified = kStopped;
  int32_t m_pollErrors = 0;
  uint32_t m_pending = 0, m_lastTick = 0, m_accounted = 0;
  uint64_t m_elapsed = 0;
  static constexpr uint32_t kNullBlockMax = 160;
};
