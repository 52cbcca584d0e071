/*
 * Makes test speech by running espeak-ng and sox in a temporary folder, and measures how far apart
 * two LSF envelopes lie. Speech is kept per voice in a static map, so callers share one vector by
 * reference. The distance first turns both LSF vectors into LPC coefficients, then compares their
 * power responses on a frequency grid.
 */
#include "tests/engine/codecs/qxtr/qxtr_test_codec.h"

#include <unistd.h>

#include <map>

#include "engine/codecs/qxtr/qxtr_tools.h"
#include "tests/engine/media/voice/codecs/speech_oracle.h"
#include "tests/support/temp_folder.h"

namespace qxtr_test {

const std::vector<int16_t>& Speech(const std::string& voice) {
    static std::map<std::string, std::vector<int16_t>> made;
    auto found = made.find(voice);
    if (found != made.end()) return found->second;
    // The entry exists before the commands run, so a failure leaves an empty vector that later
    // calls return without trying again.
    std::vector<int16_t>& pcm = made[voice];
    pcm = [&] {
        TempFolder folder("lc_qxtr_speech");
        const std::string wav = folder.Path("speech.wav"), raw = folder.Path("speech.raw");
        const char* text =
            "Good morning. This is a test of the wideband speech codec, recorded for twenty seconds. "
            "Seven silver swans swam silently seaward, and the pale moon rose over the quiet harbour. "
            "Would you kindly pass the salt and the pepper, then open the window a little? "
            "Every evening the old clockmaker repaired watches by the light of a single lamp.";
        if (speech_test::RunCommand("espeak-ng -v " + voice + " -s 150 -w " + wav + " \"" + text + "\"") != 0)
            return std::vector<int16_t>();
        // Padding by 20 s and then trimming to 20 s gives 320,000 samples however short the spoken
        // text is.
        if (speech_test::RunCommand("sox " + wav + " -D -r 16000 -c 1 -b 16 -e signed-integer -t raw " + raw +
                                    " gain -n -3 pad 0 20 trim 0 20") != 0)
            return std::vector<int16_t>();
        return speech_test::ReadPcm(raw);
    }();
    return pcm;
}

double SpectralDistortion(const float* lsfA, const float* lsfB) {
    float a[kQxtrLpcOrder], b[kQxtrLpcOrder];
    QxtrLsfToLpc(lsfA, a);
    QxtrLsfToLpc(lsfB, b);
    constexpr int kBins = 256;
    double sum = 0.0;
    for (int k = 0; k < kBins; ++k) {
        const double w = M_PI * (k + 0.5) / kBins;
        auto power = [w](const float* c) {
            double re = 1.0, im = 0.0;
            for (int i = 0; i < kQxtrLpcOrder; ++i) {
                re += c[i] * std::cos(w * (i + 1));
                im -= c[i] * std::sin(w * (i + 1));
            }
            return re * re + im * im;
        };
        // The envelope is the inverse of this power, so b over a is envelope A over envelope B. A
        // constant ratio of 2 gives about 3.01 dB.
        const double d = 10.0 * std::log10(power(b) / power(a));
        sum += d * d;
    }
    return std::sqrt(sum / kBins);
}

}  // namespace qxtr_test
