#pragma once

// The sinks and sources of the sound server behind ALSA (PulseAudio, or
// PipeWire's server of the same protocol), with the names and descriptions
// the server gives them and its default of each direction.

#include <string>
#include <vector>

struct tPulseDevice {
  std::string name;         // the server's name: the device argument of ALSA's pulse PCM
  std::string description;  // what the server shows people
  bool input = false;       // a source (monitors too), else a sink
};

struct tPulseDevices {
  std::vector<tPulseDevice> devices;  // sinks first, each kind in the server's order
  // The defaults this client's streams go to: PULSE_SINK and PULSE_SOURCE
  // when they name a device, else the server's.
  std::string defaultSink, defaultSource;
};

// Asks the server; false when none answers within timeoutMs (no server is
// started for the question).
bool PulseReadDevices(tPulseDevices* out, int timeoutMs);
