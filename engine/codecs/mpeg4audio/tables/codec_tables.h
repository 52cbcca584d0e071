#pragma once
// Codec table sets: the tables the MPEG audio decoders read but do not carry
// (band offsets, Huffman codebooks, prototypes, codebooks of vectors), read
// from one text file per set and checked against a schema compiled into the
// engine. A loaded set is immutable and may be shared by any number of
// decoder states and threads. The file format, the search folders and the
// checks are described in engine/codecs/mpeg4audio/tables/README.md.
//
// Usage (a decoder):
//   // engine start (once; later calls do nothing):
//   CodecTables_LoadInstalled();
//   // Init of a decoder state:
//   const CodecTableSet* aac = CodecTables_Find("mpeg4-aac");
//   if (!aac) return kMpeg4Unsupported;                 // 9: set absent
//   const CodecTableArray* swb = aac->array("swb_offset_1024_3");
//   // swb->count == num_swb + 1; swb->ints[0] == 0, swb->ints[num_swb] == 1024
//   const CodecHuffmanCodebook* sf = aac->huffman("hcod_sf");
//   // decoding, with the module's bit reader:
//   int32_t index = CodecHuffman_Decode(sf, &reader);  // 0..120, or kCodecHuffmanInvalid
//   int values[4];
//   CodecHuffman_Unpack(aac->huffman("hcod_1"), CodecHuffman_Decode(...), values);
//
// Tests load a set file themselves, kind test included:
//   CodecTableError error;
//   std::shared_ptr<const CodecTableSet> set =
//       CodecTables_LoadFile(path, kCodecTablesAllowTest, &error);
// (tests/support/codec_test_tables.h finds the tree's test sets.)
//
// Tables of the mpeg4-aac set (names are the standard's syntax names):
//   swb_offset_1024_<i>, swb_offset_128_<i>   int16, i = 0..11 (rate index)
//   swb_offset_512_<i>, swb_offset_480_<i>    int16, i = 3..7 (ER AAC LD)
//     num_swb + 1 offsets, 0 first, the window length last.
//   hcod_sf        121 symbols, index = scale-factor difference + 60
//   hcod_1..hcod_11  spectrum codebooks; symbols are the standard's indexes,
//                  CodecHuffman_Unpack gives the values (codebook 11: 16
//                  stands for an escape)
//   rvlc_cod_sf    15 symbols, index = difference + 7 (reversible codes)
//   rvlc_esc_sf    54 symbols, the escape magnitude

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/codecs/mpeg4audio/mpeg4_bit_reader.h"

// Value types of arrays. Integer arrays are held as int32_t, real ones as
// double (float32 values are the nearest float, widened).
enum class CodecValueType : uint8_t {
    kInt8,
    kUInt8,
    kInt16,
    kUInt16,
    kInt32,
    kFloat32,
    kFloat64,
};

enum class CodecSetKind : uint8_t {
    kStandard,  // the standard's tables (installed by the user)
    kTest,      // generated test tables; only tests load them
};

// One typed array: a set's table of rank 1 to 3, values in row-major order.
struct CodecTableArray {
    const char* name;
    CodecValueType type;
    uint8_t rank;        // 1-3
    uint32_t shape[3];   // shape[0] is the outermost; unused entries are 1
    uint32_t count;      // shape[0] * shape[1] * shape[2]
    const int32_t* ints; // integer types: count values; nullptr for real types
    const double* reals; // count values for every type (integers converted)

    // Element (i, j, k) of a rank-3 array, (i, j) of rank 2, (i) of rank 1.
    int32_t Int(uint32_t i, uint32_t j = 0, uint32_t k = 0) const {
        return ints ? ints[(i * shape[1] + j) * shape[2] + k] : 0;
    }
    double Real(uint32_t i, uint32_t j = 0, uint32_t k = 0) const {
        return reals[(i * shape[1] + j) * shape[2] + k];
    }
};

// One codeword: code holds the length low bits, first bit most significant.
struct CodecHuffmanEntry {
    int32_t symbol;   // 0..count-1, each exactly once
    uint8_t length;   // 1-32
    uint32_t code;
};

struct CodecHuffmanDecoder;  // internal lookup tables

// A Huffman codebook of a set. The layout fields come from the compiled-in
// schema (the standard's structure), the codes from the file.
struct CodecHuffmanCodebook {
    const char* name;
    uint32_t count;                    // symbols
    const CodecHuffmanEntry* entries;  // sorted by symbol: entries[s].symbol == s
    uint8_t maxLength;                 // longest code of this file
    uint8_t dimension;                 // values per symbol: 1, 2 or 4
    uint8_t isSigned;                  // values -lav..lav, else 0..lav (signs follow)
    uint8_t lav;                       // largest absolute value (16 = escape in hcod_11)
    uint8_t hasEscape;                 // codebook 11: magnitude 16 is followed by an escape
    uint8_t complete;                  // the schema requires Kraft sum 1
    uint8_t reversible;                // RVLC: every code reads the same backwards
    const CodecHuffmanDecoder* decoder;
};

// Returned by the decoders when the bits form no codeword.
constexpr int32_t kCodecHuffmanInvalid = -1;

