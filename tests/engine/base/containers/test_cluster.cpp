/*
 * Checks a growable container that keeps its elements in blocks of 256. The tests follow when a
 * block is added, that growth leaves stored elements at their addresses, and that clearing drops
 * the blocks but leaves the container usable.
 */
#include "engine/base/containers/cluster.h"

#include <gtest/gtest.h>

namespace {

using Routes = Norvan::tCluster<const char*, 256, 1>;

TEST(Cluster, BlocksGrowEvery256Entries) {
    Norvan::tCluster<int, 256, 1> c;
    EXPECT_EQ(0u, c.Size());
    EXPECT_EQ(0u, c.BlockCount());
    for (int i = 0; i < 256; ++i) c.PushBack(i);
    EXPECT_EQ(1u, c.BlockCount());
    c.PushBack(256);
    EXPECT_EQ(2u, c.BlockCount());
    for (int i = 257; i < 2000; ++i) c.PushBack(i);
    ASSERT_EQ(2000u, c.Size());
    // 2000 / 256 = 7.8, so seven full blocks hold 1792 elements and an eighth holds the remaining
    // 208.
    EXPECT_EQ(8u, c.BlockCount());
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(i, c[i]);
}

TEST(Cluster, StoredElementsDoNotMoveWhenGrowing) {
    Norvan::tCluster<int, 256, 1> c;
    c.PushBack(7);
    int* first = &c[0];
    for (int i = 0; i < 5000; ++i) c.PushBack(i);
    EXPECT_EQ(first, &c[0]);
    EXPECT_EQ(7, *first);
}

TEST(Cluster, ClearEmptiesAndCanBeRefilled) {
    Routes c;
    static const char* texts[] = {"Udp", "Tcp"};
    for (int i = 0; i < 600; ++i) c.PushBack(texts[i % 2]);
    c.Clear();
    EXPECT_EQ(0u, c.Size());
    EXPECT_EQ(0u, c.BlockCount());
    EXPECT_EQ(1u, c.Capacity());
    for (int i = 0; i < 300; ++i) c.PushBack(texts[i % 2]);
    EXPECT_EQ(300u, c.Size());
    EXPECT_STREQ("Tcp", c[299]);
}

}  // namespace
