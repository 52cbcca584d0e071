/*
 * Pushes at both ends of a list of pointers and pops from the front until it is empty, checking
 * order, count and both ends on the way.
 */
#include "components/call_manager/list.h"

#include <gtest/gtest.h>

namespace {

TEST(List, PushPopKeepsOrderAndCount) {
    Norvan::tList<int*> list;
    EXPECT_FALSE(list.PopFront());
    int a = 1, b = 2, c = 3;
    // The list grows as b, then a b, then a b c.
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
