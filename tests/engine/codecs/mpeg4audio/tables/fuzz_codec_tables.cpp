// Codec table files on arbitrary input. The first byte picks the mode:
// bit 0 set makes the sha256 trailer right for whatever content follows (so
// the checks behind the checksum are reached), bit 1 splices the input into
// a tree's test set (a table's lines replaced by the input's; bit 2 set:
// mpeg4-sbr-ps, else mpeg4-aac) instead of taking it whole. A set that loads is then decoded from: every codebook
// reads codes from the input's bytes, whole and bit by bit, and unpacks them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/codecs/mpeg4audio/tables/codec_table_schema.h"
#include "engine/codecs/mpeg4audio/tables/codec_tables.h"

namespace {

std::string Resign(const std::string& text) {
    size_t at = text.rfind("sha256 ");
    std::string body = at == std::string::npos ? text : text.substr(0, at);
    if (!body.empty() && body.back() != '\n') body += '\n';
    return body + "sha256 " + CodecTables_Sha256Hex(body) + "\n";
}

std::string ReadTestSet(const char* set) {
    const char* root = std::getenv("LC_SOURCE_DIR");
    std::string path = std::string(root ? root : LC_FUZZ_SOURCE_DIR) + "/engine/codecs/mpeg4audio/tables/test-sets/" + set +
                       ".test.txt";
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bit 2 of the mode picks the set spliced into.
const std::string& TestSet(bool sbrPs) {
    static const std::string aac = ReadTestSet("mpeg4-aac");
    static const std::string sbr = ReadTestSet("mpeg4-sbr-ps");
    return sbrPs ? sbr : aac;
}

// Where each "array"/"huffman" line of a test set starts.
std::vector<size_t> TableStarts(const std::string& base) {
    std::vector<size_t> starts;
    for (size_t pos = 0; (pos = base.find('\n', pos)) != std::string::npos; ++pos)
        if (base.compare(pos + 1, 6, "array ") == 0 || base.compare(pos + 1, 8, "huffman ") == 0)
            starts.push_back(pos + 1);
    return starts;
}

const std::vector<size_t>& TestSetStarts(bool sbrPs) {
    static const std::vector<size_t> aac = TableStarts(TestSet(false));
    static const std::vector<size_t> sbr = TableStarts(TestSet(true));
    return sbrPs ? sbr : aac;
}

void Exercise(const CodecTableSet& set, const uint8_t* data, size_t size) {
    for (size_t i = 0; i < set.huffmanCount(); ++i) {
        const CodecHuffmanCodebook& cb = set.huffmanAt(i);
        Mpeg4BitReader r;
        BitReader_Init(&r, data, static_cast<uint32_t>(size));
        int values[4];
        for (int k = 0; k < 64 && BitReader_BitsLeft(&r) > -64; ++k) {
            const int32_t s = CodecHuffman_Decode(&cb, &r);
            if (s != kCodecHuffmanInvalid && (s < 0 || static_cast<uint32_t>(s) >= cb.count)) abort();
            CodecHuffman_Unpack(&cb, s, values);
        }
        int32_t node = 0;
        for (size_t b = 0; b < size * 8 && b < 2048; ++b) {
            const int32_t s = CodecHuffman_Step(&cb, &node, (data[b / 8] >> (7 - b % 8)) & 1);
            if (s >= 0 && static_cast<uint32_t>(s) >= cb.count) abort();
        }
    }
    for (size_t i = 0; i < set.arrayCount(); ++i) {
        const CodecTableArray& a = set.arrayAt(i);
        volatile double sum = 0;
        for (uint32_t k = 0; k < a.count; ++k) sum = sum + a.reals[k];
        (void)sum;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (mode & 2) {
        // The input (after its first byte) replaces the lines of one table
        // of the test set: the table whose index is that byte.
        const std::string& base = TestSet(mode & 4);
        const std::vector<size_t>& starts = TestSetStarts(mode & 4);
        if (!starts.empty() && !text.empty()) {
            const size_t start = starts[static_cast<uint8_t>(text[0]) % starts.size()];
            const size_t first = base.find('\n', start) + 1;
            const size_t end = base.find("\nend\n", first - 1);
            std::string lines = text.substr(1);
            if (!lines.empty() && lines.back() != '\n') lines += '\n';
            text = base.substr(0, first) + lines + base.substr(end + 1);
        }
    }
    if (mode & 1) text = Resign(text);
    CodecTableError error;
    std::shared_ptr<const CodecTableSet> set = CodecTables_Parse(text, "fuzz", kCodecTablesAllowTest, &error);
    if (set) {
        Exercise(*set, data, size);
    } else {
        const std::string line = CodecTables_ErrorLine(error, "fuzz");
        if (error.check.empty() || line.empty()) abort();
    }
    return 0;
}
