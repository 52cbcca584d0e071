/*
 * Finds ADTS and LOAS/LATM framing in a byte buffer, turns its headers into an Mpeg4AudioConfig,
 * and tracks that framing from one access unit to the next. The ParseXxx entry points serve stream
 * opening. During decoding, Mpeg4FollowTransport starts from the state that Mpeg4TransportStart
 * set up and chooses between the ADTS and LOAS helpers. Positions are held as bits left in the
 * reader, so a larger number means nearer the front, and a successful search leaves the reader
 * just past the header it accepted.
 */
#include "engine/codecs/mpeg4audio/mpeg4_transport.h"

#include <cstring>

#include "engine/codecs/mpeg4audio/mpeg4_config.h"

namespace {

// 28 bits of fixed header, then 28 bits that vary from frame to frame.
constexpr int32_t kAdtsHeaderBits = 56;
constexpr int32_t kLoasHeaderBits = 24;
constexpr uint32_t kLoasSyncword = 0x2B7;

// LatmGetValue: a 2-bit byte count less one, then that many bytes.
uint32_t LatmGetValue(Mpeg4BitReader* r) {
    const int bytes = static_cast<int>(BitReader_GetBits(r, 2)) + 1;
    uint32_t value = 0;
    // Most significant byte first: prefix 01 followed by bytes 0x01 0x2C gives 300.
    for (int i = 0; i < bytes; ++i) value = value << 8 | BitReader_GetBits(r, 8);
    return value;
}

}  // namespace

// Steps through the buffer a byte at a time and returns the number of bytes skipped before the
// accepted header, or -1. On success the reader stands at the first raw data block, past any CRC
// words.
int32_t Mpeg4FindAdtsHeader(Mpeg4BitReader* r, Mpeg4AdtsHeader* header) {
    const int32_t start = BitReader_BitsLeft(r);
    for (int32_t left = start; left >= kAdtsHeaderBits; left -= 8) {
        BitReader_SetBitsLeft(r, left);
        const uint32_t first = BitReader_GetBitsLong(r, 32);
        const uint32_t second = BitReader_GetBitsLong(r, 24);
        const uint32_t index = (first >> 10) & 0xF;
        // The 13-bit length straddles the two reads: 2 high bits end the first word and 11 low
        // bits begin the second. With 1 and 0x100 the length is 1 * 2048 + 256 = 2304 bytes,
        // header included, which is why values below 8 are rejected.
        const uint32_t frameLength = (first & 0x3) << 11 | second >> 13;
        if ((first >> 20) != 0xFFF || ((first >> 17) & 0x3) != 0 || index > 11 || frameLength < 8) continue;
        const uint32_t fixedHeader = first >> 4;
        const int32_t nextLeft = left - 8 * static_cast<int32_t>(frameLength);
        // Sync bits can also occur inside audio data, so the header one frame length on must
        // repeat the same 28 fixed bits. When the buffer ends before that point there is nothing
        // to compare, and the candidate is accepted only at the very first byte, as with a buffer
        // holding exactly one frame.
        if (nextLeft >= 28) {
            BitReader_SetBitsLeft(r, nextLeft);
            if (BitReader_GetBitsLong(r, 28) != fixedHeader) continue;
        } else if (left != start) {
            continue;
        }
        header->fixedHeader = fixedHeader;
        header->protectionAbsent = static_cast<uint8_t>((first >> 16) & 1);
        header->profile = static_cast<uint8_t>((first >> 14) & 0x3);
        header->samplingIndex = static_cast<uint8_t>(index);
        header->channelConfig = static_cast<uint8_t>((first >> 6) & 0x7);
        header->frameLength = static_cast<uint16_t>(frameLength);
        header->rawBlocks = static_cast<uint8_t>((second & 0x3) + 1);
        BitReader_SetBitsLeft(r, left - kAdtsHeaderBits);
        // With n blocks there are n - 1 positions of 16 bits and one 16-bit CRC, so 16 * n bits:
        // 48 for three blocks, 16 for one.
        if (!header->protectionAbsent) BitReader_SkipBits(r, 16 * header->rawBlocks);  // positions and CRC
        return (start - left) / 8;
    }
    return -1;
}

