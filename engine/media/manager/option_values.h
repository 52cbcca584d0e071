#pragma once

// Value syntaxes of the media options: parsers (options_set*) and
// formatters (options_get*). Each returns true on success; formatters fail
// when the text does not fit the buffer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Norvan {

// Forward-error-correction request: n data packets (<16), m FEC packets
// (<9) and the interleave flag.
struct tFecParams {
    uint8_t n;
    uint8_t m;
    uint8_t i;
    bool operator==(const tFecParams& o) const { return n == o.n && m == o.m && i == o.i; }
    bool operator!=(const tFecParams& o) const { return !(*this == o); }
};

struct tFontValue {
    std::string name;
    int weight;
    int size;
};

struct tOptionEnumItem {
    int value;
    const char* name;
};

extern const tOptionEnumItem OPTIONS_ENUM_LOG_LEVEL[];
extern const tOptionEnumItem OPTIONS_ENUM_WX_MODE[];
extern const tOptionEnumItem OPTIONS_ENUM_3D_QUALITY[];
extern const tOptionEnumItem OPTIONS_ENUM_3D_DEBUG[];
extern const tOptionEnumItem OPTIONS_ENUM_RENDER_MODE[];
extern const tOptionEnumItem OPTIONS_ENUM_PIXEL_FMT[];

bool options_set(const char* text, bool& out);
bool options_set(const char* text, int32_t& out);
bool options_set(const char* text, uint32_t& out);
bool options_set(const char* text, float& out);
bool options_set(const char* text, tFecParams& out);
bool options_set(const char* text, tFontValue& out);
bool options_set(const char* text, void*& out);
bool options_set_enum(const char* text, const tOptionEnumItem* items, int& out);
bool options_set_pair(const char* text, uint32_t& first, uint32_t& second);
bool options_set_pair(const char* text, void*& first, void*& second);

bool options_get(bool value, char* buffer, size_t length);
bool options_get(uint32_t value, char* buffer, size_t length);
bool options_get(int32_t value, char* buffer, size_t length);
bool options_get(float value, char* buffer, size_t length);
bool options_get(const tFecParams& value, char* buffer, size_t length);
bool options_get(const tFontValue& value, char* buffer, size_t length);
// Multi-string: each name and a zero byte, then one more zero byte.
bool options_get(const std::vector<std::string>& names, char* buffer, size_t length);
// Plain text.
bool options_get_text(const char* text, char* buffer, size_t length);
bool options_get_enum(int value, const tOptionEnumItem* items, char* buffer, size_t length);
bool options_get_pair(uint32_t first, uint32_t second, char* buffer, size_t length);
bool options_get_pair(float first, float second, char* buffer, size_t length);

}  // namespace Norvan
