// Codec table sets: the parser and checks of the table files, the Huffman
// decoders built from them, and the runtime's sets (see README.md here).
#include "engine/codecs/mpeg4audio/tables/codec_tables.h"

#include <dlfcn.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>

#include "engine/codecs/mpeg4audio/tables/codec_table_schema.h"

#ifndef LC_INSTALL_PREFIX
// Used when the build defines no prefix of its own. CodecTables_SearchFolders appends the share
// folder below it and searches that last.
#define LC_INSTALL_PREFIX "/usr/local"
#endif

// ---------------------------------------------------------------------------
// Huffman decoding

// First-level lookup of firstBits bits; entries: kind in bits 30-31, code
// length (or the bits read before the code went invalid) in bits 24-29, the
// symbol or the tree node in bits 0-23.
struct CodecHuffmanDecoder {
    // The longest code length capped at kMaxFirstBits, so the table has 2^firstBits entries and a
    // book of short codes gets a small table.
    int firstBits = 0;
    std::vector<uint32_t> table;
    // Node n has children tree[2n] (bit 0) and tree[2n + 1] (bit 1): 0 none,
    // > 0 the inner node, < 0 the leaf of symbol -child - 1.
    std::vector<int32_t> tree;
};

namespace {

// Worked entries: symbol 5 with a 3-bit code is 0x03000005. Inner node 7 reached after 10 bits is
// 0x4A000007, which is kind 1, length 10 and node 7.
constexpr uint32_t kEntryLeaf = 0u << 30;
constexpr uint32_t kEntryNode = 1u << 30;
constexpr uint32_t kEntryInvalid = 2u << 30;
// Caps the first-level table at 1024 entries. Longer codes finish bit by bit in the tree.
constexpr int kMaxFirstBits = 10;

// Builds the tree and the first-level table; false when one code is a
// prefix of another (or equal to it).
bool BuildDecoder(const std::vector<CodecHuffmanEntry>& entries, CodecHuffmanDecoder* d) {
    // Node 0 is the root and is no node's child, which leaves 0 free to mean "no child". Codes 0,
    // 10 and 11 for symbols 0, 1 and 2 give the tree {-1, 1, -2, -3}: bit 0 at the root is the
    // leaf of symbol 0, bit 1 leads to node 1, and node 1 holds the two other leaves.
    d->tree.assign(2, 0);
    for (const CodecHuffmanEntry& e : entries) {
        int32_t node = 0;
        // Codes are right-aligned in e.code, so the walk goes from bit length - 1 down to 0, the
        // order in which the bits arrive in the stream.
        for (int i = e.length - 1; i >= 0; --i) {
            const uint32_t bit = (e.code >> i) & 1;
            int32_t& child = d->tree[2 * static_cast<size_t>(node) + bit];
            if (child < 0) return false;  // a shorter code is a prefix of this one
            if (i == 0) {
                if (child != 0) return false;  // this code is a prefix of a longer one
                // The extra -1 keeps symbol 0 apart from "no child": symbol 0 is stored as -1,
                // symbol 1 as -2.
                child = -e.symbol - 1;
            } else {
                if (child == 0) {
                    // The new node's number has to be stored before the push_back calls, because
                    // they may move the vector and leave the reference child dangling.
                    child = static_cast<int32_t>(d->tree.size() / 2);
                    d->tree.push_back(0);
                    d->tree.push_back(0);
                }
                // Read again by index rather than through child, which may no longer be valid
                // after the growth above.
                node = d->tree[2 * static_cast<size_t>(node) + bit];
            }
        }
    }
    int maxLength = 0;
    for (const CodecHuffmanEntry& e : entries) maxLength = std::max<int>(maxLength, e.length);
    d->firstBits = std::min(maxLength, kMaxFirstBits);
    d->table.assign(size_t{1} << d->firstBits, 0);
    // Each index v stands for the next firstBits bits of the stream, first bit on top. With codes
    // 0, 10 and 11 firstBits is 2: indexes 0 and 1 both give symbol 0 with length 1, index 2 gives
    // symbol 1 and index 3 symbol 2, both with length 2.
    for (uint32_t v = 0; v < d->table.size(); ++v) {
        int32_t node = 0;
        uint32_t entry = kEntryNode;
        for (int depth = 1; depth <= d->firstBits; ++depth) {
            const uint32_t bit = (v >> (d->firstBits - depth)) & 1;
            const int32_t child = d->tree[2 * static_cast<size_t>(node) + bit];
            if (child == 0) {
                // The depth counts the bit that led nowhere, so an invalid code uses up as many
                // bits here as it does in a walk through the tree.
                entry = kEntryInvalid | static_cast<uint32_t>(depth) << 24;
                break;
            }
            if (child < 0) {
                entry = kEntryLeaf | static_cast<uint32_t>(depth) << 24 | static_cast<uint32_t>(-child - 1);
                break;
            }
            node = child;
        }
        // Still the bare kEntryNode when the loop ran to its end without a break, as leaf and
        // invalid entries have other kind bits. The code is then longer than firstBits, and the
        // entry says where in the tree to go on.
        if (entry == kEntryNode) entry = kEntryNode | static_cast<uint32_t>(d->firstBits) << 24 | static_cast<uint32_t>(node);
        d->table[v] = entry;
    }
    return true;
}

}  // namespace

// Decodes one symbol: a table lookup settles codes of up to firstBits bits, and the tree finishes
// the rest. The reader ends up just after the code, or after the bit that made it invalid.
int32_t CodecHuffman_Decode(const CodecHuffmanCodebook* cb, Mpeg4BitReader* r) {
    const CodecHuffmanDecoder* d = cb->decoder;
    // The lookup reads firstBits bits from a copy, since the code may be shorter. The real reader
    // then moves by the code's own length: with firstBits 10 and a 3-bit code, 10 bits are looked
    // at and 3 consumed.
    Mpeg4BitReader peek = *r;
    const uint32_t entry = d->table[BitReader_GetBits(&peek, d->firstBits)];
    const int length = static_cast<int>((entry >> 24) & 63);
    BitReader_SkipBits(r, length);
    const uint32_t kind = entry & (3u << 30);
    if (kind == kEntryLeaf) return static_cast<int32_t>(entry & 0xFFFFFF);
    if (kind == kEntryInvalid) return kCodecHuffmanInvalid;
    // Reached for codes longer than firstBits. Those first bits are already skipped, so the walk
    // starts at the stored node and takes one new bit per level.
    int32_t node = static_cast<int32_t>(entry & 0xFFFFFF);
    for (;;) {
        const int32_t child = d->tree[2 * static_cast<size_t>(node) + BitReader_GetBit(r)];
        if (child == 0) return kCodecHuffmanInvalid;
        if (child < 0) return -child - 1;
        node = child;
    }
}

