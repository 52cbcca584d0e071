#include "engine/media/manager/option_values.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace Norvan {

const tOptionEnumItem OPTIONS_ENUM_LOG_LEVEL[] = {{0, "none"}, {1, "errors"}, {2, "warnings"}, {3, "full"}, {0, nullptr}};
const tOptionEnumItem OPTIONS_ENUM_WX_MODE[] = {{0, "hs"}, {1, "hdt"}, {2, "hdf"}, {3, "fd"}, {0, nullptr}};
const tOptionEnumItem OPTIONS_ENUM_3D_QUALITY[] = {{0, "low"}, {1, "medium"}, {2, "good"}, {3, "high"}, {0, nullptr}};
const tOptionEnumItem OPTIONS_ENUM_3D_DEBUG[] = {{0, "none"}, {1, "dbl"}, {2, "lines"}, {3, "full"}, {0, nullptr}};
const tOptionEnumItem OPTIONS_ENUM_RENDER_MODE[] = {
    {0, "auto"},         {1, "gdi+"},          {256, "DDrgb"},       {512, "DDyuv"},
    {65536, "D3Dbase"},  {131072, "D3Drgb"},   {262144, "D3Dyuv"},   {1048576, "OpenGL"},
    {2097152, "CoreAnimation"}, {0, nullptr}};
const tOptionEnumItem OPTIONS_ENUM_PIXEL_FMT[] = {
    {0, "yuv420p"}, {1, "rgb24"}, {2, "rgb32"}, {3, "bgr24"}, {4, "bgr32"},
    {5, "yuyvi"},   {6, "uyvyi"}, {7, "mjpeg"}, {0, nullptr}};

namespace {

bool is_gap(char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' '; }

const char* skip_gaps(const char* p) {
    while (*p && is_gap(*p)) ++p;
    return p;
}

bool fits(int written, size_t length) { return written >= 0 && static_cast<size_t>(written) < length; }

template <class T>
bool parse_element(const std::string& text, T& out);

template <>
bool parse_element<uint32_t>(const std::string& text, uint32_t& out) { return options_set(text.c_str(), out); }

template <>
bool parse_element<void*>(const std::string& text, void*& out) { return options_set(text.c_str(), out); }

template <class T>
bool parse_pair(const char* text, T& first, T& second) {
    if (!text) return false;
    const char* p = skip_gaps(text);
    if (*p != '{') return false;
    p = skip_gaps(p + 1);
    const char* semi = std::strchr(p, ';');
    if (!semi || semi == p) return false;
    std::string a(p, semi);
    p = skip_gaps(semi + 1);
    const char* close = std::strchr(p, '}');
    if (!close || close == p) return false;
    std::string b(p, close);
    T x{}, y{};
    if (!parse_element(a, x) || !parse_element(b, y)) return false;
    first = x;
    second = y;
    return true;
}

}  // namespace

bool options_set(const char* text, bool& out) {
    if (!text || !*text) {
        out = false;
        return true;
    }
    static const char* const no[] = {"0", "off", "no", "false"};
    static const char* const yes[] = {"1", "on", "yes", "true"};
    for (const char* word : no)
        if (strcasecmp(text, word) == 0) {
            out = false;
            return true;
        }
    for (const char* word : yes)
        if (strcasecmp(text, word) == 0) {
            out = true;
            return true;
        }
    return false;
}

bool options_set(const char* text, int32_t& out) {
    if (!text) return false;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text) return false;
    out = static_cast<int32_t>(v);
    return true;
}

bool options_set(const char* text, uint32_t& out) {
    if (!text) return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    if (end == text) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

bool options_set(const char* text, float& out) {
    if (!text) return false;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text) return false;
    out = static_cast<float>(v);
    return true;
}

bool options_set(const char* text, tFecParams& out) {
    if (!text) return false;
    const char* p = skip_gaps(text);
    tFecParams v{0, 0, 0};
    if (!*p || strncasecmp(p, "none", 4) == 0) {
        out = v;
        return true;
    }
    auto read_number = [&p](unsigned limit, unsigned& value) {
        if (*p < '0' || *p > '9') return false;
        unsigned long n = 0;
        while (*p >= '0' && *p <= '9') {
            n = n * 10 + static_cast<unsigned>(*p - '0');
            if (n > limit) return false;
            ++p;
        }
        value = static_cast<unsigned>(n);
        return true;
    };
    unsigned n = 0, m = 0;
    if (!read_number(15, n)) return false;
    p = skip_gaps(p);
    if (*p != '+') return false;
    ++p;
    if (!read_number(8, m)) return false;
    p = skip_gaps(p);
    if (p[0] == ',' && p[1] == 'i') v.i = 1;
    if (n != 0 && m != 0) {
        v.n = static_cast<uint8_t>(n);
        v.m = static_cast<uint8_t>(m);
    }
    out = v;
    return true;
}

