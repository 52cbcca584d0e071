// Feeds arbitrary bytes to the console layer's credential scanner in pieces
// whose sizes the input chooses: the pieces' output joined must equal the
// output of the whole, and a secret planted in the stream never survives.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/transport/layers/console_render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    unsigned step = unsigned(data[0] % 32) + 1;
    const std::string secret = "Zq9Secret9qZ";
    std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);
    stream += "<auth mechanism='PLAIN'>" + secret + "</auth>";
    const auto* bytes = reinterpret_cast<const unsigned char*>(stream.data());

    std::string whole = Norvan::RedactCredentials(bytes, stream.size());
    Norvan::tCredentialRedactor redactor;
    std::string joined;
    for (size_t at = 0; at < stream.size(); at += step) {
        size_t n = stream.size() - at < step ? stream.size() - at : step;
        joined += redactor.Feed(bytes + at, n);
    }
    joined += redactor.Flush();
    if (joined != whole) std::abort();
    // Whatever comes before it, the planted secret is blanked: the output
    // holds no more copies of it than the input did before it.
    auto count = [&](const std::string& text, size_t end) {
        size_t n = 0;
        for (size_t at = text.find(secret); at != std::string::npos && at < end; at = text.find(secret, at + 1)) ++n;
        return n;
    };
    if (count(whole, whole.size()) > count(stream, size - 1)) std::abort();
    return 0;
}
