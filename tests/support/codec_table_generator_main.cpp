// codec_table_generator: writes the codec test table sets.
//   codec_table_generator <output folder> [set [seed]]
// writes <folder>/<set>.test.txt for the set (every set the generator makes
// when none is named), with the set's checked-in seed unless one is given.
// The tree's files: engine/codecs/mpeg4audio/tables/test-sets/ (the build's
// regenerate_codec_test_tables target rewrites them there).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/codec_table_generator.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s <output folder> [set [seed]]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    std::vector<std::string> sets = CodecTableGenerator_Sets();
    if (argc >= 3) sets = {argv[2]};
    for (const std::string& set : sets) {
        const uint64_t seed = argc == 4 ? std::strtoull(argv[3], nullptr, 10) : CodecTableGenerator_DefaultSeed(set);
        const std::string text = CodecTableGenerator_Generate(set, seed);
        if (text.empty()) {
            std::fprintf(stderr, "%s: the generator makes no set %s\n", argv[0], set.c_str());
            return 1;
        }
        const std::string path = folder + "/" + set + ".test.txt";
        std::ofstream out(path, std::ios::binary);
        out << text;
        if (!out.flush()) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
            return 1;
        }
        std::printf("%s (seed %llu, %zu bytes)\n", path.c_str(), static_cast<unsigned long long>(seed), text.size());
    }
    return 0;
}
