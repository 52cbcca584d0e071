// The merge of BRTP recordings on files of any bytes: the input split in
// two at its first byte's share, each half an input with one own SSRC.
#include <stddef.h>
#include <stdint.h>

#include <set>
#include <vector>

#include "engine/media/record/brtp_merge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t cut = 1 + (size - 1) * data[0] / 255;
  std::vector<std::vector<uint8_t>> files{std::vector<uint8_t>(data + 1, data + cut),
                                          std::vector<uint8_t>(data + cut, data + size)};
  std::vector<uint8_t> out;
  Norvan::BrtpMergeBytes(files, {{0x11223344u}, {}}, &out);
  // Every byte out came from a record of an input: never more than in.
  if (out.size() > size) __builtin_trap();
  return 0;
}