// Bit-at-a-time form of the decoder, for callers that get their bits from elsewhere than a
// Mpeg4BitReader. The caller keeps *node between calls and starts it at 0. A finished or invalid
// code sets it back to 0, ready for the next one.
int32_t CodecHuffman_Step(const CodecHuffmanCodebook* cb, int32_t* node, uint32_t bit) {
    const std::vector<int32_t>& tree = cb->decoder->tree;
    const size_t at = 2 * static_cast<size_t>(*node) + (bit & 1);
    // A node number beyond the tree reads as "no child" and so ends as an invalid code.
    const int32_t child = at < tree.size() ? tree[at] : 0;
    if (child > 0) {
        *node = child;
        return kCodecHuffmanMore;
    }
    *node = 0;
    return child == 0 ? kCodecHuffmanInvalid : -child - 1;
}

// Turns a symbol into the cb->dimension values it stands for. The caller's array needs room for
// that many.
void CodecHuffman_Unpack(const CodecHuffmanCodebook* cb, int32_t symbol, int* values) {
    const int dim = cb->dimension;
    // Symbols outside 0..count-1 give all zeros, so values is filled on every path.
    if (symbol < 0 || static_cast<uint32_t>(symbol) >= cb->count) {
        for (int i = 0; i < dim; ++i) values[i] = 0;
        return;
    }
    // For one dimension the symbol is the value itself, with no offset even when the book is
    // signed.
    if (dim == 1) {
        values[0] = symbol;
        return;
    }
    // The symbol is a number in base mod whose first value is the most significant digit. Signed
    // with lav 1 and 4 values: mod is 3, and symbol 40 has the digits 1 1 1 1, which less the
    // offset 1 are 0 0 0 0. Unsigned with lav 7 and 2 values: mod is 8, and symbol 10 gives 1 and
    // 2.
    const int mod = cb->isSigned ? 2 * cb->lav + 1 : cb->lav + 1;
    const int off = cb->isSigned ? cb->lav : 0;
    int rest = symbol;
    // Filled from the last value to the first, because the remainder yields the least significant
    // digit first.
    for (int i = dim - 1; i >= 0; --i) {
        values[i] = rest % mod - off;
        rest /= mod;
    }
}

// ---------------------------------------------------------------------------
// The set

struct CodecTableSet::Impl {
    // The state behind the public set. The views handed to callers point into the strings, vectors
    // and decoders stored beside them, so the two store vectors must not grow or be reordered once
    // CodecTables_Parse has set those pointers.
    std::string name, standard, dataVersion, fileName;
    CodecSetKind kind = CodecSetKind::kTest;
    struct ArrayStore {
        std::string name;
        CodecTableArray view;
        // Empty for the float types; the view's ints pointer is null then.
        std::vector<int32_t> ints;
        // Filled for every type. Integer arrays get a copy of their values here, so a caller can
        // read any array as reals.
        std::vector<double> reals;
    };
    struct HuffmanStore {
        std::string name;
        CodecHuffmanCodebook view;
        std::vector<CodecHuffmanEntry> entries;  // by symbol
        CodecHuffmanDecoder decoder;
    };
    std::vector<ArrayStore> arrays;
    std::vector<HuffmanStore> huffmans;
    // Name to position in the vectors above. The transparent std::less<> lets find take a
    // string_view without building a std::string.
    std::map<std::string, size_t, std::less<>> arrayIndex, huffmanIndex;
};

struct CodecTableSetBuilder {
    // Takes over the finished Impl and returns it as const. The Impl stays at its heap address, so
    // the pointers inside the views survive this step.
    static std::shared_ptr<const CodecTableSet> Make(std::unique_ptr<CodecTableSet::Impl> impl) {
        return std::shared_ptr<const CodecTableSet>(new CodecTableSet(std::move(impl)));
    }
};

