#pragma once

// Pictures the render tests leave in the build's artifacts folder.

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>

// A picture for a person to look at in the build's artifacts folder: P5
// (luma) or P6 (RGB), rowBytes of each pitch-spaced row.
inline void SaveArtifact(const char* name, const char* magic, uint32_t width, uint32_t height, const uint8_t* rows,
                         size_t pitch, size_t rowBytes) {
#ifdef LC_ARTIFACTS_DIR
  mkdir(LC_ARTIFACTS_DIR, 0755);
  FILE* out = fopen((std::string(LC_ARTIFACTS_DIR) + "/" + name).c_str(), "wb");
  if (!out) return;
  fprintf(out, "%s\n%u %u\n255\n", magic, width, height);
  for (uint32_t row = 0; row < height; ++row) fwrite(rows + row * pitch, 1, rowBytes, out);
  fclose(out);
#else
  (void)name, (void)magic, (void)width, (void)height, (void)rows, (void)pitch, (void)rowBytes;
#endif
}
