#include "engine/transport/media/early_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Norvan::tEarlyRecords;

TEST(EarlyRecords, OnlyDtlsByItsFirstByte) {
    struct Case {
        std::string bytes;
        bool dtls;
    } cases[] = {
        {"", false},
        {std::string(1, char(0)), false},    // STUN
        {std::string(1, char(19)), false},
        {std::string(1, char(20)), true},    // change cipher spec
        {std::string(1, char(22)), true},    // handshake
        {std::string(1, char(63)), true},
        {std::string(1, char(64)), false},   // TURN channel data
        {std::string(1, char(0x80)), false}, // RTP version 2
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.dtls, tEarlyRecords::IsDtls(c.bytes.data(), c.bytes.size())) << int(c.bytes.empty() ? -1 : c.bytes[0]);
    EXPECT_FALSE(tEarlyRecords::IsDtls(nullptr, 1));
}

// Records offered at the given times (record i is a handshake record of i+1
// bytes, RTCP for odd i), then taken at `takeAt`: which come out, in order,
// how many were kept and how many dropped (refused or aged).
TEST(EarlyRecords, KeepsAFewYoungRecordsInOrder) {
    struct Case {
        const char* name;
        std::vector<uint64_t> keptAt;
        uint64_t takeAt;
        std::vector<int> taken;
        uint64_t kept, dropped;
    } cases[] = {
        {"one flight", {0, 1, 2}, 500, {0, 1, 2}, 3, 0},
        {"the ninth and tenth are dropped", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 100, {0, 1, 2, 3, 4, 5, 6, 7}, 8, 2},
        {"two seconds old still goes", {0}, 2000, {0}, 1, 0},
        {"older than two seconds is dropped", {0, 1500}, 2001, {1}, 2, 1},
        {"aged records make room", {0, 0, 0, 0, 0, 0, 0, 0, 2100}, 2200, {8}, 9, 8},
        {"nothing kept", {}, 10, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tEarlyRecords early;
        for (size_t i = 0; i < c.keptAt.size(); ++i) {
            std::string bytes(i + 1, char('a' + i));
            bytes[0] = char(22);
            early.Keep(c.keptAt[i], bytes.data(), bytes.size(), i % 2 == 1);
        }
        std::vector<tEarlyRecords::tRecord> taken = early.Take(c.takeAt);
        ASSERT_EQ(c.taken.size(), taken.size());
        for (size_t k = 0; k < taken.size(); ++k) {
            const int i = c.taken[k];
            std::string bytes(size_t(i) + 1, char('a' + i));
            bytes[0] = char(22);
            EXPECT_EQ(bytes, taken[k].bytes);
            EXPECT_EQ(i % 2 == 1, taken[k].rtcp);
        }
        EXPECT_EQ(c.kept, early.Kept());
        EXPECT_EQ(c.dropped, early.Dropped());
        EXPECT_TRUE(early.Take(c.takeAt).empty());
    }
}

}  // namespace