CodecTableSet::CodecTableSet(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is a complete type, as the unique_ptr needs that to delete it.
CodecTableSet::~CodecTableSet() = default;
const std::string& CodecTableSet::name() const { return impl_->name; }
const std::string& CodecTableSet::standard() const { return impl_->standard; }
const std::string& CodecTableSet::dataVersion() const { return impl_->dataVersion; }
CodecSetKind CodecTableSet::kind() const { return impl_->kind; }
const std::string& CodecTableSet::fileName() const { return impl_->fileName; }

// Null for an unknown name. The pointer leads into the set, so it is good for as long as the
// caller keeps the set alive.
const CodecTableArray* CodecTableSet::array(std::string_view name) const {
    auto it = impl_->arrayIndex.find(name);
    return it == impl_->arrayIndex.end() ? nullptr : &impl_->arrays[it->second].view;
}
const CodecHuffmanCodebook* CodecTableSet::huffman(std::string_view name) const {
    auto it = impl_->huffmanIndex.find(name);
    return it == impl_->huffmanIndex.end() ? nullptr : &impl_->huffmans[it->second].view;
}
size_t CodecTableSet::arrayCount() const { return impl_->arrays.size(); }
// Position in file order; i must be below arrayCount().
const CodecTableArray& CodecTableSet::arrayAt(size_t i) const { return impl_->arrays[i].view; }
size_t CodecTableSet::huffmanCount() const { return impl_->huffmans.size(); }
const CodecHuffmanCodebook& CodecTableSet::huffmanAt(size_t i) const { return impl_->huffmans[i].view; }

// ---------------------------------------------------------------------------
// Parsing and checks

namespace {

// Checked before the checksum is computed. CodecTables_LoadFile uses the same limit to stop
// reading early.
constexpr size_t kMaxFileBytes = 16u << 20;
constexpr size_t kMaxNameLength = 64;
constexpr uint32_t kMaxDimension = 1u << 20;
// Limit on the product of all dimensions. It also keeps the 32-bit multiplication of a shape from
// overflowing.
constexpr uint32_t kMaxValues = 1u << 22;
// Symbols and tree nodes must fit the 24 low bits of a first-level entry. 2^16 codes of at most 32
// bits make about 2 million inner nodes, well below 2^24; raising this limit or the code length
// means checking that again.
constexpr uint32_t kMaxSymbols = 1u << 16;
constexpr size_t kMaxTables = 512;

// One array as read from the file, before the schema checks. Its type decides which of the two
// vectors is filled.
struct ParsedArray {
    std::string name;
    CodecValueType type;
    uint8_t rank;
    uint32_t shape[3];
    std::vector<int32_t> ints;
    std::vector<double> reals;
};

// One codebook as read. Symbols may come in any order here; the built set sorts them by symbol.
struct ParsedHuffman {
    std::string name;
    std::vector<CodecHuffmanEntry> entries;  // file order
};

// Fills in the caller's error, if there is one, and returns nullptr, which converts to an empty
// shared_ptr. That lets a check end the parse with one "return fail(...)". It holds a view of the
// file name, which must outlive it.
class Failure {
public:
    explicit Failure(CodecTableError* out, std::string_view file) : out_(out), file_(file) {}
    std::nullptr_t operator()(const char* check, std::string_view table, const std::string& detail) {
        if (out_) {
            out_->file = std::string(file_);
            out_->check = check;
            out_->table = std::string(table);
            out_->detail = detail;
        }
        return nullptr;
    }

private:
    CodecTableError* out_;
    std::string_view file_;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Words between blanks and tabs, none of them empty. They are views into line, so the text behind
// it must outlive them.
std::vector<std::string_view> Split(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        size_t j = i;
        while (j < line.size() && !IsBlank(line[j])) ++j;
        if (j > i) words.push_back(line.substr(i, j - i));
        i = j;
    }
    return words;
}

// The dash flag picks the alphabet: true for set names, false for table names.
bool ValidName(std::string_view s, bool dash) {
    if (s.empty() || s.size() > kMaxNameLength) return false;
    for (char c : s) {
        // Set names: lower case, digits, '-'; table names: letters (the
        // standard's "dB"), digits, '_'.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (dash ? c == '-' : (c == '_' || (c >= 'A' && c <= 'Z')));
        if (!ok) return false;
    }
    return true;
}

// Accepts the string only when all of it is one number: "12x" and a lone "+" fail, and so does a
// value beyond 64 bits.
bool ParseInt64(std::string_view s, int64_t* v) {
    if (s.empty()) return false;
    const char* b = s.data();
    // std::from_chars takes no leading '+', so it is stepped over here.
    if (*b == '+') ++b;
    auto [p, ec] = std::from_chars(b, s.data() + s.size(), *v);
    return ec == std::errc() && p == s.data() + s.size() && b < s.data() + s.size();
}

bool ParseUInt32(std::string_view s, uint32_t* v) {
    // Parsed with 64 bits first, so negative and too large numbers are caught by comparison
    // instead of wrapping.
    int64_t x;
    if (!ParseInt64(s, &x) || x < 0 || x > std::numeric_limits<uint32_t>::max()) return false;
    *v = static_cast<uint32_t>(x);
    return true;
}

bool ParseReal(std::string_view s, double* v) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    // With one '+' removed, this refuses a second sign such as "++1" or "+" alone.
    if (s.empty() || s[0] == '+' || (s[0] == '-' && s.size() > 1 && s[1] == '+')) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *v);
    // std::from_chars also reads "inf" and "nan"; the isfinite test keeps them out of the tables.
    return ec == std::errc() && p == s.data() + s.size() && std::isfinite(*v);
}

// Limits for integer values. The ranges all fit int32_t, the type they are stored in. The float
// types land in the default too, but the parser does not use the limits for them.
void TypeRange(CodecValueType t, int64_t* lo, int64_t* hi) {
    switch (t) {
        case CodecValueType::kInt8: *lo = -128; *hi = 127; break;
        case CodecValueType::kUInt8: *lo = 0; *hi = 255; break;
        case CodecValueType::kInt16: *lo = -32768; *hi = 32767; break;
        case CodecValueType::kUInt16: *lo = 0; *hi = 65535; break;
        default: *lo = std::numeric_limits<int32_t>::min(); *hi = std::numeric_limits<int32_t>::max(); break;
    }
}

bool IsReal(CodecValueType t) { return t == CodecValueType::kFloat32 || t == CodecValueType::kFloat64; }

std::string ShapeText(uint8_t rank, const uint32_t* shape) {
    std::string s;
    for (int i = 0; i < rank; ++i) {
        if (i) s += 'x';
        s += std::to_string(shape[i]);
    }
    return s;
}

// Reads one to three dimensions joined by 'x'. "32x20" gives rank 2 and shape 32, 20, 1. An empty
// part, as in "32x", and a zero dimension are refused.
bool ParseShape(std::string_view s, uint8_t* rank, uint32_t* shape) {
    // Unused dimensions stay 1, so multiplying or comparing all three works for any rank.
    shape[0] = shape[1] = shape[2] = 1;
    *rank = 0;
    uint64_t product = 1;
    size_t i = 0;
    while (true) {
        size_t j = s.find('x', i);
        std::string_view part = s.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
        uint32_t n;
        // The rank test comes first, so a fourth dimension is refused before anything is written
        // past shape[2].
        if (*rank == 3 || !ParseUInt32(part, &n) || n == 0 || n > kMaxDimension) return false;
        // ParseUInt32 lets a leading '+' through, but a shape may not have one.
        if (part[0] == '+') return false;
        shape[(*rank)++] = n;
        product *= n;
        // Tested after each factor, so product stays at or below 2^22 times 2^20 and cannot
        // overflow 64 bits.
        if (product > kMaxValues) return false;
        if (j == std::string_view::npos) return true;
        i = j + 1;
    }
}