// Writes only the fields an ADTS header can supply. The caller clears the rest where needed and
// calls Mpeg4SetOutputChannels afterwards, once the channel configuration is final.
void Mpeg4ApplyAdtsHeader(const Mpeg4AdtsHeader& header, Mpeg4AudioConfig* config) {
    config->transportType = kMpeg4TransportAdts;
    config->adtsFixedHeader = header.fixedHeader;
    config->objectType = static_cast<uint8_t>(header.profile + 1);
    config->channelConfig = header.channelConfig;
    config->sampleRate = Mpeg4Audio_SampleRate(header.samplingIndex);
}

// Returns the bytes skipped before the sync, or -1, with the reader just past the 24-bit header.
// Unlike the ADTS search, a sync whose successor lies beyond the buffer is accepted at any offset,
// not just the first.
int32_t Mpeg4FindLoasSync(Mpeg4BitReader* r, uint32_t* muxLengthBytes) {
    const int32_t start = BitReader_BitsLeft(r);
    for (int32_t left = start; left >= kLoasHeaderBits; left -= 8) {
        BitReader_SetBitsLeft(r, left);
        if (BitReader_GetBits(r, 11) != kLoasSyncword) continue;
        const uint32_t length = BitReader_GetBits(r, 13);
        // The length excludes the 3 header bytes, so a length of 200 puts the next sync 203 bytes,
        // or 1624 bits, further on.
        const int32_t nextLeft = left - 8 * static_cast<int32_t>(3 + length);
        if (nextLeft >= 11) {
            BitReader_SetBitsLeft(r, nextLeft);
            if (BitReader_GetBits(r, 11) != kLoasSyncword) continue;
            BitReader_SetBitsLeft(r, left - kLoasHeaderBits);
        }
        *muxLengthBytes = length;
        return (start - left) / 8;
    }
    return -1;
}

// Clears config, then fills it from the one layout handled here: one program, one layer, one
// subframe, common framing. An overrun is noticed only at the end, when mux is already written, so
// callers must drop or reset mux on failure.
int Mpeg4ReadStreamMuxConfig(Mpeg4BitReader* r, Mpeg4AudioConfig* config, Mpeg4LatmMux* mux) {
    std::memset(config, 0, sizeof *config);
    const uint32_t version = BitReader_GetBit(r);
    if (version && BitReader_GetBit(r)) return kMpeg4NoHeader;  // audioMuxVersionA
    if (version) LatmGetValue(r);                               // taraBufferFullness
    const uint32_t sameTimeFraming = BitReader_GetBit(r);
    const uint32_t subFrames = BitReader_GetBits(r, 6);
    const uint32_t programs = BitReader_GetBits(r, 4);
    const uint32_t layers = BitReader_GetBits(r, 3);
    // The three counts are stored less one, so zero means a single subframe, program or layer.
    if (!sameTimeFraming || subFrames || programs || layers) return kMpeg4NoHeader;
    const uint32_t configBits = version ? LatmGetValue(r) : 0;
    const int32_t before = BitReader_BitsLeft(r);
    // With version 1 the configuration can start in the middle of a byte, so the alignment
    // reference is moved to its first bit before parsing.
    BitReader_MarkAlignment(r);
    if (const int result = Mpeg4ReadAudioSpecificConfig(r, config)) return result;
    if (version) {
        // Fill bits up to the announced length; a length beyond the buffer is an overrun.
        const int64_t fill = static_cast<int64_t>(configBits) - (before - BitReader_BitsLeft(r));
        if (fill > BitReader_BitsLeft(r)) return kMpeg4BadConfig;
        if (fill > 0) BitReader_SkipBits(r, static_cast<int32_t>(fill));
    }
    const uint32_t frameLengthType = BitReader_GetBits(r, 3);
    if (frameLengthType == 0)
        BitReader_SkipBits(r, 8);  // latmBufferFullness
    else if (frameLengthType == 1)
        BitReader_SkipBits(r, 9);  // frameLength
    else
        return kMpeg4NoHeader;
    if (BitReader_GetBit(r)) {  // otherDataPresent: its length
        if (version) {
            LatmGetValue(r);
        } else {
            uint32_t escape;
            // Each round is an escape bit and 8 length bits, and a set escape bit means another
            // round follows. The length is stepped over, not kept.
            do {
                escape = BitReader_GetBit(r);
                BitReader_SkipBits(r, 8);
            } while (escape);
        }
    }
    if (BitReader_GetBit(r)) BitReader_SkipBits(r, 8);  // crcCheckSum
    config->transportType = kMpeg4TransportLoas;
    Mpeg4SetOutputChannels(config);
    mux->configured = 1;
    mux->frameLengthType = static_cast<uint8_t>(frameLengthType);
    return BitReader_BitsLeft(r) < 0 ? kMpeg4BadConfig : kMpeg4Ok;
}

