// Moderation text kept per sender between its pieces, within its bounds,
// and the own record a one-to-one call announces.
#include "components/call_manager/calls/moderation.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using Tandemo::tModerationBuffers;

TEST(ModerationBuffers, PiecesPerSender) {
    struct Step {
        const char* sender;
        const char* piece;
        uint64_t at;
        tModerationBuffers::teResult result;
        const char* text;  // handed over when complete
    };
    const Step steps[] = {
        {"conf", "[{\"j\":\"a", 0, tModerationBuffers::eStored, ""},
        // Another sender's pieces neither join nor end the first one's.
        {"peer", "[{\"j\":\"x", 10, tModerationBuffers::eStored, ""},
        {"peer", "\"}]", 20, tModerationBuffers::eComplete, "[{\"j\":\"x\"}]"},
        {"conf", "\"}]", 30, tModerationBuffers::eComplete, "[{\"j\":\"a\"}]"},
        // A continuation without a start is not kept.
        {"stranger", "\"}]", 40, tModerationBuffers::eDropped, ""},
        // A new start replaces what a sender had.
        {"conf", "[1,", 50, tModerationBuffers::eStored, ""},
        {"conf", "[2]", 60, tModerationBuffers::eComplete, "[2]"},
        // A text older than the bound is gone by the next piece.
        {"conf", "[3,", 100, tModerationBuffers::eStored, ""},
        {"conf", "4]", 100 + tModerationBuffers::kMaxAgeMs + 1, tModerationBuffers::eDropped, ""},
    };
    tModerationBuffers buffers;
    for (const auto& s : steps) {
        std::string text;
        EXPECT_EQ(s.result, buffers.Add(s.sender, s.piece, s.at, text)) << s.sender << " " << s.piece;
        EXPECT_EQ(s.text, text) << s.sender << " " << s.piece;
    }
    EXPECT_EQ(0u, buffers.Senders());
}

TEST(ModerationBuffers, AMebibyteFromOneSenderStaysWithinTheBound) {
    tModerationBuffers buffers;
    const std::string piece(1024, 'x');
    std::string text;
    size_t most = 0;
    int dropped = 0;
    for (int i = 0; i < 1024; ++i) {
        // Starts now and then, as a sender may.
        auto r = buffers.Add("conf", i % 256 == 0 ? "[" + piece : piece, uint64_t(i), text);
        dropped += r == tModerationBuffers::eDropped;
        most = std::max(most, buffers.Bytes());
    }
    EXPECT_LE(most, 2 * tModerationBuffers::kMaxText);  // the string's own capacity rounding
    EXPECT_GT(dropped, 0);

    // Many senders: at most the bound of them is kept.
    for (int i = 0; i < 100; ++i) buffers.Add("s" + std::to_string(i), "[" + piece, 2000 + uint64_t(i), text);
    EXPECT_LE(buffers.Senders(), tModerationBuffers::kMaxSenders);
    EXPECT_LE(buffers.Bytes(), tModerationBuffers::kMaxSenders * 2 * piece.size());
}

}  // namespace

// The own record of a one-to-one call reads back as it was given, whatever
// the display name holds; a plain one keeps the record's known layout.
TEST(ModerationTexts, P2PSelfRecordReadsBackWithAnyName) {
    EXPECT_EQ(Tandemo::P2PSelfRecord("alice@localhost", "Alice", 4294967295u),
              "[{\"j\":\"alice@localhost\",\"n\":\"Alice\",\"a\":3296,\"s\":4294967295,\"p2p\":true}]");
    for (const std::string name : {std::string("Bob \"B\" Smith"), std::string("back\\slash"),
                                   std::string("tab\tnew\nline"), std::string("Zoë ☺"), std::string("\",\"a\":0,\"x\":\"")}) {
        SCOPED_TRACE(name);
        const std::string text = Tandemo::P2PSelfRecord("bob@localhost", name, 7);
        cJSON* doc = cJSON_Parse(text.c_str());
        ASSERT_TRUE(cJSON_IsArray(doc)) << text;
        ASSERT_EQ(cJSON_GetArraySize(doc), 1);
        const cJSON* self = cJSON_GetArrayItem(doc, 0);
        EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(self, "j")), "bob@localhost");
        EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(self, "n")), name.c_str());
        EXPECT_EQ(cJSON_GetNumberValue(cJSON_GetObjectItem(self, "a")), 3296);
        EXPECT_EQ(cJSON_GetNumberValue(cJSON_GetObjectItem(self, "s")), 7);
        EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(self, "p2p")));
        EXPECT_EQ(cJSON_GetObjectItem(self, "x"), nullptr);
        cJSON_Delete(doc);
    }
}
