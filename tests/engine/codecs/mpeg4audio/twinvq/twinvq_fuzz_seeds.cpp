// Writes the seeds of fuzz_twinvq_decode from the test encoder:
//   twinvq_fuzz_seeds <folder>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/engine/codecs/mpeg4audio/twinvq/fuzz_twinvq_format.h"
#include "tests/engine/codecs/mpeg4audio/twinvq/test_twinvq_fixture.h"
#include "tests/support/twinvq_test_writer.h"

// Encodes four frames of test spectrum for each table entry, packs the access units with
// TwinVqFuzzInput and writes one file per entry, named after it, into the given folder. Returns 2
// on a wrong argument count, 1 at the first file that cannot be written and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    // The final 0 keeps a value already set in the environment.
    setenv("LC_SOURCE_DIR", LC_TWINVQ_SOURCE_DIR, 0);
    struct Seed {
        const char* name;
        bool stereo;
        int rateIndex;
        uint32_t bytes;
        // One entry per frame; 2 also asks TestSpectrum for its other kind of signal.
        int sequences[4];
    } seeds[] = {{"mono_16k_long", false, 8, 128, {0, 0, 0, 0}},
                 {"mono_16k_short", false, 8, 128, {0, 2, 2, 0}},
                 {"stereo_22k", true, 7, 350, {0, 2, 0, 0}},
                 {"mono_8k_low_rate", false, 11, 40, {0, 0, 2, 0}}};
    for (const Seed& s : seeds) {
        auto state = MakeState(kTwinVqFuzzRates[s.rateIndex], static_cast<uint8_t>(s.rateIndex), s.stereo ? 2 : 1, 0);
        TwinVqTestEncoder encoder(*state, s.bytes);
        std::vector<std::vector<uint8_t>> units;
        for (int f = 0; f < 4; ++f) {
            std::vector<double> target;
            for (int ch = 0; ch < (s.stereo ? 2 : 1); ++ch) {
                const auto x = TestSpectrum(f * 2 + ch, TwinVqDec_CodedCount(encoder.state().bandwidth, 1024), s.sequences[f] == 2);
                target.insert(target.end(), x.begin(), x.end());
            }
            units.push_back(encoder.Encode(target.data(), s.sequences[f]));
        }
        const std::vector<uint8_t> bytes = TwinVqFuzzInput(s.stereo, s.rateIndex, units);
        std::ofstream out(std::string(argv[1]) + "/" + s.name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // A failed open or write leaves the stream in a failed state, so this one check covers
        // both; the folder must already exist, as ofstream creates none.
        if (!out.flush()) return 1;
    }
    return 0;
}
