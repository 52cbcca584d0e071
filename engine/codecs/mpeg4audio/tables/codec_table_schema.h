#pragma once
// The compiled-in schema of the codec table sets: per set the tables a file
// must hold (nothing more, nothing less), with type and shape, and for
// Huffman codebooks the standard's structure (symbols, dimension,
// signedness, largest value, escape, longest code, completeness,
// reversibility). Band tables carry the window length and the standard's band
// count (their shape is count + 1 offsets). Used by the loader and by the
// test-set generator.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/codecs/mpeg4audio/tables/codec_tables.h"

struct CodecSchemaArray {
    std::string name;
    CodecValueType type;
    uint8_t rank;
    uint32_t shape[3];
    uint32_t windowLength;  // band tables: offsets run from 0 up to it; 0 otherwise
};

struct CodecSchemaHuffman {
    std::string name;
    uint32_t count;
    uint8_t maxLength;  // the standard's longest code; a file's codes are at most this long
    uint8_t dimension;
    uint8_t isSigned;
    uint8_t lav;
    uint8_t hasEscape;
    uint8_t complete;
    uint8_t reversible;
};

// A value the standard prints, checked in kind standard files only.
struct CodecSchemaPrinted {
    std::string table;
    uint32_t index;  // flat index
    double value;
    double tolerance;
    std::string where;  // where the value is given
};

struct CodecSchemaSet {
    std::string name;
    std::vector<CodecSchemaArray> arrays;
    std::vector<CodecSchemaHuffman> huffmans;
    std::vector<CodecSchemaPrinted> printed;
};

CodecSchemaSet CodecSchema_Mpeg4Celp();  // codec_table_schema_celp.cpp

// Every set the schema knows, in the order of CodecTables_KnownSets().
const std::vector<CodecSchemaSet>& CodecSchema_Sets();
const CodecSchemaSet* CodecSchema_Find(std::string_view setName);

// Type names as the file writes them ("int16", "float64", ...).
const char* CodecSchema_TypeName(CodecValueType type);
bool CodecSchema_TypeFromName(std::string_view name, CodecValueType* type);

// The standard's band counts:
// long and short windows by rate index 0-11, ER AAC
// LD 512 and 480 by rate index 3-7.
int CodecSchema_LongBands(int rateIndex);
int CodecSchema_ShortBands(int rateIndex);
int CodecSchema_Ld512Bands(int rateIndex);
int CodecSchema_Ld480Bands(int rateIndex);

// Lower-case hexadecimal SHA-256 of bytes (OpenSSL).
std::string CodecTables_Sha256Hex(std::string_view bytes);

// The loader behind CodecTables_LoadInstalled, for tests: for every known
// set the first "<set>.txt" in folders is loaded (standard sets only) into
// *sets, a refused one logged; returns the number loaded.
using CodecTableSetMap = std::map<std::string, std::shared_ptr<const CodecTableSet>, std::less<>>;
int CodecTables_LoadFrom(const std::vector<std::string>& folders, CodecTableSetMap* sets);
