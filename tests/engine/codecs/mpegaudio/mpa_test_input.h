#pragma once
// Byte input for the MPEG audio decoder's read callback and the tree's
// mpeg-layer3 test set, for the MPEG audio tests and fuzzers.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/codecs/mpeg4audio/tables/codec_tables.h"

namespace mpa_test {

struct ByteSource {
  const std::vector<uint8_t>* bytes;
  size_t at = 0;
};

// The decoder's read callback on a ByteSource.
inline int ReadByteSource(uint8_t* destination, int maxBytes, void* user) {
  auto* s = static_cast<ByteSource*>(user);
  const size_t n = std::min<size_t>(static_cast<size_t>(maxBytes), s->bytes->size() - s->at);
  std::memcpy(destination, s->bytes->data() + s->at, n);
  s->at += n;
  return static_cast<int>(n);
}

// The tree's mpeg-layer3 test set below $LC_SOURCE_DIR, else below root,
// loaded once; aborts when it does not load.
inline const CodecTableSet* Layer3TestSetOrAbort(const char* root) {
  static const std::shared_ptr<const CodecTableSet> set = [root] {
    const char* env = std::getenv("LC_SOURCE_DIR");
    const std::string path =
        std::string(env ? env : root) + "/engine/codecs/mpeg4audio/tables/test-sets/mpeg-layer3.test.txt";
    std::shared_ptr<const CodecTableSet> loaded = CodecTables_LoadFile(path, kCodecTablesAllowTest, nullptr);
    if (!loaded) abort();  // the tree's test set must load
    return loaded;
  }();
  return set.get();
}

}  // namespace mpa_test