std::string CodeText(const CodecHuffmanEntry& e) {
    std::string s;
    for (int i = e.length - 1; i >= 0; --i) s += ((e.code >> i) & 1) ? '1' : '0';
    return s;
}

// Prefix-free: sorted by left-aligned code then length, a code is a prefix
// of another exactly when it is a prefix of its successor.
bool FindPrefixPair(const std::vector<CodecHuffmanEntry>& entries, const CodecHuffmanEntry** a,
                    const CodecHuffmanEntry** b) {
    // Each code is moved to the top of 64 bits so that codes of different lengths compare as bit
    // strings. Lengths must be 1..32, as the parser ensures, since a length of 0 would shift by
    // 64. On success *a is the prefix and *b the longer or equal code.
    std::vector<std::pair<uint64_t, const CodecHuffmanEntry*>> sorted;
    sorted.reserve(entries.size());
    for (const CodecHuffmanEntry& e : entries)
        sorted.emplace_back(static_cast<uint64_t>(e.code) << (64 - e.length), &e);
    std::sort(sorted.begin(), sorted.end(), [](const auto& x, const auto& y) {
        if (x.first != y.first) return x.first < y.first;
        // For equal left-aligned codes the shorter one goes first, since it is the prefix. The
        // symbol breaks the last tie, so the reported pair does not depend on the file order.
        if (x.second->length != y.second->length) return x.second->length < y.second->length;
        return x.second->symbol < y.second->symbol;
    });
    for (size_t i = 1; i < sorted.size(); ++i) {
        const CodecHuffmanEntry* p = sorted[i - 1].second;
        // Keeps the top p->length bits. Codes 10 and 101 align to 0x8 and 0xA in the top hex
        // digit; the 2-bit mask 0xC turns 0xA into 0x8, which equals the first, so 10 is a prefix
        // of 101.
        const uint64_t mask = ~uint64_t{0} << (64 - p->length);
        if ((sorted[i].first & mask) == sorted[i - 1].first) {
            *a = p;
            *b = sorted[i].second;
            return true;
        }
    }
    return false;
}

// Compares bits from both ends towards the middle. A 1-bit code passes with no comparison.
bool IsPalindrome(const CodecHuffmanEntry& e) {
    for (int i = 0, j = e.length - 1; i < j; ++i, --j)
        if (((e.code >> i) & 1) != ((e.code >> j) & 1)) return false;
    return true;
}

std::string KraftText(unsigned __int128 sum) {
    // sum is in units of 2^-32.
    char text[64];
    std::snprintf(text, sizeof text, "%.9f", static_cast<double>(sum) / 4294967296.0);
    return text;
}

}  // namespace

// One log line, in the form "codec tables: FILE: CHECK check failed in table NAME: DETAIL; set SET
// absent". The table part is left out when the failure concerns the whole file.
std::string CodecTables_ErrorLine(const CodecTableError& error, std::string_view setName) {
    std::string line = "codec tables: " + error.file + ": " + error.check + " check failed";
    if (!error.table.empty()) line += " in table " + error.table;
    line += ": " + error.detail + "; set " + std::string(setName) + " absent";
    return line;
}