bool options_set(const char* text, tFontValue& out) {
    if (!text) return false;
    const char* last = std::strrchr(text, ';');
    if (!last) return false;
    const char* second = nullptr;
    for (const char* p = last - 1; p >= text; --p)
        if (*p == ';') {
            second = p;
            break;
        }
    if (!second || second == text) return false;
    if (std::strlen(second + 1) > 63) return false;
    int weight = 0, size = 0;
    std::string w(second + 1, last);
    if (std::sscanf(w.c_str(), "%d", &weight) != 1) return false;
    if (std::sscanf(last + 1, "%d", &size) != 1) return false;
    out.name.assign(text, second);
    out.weight = weight;
    out.size = size;
    return true;
}

bool options_set(const char* text, void*& out) {
    if (!text) return false;
    void* p = nullptr;
    if (std::sscanf(text, "%p", &p) != 1) return false;
    out = p;
    return true;
}

bool options_set_enum(const char* text, const tOptionEnumItem* items, int& out) {
    if (!text || !items) return false;
    for (const tOptionEnumItem* item = items; item->name; ++item)
        if (strcasecmp(text, item->name) == 0) {
            out = item->value;
            return true;
        }
    return false;
}

bool options_set_pair(const char* text, uint32_t& first, uint32_t& second) { return parse_pair(text, first, second); }

bool options_set_pair(const char* text, void*& first, void*& second) { return parse_pair(text, first, second); }

bool options_get(bool value, char* buffer, size_t length) {
    if (!buffer || length < 2) return false;
    buffer[0] = value ? '1' : '0';
    buffer[1] = 0;
    return true;
}

bool options_get(uint32_t value, char* buffer, size_t length) {
    if (!buffer) return false;
    char text[16];
    int n = std::snprintf(text, sizeof text, "%u", value);
    return options_get_text(text, buffer, length) && n > 0;
}

bool options_get(int32_t value, char* buffer, size_t length) {
    if (!buffer) return false;
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return options_get_text(text, buffer, length);
}

bool options_get(float value, char* buffer, size_t length) {
    if (!buffer) return false;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
    return options_get_text(text, buffer, length);
}

bool options_get(const tFecParams& value, char* buffer, size_t length) {
    if (!buffer) return false;
    if (value.n == 0 || value.m == 0) return options_get_text("none", buffer, length);
    char text[32];
    std::snprintf(text, sizeof text, "%u+%u%s", value.n, value.m, value.i ? ",i" : "");
    return options_get_text(text, buffer, length);
}

bool options_get(const tFontValue& value, char* buffer, size_t length) {
    if (!buffer) return false;
    std::string text = value.name + ";" + std::to_string(value.weight) + ";" + std::to_string(value.size);
    return options_get_text(text.c_str(), buffer, length);
}

bool options_get(const std::vector<std::string>& names, char* buffer, size_t length) {
    if (!buffer) return false;
    size_t need = 1;
    for (const std::string& name : names) need += name.size() + 1;
    if (length < need) return false;
    char* p = buffer;
    for (const std::string& name : names) {
        std::memcpy(p, name.c_str(), name.size() + 1);
        p += name.size() + 1;
    }
    *p = 0;
    return true;
}

bool options_get_text(const char* text, char* buffer, size_t length) {
    if (!buffer || !text) return false;
    size_t n = std::strlen(text);
    if (length < n + 1) return false;
    std::memcpy(buffer, text, n + 1);
    return true;
}

bool options_get_enum(int value, const tOptionEnumItem* items, char* buffer, size_t length) {
    if (!items) return false;
    for (const tOptionEnumItem* item = items; item->name; ++item)
        if (item->value == value) return options_get_text(item->name, buffer, length);
    return false;
}

bool options_get_pair(uint32_t first, uint32_t second, char* buffer, size_t length) {
    if (!buffer) return false;
    char text[64];
    int n = std::snprintf(text, sizeof text, "{%u; %u}", first, second);
    return n >= 0 && static_cast<size_t>(n) + 2 <= length && options_get_text(text, buffer, length);
}

bool options_get_pair(float first, float second, char* buffer, size_t length) {
    if (!buffer) return false;
    char text[128];
    int n = std::snprintf(text, sizeof text, "{%.2f; %.2f}", static_cast<double>(first), static_cast<double>(second));
    return fits(n, sizeof text) && static_cast<size_t>(n) + 2 <= length && options_get_text(text, buffer, length);
}

}  // namespace Norvan
