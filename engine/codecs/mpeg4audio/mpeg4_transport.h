#pragma once
// ADTS and LOAS/LATM transport headers: the searches that find them in a
// buffer and the readers of what they carry.

#include "engine/codecs/mpeg4audio/mpeg4_bit_reader.h"
#include "engine/codecs/mpeg4audio/mpeg4audio.h"

struct Mpeg4AdtsHeader {
    uint32_t fixedHeader;  // the first 28 bits, syncword to home bit
    uint8_t protectionAbsent;
    uint8_t profile;
    uint8_t samplingIndex;
    uint8_t channelConfig;
    uint16_t frameLength;  // bytes, header included
    uint8_t rawBlocks;     // raw data blocks in the frame, 1-4
};

// Seeks an ADTS header from the reader's position, a byte at a time while a
// whole 56-bit header fits. A candidate (syncword, layer 0, index 11 or
// less, frame length at least 8) is taken when the next frame's first 28
// bits equal its own, or, when the buffer ends before them, only at the
// first byte. Leaves the reader after the header, its CRC and block
// positions. Returns the header's byte offset from where the search began,
// or -1.
int32_t Mpeg4FindAdtsHeader(Mpeg4BitReader* r, Mpeg4AdtsHeader* header);

// The configuration an ADTS header describes.
void Mpeg4ApplyAdtsHeader(const Mpeg4AdtsHeader& header, Mpeg4AudioConfig* config);

// Seeks a LOAS sync (0x2B7 and the 13-bit audioMuxLengthBytes) from the
// reader's position, a byte at a time while the 24 bits fit; when the next
// frame starts inside the buffer it must begin with the syncword too.
// Leaves the reader after the 24 bits. Returns the sync's byte offset from
// where the search began, or -1.
int32_t Mpeg4FindLoasSync(Mpeg4BitReader* r, uint32_t* muxLengthBytes);

// What an AudioMuxElement needs from its last StreamMuxConfig.
struct Mpeg4LatmMux {
    uint8_t configured;  // a StreamMuxConfig was read
    uint8_t frameLengthType;
};

// Reads a StreamMuxConfig of one program, one layer and one subframe with
// its AudioSpecificConfig into the record (transportType 4). Refused
// configurations give 6; AudioSpecificConfig failures keep their codes.
int Mpeg4ReadStreamMuxConfig(Mpeg4BitReader* r, Mpeg4AudioConfig* config, Mpeg4LatmMux* mux);

// Reads the header of an AudioMuxElement with muxConfigPresent: its
// StreamMuxConfig when one follows (then *configRead is set and the record
// filled), and the payload length information. Leaves the reader at the
// payload, the alignment reference set there. 6 when no StreamMuxConfig was
// ever read.
int Mpeg4ReadAudioMuxHeader(Mpeg4BitReader* r, Mpeg4AudioConfig* config, Mpeg4LatmMux* mux, bool* configRead);

// What the decoder keeps of its stream's transport between access units.
struct Mpeg4TransportState {
    uint32_t adtsFixedHeader;  // expected ADTS fixed header; 0 when not ADTS
    uint8_t loasMode;
    uint8_t objectType;  // of the current configuration
    uint8_t channelConfig;
    uint32_t sampleRate;
    uint8_t crcPresent;  // of the current ADTS frame
    uint8_t rawBlocks;   // raw data blocks in the current ADTS frame
    uint8_t blocksDone;  // of them, begun
    Mpeg4LatmMux latm;
};

// The transport state of a freshly initialised configuration.
void Mpeg4TransportStart(Mpeg4TransportState* t, const Mpeg4AudioConfig& config);

// Object types decoded alike: 1 the AAC family, 2 TwinVQ, 3 CELP, 4 HVXC and
// parametric, 0 raw PCM; -1 for the others.
int Mpeg4ObjectFamily(int objectType);

enum : int {
    kMpeg4TransportNothing = 0,  // no header; decoding goes on where the reader stands
    kMpeg4TransportSame = 1,     // the stream's configuration continues
    kMpeg4TransportNew = 2,      // *found differs: re-initialise with it
    kMpeg4TransportRefused = 3,  // a new configuration of another object-type family
};

// Finds and follows the transport header at the front of an access unit,
// the reader on the whole unit; leaves the reader at the payload with the
// alignment reference set there. *next gets the state after this unit (for
// New, that of *found); the caller keeps it for Same and Nothing, and for
// New once re-initialising with *found has succeeded. Refused leaves
// everything as it was: the access unit gives no samples.
int Mpeg4FollowTransport(const Mpeg4TransportState& current, Mpeg4BitReader* r, Mpeg4TransportState* next,
                         Mpeg4AudioConfig* found);
