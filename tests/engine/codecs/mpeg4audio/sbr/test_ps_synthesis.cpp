// A mono SBR core played as stereo: without PS data right is left; with
// PS data of IID 0 and full coherence the channels are equal once the
// start matrix is behind; an IID index gives its level difference.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "tests/support/codec_test_tables.h"
#include "tests/support/sbr_ps_test_writer.h"

namespace {

using namespace sbr_test;

constexpr int kFrames = 5;

const CodecTableSet* Set() { return TestCodecTables("mpeg4-sbr-ps"); }

struct Output {
    std::vector<int16_t> left, right;
};

// withPs: iid index (fine, 10 bands) for every band, icc 0.
Output Play(bool withPs, int iid) {
    std::unique_ptr<Mpeg4SbrState> s(new Mpeg4SbrState);
    EXPECT_EQ(Mpeg4Sbr_Reset(s.get(), Set(), 4), 0);
    PayloadWriter w;
    PayloadSpec p;
    SbrFrequencyTables t;
    EXPECT_EQ(Mpeg4Sbr_DeriveTables(p.h, 4, &t), 1);
    p.ch[0].grid.fixLog = 0;
    p.ch[0].grid.fixRes = 1;
    p.ch[0].envelope = {std::vector<int>(t.nHigh, 30)};
    p.ch[0].noise = {std::vector<int>(t.nNoise, 5)};
    p.ch[0].invf.assign(t.nNoise, 0);
    p.withPs = withPs;
    p.ps.iidMode = 3;
    p.ps.iccMode = 0;
    p.ps.numEnvIdx = 1;
    p.ps.iid = {std::vector<int>(10, iid)};
    p.ps.icc = {std::vector<int>(10, 0)};
    std::mt19937 rng(8);
    std::normal_distribution<double> n(0, 2000);
    Output out;
    for (int f = 0; f < kFrames; ++f) {
        p.header = f == 0;
        size_t bits;
        const std::vector<uint8_t> bytes = w.Write(*Set(), p, false, &bits);
        EXPECT_EQ(Parse(s.get(), bytes, bits, 13, kSbrElementSingle, 0), 1);
        std::vector<int16_t> core(1024), l(2048), r(2048);
        for (int i = 0; i < 1024; ++i) {
            core[i] = static_cast<int16_t>(std::lround(6000 * std::sin(0.05 * (1024 * f + i)) + n(rng)));
        }
        Mpeg4Sbr_SynthesizeStereo(s.get(), core.data(), l.data(), r.data(), false);
        out.left.insert(out.left.end(), l.begin(), l.end());
        out.right.insert(out.right.end(), r.begin(), r.end());
    }
    EXPECT_EQ(s->mode, withPs ? 2 : 0);
    return out;
}

double Energy(const std::vector<int16_t>& x, size_t from) {
    double e = 0;
    for (size_t i = from; i < x.size(); ++i) e += static_cast<double>(x[i]) * x[i];
    return e;
}

TEST(PsSynthesis, MonoCoreAsStereo) {
    ASSERT_NE(Set(), nullptr) << TestCodecTablesError("mpeg4-sbr-ps");
    const Output plain = Play(false, 0);
    EXPECT_EQ(plain.left, plain.right);
    EXPECT_GT(Energy(plain.left, 0), 0);
    // IID 0, ICC 0: the first frame moves right from silence; from the third on, equal.
    const Output same = Play(true, 0);
    EXPECT_NE(std::vector<int16_t>(same.left.begin(), same.left.begin() + 2048),
              std::vector<int16_t>(same.right.begin(), same.right.begin() + 2048));
    EXPECT_EQ(std::vector<int16_t>(same.left.begin() + 2 * 2048, same.left.end()),
              std::vector<int16_t>(same.right.begin() + 2 * 2048, same.right.end()));
    // An IID index: the level difference of the fine grid.
    const CodecTableArray* fine = Set()->array("ps_iid_quant_fine");
    for (int iid : {4, -9}) {
        const Output o = Play(true, iid);
        const double db = 10 * std::log10(Energy(o.left, 2 * 2048) / Energy(o.right, 2 * 2048));
        std::printf("IID index %d: left over right %.2f dB (grid %.2f dB)\n", iid, db, fine->reals[iid + 15]);
        EXPECT_NEAR(db, fine->reals[iid + 15], 0.5) << iid;
    }
}

}  // namespace
