// Codec-list JSON documents: parse, select and write back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/media/manager/codec_list.h"

using namespace Norvan;

// An input either leaves the current list untouched or yields a list that survives a round trip; a
// broken promise traps, which the fuzzer records as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first input and then shared by later ones, so it stays const and each run
    // changes a copy.
    static const std::vector<tCodecInfo> full = [] {
        tEngineCodecs e;
        unsigned n = 0;
        const tBuiltinCodec* voice = BuiltinCodecs(0, n);
        for (unsigned i = 0; i < n; ++i) e.voice.push_back({voice[i].displayName, voice[i].clockRate == 8000 ? 2 : 4});
        e.video = {"NORVAN H.264", "VP8"};
        e.bitrates = [](unsigned, std::vector<unsigned>& rates) {
            rates = {6300, 8000, 13000, 15200, 16000, 20000, 24000, 32000, 40000, 48000, 56000, 64000, 96000};
            return true;
        };
        return LoadCodecList(e, nullptr);
    }();
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<tCodecInfo> current = full;
    const std::string before = codecs_list_to_json(current);
    // The C string ends at the first zero byte, so the input "ab\0cd" is parsed as "ab".
    unsigned rc = codecs_list_from_json(text.c_str(), full, current, nullptr);
    if (rc != 0 && codecs_list_to_json(current) != before) __builtin_trap();  // refused: unchanged
    if (rc == 0) {
        std::vector<tCodecInfo> again;
        // The second parse starts from an empty list, so equal texts show that the result does not
        // lean on what the list held before.
        if (codecs_list_from_json(codecs_list_to_json(current).c_str(), full, again, nullptr) != 0) __builtin_trap();
        if (codecs_list_to_json(again) != codecs_list_to_json(current)) __builtin_trap();
    }
    return 0;
}