// Reads what precedes the payload in each LOAS frame. mux must carry over from earlier frames,
// since a frame may refer back to the last configuration instead of repeating it. configRead can
// be true even when the result is an error, if the overrun comes after the configuration.
int Mpeg4ReadAudioMuxHeader(Mpeg4BitReader* r, Mpeg4AudioConfig* config, Mpeg4LatmMux* mux, bool* configRead) {
    *configRead = false;
    if (!BitReader_GetBit(r)) {  // useSameStreamMux
        if (const int result = Mpeg4ReadStreamMuxConfig(r, config, mux)) {
            mux->configured = 0;
            return result;
        }
        *configRead = true;
    } else if (!mux->configured) {
        return kMpeg4NoHeader;
    }
    if (mux->frameLengthType == 0) {
        // The payload length is a sum of bytes ending at the first one that is not 255: 300 is
        // sent as 255, 45. Only the position after it matters here.
        uint32_t part;
        do part = BitReader_GetBits(r, 8);
        while (part == 255);
    }
    BitReader_MarkAlignment(r);
    return BitReader_BitsLeft(r) < 0 ? kMpeg4BadConfig : kMpeg4Ok;
}

int Mpeg4AudioDec_ParseAdts(const uint8_t* bytes, uint32_t length, Mpeg4AudioConfig* config, uint32_t configSize) {
    Mpeg4BitReader r;
    if (const int check = Mpeg4BeginReader(bytes, length, config, configSize, &r)) return check;
    Mpeg4AdtsHeader header;
    if (Mpeg4FindAdtsHeader(&r, &header) < 0) return kMpeg4NoHeader;
    Mpeg4ApplyAdtsHeader(header, config);
    BitReader_MarkAlignment(&r);
    // A channelConfig of 0 leaves the layout to a program config element, so without one there the
    // header is unusable. When the element is present it is applied whatever channelConfig says.
    if (BitReader_GetBits(&r, 3) == 5) {  // ID_PCE first in the raw data block
        Mpeg4ProgramConfig pce;
        const int channels = Mpeg4ReadProgramConfig(&r, &pce);
        if (channels == 0 || BitReader_BitsLeft(&r) < 0) return kMpeg4NoHeader;
        Mpeg4ApplyProgramConfig(pce, channels, config);
    } else if (config->channelConfig == 0) {
        return kMpeg4NoHeader;
    }
    Mpeg4SetOutputChannels(config);
    return kMpeg4Ok;
}

int Mpeg4AudioDec_ParseLoas(const uint8_t* bytes, uint32_t length, Mpeg4AudioConfig* config, uint32_t configSize) {
    Mpeg4BitReader r;
    if (const int check = Mpeg4BeginReader(bytes, length, config, configSize, &r)) return check;
    for (;;) {
        uint32_t muxLength = 0;
        if (Mpeg4FindLoasSync(&r, &muxLength) < 0) return kMpeg4NoHeader;
        // The 24 header bits are added back to get the frame's own start, from which the jump to
        // the next frame is measured.
        const int32_t frameLeft = BitReader_BitsLeft(&r) + kLoasHeaderBits;
        if (!BitReader_GetBit(&r)) {  // useSameStreamMux 0: a StreamMuxConfig
            Mpeg4LatmMux mux{};
            return Mpeg4ReadStreamMuxConfig(&r, config, &mux);
        }
        // This frame only refers to an earlier configuration, so it is passed over. Even a zero
        // length advances 3 bytes, so the loop ends.
        const int32_t nextLeft = frameLeft - 8 * static_cast<int32_t>(3 + muxLength);
        if (nextLeft < kLoasHeaderBits) return kMpeg4NoHeader;
        BitReader_SetBitsLeft(&r, nextLeft);
    }
}