// Reads one codeword from r and returns its symbol. On bits that form no
// codeword (possible only in an incomplete code) returns kCodecHuffmanInvalid
// with the reader moved past maxLength bits at most. Reads past the end of
// the buffer see zero bits, as the bit reader does.
int32_t CodecHuffman_Decode(const CodecHuffmanCodebook* cb, Mpeg4BitReader* r);

// Bit-serial walk for decoders that take codeword bits from several places
// (Huffman codeword reordering, RVLC backwards): start with *node = 0 and
// feed the codeword's bits in order (first bit first; for a reversed read
// feed them as they come, codes of a reversible book read the same). Returns
// the symbol when a codeword is complete (*node is reset to 0), -2 while more
// bits are needed, kCodecHuffmanInvalid when no codeword starts with the bits
// given (*node is reset to 0).
constexpr int32_t kCodecHuffmanMore = -2;
int32_t CodecHuffman_Step(const CodecHuffmanCodebook* cb, int32_t* node, uint32_t bit);

// The values of a spectrum symbol, in the standard's index packing:
// unsigned books: mod = lav + 1, off = 0; signed books: mod = 2 lav + 1,
// off = lav; dimension 4: w, x, y, z = digits of the index in base mod
// (w most significant) minus off; dimension 2: y, z likewise; dimension 1:
// the index itself. values receives dimension entries. A symbol outside
// 0..count-1 gives zeros.
void CodecHuffman_Unpack(const CodecHuffmanCodebook* cb, int32_t symbol, int* values);

// A loaded, checked set. Immutable; lookups are safe from any thread.
class CodecTableSet {
public:
    ~CodecTableSet();
    CodecTableSet(const CodecTableSet&) = delete;
    CodecTableSet& operator=(const CodecTableSet&) = delete;

    const std::string& name() const;          // "mpeg4-aac"
    const std::string& standard() const;      // standard and edition, as in the file
    const std::string& dataVersion() const;
    CodecSetKind kind() const;
    const std::string& fileName() const;      // the file it came from ("" when parsed from text)

    // nullptr when the set has no table of that name and kind.
    const CodecTableArray* array(std::string_view name) const;
    const CodecHuffmanCodebook* huffman(std::string_view name) const;

    // All tables, in file order.
    size_t arrayCount() const;
    const CodecTableArray& arrayAt(size_t i) const;
    size_t huffmanCount() const;
    const CodecHuffmanCodebook& huffmanAt(size_t i) const;

    struct Impl;

private:
    explicit CodecTableSet(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    friend struct CodecTableSetBuilder;
};

// Why a file was refused: the file, the check that failed and the table it
// failed in ("" for header-wide checks), and a short detail.
// check is one of: "read" (no such file), "format", "checksum", "schema",
// "prefix", "kraft", "bands", "values", "kind".
struct CodecTableError {
    std::string file;
    std::string check;
    std::string table;
    std::string detail;
};

// The one log line of a refused file:
//   "codec tables: <file>: <check> check failed in table <table>: <detail>; set <set> absent"
// ("in table <table>" left out when table is empty, "<set>" is the set
// named by the header or the file name).
std::string CodecTables_ErrorLine(const CodecTableError& error, std::string_view setName);

enum CodecTablesLoadFlags : uint32_t {
    kCodecTablesStandardOnly = 0,  // a kind test file is refused (check "kind")
    kCodecTablesAllowTest = 1,
};

// Parses and checks one file's text (fileName only labels errors). Returns
// nullptr and fills *error (if given) when any check fails; logs nothing.
std::shared_ptr<const CodecTableSet> CodecTables_Parse(std::string_view text,
                                                       std::string_view fileName,
                                                       uint32_t flags,
                                                       CodecTableError* error);
// Reads and parses a file (the check "read" when it cannot be read).
std::shared_ptr<const CodecTableSet> CodecTables_LoadFile(const std::string& path,
                                                          uint32_t flags,
                                                          CodecTableError* error);

// The set names the schema knows, in a fixed order
// (mpeg4-aac, mpeg4-sbr-ps, ...). A set's file is "<set>.txt".
const std::vector<std::string>& CodecTables_KnownSets();

// The runtime's search folders, in order: each folder of the
// PARLAVO_CODEC_TABLES variable (':'-separated), the user data folder's
// parlavo/codec-tables ($XDG_DATA_HOME, else ~/.local/share; on macOS
// ~/Library/Application Support), the install's share/parlavo/codec-tables
// (beside the library's lib folder, then the configured install prefix).
std::vector<std::string> CodecTables_SearchFolders();

// Where log lines go (default: standard error). The sink is called under a
// lock, one call per line, without the newline. nullptr restores the default.
using CodecTablesLogSink = void (*)(const char* line, void* context);
void CodecTables_SetLogSink(CodecTablesLogSink sink, void* context);

// Engine start: for every known set, the first "<set>.txt" in the search
// folders is loaded with kCodecTablesStandardOnly; a file that fails gives
// its one log line and the set stays absent (later folders are not tried).
// Runs once per process; later calls return at once. Returns the number of
// sets loaded.
int CodecTables_LoadInstalled();

// A set loaded by CodecTables_LoadInstalled (which this runs first when it
// has not run yet), valid for the life of the process; nullptr when absent.
const CodecTableSet* CodecTables_Find(std::string_view setName);
