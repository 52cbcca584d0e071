/*
 * Checks small call helpers through their results alone: ids that count up, BFCP parameters kept
 * in a table, the form of generated GUIDs and the order of a linked list. The shared id counter
 * and the BFCP table outlive a single test. The tests using them therefore compare ids relative to
 * each other and remove the table entry they made.
 */
#include "components/call_manager/bfcp_param.h"
#include "components/call_manager/call_id_helper.h"
#include "components/call_manager/list.h"
#include "components/call_manager/random_alnum.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>

namespace {

TEST(CallIdHelper, CountsFromOneAndIsShared) {
    Norvan::tCallIdHelper own;
    EXPECT_EQ(1u, own.GetNextCallId());
    EXPECT_EQ(2u, own.GetNextCallId());
    auto* shared = Norvan::tiCallIdHelper::GetSimpleCallIdHelper();
    EXPECT_EQ(shared, Norvan::tiCallIdHelper::GetSimpleCallIdHelper());
    // Other code in the process may have drawn ids already, so only the step of one is checked,
    // not the value.
    uint32_t a = shared->GetNextCallId();
    EXPECT_EQ(a + 1, shared->GetNextCallId());
}

TEST(BfcpTable, DefaultsAndRemoval) {
    Norvan::tsBfcpParam& p = Norvan::get_bfcp_param(7);
    EXPECT_TRUE(p.active);
    EXPECT_EQ(0u, p.confId);
    EXPECT_EQ(0u, p.port);
    EXPECT_EQ(0u, p.mStreamSyntax);
    p.floorId = 9;
    EXPECT_EQ(9u, Norvan::get_bfcp_param(7).floorId);  // kept in place
    EXPECT_EQ(1, Norvan::del_bfcp_param(7));
    // The entry is already gone, so the second removal reports 0.
    EXPECT_EQ(0, Norvan::del_bfcp_param(7));
    // Looking the key up makes a fresh entry, so floorId is 0 again and not 9. That entry is
    // removed in turn.
    EXPECT_EQ(0u, Norvan::get_bfcp_param(7).floorId);
    Norvan::del_bfcp_param(7);
}

TEST(Guid, VersionVariantAndShape) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string g = Norvan::GenerateGUID();
        ASSERT_EQ(36u, g.size());
        // Groups of 8, 4, 4, 4 and 12 digits put the dashes here: 32 digits and 4 dashes make 36.
        for (int dash : {8, 13, 18, 23}) ASSERT_EQ('-', g[dash]) << g;
        EXPECT_EQ('4', g[14]) << g;
        // The variant's top bits are 10, which leaves 8, 9, A or B for this digit.
        EXPECT_NE(std::string::npos, std::string("89AB").find(g[19])) << g;
        for (char ch : g) {
            if (ch != '-') {
                EXPECT_TRUE(std::isxdigit((unsigned char)ch) && !std::islower((unsigned char)ch)) << g;
            }
        }
        seen.insert(g);
    }
    EXPECT_EQ(200u, seen.size());
}

TEST(List, PushPopKeepsOrderAndCount) {
    Norvan::tList<int*> list;
    EXPECT_FALSE(list.PopFront());
    int a = 1, b = 2, c = 3;
    list.PushBack()->value = &b;
    list.PushFront()->value = &a;
    list.PushBack()->value = &c;
    EXPECT_EQ(3u, list.Count());
    EXPECT_EQ(&c, list.Tail()->value);
    for (int* want : {&a, &b, &c}) {
        ASSERT_EQ(want, list.Head()->value);
        ASSERT_TRUE(list.PopFront());
    }
    EXPECT_EQ(0u, list.Count());
    EXPECT_EQ(nullptr, list.Tail());
    list.PushBack()->value = &a;  // usable again after emptying
    EXPECT_EQ(list.Head(), list.Tail());
}

}  // namespace
