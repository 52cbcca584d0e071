// Writes the seeds of fuzz_sbr_ps_payload from the test-only SBR/PS writer:
//   sbr_ps_fuzz_seeds <set file> <folder>
// Each seed is byte 0 (output-rate index) and records of
// [control, length in bits (16, big-endian), payload], as the target reads them.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/sbr_ps_test_writer.h"

using namespace sbr_test;

namespace {

// One payload of a seed. bits is the exact length that goes into the record's header; bytes is
// stored whole, whatever bits says.
struct Record {
    int control;
    std::vector<uint8_t> bytes;
    size_t bits;
};

// Flattens the records into one buffer behind the rate byte. The length is split high byte first:
// 300 bits become 1 and 44. Only 16 bits of it are kept, so a payload must stay below 65536 bits.
void Save(const std::string& path, int rate, const std::vector<Record>& records) {
    std::vector<uint8_t> out{static_cast<uint8_t>(rate)};
    for (const Record& r : records) {
        out.push_back(static_cast<uint8_t>(r.control));
        out.push_back(static_cast<uint8_t>(r.bits >> 8));
        out.push_back(static_cast<uint8_t>(r.bits));
        out.insert(out.end(), r.bytes.begin(), r.bytes.end());
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), out.size());
}

// Builds a channel whose list sizes follow the band counts derived from h and rate, so the result
// is valid only in a payload sent with that header and rate. The seed merely shifts the values.
ChannelSpec Fill(const SbrHeader& h, int rate, const GridSpec& g, int seed) {
    SbrFrequencyTables t;
    Mpeg4Sbr_DeriveTables(h, rate, &t);
    ChannelSpec c;
    c.grid = g;
    const int n = GridEnvelopes(g);
    for (int e = 0; e < n; ++e) {
        std::vector<int> v;
        // Stays within 20 to 30: seed 0 gives 20, 23, 26, 29, 21 for the first envelope, so the
        // deltas have both signs.
        for (int k = 0; k < (GridRes(g, e) ? t.nHigh : t.nLow); ++k) v.push_back(20 + (seed + 3 * k + e) % 11);
        c.envelope.push_back(v);
    }
    // One noise floor for a single envelope, otherwise two, the count WriteDtdf sends flags for.
    for (int q = 0; q < (n > 1 ? 2 : 1); ++q) {
        std::vector<int> v;
        for (int k = 0; k < t.nNoise; ++k) v.push_back((seed + 2 * k + q) % 12);
        c.noise.push_back(v);
    }
    for (int q = 0; q < t.nNoise; ++q) c.invf.push_back((seed + q) & 3);
    // An odd seed sets the flag of each high-resolution band; an even one leaves the list empty,
    // which is written as a single 0 bit.
    c.harmonics.assign(seed & 1 ? t.nHigh : 0, 1);
    return c;
}

GridSpec Grid(int kind) {
    GridSpec g;
    switch (kind) {
        case 0: g.fixLog = 0; break;
        case 1: g.fixLog = 2; g.fixRes = 0; break;
        case 2: g.frameClass = kSbrFixVar; g.varBord1 = 1; g.rel1 = {1}; g.pointer = 1; g.freqRes = {1, 0}; break;
        // One relative border on each side makes three envelopes, hence three resolutions.
        default: g.frameClass = kSbrVarVar; g.varBord0 = 1; g.rel0 = {0}; g.rel1 = {2}; g.pointer = 2; g.freqRes = {1, 1, 0}; break;
    }
    return g;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <mpeg4-sbr-ps set file> <folder>\n", argv[0]);
        return 2;
    }
    CodecTableError error;
    auto set = CodecTables_LoadFile(argv[1], kCodecTablesAllowTest, &error);
    if (!set) {
        std::fprintf(stderr, "%s\n", CodecTables_ErrorLine(error, "mpeg4-sbr-ps").c_str());
        return 1;
    }
    const std::string dir = argv[2];
    // Used both to derive the band counts and as byte 0 of each seed; the two must agree or the
    // payloads would be read with other band counts.
    const int rate = 4;
    int index = 0;
    for (int kind = 0; kind < 4; ++kind) {
        // Single channel: three frames, the last two without header, one with a CRC.
        PayloadWriter w;
        PayloadSpec p;
        std::vector<Record> recs;
        for (int frame = 0; frame < 3; ++frame) {
            // Later frames send no header but are still built from the same p.h, which the first
            // frame sent.
            p.header = frame == 0;
            p.extra1 = p.extra2 = kind & 1;
            p.ch[0] = Fill(p.h, rate, Grid(kind), frame + kind);
            Record r{frame == 2 ? 0x41 : 0x40, {}, 0};
            r.bytes = w.Write(*set, p, frame == 2, &r.bits);
            recs.push_back(r);
        }
        Save(dir + "/single_" + std::to_string(index++), rate, recs);
    }
    for (int coupling = 0; coupling < 2; ++coupling) {
        PayloadWriter w;
        PayloadSpec p;
        p.pair = true;
        p.coupling = coupling;
        p.ch[0] = Fill(p.h, rate, Grid(1), 1);
        // With coupling only the first channel's grid is written, so the second must use the same
        // one.
        p.ch[1] = Fill(p.h, rate, coupling ? Grid(1) : Grid(3), 2);
        if (coupling) p.ch[1].invf = p.ch[0].invf;
        Record r{0x42, {}, 0};
        r.bytes = w.Write(*set, p, false, &r.bits);
        Save(dir + "/pair_" + std::to_string(coupling), rate, {r});
    }
    // Parametric stereo: every mode, fixed and variable framing, an extension.
    for (int mode = 0; mode < 6; ++mode) {
        PayloadWriter w;
        PayloadSpec p;
        p.ch[0] = Fill(p.h, rate, Grid(0), mode);
        p.withPs = true;
        PsSpec& ps = p.ps;
        ps.iidMode = mode;
        ps.iccMode = (mode + 1) % 6;
        ps.frameClass = mode & 1;
        // Index 1 means one envelope with fixed framing and two with variable framing; the lists
        // below hold two either way, and a surplus one is not written.
        ps.numEnvIdx = 1;
        ps.borderPositions = {10, 10};
        ps.enableExt = mode == 5;
        ps.extBytes = {1, 2, 3};
        const int ni = mode % 3 == 0 ? 10 : (mode % 3 == 1 ? 20 : 34);
        const int nc = ps.iccMode % 3 == 0 ? 10 : (ps.iccMode % 3 == 1 ? 20 : 34);
        const int lim = mode >= 3 ? 15 : 7;
        for (int e = 0; e < 2; ++e) {
            std::vector<int> a, b;
            // Covers -lim to lim: with lim 7, k = 4 gives 5 and k = 5 wraps to -7.
            for (int k = 0; k < ni; ++k) a.push_back((k * 3 + e) % (2 * lim + 1) - lim);
            for (int k = 0; k < nc; ++k) b.push_back((k + e) % 8);
            ps.iid.push_back(a);
            ps.icc.push_back(b);
        }
        ps.iidDt = {0, 1};
        Record r{0x70, {}, 0};  // slot 0 played as stereo
        r.bytes = w.Write(*set, p, false, &r.bits);
        Record r2 = r;
        p.header = false;
        // Without its header the PS data also drops the extension, so the second record of mode 5
        // has none.
        p.ps.header = false;
        r2.bytes = w.Write(*set, p, false, &r2.bits);
        Save(dir + "/ps_" + std::to_string(mode), rate, {r, r2});
    }
    std::printf("seeds written to %s\n", dir.c_str());
    return 0;
}
