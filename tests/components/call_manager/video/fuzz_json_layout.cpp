// Participant layout documents (a caller's option value): loading, then the
// places for a few areas and counts.

#include <cstddef>
#include <cstdint>
#include <string>

#include "components/call_manager/video/json_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string json(reinterpret_cast<const char*>(data), size);
    void* layout = nullptr;
    char error[256];
    if (!JsonLayout::LoadLayout(json.c_str(), &layout, error)) return 0;
    JsonLayout::tLayoutAttributes attributes;
    JsonLayout::GetLayoutAttributes(layout, attributes);
    Norvan::tiMediaEvents::tRect places[9];
    const int areas[][2] = {{1280, 720}, {1000, 1000}, {0, 0}, {-5, 7}, {INT32_MAX, 1}};
    for (const auto& a : areas)
        for (int count : {1, 4, 9}) JsonLayout::GetLayoutPosition(count, places, a[0], a[1], layout);
    JsonLayout::FreeLayout(layout);
    return 0;
}
