#pragma once

// Base64 with the standard alphabet, "=" padding and no line breaks.

#include <string>
#include <vector>

namespace Norvan {
namespace base64 {

class Base64 {
public:
    static std::string encodeFromArray(const void* data, size_t length);
    static std::string encode(const std::string& bytes);
    // Characters outside the alphabet are skipped; a "=" third or fourth in
    // a group ends the text.
    static std::string decode(const std::string& text);
    // Appends the decoded bytes to out.
    static void decodeArray(const std::string& text, std::vector<char>& out);
};

}  // namespace base64
}  // namespace Norvan
