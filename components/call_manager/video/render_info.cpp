#include "components/call_manager/video/render_info.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace Tandemo {

uint32_t RIT_to_MRT(uint32_t type) {
    if (type <= 7) return type;
    if (type <= 10) return type + 1;
    return 1;
}

uint32_t MRT_to_RIT(uint32_t type) {
    if (type <= 7) return type;
    if (type >= 9 && type <= 11) return type - 1;
    return 1;
}

tCallRenderInfo ToMediaRenderInfo(const tRenderInfo& info, uint8_t flag) {
    tCallRenderInfo out;
    out.window[0] = info.window[0];
    out.window[1] = info.window[1];
    out.color = info.color;
    out.type = RIT_to_MRT(info.type);
    out.width = info.width;
    out.height = info.height;
    out.flag = flag;
    return out;
}

tRenderInfo FromMediaRenderInfo(const tCallRenderInfo& info) {
    tRenderInfo out;
    out.window[0] = info.window[0];
    out.window[1] = info.window[1];
    out.color = info.color;
    out.type = MRT_to_RIT(info.type);
    out.width = info.width;
    out.height = info.height;
    return out;
}

unsigned long get_image_from_pngfile(const char* path, unsigned char** pixels) {
    *pixels = nullptr;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!path || !png_image_begin_read_from_file(&image, path)) return 0;
    image.format = PNG_FORMAT_BGR;
    const size_t row = size_t(image.width) * 3;
    const size_t size = row * image.height;
    if (!size) {
        png_image_free(&image);
        return 0;
    }
    auto* out = static_cast<unsigned char*>(std::malloc(size));
    // A negative row stride stores the last row first.
    if (!out || !png_image_finish_read(&image, nullptr, out, -png_int_32(row), nullptr)) {
        std::free(out);
        png_image_free(&image);
        return 0;
    }
    *pixels = out;
    return (unsigned long)size;
}

}  // namespace Tandemo