std::shared_ptr<const CodecTableSet> CodecTables_Parse(std::string_view text, std::string_view fileName,
                                                       uint32_t flags, CodecTableError* error) {
    // The checks run from cheap and general to specific: bytes, checksum, syntax, kind, schema,
    // prefixes, Kraft sums, bands, printed values. The first failure fills *error and returns
    // null, and later checks rely on what earlier ones established. The set's tables are built
    // after all of them have passed.
    Failure fail(error, fileName);
    if (text.size() > kMaxFileBytes) return fail("format", "", "file larger than 16 MiB");
    if (text.empty() || text.back() != '\n') return fail("format", "", "the file does not end with a line end");
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Carriage returns are refused as well, so a file with CRLF line ends fails here.
        if (u >= 0x7F || (u < 0x20 && c != '\n' && c != '\t'))
            return fail("format", "", "a byte that is not printable ASCII, tab or line end");
    }

    // Trailer: the last line, "sha256 <64 lower-case hex digits>", over
    // every byte before it.
    const size_t lastStart = text.rfind('\n', text.size() - 2) == std::string_view::npos
                                 ? 0
                                 : text.rfind('\n', text.size() - 2) + 1;
    // The final line end is left out of the trailer but has to be there. The checksum covers the
    // text up to and including the line end before the trailer.
    const std::string_view trailer = text.substr(lastStart, text.size() - 1 - lastStart);
    if (trailer.size() != 7 + 64 || trailer.substr(0, 7) != "sha256 ")
        return fail("format", "", "no \"sha256 <hex>\" last line");
    const std::string_view given = trailer.substr(7);
    for (char c : given)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return fail("format", "", "the sha256 line is not 64 lower-case hexadecimal digits");
    // Computed before any table is parsed, so a damaged file is reported as a checksum failure and
    // not as some odd value further down.
    const std::string actual = CodecTables_Sha256Hex(text.substr(0, lastStart));
    if (actual != given) return fail("checksum", "", "sha256 of the content is " + actual + ", the file says " + std::string(given));

    // Body, line by line; '#' lines and blank lines are comments.
    std::vector<std::string_view> lines;
    {
        const std::string_view body = text.substr(0, lastStart);
        size_t i = 0;
        while (i < body.size()) {
            // The body is empty or ends just after a line end, so find succeeds for each line and
            // j is never npos.
            const size_t j = body.find('\n', i);
            lines.push_back(body.substr(i, j - i));
            i = j + 1;
        }
    }
    size_t at = 0;
    size_t lineNumber = 0;
    // The next line that is not a comment; its words in *words.
    auto next = [&](std::vector<std::string_view>* words) {
        // Shared by the header, array and codebook loops, which all go forward through the same
        // lines. Comment and blank lines may therefore stand anywhere, even inside a table.
        while (at < lines.size()) {
            const std::string_view line = lines[at++];
            // Already one past the line's index, which makes it the line number counted from 1
            // that the messages show.
            lineNumber = at;
            std::vector<std::string_view> w = Split(line);
            // A '#' counts only as the start of the first word. After data on the same line it is
            // read as a word of that data.
            if (w.empty() || w[0][0] == '#') continue;
            *words = std::move(w);
            return true;
        }
        return false;
    };
    auto where = [&]() { return "line " + std::to_string(lineNumber) + ": "; };
    // "key rest of line" header fields.
    auto headerField = [&](const char* key, std::string* value) {
        std::vector<std::string_view> w;
        if (!next(&w) || w[0] != key || w.size() < 2) return false;
        // The words are views into this same line, so subtracting pointers gives their offsets.
        // Cutting from the second word to the last keeps the inner spacing of a value such as a
        // standard's title.
        const std::string_view line = lines[at - 1];
        const size_t start = w[1].data() - line.data();
        const size_t end = w.back().data() + w.back().size() - line.data();
        *value = std::string(line.substr(start, end - start));
        return true;
    };

    auto impl = std::make_unique<CodecTableSet::Impl>();
    impl->fileName = std::string(fileName);
    std::string version, kind;
    // The header fields must come in this fixed order, since each call takes the next line that is
    // not a comment.
    if (!headerField("parlavo-codec-tables", &version)) return fail("format", "", "the first line is not \"parlavo-codec-tables <version>\"");
    if (version != "1") return fail("format", "", "format version " + version + ", this engine reads 1");
    if (!headerField("set", &impl->name) || !ValidName(impl->name, true)) return fail("format", "", where() + "no \"set <name>\" line");
    if (!headerField("standard", &impl->standard)) return fail("format", "", where() + "no \"standard <standard and edition>\" line");
    if (!headerField("data-version", &impl->dataVersion)) return fail("format", "", where() + "no \"data-version <version>\" line");
    if (!headerField("kind", &kind) || (kind != "standard" && kind != "test"))
        return fail("format", "", where() + "no \"kind standard\" or \"kind test\" line");
    impl->kind = kind == "standard" ? CodecSetKind::kStandard : CodecSetKind::kTest;

    std::vector<ParsedArray> arrays;
    std::vector<ParsedHuffman> huffmans;
    std::map<std::string, int, std::less<>> seen;
    std::vector<std::string_view> w;
    while (next(&w)) {
        // An array heading has four words and a huffman heading three, counting the keyword.
        if ((w[0] != "array" && w[0] != "huffman") || w.size() != (w[0] == "array" ? 4u : 3u))
            return fail("format", "", where() + "expected \"array <name> <type> <shape>\" or \"huffman <name> <count>\"");
        const std::string name(w[1]);
        if (!ValidName(name, false)) return fail("format", "", where() + "bad table name");
        // Arrays and codebooks share one set of names, so an array and a codebook cannot have the
        // same one.
        if (seen.count(name)) return fail("schema", name, "the table appears twice");
        if (seen.size() >= kMaxTables) return fail("format", name, "too many tables");
        seen[name] = 1;
        if (w[0] == "array") {
            ParsedArray a;
            a.name = name;
            if (!CodecSchema_TypeFromName(w[2], &a.type)) return fail("format", name, where() + "unknown type " + std::string(w[2]));
            if (!ParseShape(w[3], &a.rank, a.shape)) return fail("format", name, where() + "bad shape " + std::string(w[3]));
            // Cannot overflow, as ParseShape has limited the product to kMaxValues.
            const uint32_t count = a.shape[0] * a.shape[1] * a.shape[2];
            const bool real = IsReal(a.type);
            int64_t lo, hi;
            TypeRange(a.type, &lo, &hi);
            std::vector<std::string_view> v;
            for (;;) {
                // Array values may be spread over lines in any way; only the "end" line closes the
                // table.
                if (!next(&v)) return fail("format", name, "no \"end\" line");
                if (v[0] == "end") {
                    if (v.size() != 1) return fail("format", name, where() + "words after \"end\"");
                    break;
                }
                for (std::string_view word : v) {
                    // Tested before each value is stored, so an overlong table fails at its first
                    // extra value instead of growing the vector.
                    if ((real ? a.reals.size() : a.ints.size()) >= count)
                        return fail("format", name, where() + "more than " + std::to_string(count) + " values");
                    if (real) {
                        double x;
                        if (!ParseReal(word, &x)) return fail("format", name, where() + "bad value " + std::string(word));
                        if (a.type == CodecValueType::kFloat32) {
                            // Has to come before the cast below, since converting a double beyond
                            // the float range is undefined.
                            if (std::fabs(x) > std::numeric_limits<float>::max())
                                return fail("format", name, where() + "value out of float32 range");
                            // Rounds to the nearest float, so the double kept holds exactly what a
                            // float32 table would: 0.1 becomes about 0.10000000149.
                            x = static_cast<double>(static_cast<float>(x));
                        }
                        a.reals.push_back(x);
                    } else {
                        int64_t x;
                        if (!ParseInt64(word, &x) || x < lo || x > hi)
                            return fail("format", name, where() + "bad " + CodecSchema_TypeName(a.type) + " value " + std::string(word));
                        a.ints.push_back(static_cast<int32_t>(x));
                    }
                }
            }
            // Catches too few values; too many were refused in the loop.
            if ((real ? a.reals.size() : a.ints.size()) != count)
                return fail("format", name, std::to_string(real ? a.reals.size() : a.ints.size()) + " values for shape " +
                                                ShapeText(a.rank, a.shape));
            arrays.push_back(std::move(a));
        } else {
            ParsedHuffman h;
            h.name = name;
            uint32_t count;
            if (!ParseUInt32(w[2], &count) || count == 0 || count > kMaxSymbols)
                return fail("format", name, where() + "bad codeword count " + std::string(w[2]));
            std::vector<std::string_view> v;
            for (uint32_t k = 0; k < count; ++k) {
                // Unlike array values, each codeword needs a line of its own.
                if (!next(&v) || v.size() != 3) return fail("format", name, where() + "expected \"<symbol> <length> <code>\"");
                int64_t symbol;
                uint32_t length;
                if (!ParseInt64(v[0], &symbol) || symbol < 0 || symbol >= count)
                    return fail("format", name, where() + "symbol " + std::string(v[0]) + " outside 0.." + std::to_string(count - 1));
                if (!ParseUInt32(v[1], &length) || length < 1 || length > 32)
                    return fail("format", name, where() + "code length outside 1..32");
                // Leading zeros are part of a code and must be written out: "3 4 0010" is symbol
                // 3, length 4, code 2.
                if (v[2].size() != length) return fail("format", name, where() + "the code has not as many bits as its length says");
                uint32_t code = 0;
                for (char c : v[2]) {
                    if (c != '0' && c != '1') return fail("format", name, where() + "the code is not binary digits");
                    // The first digit ends up as the highest bit. With at most 32 digits nothing
                    // is shifted out.
                    code = code << 1 | static_cast<uint32_t>(c - '0');
                }
                h.entries.push_back(CodecHuffmanEntry{static_cast<int32_t>(symbol), static_cast<uint8_t>(length), code});
            }
            if (!next(&v) || v.size() != 1 || v[0] != "end") return fail("format", name, where() + "no \"end\" after the codewords");
            huffmans.push_back(std::move(h));
        }
    }

    // Comes after the syntax checks, so a malformed test file is reported for its format first.
    // Without the flag a test set stops here even when its tables are well formed.
    if (impl->kind == CodecSetKind::kTest && !(flags & kCodecTablesAllowTest))
        return fail("kind", "", "a test set (generated tables) is never loaded for decoding");

    // Schema.
    const CodecSchemaSet* schema = CodecSchema_Find(impl->name);
    if (!schema) return fail("schema", "", "unknown set " + impl->name);
    // These maps point into arrays and huffmans, so neither vector may grow from here on.
    std::map<std::string, const ParsedArray*, std::less<>> arrayByName;
    std::map<std::string, ParsedHuffman*, std::less<>> huffmanByName;
    for (const ParsedArray& a : arrays) arrayByName[a.name] = &a;
    for (ParsedHuffman& h : huffmans) huffmanByName[h.name] = &h;
    for (const CodecSchemaArray& s : schema->arrays) {
        auto it = arrayByName.find(s.name);
        if (it == arrayByName.end()) return fail("schema", s.name, "missing array");
        const ParsedArray& a = *it->second;
        if (a.type != s.type)
            return fail("schema", s.name, std::string("type ") + CodecSchema_TypeName(a.type) + ", the schema has " + CodecSchema_TypeName(s.type));
        // All three dimensions can be compared whatever the rank, because ParseShape sets the
        // unused ones to 1.
        if (a.rank != s.rank || a.shape[0] != s.shape[0] || a.shape[1] != s.shape[1] || a.shape[2] != s.shape[2]) {
            // A nonzero windowLength marks a band table. It lists offsets including both ends, so
            // n entries mean n - 1 bands, and the message counts bands.
            if (s.windowLength)
                return fail("bands", s.name, std::to_string(static_cast<int>(a.shape[0]) - 1) + " bands (rank " +
                                                 std::to_string(a.rank) + "), the standard gives " + std::to_string(s.shape[0] - 1));
            return fail("schema", s.name, "shape " + ShapeText(a.rank, a.shape) + ", the schema has " + ShapeText(s.rank, s.shape));
        }
    }
    for (const CodecSchemaHuffman& s : schema->huffmans) {
        auto it = huffmanByName.find(s.name);
        if (it == huffmanByName.end()) return fail("schema", s.name, "missing Huffman codebook");
        const ParsedHuffman& h = *it->second;
        if (h.entries.size() != s.count)
            return fail("schema", s.name, std::to_string(h.entries.size()) + " codewords, the schema has " + std::to_string(s.count));
        // With exactly s.count entries, each symbol in 0..count-1 and none twice, every symbol has
        // exactly one code. Building the entries by symbol further down depends on this.
        std::vector<char> have(s.count, 0);
        for (const CodecHuffmanEntry& e : h.entries) {
            if (have[e.symbol]) return fail("schema", s.name, "symbol " + std::to_string(e.symbol) + " twice");
            have[e.symbol] = 1;
            if (e.length > s.maxLength)
                return fail("schema", s.name, "a code of " + std::to_string(e.length) + " bits (symbol " + std::to_string(e.symbol) +
                                                  "), the longest is " + std::to_string(s.maxLength));
        }
    }
    // The other direction of the schema check: a table the schema does not list is an error and is
    // not skipped. The building step can then count on finding a schema entry for each table.
    for (const ParsedArray& a : arrays) {
        bool known = false;
        for (const CodecSchemaArray& s : schema->arrays) known |= s.name == a.name;
        if (!known) return fail("schema", a.name, "not an array of set " + impl->name);
    }
    for (const ParsedHuffman& h : huffmans) {
        bool known = false;
        for (const CodecSchemaHuffman& s : schema->huffmans) known |= s.name == h.name;
        if (!known) return fail("schema", h.name, "not a Huffman codebook of set " + impl->name);
    }

    // Prefix-free (reversible books: every code a palindrome as well).
    for (const CodecSchemaHuffman& s : schema->huffmans) {
        // Plain [] is enough here and in the loops below, since the schema pass has shown that the
        // name is present.
        const ParsedHuffman& h = *huffmanByName[s.name];
        const CodecHuffmanEntry *a, *b;
        if (FindPrefixPair(h.entries, &a, &b))
            return fail("prefix", s.name, "the code of symbol " + std::to_string(a->symbol) + " (" + CodeText(*a) +
                                              ") is a prefix of the code of symbol " + std::to_string(b->symbol) + " (" +
                                              CodeText(*b) + ")");
        if (s.reversible)
            for (const CodecHuffmanEntry& e : h.entries)
                if (!IsPalindrome(e))
                    return fail("prefix", s.name, "the code of symbol " + std::to_string(e.symbol) + " (" + CodeText(e) +
                                                      ") does not read the same backwards (reversible codebook)");
    }
    // Kraft sum, in units of 2^-32.
    for (const CodecSchemaHuffman& s : schema->huffmans) {
        const ParsedHuffman& h = *huffmanByName[s.name];
        unsigned __int128 sum = 0;
        // A code of length n takes a share of 2^-n, which is 2^(32-n) in these units. Lengths 1, 2
        // and 2 give 2^31 + 2^30 + 2^30 = 2^32, which is exactly 1, a complete code. Lengths 1 and
        // 2 alone reach 0.75 and pass only if the schema does not call the book complete.
        for (const CodecHuffmanEntry& e : h.entries) sum += static_cast<unsigned __int128>(1) << (32 - e.length);
        const unsigned __int128 one = static_cast<unsigned __int128>(1) << 32;
        if (sum > one) return fail("kraft", s.name, "Kraft sum " + KraftText(sum) + " above 1");
        if (s.complete && sum != one) return fail("kraft", s.name, "Kraft sum " + KraftText(sum) + ", the schema says the code is complete (1)");
    }
    // Band tables: 0, strictly increasing, the window length last.
    for (const CodecSchemaArray& s : schema->arrays) {
        if (!s.windowLength) continue;
        const ParsedArray& a = *arrayByName[s.name];
        // Band tables are read through ints, so a schema entry with a windowLength needs an
        // integer type. There is at least one value, since a zero dimension was refused.
        if (a.ints[0] != 0) return fail("bands", s.name, "the first offset is " + std::to_string(a.ints[0]) + ", not 0");
        for (size_t i = 1; i < a.ints.size(); ++i)
            if (a.ints[i] <= a.ints[i - 1])
                return fail("bands", s.name, "offset " + std::to_string(i) + " (" + std::to_string(a.ints[i]) + ") not above offset " +
                                                 std::to_string(i - 1) + " (" + std::to_string(a.ints[i - 1]) + ")");
        if (static_cast<uint32_t>(a.ints.back()) != s.windowLength)
            return fail("bands", s.name, "the last offset is " + std::to_string(a.ints.back()) + ", the window length " +
                                             std::to_string(s.windowLength));
    }
    // Values the standard prints (standard sets only).
    if (impl->kind == CodecSetKind::kStandard) {
        for (const CodecSchemaPrinted& p : schema->printed) {
            const ParsedArray& a = *arrayByName[p.table];
            // The index counts values in file order through the whole array, so in a table of 20
            // columns 0 to 2 are the first values of row 0.
            const double v = IsReal(a.type) ? a.reals[p.index] : a.ints[p.index];
            // With tolerance 0.00005 and a printed 0.4987, a stored 0.49874 passes and 0.4988
            // fails.
            if (!(std::fabs(v - p.value) <= p.tolerance)) {
                char detail[160];
                std::snprintf(detail, sizeof detail, "entry %u is %.9g, %s prints %.9g", p.index, v, p.where.c_str(), p.value);
                return fail("values", p.table, detail);
            }
        }
    }

    // The set, in file order.
    for (ParsedArray& a : arrays) {
        CodecTableSet::Impl::ArrayStore store;
        store.name = a.name;
        store.ints = std::move(a.ints);
        store.reals = std::move(a.reals);
        // Gives integer arrays their copy as reals, so the view's reals pointer is set for every
        // type.
        if (!IsReal(a.type)) store.reals.assign(store.ints.begin(), store.ints.end());
        // The pointers stay null for now. They are filled in once the store has reached its final
        // place in the vector.
        store.view = CodecTableArray{nullptr, a.type, a.rank, {a.shape[0], a.shape[1], a.shape[2]}, a.shape[0] * a.shape[1] * a.shape[2],
                                     nullptr, nullptr};
        impl->arrays.push_back(std::move(store));
    }
    for (ParsedHuffman& h : huffmans) {
        CodecTableSet::Impl::HuffmanStore store;
        store.name = h.name;
        if (!BuildDecoder(h.entries, &store.decoder)) return fail("prefix", h.name, "codes not prefix-free");
        store.entries.resize(h.entries.size());
        uint8_t maxLength = 0;
        for (const CodecHuffmanEntry& e : h.entries) {
            // Stored by symbol, whatever the file order, so entries[n] is the code of symbol n.
            store.entries[e.symbol] = e;
            maxLength = std::max(maxLength, e.length);
        }
        // Found for each codebook, because unknown names were refused above; the view below reads
        // s without a test.
        const CodecSchemaHuffman* s = nullptr;
        for (const CodecSchemaHuffman& x : schema->huffmans)
            if (x.name == h.name) s = &x;
        store.view = CodecHuffmanCodebook{nullptr, static_cast<uint32_t>(store.entries.size()), nullptr, maxLength, s->dimension,
                                          s->isSigned, s->lav, s->hasEscape, s->complete, s->reversible, nullptr};
        impl->huffmans.push_back(std::move(store));
    }
    // Runs after the last push_back on purpose: growing the vector moves the stores, and the
    // address of a short name's characters or of a decoder would change with them. Code that adds
    // a store later must set these pointers again.
    for (size_t i = 0; i < impl->arrays.size(); ++i) {
        auto& st = impl->arrays[i];
        st.view.name = st.name.c_str();
        st.view.ints = IsReal(st.view.type) ? nullptr : st.ints.data();
        st.view.reals = st.reals.data();
        impl->arrayIndex[st.name] = i;
    }
    for (size_t i = 0; i < impl->huffmans.size(); ++i) {
        auto& st = impl->huffmans[i];
        st.view.name = st.name.c_str();
        st.view.entries = st.entries.data();
        // Points at the decoder inside the same store; CodecHuffman_Decode and CodecHuffman_Step
        // reach the tables through it.
        st.view.decoder = &st.decoder;
        impl->huffmanIndex[st.name] = i;
    }
    return CodecTableSetBuilder::Make(std::move(impl));
}

