// twinvq_table_generator: writes <folder>/mpeg4-twinvq.test.txt
//   twinvq_table_generator <output folder> [seed]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/codec_table_generator_twinvq.h"

// Generates the set and writes it to a folder that must already exist. Binary mode keeps newlines
// unchanged on every platform. A failed open shows up only at the flush check, which returns 1; a
// wrong argument count returns 2.
int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <output folder> [seed]\n", argv[0]);
        return 2;
    }
    const uint64_t seed = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : TwinVqTableGenerator_DefaultSeed();
    const std::string path = std::string(argv[1]) + "/mpeg4-twinvq.test.txt";
    std::ofstream out(path, std::ios::binary);
    out << TwinVqTableGenerator_Generate(seed);
    if (!out.flush()) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
        return 1;
    }
    std::printf("%s (seed %llu)\n", path.c_str(), static_cast<unsigned long long>(seed));
    return 0;
}
