#include "engine/transport/layers/frame_collector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Norvan::tDataCollector;

struct Fed {
    std::vector<std::string> frames;
    bool error = false;
};

// Feeds the chunks the way the packetizer does and collects the payloads.
Fed Feed(tDataCollector& c, const std::vector<std::string>& chunks) {
    Fed out;
    for (const std::string& chunk : chunks) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(chunk.data());
        unsigned left = unsigned(chunk.size());
        while (left) {
            unsigned used = c.Collect(p, left);
            if (!used) break;
            out.frames.emplace_back(reinterpret_cast<const char*>(c.Payload()), c.PayloadSize());
            p += used;
            left -= used;
        }
        out.error = out.error || c.HasError();
    }
    return out;
}

std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s += char(v);
    return s;
}

TEST(FrameCollector, CutsFramesAtAnySplit) {
    // Header: length 7 (07 00 00), check byte 00; payload "ABC".
    const std::string abc = Bytes({0x07, 0x00, 0x00, 0x00}) + "ABC";
    // Header: length 6, check byte 06 (= 06 + 00 + 00); payload "de".
    const std::string de = Bytes({0x06, 0x00, 0x00, 0x06}) + "de";
    // Header: length 4: an empty payload.
    const std::string empty = Bytes({0x04, 0x00, 0x00, 0x00});
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> frames;
    } cases[] = {
        {"whole", {abc}, {"ABC"}},
        {"header 1+3, payload 2+1", {abc.substr(0, 1), abc.substr(1, 3), abc.substr(4, 2), abc.substr(6)}, {"ABC"}},
        {"byte by byte",
         {abc.substr(0, 1), abc.substr(1, 1), abc.substr(2, 1), abc.substr(3, 1), abc.substr(4, 1), abc.substr(5, 1),
          abc.substr(6, 1)},
         {"ABC"}},
        {"two and a half in one read", {abc + de + abc.substr(0, 5), abc.substr(5)}, {"ABC", "de", "ABC"}},
        {"summed check byte", {de}, {"de"}},
        {"empty payload", {empty + empty, abc}, {"", "", "ABC"}},
        {"header split across reads after a frame", {abc + empty.substr(0, 2), empty.substr(2) + de}, {"ABC", "", "de"}},
    };
    for (const Case& c : cases) {
        tDataCollector collector;
        Fed fed = Feed(collector, c.chunks);
        EXPECT_FALSE(fed.error) << c.name;
        EXPECT_EQ(c.frames, fed.frames) << c.name;
    }
}

TEST(FrameCollector, BadHeadersStopTheStreamForGood) {
    struct Case {
        const char* name;
        std::string header;
    } cases[] = {
        {"check byte neither 0 nor the sum", Bytes({0x07, 0x00, 0x00, 0x05})},
        {"length 0", Bytes({0x00, 0x00, 0x00, 0x00})},
        {"length below the header", Bytes({0x03, 0x00, 0x00, 0x00})},
        {"length beyond a datagram", Bytes({0x05, 0x00, 0x01, 0x00})},  // 65541
        {"largest 24-bit length", Bytes({0xFF, 0xFF, 0xFF, 0xFD})},
    };
    const std::string good = Bytes({0x07, 0x00, 0x00, 0x00}) + "ABC";
    for (const Case& c : cases) {
        for (bool split : {false, true}) {
            tDataCollector collector;
            std::vector<std::string> chunks = {good};
            if (split) {
                chunks.push_back(c.header.substr(0, 2));
                chunks.push_back(c.header.substr(2) + "ABC");
            } else {
                chunks.push_back(c.header + "ABC");
            }
            chunks.push_back(good);  // never delivered after the error
            Fed fed = Feed(collector, chunks);
            EXPECT_TRUE(fed.error) << c.name << (split ? " split" : "");
            EXPECT_EQ(std::vector<std::string>{"ABC"}, fed.frames) << c.name;
            EXPECT_TRUE(collector.HasError());
        }
    }
}

TEST(FrameCollector, LargestFrameIsTaken) {
    std::string payload(tDataCollector::kMaxFrame - 4, 'x');
    unsigned total = tDataCollector::kMaxFrame;
    std::string frame = Bytes({int(total & 255), int((total >> 8) & 255), int(total >> 16), 0}) + payload;
    tDataCollector collector;
    Fed fed = Feed(collector, {frame.substr(0, 1000), frame.substr(1000)});
    ASSERT_EQ(1u, fed.frames.size());
    EXPECT_EQ(payload, fed.frames[0]);
}

}  // namespace