// Reads the file in binary, so the checksum sees the bytes as they are on disk, and hands the text
// to CodecTables_Parse.
std::shared_ptr<const CodecTableSet> CodecTables_LoadFile(const std::string& path, uint32_t flags, CodecTableError* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Failure fail(error, path);
        return fail("read", "", "cannot open the file");
    }
    std::string text;
    char buffer[65536];
    // The last, partly filled read sets the fail state but still has bytes to keep, hence the
    // gcount test.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<size_t>(in.gcount()));
        // Enough has been read to know that the file is too large. CodecTables_Parse then reports
        // it with its own size check.
        if (text.size() > kMaxFileBytes) break;
        if (!in) break;
    }
    // Reaching the end of the file sets eof and fail but not bad, so this catches real read
    // errors.
    if (in.bad()) {
        Failure fail(error, path);
        return fail("read", "", "read error");
    }
    return CodecTables_Parse(text, path, flags, error);
}

// ---------------------------------------------------------------------------
// The runtime's sets

namespace {

// Guards the sink and its context as a pair, so a line is not sent to a new sink with the old
// context.
std::mutex g_logLock;
CodecTablesLogSink g_logSink = nullptr;
void* g_logContext = nullptr;

void Log(const std::string& line) {
    // Held while the sink runs, so lines from several threads do not overlap. A sink must not call
    // CodecTables_SetLogSink, as the mutex is not recursive.
    std::lock_guard<std::mutex> guard(g_logLock);
    if (g_logSink)
        g_logSink(line.c_str(), g_logContext);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

// Guards the one filling of g_sets and g_loaded. Nothing here changes them afterwards, so they are
// read without a lock.
std::once_flag g_loadOnce;
CodecTableSetMap g_sets;
int g_loaded = 0;

// True when the file can be opened for reading. One that cannot be opened counts as missing, and
// the search goes on to the next folder.
bool IsFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return static_cast<bool>(in);
}

// "/opt/x/lib" gives "/opt/x", "/x" gives "/", and a name without a slash gives ".".
std::string Parent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

// A null sink brings back the output to stderr.
void CodecTables_SetLogSink(CodecTablesLogSink sink, void* context) {
    std::lock_guard<std::mutex> guard(g_logLock);
    g_logSink = sink;
    g_logContext = context;
}

// Folders in order of priority: the environment list, the user's data folder, the share folder
// beside the running library, then the install prefix. The order matters because
// CodecTables_LoadFrom takes the first file it finds.
std::vector<std::string> CodecTables_SearchFolders() {
    std::vector<std::string> folders;
    auto add = [&](const std::string& f) {
        if (f.empty()) return;
        // Keeps the first place of a folder named twice. Comparison is by text, so two spellings
        // of one folder both stay.
        if (std::find(folders.begin(), folders.end(), f) == folders.end()) folders.push_back(f);
    };
    if (const char* list = std::getenv("PARLAVO_CODEC_TABLES")) {
        std::string s(list);
        size_t i = 0;
        // Runs up to and including s.size() so that the part after the last ':' is handled too.
        // "a:b" adds "a" with i at 0 and "b" with i at 2, then i is 4 and the loop ends.
        while (i <= s.size()) {
            size_t j = s.find(':', i);
            if (j == std::string::npos) j = s.size();
            add(s.substr(i, j - i));
            i = j + 1;
        }
    }
    const char* home = std::getenv("HOME");
#ifdef __APPLE__
    if (home && *home) add(std::string(home) + "/Library/Application Support/parlavo/codec-tables");
#else
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored and the folder below HOME is used.
    if (xdg && xdg[0] == '/')
        add(std::string(xdg) + "/parlavo/codec-tables");
    else if (home && *home)
        add(std::string(home) + "/.local/share/parlavo/codec-tables");
#endif
    Dl_info info;
    // Asks the loader which file holds this function. From "/opt/x/lib/liba.so" two Parent steps
    // lead to "/opt/x", so an installation moved elsewhere still finds its tables. A relative path
    // is passed over, as it would depend on the current directory.
    if (dladdr(reinterpret_cast<void*>(&CodecTables_SearchFolders), &info) && info.dli_fname && info.dli_fname[0] == '/')
        add(Parent(Parent(info.dli_fname)) + "/share/parlavo/codec-tables");
    add(std::string(LC_INSTALL_PREFIX) + "/share/parlavo/codec-tables");
    return folders;
}

// Tries each known set in each folder and returns how many loaded. A set that fails is logged and
// leaves its entry in *sets as it was.
int CodecTables_LoadFrom(const std::vector<std::string>& folders, CodecTableSetMap* sets) {
    int loadedCount = 0;
    for (const std::string& set : CodecTables_KnownSets()) {
        for (const std::string& folder : folders) {
            const std::string path = folder + "/" + set + ".txt";
            if (!IsFile(path)) continue;
            CodecTableError error;
            std::shared_ptr<const CodecTableSet> loaded = CodecTables_LoadFile(path, kCodecTablesStandardOnly, &error);
            // The file name and the set line inside must agree; otherwise a valid file under the
            // wrong name would be stored as another set.
            if (loaded && loaded->name() != set) {
                // Builds the message before the reset below, since it needs the loaded set's name.
                error = CodecTableError{path, "schema", "", "the file holds set " + loaded->name()};
                loaded.reset();
            }
            if (loaded) {
                (*sets)[set] = std::move(loaded);
                ++loadedCount;
            } else {
                Log(CodecTables_ErrorLine(error, set));
            }
            // Holds for a file that failed its checks too: a broken file in an earlier folder
            // hides a good one in a later folder, and the set stays absent.
            break;  // the first file found decides
        }
    }
    return loadedCount;
}

int CodecTables_LoadInstalled() {
    // The first call does the loading, and other threads wait for it to finish. Later calls return
    // the same count, so changes to the environment or the files after that have no effect, and a
    // log sink should be set before.
    std::call_once(g_loadOnce, [] { g_loaded = CodecTables_LoadFrom(CodecTables_SearchFolders(), &g_sets); });
    return g_loaded;
}

// Loads the installed sets on first use. Null means the set is unknown or did not load. The
// pointer belongs to g_sets, which keeps the set until the program ends.
const CodecTableSet* CodecTables_Find(std::string_view setName) {
    CodecTables_LoadInstalled();
    auto it = g_sets.find(setName);
    return it == g_sets.end() ? nullptr : it->second.get();
}
