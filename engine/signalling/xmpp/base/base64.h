#pragma once

// Standard Base64 with a lenient decoder that skips foreign characters.

#include <string>
#include <vector>

namespace xbase {

class Base64 {
 public:
  static std::string encode(const std::string& bytes);
  static std::string encodeFromArray(const void* bytes, size_t length);
  static std::string decode(const std::string& text);
  static void decodeArray(const std::string& text, std::vector<char>* out);
};

}  // namespace xbase