int Mpeg4AudioDec_ParseStreamHeader(const uint8_t* bytes, uint32_t length, Mpeg4AudioConfig* config,
                                    uint32_t configSize) {
    Mpeg4BitReader r;
    if (const int check = Mpeg4BeginReader(bytes, length, config, configSize, &r)) return check;
    if (length >= 4 && std::memcmp(bytes, "ADIF", 4) == 0)
        return Mpeg4AudioDec_ParseAdif(bytes, length, config, configSize);
    // The reason for an ADTS failure is dropped, and the caller then sees the LOAS result. A
    // failed attempt may have written to config, so its contents count only on kMpeg4Ok.
    if (Mpeg4AudioDec_ParseAdts(bytes, length, config, configSize) == kMpeg4Ok) return kMpeg4Ok;
    return Mpeg4AudioDec_ParseLoas(bytes, length, config, configSize);
}

// For a stream with neither transport, loasMode and adtsFixedHeader both stay 0, which makes
// Mpeg4FollowTransport leave its input alone. The zeroed block counts make the first ADTS unit
// look for a header.
void Mpeg4TransportStart(Mpeg4TransportState* t, const Mpeg4AudioConfig& config) {
    std::memset(t, 0, sizeof *t);
    t->adtsFixedHeader = config.transportType == kMpeg4TransportAdts ? config.adtsFixedHeader : 0;
    t->loasMode = config.transportType == kMpeg4TransportLoas;
    t->objectType = config.objectType;
    t->channelConfig = config.channelConfig;
    t->sampleRate = config.sampleRate;
}

// Groups object types so that Mpeg4FollowTransport can refuse a change of family in mid-stream.
// Unlisted types share -1.
int Mpeg4ObjectFamily(int type) {
    switch (type) {
        case 0:
            return 0;
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 17:
        case 19:
        case 20:
        case 22:
        case 23:
        case 29:
            return 1;
        case 7:
        case 21:
            return 2;
        case 8:
        case 24:
            return 3;
        case 9:
        case 25:
        case 26:
        case 27:
            return 4;
        default:
            return -1;
    }
}

namespace {

// kSame means the frame relies on the known configuration and found holds nothing to use; kConfig
// means found is filled and still has to be compared with the stream's.
enum class Found { kNone, kSame, kConfig };

// Each search starts at the front of the access unit (start bits left),
// alignment reference 0.

// A pending raw data block, or the expected fixed header at the first byte.
bool AdtsContinues(Mpeg4TransportState* t, Mpeg4BitReader* r, int32_t start) {
    BitReader_SetBitsLeft(r, start);
    // With rawBlocks 3, the header's own call delivers the first block, the next two calls raise
    // blocksDone to 1 and 2, and the one after expects a header again. No header stands before a
    // pending block, so none is checked.
    if (t->blocksDone + 1 < t->rawBlocks) {
        ++t->blocksDone;
        if (t->crcPresent) BitReader_SkipBits(r, 16);  // the previous block's CRC
        return true;
    }
    if (start < kAdtsHeaderBits || BitReader_GetBitsLong(r, 28) != t->adtsFixedHeader) return false;
    const uint32_t variable = BitReader_GetBitsLong(r, 28);
    // Bit 12 of the 28 fixed bits is the protection-absent flag, the same bit as 16 in the 32-bit
    // word that Mpeg4FindAdtsHeader reads.
    t->crcPresent = !((t->adtsFixedHeader >> 12) & 1);
    t->rawBlocks = static_cast<uint8_t>((variable & 3) + 1);
    t->blocksDone = 0;
    if (t->crcPresent) BitReader_SkipBits(r, 16 * t->rawBlocks);  // block positions and CRC
    return true;
}

Found AdtsSearch(Mpeg4TransportState* t, Mpeg4BitReader* r, int32_t start, Mpeg4AudioConfig* found) {
    BitReader_SetBitsLeft(r, start);
    Mpeg4AdtsHeader header;
    if (Mpeg4FindAdtsHeader(r, &header) < 0) return Found::kNone;
    std::memset(found, 0, sizeof *found);
    Mpeg4ApplyAdtsHeader(header, found);
    Mpeg4SetOutputChannels(found);
    t->crcPresent = !header.protectionAbsent;
    t->rawBlocks = header.rawBlocks;
    t->blocksDone = 0;
    return Found::kConfig;
}

// A LOAS frame at byte 0 or 1: its mux header is read; a configuration in
// it is handed on, to be compared with the stream's.
Found LoasAtFront(Mpeg4TransportState* t, Mpeg4BitReader* r, int32_t start, Mpeg4AudioConfig* found) {
    BitReader_SetBitsLeft(r, start);
    uint32_t length = 0;
    const int32_t offset = Mpeg4FindLoasSync(r, &length);
    if (offset < 0 || offset > 1) return Found::kNone;
    // Works on a copy so that a header that fails to parse leaves the stored mux state intact for
    // the searches that follow.
    Mpeg4LatmMux mux = t->latm;
    bool configRead = false;
    if (Mpeg4ReadAudioMuxHeader(r, found, &mux, &configRead) != kMpeg4Ok) return Found::kNone;
    t->latm = mux;
    return configRead ? Found::kConfig : Found::kSame;
}

// LOAS frames from the front until one carries a StreamMuxConfig.
Found LoasSearch(Mpeg4TransportState* t, Mpeg4BitReader* r, int32_t start, Mpeg4AudioConfig* found) {
    for (int32_t left = start; left >= kLoasHeaderBits;) {
        BitReader_SetBitsLeft(r, left);
        uint32_t length = 0;
        if (Mpeg4FindLoasSync(r, &length) < 0) break;
        const int32_t frameLeft = BitReader_BitsLeft(r) + kLoasHeaderBits;
        Mpeg4LatmMux mux = t->latm;
        bool configRead = false;
        const int result = Mpeg4ReadAudioMuxHeader(r, found, &mux, &configRead);
        // A StreamMuxConfig that fails to parse leaves configRead false, and the search goes on to
        // the next frame. A failure after a complete one ends the search.
        if (configRead) {
            if (result != kMpeg4Ok) break;
            t->latm = mux;
            return Found::kConfig;
        }
        left = frameLeft - 8 * static_cast<int32_t>(3 + length);
    }
    return Found::kNone;
}

}  // namespace

