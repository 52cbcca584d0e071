// Whether a picture (PPM) shows a name label as the layout renderer draws
// it, for the end-to-end tests that read the clients' windows.
//
//   e2e_label_in_place FILE.ppm NAME    exit status 0 when FILE shows NAME,
//                                       1 when not, 2 when FILE is unreadable

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/engine/media/manager/layout/label_check.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: e2e_label_in_place FILE.ppm NAME\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string magic;
  unsigned width = 0, height = 0, depth = 0;
  in >> magic >> width >> height >> depth;
  in.get();
  if (!in || magic != "P6" || depth != 255 || !width || !height || width > 8192 || height > 8192) {
    std::fprintf(stderr, "e2e_label_in_place: %s is no PPM picture\n", argv[1]);
    return 2;
  }
  std::string rgb(size_t(width) * height * 3, '\0');
  if (!in.read(&rgb[0], std::streamsize(rgb.size()))) {
    std::fprintf(stderr, "e2e_label_in_place: %s is cut short\n", argv[1]);
    return 2;
  }
  ca::tRGBAImage pic;
  pic.width = width;
  pic.height = height;
  pic.pixels.resize(size_t(width) * height * 4);
  for (size_t i = 0; i < size_t(width) * height; ++i) {
    for (int c = 0; c < 3; ++c) pic.pixels[i * 4 + c] = uint8_t(rgb[i * 3 + c]);
    pic.pixels[i * 4 + 3] = 255;
  }
  return label_check::ShowsLabel(pic, argv[2]) ? 0 : 1;
}
