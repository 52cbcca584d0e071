#include "engine/transport/layers/console_render.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace Norvan {

const char kTextRemoved[] = "## TEXT REMOVED ##";

namespace {

bool IsAuthTag(const std::string& tag) {
    return tag.size() > 5 && tag.compare(0, 5, "<auth") == 0 &&
           (tag[5] == ' ' || std::iscntrl(static_cast<unsigned char>(tag[5]))) &&
           tag.find("mechanism") != std::string::npos;
}

bool IsSaslResponseTag(const std::string& tag) {
    if (tag.size() < 10 || tag.compare(0, 9, "<response") != 0) return false;
    char c = tag[9];
    return c == '>' || c == ' ' || std::iscntrl(static_cast<unsigned char>(c));
}

bool StartsWithNoCase(const std::string& s, size_t at, const char* word) {
    size_t n = std::strlen(word);
    return s.size() >= at + n && strncasecmp(s.c_str() + at, word, n) == 0;
}

void PrintString(std::string& out, int indent, const std::string& piece) {
    out.append(size_t(indent > 0 ? indent : 0), ' ');
    out += piece;
    out += '\n';
}

}  // namespace

std::string PrepareHexData(const unsigned char* data, unsigned long length) {
    std::string out;
    out.reserve(length * 3 + length / 16 + 2);
    char group[4];
    for (unsigned long i = 0; i < length; ++i) {
        std::snprintf(group, sizeof group, "%02x ", data[i]);
        out += group;
        if ((i + 1) % 16 == 0) out += '\n';
    }
    out += '\n';
    return out;
}

std::string PreparePlainData(const unsigned char* data, unsigned long length) {
    const void* zero = std::memchr(data, 0, length);
    size_t n = zero ? size_t(static_cast<const unsigned char*>(zero) - data) : size_t(length);
    return std::string(reinterpret_cast<const char*>(data), n);
}

std::string PrepareXmlData(const unsigned char* data, unsigned long length) {
    std::string in(reinterpret_cast<const char*>(data), length);
    std::string out;
    int indent = 3;
    bool removeNext = false;
    size_t pos = 0;
    while (pos < in.size()) {
        size_t lt = in.find('<', pos);
        if (lt == std::string::npos) break;  // trailing text without a tag is not shown
        if (lt > pos) {
            PrintString(out, indent, removeNext ? std::string(kTextRemoved) : in.substr(pos, lt - pos));
            removeNext = false;
        }
        size_t gt = in.find('>', lt);
        std::string tag = in.substr(lt, gt == std::string::npos ? std::string::npos : gt - lt + 1);
        bool closing = tag.size() > 1 && tag[1] == '/';
        bool empty = tag.size() >= 2 && tag.compare(tag.size() - 2, 2, "/>") == 0;
        if (closing) indent -= 2;
        PrintString(out, indent, tag);
        if (!closing && !empty) indent += 2;
        if (IsAuthTag(tag)) removeNext = true;
        if (gt == std::string::npos) break;
        pos = gt + 1;
    }
    return out;
}

namespace {

const char* const kHeaderNames[] = {"Proxy-Authorization:", "Authorization:"};
const size_t kMaxHeldTag = 64 * 1024;

bool IsPrefixNoCase(const std::string& held, const char* word) {
    return held.size() <= std::strlen(word) && strncasecmp(held.c_str(), word, held.size()) == 0;
}

// Whether a tag begun in `held` (no '>' yet) may still turn out to be an
// <auth mechanism=...> or <response> tag.
bool MayBeSecretTag(const std::string& held) {
    for (const char* name : {"<auth", "<response"}) {
        size_t n = std::strlen(name);
        if (held.size() <= n) {
            if (held.compare(0, held.size(), name, held.size()) == 0) return true;
            continue;
        }
        if (held.compare(0, n, name) != 0) continue;
        unsigned char next = static_cast<unsigned char>(held[n]);
        if (next == ' ' || std::iscntrl(next)) return true;
    }
    return false;
}

}  // namespace

void tCredentialRedactor::Step(char c, std::string& out) {
    switch (mMode) {
    case kText:
        if (c == '<') {
            mHeld.assign(1, c);
            mMode = kTag;
            mAtLineStart = false;
            return;
        }
        if (mAtLineStart && (c == 'P' || c == 'p' || c == 'A' || c == 'a')) {
            mHeld.assign(1, c);
            mMode = kLineStart;
            return;
        }
        out += c;
        mAtLineStart = c == '\n';
        return;
    case kLineStart: {
        mHeld += c;
        bool prefix = false;
        for (const char* name : kHeaderNames) {
            if (mHeld.size() == std::strlen(name) && strncasecmp(mHeld.c_str(), name, mHeld.size()) == 0) {
                out += mHeld;
                out += ' ';
                out += kTextRemoved;
                mHeld.clear();
                mMode = kHeaderValue;
                return;
            }
            prefix = prefix || IsPrefixNoCase(mHeld, name);
        }
        if (prefix) return;
        // Not a header of interest: the bytes go on as text.
        std::string held;
        held.swap(mHeld);
        mMode = kText;
        mAtLineStart = false;
        out += held[0];
        for (size_t i = 1; i < held.size(); ++i) Step(held[i], out);
        return;
    }
    case kHeaderValue:
        if (c == '\r' || c == '\n') {
            out += c;
            mMode = kText;
            mAtLineStart = c == '\n';
        }
        return;
    case kTag:
        mHeld += c;
        if (c == '>') {
            bool selfClosing = mHeld.size() >= 2 && mHeld[mHeld.size() - 2] == '/';
            bool secret = !selfClosing && (IsAuthTag(mHeld) || IsSaslResponseTag(mHeld));
            out += mHeld;
            mHeld.clear();
            mMode = secret ? kContent : kText;
            mContentMarked = false;
            return;
        }
        if (MayBeSecretTag(mHeld) && mHeld.size() < kMaxHeldTag) return;
        {
            // The last byte may begin something of its own.
            out.append(mHeld, 0, mHeld.size() - 1);
            mHeld.clear();
            mMode = kText;
            Step(c, out);
        }
        return;
    case kContent:
        if (c == '<') {
            mHeld.assign(1, c);
            mMode = kTag;
            return;
        }
        if (!mContentMarked) out += kTextRemoved;
        mContentMarked = true;
        return;
    }
}

std::string tCredentialRedactor::Feed(const unsigned char* data, unsigned long length) {
    std::string out;
    out.reserve(length + mHeld.size());
    for (unsigned long i = 0; i < length; ++i) Step(char(data[i]), out);
    return out;
}

std::string tCredentialRedactor::Flush() {
    std::string out;
    out.swap(mHeld);
    if (mMode == kTag || mMode == kLineStart) mMode = kText;
    return out;
}

std::string RedactCredentials(const unsigned char* data, unsigned long length) {
    tCredentialRedactor redactor;
    std::string out = redactor.Feed(data, length);
    return out + redactor.Flush();
}

}  // namespace Norvan
