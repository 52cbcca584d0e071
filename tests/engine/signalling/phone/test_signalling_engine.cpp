#include "engine/signalling/phone/fake_signalling_engine.h"
#include "engine/signalling/phone/signalling_engine.h"

#include <gtest/gtest.h>

#include "tests/engine/signalling/phone/codec_fixture.h"

#include <cmath>

namespace {

using namespace Norvan;

TEST(CodecDescription, FreshValuesAndEquality) {
    tsSignCodecDescription fresh;
    EXPECT_EQ(255, fresh.payloadType);
    EXPECT_EQ(0, fresh.clockRate);
    EXPECT_EQ(0, fresh.name[0]);

    tsSignCodecDescription a = MakeCodec(1, "H264", 96), b = a;
    EXPECT_EQ(a, b);
    std::strcpy(b.name, "h264");
    EXPECT_NE(a, b);  // letter case matters
    b = a;
    b.reserved = 1;
    EXPECT_NE(a, b);
    b = a;
    std::strcpy(b.fmtp, "packetization-mode=1");
    EXPECT_NE(a, b);
    b = a;
    a.frameRate = b.frameRate = std::nanf("");
    EXPECT_NE(a, b);  // NaN frame rates never compare equal
}

TEST(RegState, LogNames) {
    EXPECT_STREQ("Reg starting", RegStateLogName(ese_REG_STARTING));
    EXPECT_STREQ("Reg ok", RegStateLogName(ese_REG_OK));
    EXPECT_STREQ("Reg none", RegStateLogName(ese_REG_NONE));
    EXPECT_STREQ("Reg fail", RegStateLogName(ese_REG_FAIL));
    EXPECT_STREQ("P2p mode", RegStateLogName(ese_P2P_MODE));
}

// The fake keeps the codec rules that users of the interface rely on.
TEST(FakeSignallingEngine, CodecListRules) {
    FakeSignallingEngine engine;
    tsSignCodecDescription codecs[] = {MakeCodec(0, "opus", 111), MakeCodec(0, "opus", 111), MakeCodec(1, "H264", 96),
                                       MakeCodec(7, "none", 1), MakeCodec(0, "PCMU", 0), MakeCodec(0, "PCMA", 8),
                                       MakeCodec(0, "G722", 9), MakeCodec(0, "telephone-event", 101)};
    EXPECT_EQ(kSignOk, engine.AddCodecs(codecs, 8, false));
    uint32_t count = 0;
    EXPECT_EQ(kSignOk, engine.GetCodecs(kNoCallId, nullptr, &count, ecg_LOCAL, esm_AUDIO));
    EXPECT_EQ(5u, count);  // the duplicate and media type 7 left out
    tsSignCodecDescription out[2];
    count = 2;
    EXPECT_EQ(kSignOk, engine.GetCodecs(kNoCallId, out, &count, ecg_LOCAL, esm_AUDIO));
    EXPECT_EQ(2u, count);
    EXPECT_STREQ("PCMU", out[1].name);
    EXPECT_EQ(kSignBadArgument, engine.GetCodecs(kNoCallId, nullptr, &count, ecg_LOCAL, esm_AUDIO));
    EXPECT_EQ(kSignBadArgument, engine.GetCodecs(kNoCallId, out, nullptr, ecg_LOCAL, esm_AUDIO));
    EXPECT_EQ(kSignOk, engine.AddCodecs(nullptr, 0, true));
    count = 0;
    engine.GetCodecs(kNoCallId, nullptr, &count, ecg_LOCAL, esm_VIDEO);
    EXPECT_EQ(0u, count);
}

}  // namespace
