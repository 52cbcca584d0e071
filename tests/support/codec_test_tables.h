#pragma once
// The tree's codec test table sets (engine/codecs/mpeg4audio/tables/test-sets/
// <set>.test.txt) for tests: loaded with kind test allowed, once per process.
//   const CodecTableSet* aac = TestCodecTables("mpeg4-aac");  // nullptr: see the failure
//   ASSERT_NE(aac, nullptr) << TestCodecTablesError("mpeg4-aac");
// LC_SOURCE_DIR (set by tests/test_main.cpp) names the source tree.

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/codecs/mpeg4audio/tables/codec_tables.h"

inline std::string TestCodecTablesPath(const std::string& setName) {
    const char* root = std::getenv("LC_SOURCE_DIR");
    return std::string(root ? root : ".") + "/engine/codecs/mpeg4audio/tables/test-sets/" + setName +
           ".test.txt";
}

namespace codec_test_tables_detail {
struct Entry {
    std::shared_ptr<const CodecTableSet> set;
    std::string error;
};
inline const Entry& Get(const std::string& setName) {
    static std::mutex lock;
    static std::map<std::string, Entry> loaded;
    std::lock_guard<std::mutex> guard(lock);
    auto it = loaded.find(setName);
    if (it == loaded.end()) {
        Entry e;
        CodecTableError error;
        e.set = CodecTables_LoadFile(TestCodecTablesPath(setName), kCodecTablesAllowTest, &error);
        if (!e.set) e.error = CodecTables_ErrorLine(error, setName);
        it = loaded.emplace(setName, std::move(e)).first;
    }
    return it->second;
}
}  // namespace codec_test_tables_detail

inline const CodecTableSet* TestCodecTables(const std::string& setName) {
    return codec_test_tables_detail::Get(setName).set.get();
}
inline std::string TestCodecTablesError(const std::string& setName) {
    return codec_test_tables_detail::Get(setName).error;
}
