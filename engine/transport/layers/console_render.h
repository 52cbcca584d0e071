#pragma once

// Rendering of traced data for the console layer: plain text, hex dump or
// indented XML, with credentials blanked out.

#include <string>

namespace Norvan {

extern const char kTextRemoved[];

// Two lower-case hex digits and a blank per byte, a line end after every
// 16th byte and at the end.
std::string PrepareHexData(const unsigned char* data, unsigned long length);
// Tags and texts on lines of their own, indented by nesting.
std::string PrepareXmlData(const unsigned char* data, unsigned long length);
// The bytes up to the first zero byte.
std::string PreparePlainData(const unsigned char* data, unsigned long length);

// A copy of the data in which the secrets of SASL exchanges (the content
// of <auth mechanism=...> and <response> elements) and the values of
// Authorization and Proxy-Authorization header lines are replaced by
// kTextRemoved.
std::string RedactCredentials(const unsigned char* data, unsigned long length);

// The same blanking over a stream that arrives in pieces, so a secret split
// between two reads is blanked too. A piece's end that may still begin a
// secret (part of a tag or of a header name) is held back and comes out at
// the front of the next piece.
class tCredentialRedactor {
public:
    std::string Feed(const unsigned char* data, unsigned long length);
    // What is held back, as it stands.
    std::string Flush();

private:
    enum Mode { kText, kTag, kLineStart, kContent, kHeaderValue };
    void Step(char c, std::string& out);

    Mode mMode = kText;
    bool mAtLineStart = true;
    bool mContentMarked = false;
    std::string mHeld;
};

}  // namespace Norvan
