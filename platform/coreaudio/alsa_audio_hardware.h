#pragma once

// Audio hardware over ALSA: the PCM devices that ALSA lists (sound cards and
// the plug-ins, PulseAudio and PipeWire among them); with a sound server
// behind ALSA's pulse PCM, the server's sinks and sources as it names them,
// its defaults as the defaults, each reached through that PCM. A device captures and
// plays at once, each direction on a PCM handle and a thread of its own, in
// periods of 10 ms paced by the device's blocking reads and writes; the
// device's own sample format (16-bit, 32-bit or float) and channel count
// (mono or stereo) are converted to the float frames the I/O procedures see
// (one channel in, two out). A failure once a direction runs is reported
// to the device's alive listeners of that direction. A watcher announces
// changes of ALSA's device list and of the cards' volumes once a second, and
// those of the sound server when the server tells of them, over one
// connection kept open. Master volume and output mute are the simple-mixer
// elements of the PCM's card (ALSA's default control for the default PCM),
// a sound server's device's own volume and mute for the server's devices.

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/coreaudio/audio_hardware.h"
#include "platform/coreaudio/pulse_devices.h"

// The control device whose mixer steers a PCM: "hw:CARD=x" or "hw:n" for a
// card's PCMs, the same name for a sound server's device ("pulse:..."),
// "default" for the default and sound-server PCMs, empty for plug-ins
// without a card (null, files).
std::string AlsaMixerOf(const std::string& pcm);

// How fit an ALSA PCM is to be the default device, best first: ALSA's
// "default" (the sound server's on a desktop), the sound servers' own PCMs,
// a card's default, a card's PCMs, the null PCM, and last the plug-ins that
// only convert for another PCM.
int AlsaDefaultRank(const std::string& pcm);

// Sample layouts a device may offer, and the conversions between a device
// period and the float frames of the I/O procedures. A channel missing on
// one side is taken from the last channel of the other.
enum tAlsaSampleFormat { kAlsaS16 = 0, kAlsaS32 = 1, kAlsaFloat = 2 };
size_t AlsaSampleBytes(tAlsaSampleFormat format);
void AlsaDeviceToFloat(const void* device, tAlsaSampleFormat format, uint32_t deviceChannels, float* out,
                       uint32_t outChannels, uint32_t frames);
void AlsaFloatToDevice(const float* in, uint32_t inChannels, void* device, tAlsaSampleFormat format,
                       uint32_t deviceChannels, uint32_t frames);

class tAlsaAudioHardware : public tiAudioHardware {
 public:
  struct tHint;  // one PCM of ALSA's list, or a device of the sound server
  tAlsaAudioHardware();
  ~tAlsaAudioHardware() override;

  // Re-reads ALSA's device list; true when it changed. A device that went
  // away stops and its alive listeners are called; the default-device
  // listeners hear of a new default.
  bool Refresh();
  // The id of an ALSA PCM name, 0 when not listed.
  AudioDeviceID FindByPcmName(const std::string& pcm);
  // Over- and underruns the devices reported since construction, and the
  // I/O procedures' own dropouts (kAudioDeviceIOGlitch).
  uint32_t GetXrunCount() const { return m_xruns.load(); }
  // Directions of devices opened and started since construction.
  uint32_t GetStreamStarts() const { return m_streamStarts.load(); }
  // Connections made to the sound server for lists and volumes (the PCMs'
  // own are ALSA's plug-in's).
  uint32_t GetServerConnections();
  // The layout a running direction of a device negotiated; false when that
  // direction does not run.
  bool GetDeviceLayout(AudioDeviceID dev, bool isInput, tAlsaSampleFormat* format, uint32_t* channels);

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
  struct tStream;
  OSStatus OpenStream(tDevice* d, tStream* s);  // under m_lock
  void Run(tDevice* d, tStream* s);
  void Watch();
  bool Update(bool askServer);
  void OnServerEvent();
  bool ServerVolume(const std::string& name, bool input, float* volume, bool* mute);
  void WatchVolumes();
  void ReportFailures();
  tDevice* Find(AudioDeviceID id);
  AudioDeviceID DefaultDevice(bool input);  // under m_lock

  std::recursive_mutex m_lock;
  std::map<AudioDeviceID, std::unique_ptr<tDevice>> m_devices;
  std::map<std::string, AudioDeviceID> m_ids;  // stable id per ALSA name
  std::string m_serverDefault[2];               // the sound server's output, input; empty: none
  AudioDeviceID m_nextId = 1;
  struct tHardwareListener {
    AudioPropertyID property;
    AudioHardwarePropertyListenerProc proc;
    void* data;
  };
  std::vector<tHardwareListener> m_listeners;
  std::atomic<bool> m_quit{false};
  std::atomic<uint32_t> m_xruns{0}, m_streamStarts{0};
  std::mutex m_serverLock;  // taken after m_lock, never before it; guards those below
  std::vector<tHint> m_hints;  // ALSA's list, read again when m_hintStamp moves
  std::string m_hintStamp;
  bool m_hintsKnown = false;
  std::unique_ptr<tPulseWatch> m_server;
  tPulseDevices m_serverList;  // the last answer, when m_serverKnown
  bool m_serverKnown = false;
  std::mutex m_wakeLock;
  std::condition_variable m_wake;
  bool m_serverEvent = false;  // under m_wakeLock
  std::thread m_watcher;
};
