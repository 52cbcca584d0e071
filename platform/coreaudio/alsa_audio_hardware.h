#pragma once

// Audio hardware over ALSA: the PCM devices that ALSA lists (sound cards and
// the plug-ins, PulseAudio and PipeWire among them), each run by a thread of
// its own in periods of 10 ms of 32-bit float frames, and a watcher that
// announces changes of the device list and of the volumes once a second.
// Master volume and output mute are the simple-mixer elements of the PCM's
// card (ALSA's default control for the default and sound-server PCMs).

#include <stdint.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/coreaudio/audio_hardware.h"

// The control device whose mixer steers a PCM: "hw:CARD=x" or "hw:n" for a
// card's PCMs, "default" for the default and sound-server PCMs, empty for
// plug-ins without a card (null, files).
std::string AlsaMixerOf(const std::string& pcm);

class tAlsaAudioHardware : public tiAudioHardware {
 public:
  tAlsaAudioHardware();
  ~tAlsaAudioHardware() override;

  // Re-reads ALSA's device list; true when it changed. A device that went
  // away stops and its alive listeners are called; the default-device
  // listeners hear of a new default.
  bool Refresh();
  // The id of an ALSA PCM name, 0 when not listed.
  AudioDeviceID FindByPcmName(const std::string& pcm);

  OSStatus GetHardwareProperty(AudioPropertyID id, uint32_t* size, void* data) override;
  OSStatus AddHardwareListener(AudioPropertyID id, AudioHardwarePropertyListenerProc proc, void* data) override;
  OSStatus RemoveHardwareListener(AudioPropertyID id, AudioHardwarePropertyListenerProc proc) override;
  OSStatus GetDeviceProperty(AudioDeviceID dev, uint32_t channel, bool isInput, AudioPropertyID id, uint32_t* size,
                             void* data) override;
  OSStatus GetDevicePropertyInfo(AudioDeviceID dev, uint32_t channel, bool isInput, AudioPropertyID id,
                                 uint32_t* size, bool* writable) override;
  OSStatus SetDeviceProperty(AudioDeviceID dev, uint32_t channel, bool isInput, AudioPropertyID id, uint32_t size,
                             const void* data) override;
  OSStatus AddDeviceListener(AudioDeviceID dev, uint32_t channel, bool isInput, AudioPropertyID id,
                             AudioDevicePropertyListenerProc proc, void* data) override;
  OSStatus RemoveDeviceListener(AudioDeviceID dev, uint32_t channel, bool isInput, AudioPropertyID id,
                                AudioDevicePropertyListenerProc proc) override;
  OSStatus AddIOProc(AudioDeviceID dev, AudioDeviceIOProc proc, void* data) override;
  OSStatus RemoveIOProc(AudioDeviceID dev, AudioDeviceIOProc proc) override;
  OSStatus Start(AudioDeviceID dev, AudioDeviceIOProc proc) override;
  OSStatus Stop(AudioDeviceID dev, AudioDeviceIOProc proc) override;

 private:
  struct tDevice;
  void Run(tDevice* d);
  void Watch();
  void WatchVolumes();
  tDevice* Find(AudioDeviceID id);
  AudioDeviceID DefaultDevice(bool input);  // under m_lock

  std::recursive_mutex m_lock;
  std::map<AudioDeviceID, std::unique_ptr<tDevice>> m_devices;
  std::map<std::string, AudioDeviceID> m_ids;  // stable id per ALSA name
  AudioDeviceID m_nextId = 1;
  struct tHardwareListener {
    AudioPropertyID property;
    AudioHardwarePropertyListenerProc proc;
    void* data;
  };
  std::vector<tHardwareListener> m_listeners;
  std::atomic<bool> m_quit{false};
  std::thread m_watcher;
};
