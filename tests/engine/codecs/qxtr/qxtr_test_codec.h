#pragma once
// Test helpers: a table block and codec instances in plain vectors, and
// 20 s of espeak-ng speech at 16 kHz.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/codecs/qxtr/qxtr.h"
#include "engine/codecs/qxtr/qxtr_format.h"

namespace qxtr_test {

inline void* Tables() { return QxtrSharedTables(); }

struct Instance {
    std::vector<unsigned char> memory = std::vector<unsigned char>(kQxtrInstanceAllocBytes);
    Instance() { QXTR_InitState(memory.data(), Tables()); }
    void* get() { return memory.data(); }
    QxtrInstance* state() { return QxtrInstanceIn(memory.data()); }
};

// 20 s of speech (made once per process and voice); empty when a tool
// failed. The default voice is one the LSF tables were trained on.
const std::vector<int16_t>& Speech(const std::string& voice = "en");

// espeak-ng voices the LSF tables were not trained on.
inline std::vector<std::string> HeldOutVoices() { return {"pt", "pl", "sv", "cs"}; }

// Mean log-spectral distance (dB) between the envelopes of two LSF vectors.
double SpectralDistortion(const float* lsfA, const float* lsfB);

}  // namespace qxtr_test
