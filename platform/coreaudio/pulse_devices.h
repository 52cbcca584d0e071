#pragma once

// The sinks and sources of the sound server behind ALSA (PulseAudio, or
// PipeWire's server of the same protocol), with the names and descriptions
// the server gives them and its default of each direction.

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct tPulseDevice {
  std::string name;         // the server's name: the device argument of ALSA's pulse PCM
  std::string description;  // what the server shows people
  bool input = false;       // a source (monitors too), else a sink
  float volume = 0;         // the mean of its channels, 1 at the server's norm
  bool mute = false;
  uint8_t channels = 0;
};

struct tPulseDevices {
  std::vector<tPulseDevice> devices;  // sinks first, each kind in the server's order
  // The defaults this client's streams go to: PULSE_SINK and PULSE_SOURCE
  // when they name a device, else the server's.
  std::string defaultSink, defaultSource;
};

// One connection to the server, kept open and subscribed to its sink,
// source and server events; made again when the server comes back after it
// went away. The event callback runs on the connection's own thread and
// must not call back into the watch.
class tPulseWatch {
 public:
  explicit tPulseWatch(std::function<void()> onEvent);
  ~tPulseWatch();
  tPulseWatch(const tPulseWatch&) = delete;
  tPulseWatch& operator=(const tPulseWatch&) = delete;

  // The server's devices now, asked over the kept connection; false when
  // it is not connected within timeoutMs (at once when the last attempt failed).
  bool Read(tPulseDevices* out, int timeoutMs);
  // From the last answer of Read.
  bool GetVolume(const std::string& name, bool input, float* volume, bool* mute);
  bool SetVolume(const std::string& name, bool input, float volume);
  bool SetMute(const std::string& name, bool input, bool mute);
  // Connections made since construction.
  uint32_t Connections() const;

 private:
  struct tImpl;
  std::unique_ptr<tImpl> m;
};
