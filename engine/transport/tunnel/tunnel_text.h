#pragma once

// Text functions of the HTTP tunnel: URL encoding, parameter look-up
// in "name=value&..." texts, and the reader of one downloaded line.

#include <string>

#include "engine/base/text/base64.h"

namespace Norvan {
namespace Tunnel {

// The shared standard Base64 (lenient decoder).
using Base64 = base64::Base64;

// Letters, digits and "-_.!~*'()" as they are, a blank as "+", every other
// byte as "%XX" (upper-case). Answers the length written (at most size - 1,
// terminated); out needs 3 x length + 1 bytes for the whole text.
size_t UrlEncode(const char* text, char* out, size_t size);
std::string UrlEncodeString(const std::string& text);
// "+" as a blank, "%" and two hexadecimal digits as that byte; a lone "%"
// becomes "?".
void UrlDecode(const std::string& text, std::string& out);
std::string UrlDecodeString(const std::string& text);

// The value after the first occurrence of name when "=" follows it, up to
// "\n", "\r", "&" or ","; else empty.
std::string getParameter(const std::string& text, const std::string& name);

// One downloaded line (without its "\n"; a trailing "\r" is dropped).
enum teTunnelLine { LINE_EMPTY, LINE_CONTROL, LINE_DATA, LINE_BAD };
// LINE_CONTROL: out holds the text after "c:". LINE_DATA: out holds the
// decoded bytes. LINE_BAD: the line holds characters that are not Base64,
// padding in the wrong place, or a length that is no whole group; out is
// left empty.
teTunnelLine DecodeTunnelLine(const char* line, size_t length, std::string& out);

}  // namespace Tunnel
}  // namespace Norvan