// Tries the stream's current transport first and the other one after it. next is a working copy,
// put back to current when nothing is found or the change is refused; found is meaningful only
// when a new configuration is reported.
int Mpeg4FollowTransport(const Mpeg4TransportState& current, Mpeg4BitReader* r, Mpeg4TransportState* next,
                         Mpeg4AudioConfig* found) {
    *next = current;
    if (!current.loasMode && !current.adtsFixedHeader) return kMpeg4TransportNothing;
    const int32_t start = BitReader_BitsLeft(r);
    Found outcome = Found::kNone;
    bool fromLoas = false;
    if (current.loasMode) {
        if ((outcome = LoasAtFront(next, r, start, found)) != Found::kNone) {
            fromLoas = true;
        } else if ((outcome = LoasSearch(next, r, start, found)) == Found::kConfig) {
            fromLoas = true;
        } else {
            outcome = AdtsSearch(next, r, start, found);
        }
    } else if (AdtsContinues(next, r, start)) {
        outcome = Found::kSame;
    } else if ((outcome = AdtsSearch(next, r, start, found)) == Found::kNone) {
        if ((outcome = LoasAtFront(next, r, start, found)) != Found::kNone) {
            fromLoas = true;
        } else if ((outcome = LoasSearch(next, r, start, found)) == Found::kConfig) {
            fromLoas = true;
        }
    }
    if (outcome == Found::kNone) {
        *next = current;
        // The failed searches moved the reader, so it goes back to the front and the caller can
        // treat the input as bare payload.
        BitReader_SetBitsLeft(r, start);
        return kMpeg4TransportNothing;
    }
    BitReader_MarkAlignment(r);
    if (outcome == Found::kSame) return kMpeg4TransportSame;
    // LOAS has no fixed header to compare, so the sample rate and channel configuration stand in
    // for it. For ADTS, a change in any of the 28 fixed bits counts as new.
    const bool isNew = fromLoas
                           ? found->sampleRate != current.sampleRate || found->channelConfig != current.channelConfig
                           : found->adtsFixedHeader != current.adtsFixedHeader;
    if (!isNew) return kMpeg4TransportSame;
    if (Mpeg4ObjectFamily(found->objectType) != Mpeg4ObjectFamily(current.objectType)) {
        *next = current;
        return kMpeg4TransportRefused;
    }
    Mpeg4TransportState fresh;
    Mpeg4TransportStart(&fresh, *found);
    // Mpeg4TransportStart zeroed these, but they describe the frame just entered. Without them the
    // remaining blocks of a multi-block ADTS frame would be mistaken for a missing header, and
    // later LOAS frames could not refer back to this configuration.
    fresh.crcPresent = next->crcPresent;
    fresh.rawBlocks = next->rawBlocks;
    fresh.blocksDone = next->blocksDone;
    fresh.latm = next->latm;
    *next = fresh;
    return kMpeg4TransportNew;
}
