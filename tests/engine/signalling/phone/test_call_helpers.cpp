/*
 * Checks two small helpers: a call id counter and a table of BFCP parameters looked up by id. The
 * shared counter may already have been used, so only the step between two ids is compared.
 */
#include "engine/signalling/phone/bfcp_param.h"
#include "engine/signalling/phone/call_id_helper.h"

#include <gtest/gtest.h>

namespace {

TEST(CallIdHelper, CountsFromOneAndIsShared) {
    Norvan::tCallIdHelper own;
    EXPECT_EQ(1u, own.GetNextCallId());
    EXPECT_EQ(2u, own.GetNextCallId());
    auto* shared = Norvan::tiCallIdHelper::GetSimpleCallIdHelper();
    EXPECT_EQ(shared, Norvan::tiCallIdHelper::GetSimpleCallIdHelper());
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
    EXPECT_EQ(0, Norvan::del_bfcp_param(7));
    // Looking up a deleted id makes a new default entry, hence the final delete.
    EXPECT_EQ(0u, Norvan::get_bfcp_param(7).floorId);
    Norvan::del_bfcp_param(7);
}

}  // namespace
