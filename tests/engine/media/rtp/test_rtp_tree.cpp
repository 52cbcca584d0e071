/*
 * Tests an AVL tree whose nodes are embedded in the caller's items and ordered by a
 * caller-supplied comparison. After inserts and removes a recursive walk recomputes links, order,
 * balances and height and compares them with what the tree has stored. The tree keeps pointers
 * into the items, so these must stay in place while they are linked.
 */
#include "engine/media/rtp/rtp_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// The node has to be the first member, because the functions below cast a node pointer straight to
// its Item.
struct Item {
    RTP_TreeNode node;
    int key;
};

// Returns the sign of existing minus node. Comparing instead of subtracting avoids overflow with
// extreme keys.
int Compare(const RTP_TreeNode* existing, const RTP_TreeNode* node) {
    int a = reinterpret_cast<const Item*>(existing)->key, b = reinterpret_cast<const Item*>(node)->key;
    return b < a ? 1 : (b == a ? 0 : -1);
}

int Key(const RTP_TreeNode* n) { return reinterpret_cast<const Item*>(n)->key; }

// Checks links, order, balances and the stored height; returns the height.
int Check(const RTP_TreeNode* n, const RTP_TreeNode* parent, int lo, int hi) {
    if (!n) return 0;
    EXPECT_EQ(n->parent, parent);
    // Each subtree gets an open interval that narrows on the way down, so a key on the wrong side
    // of a distant ancestor is caught too.
    EXPECT_GT(Key(n), lo);
    EXPECT_LT(Key(n), hi);
    int l = Check(n->left, n, lo, Key(n));
    int r = Check(n->right, n, Key(n), hi);
    EXPECT_EQ(n->balance, r - l) << "key " << Key(n);
    EXPECT_LE(std::abs(r - l), 1);
    return 1 + std::max(l, r);
}

void CheckTree(const RTP_Tree& t) {
    int h = Check(t.root, nullptr, INT32_MIN, INT32_MAX);
    EXPECT_EQ(static_cast<int>(t.height), h);
    if (!t.root) {
        EXPECT_EQ(t.first, nullptr);
        EXPECT_EQ(t.last, nullptr);
        return;
    }
    // The tree stores its ends so that a walk can start at once; here they are found again by
    // descending from the root.
    const RTP_TreeNode* f = t.root;
    while (f->left) f = f->left;
    const RTP_TreeNode* l = t.root;
    while (l->right) l = l->right;
    EXPECT_EQ(t.first, f);
    EXPECT_EQ(t.last, l);
}

TEST(RtpTree, ThreeAscendingKeysRotateToBalancedRoot) {
    Item items[3] = {{{}, 1}, {{}, 2}, {{}, 3}};
    RTP_Tree t;
    RTP_TreeInit(&t, Compare);
    // Adding 3 below 1 and 2 would leave the root two levels heavier on the right, so a left
    // rotation moves 2 to the top.
    for (auto& i : items) ASSERT_TRUE(RTP_TreeInsert(&t, &i.node));
    EXPECT_EQ(Key(t.root), 2);
    EXPECT_EQ(t.root->balance, 0);
    EXPECT_EQ(Key(t.first), 1);
    EXPECT_EQ(Key(t.last), 3);
    EXPECT_EQ(t.height, 2u);
    CheckTree(t);
}

TEST(RtpTree, EqualKeyIsRefusedAndTreeUnchanged) {
    Item a{{}, 5}, b{{}, 7}, dup{{}, 5};
    RTP_Tree t;
    RTP_TreeInit(&t, Compare);
    RTP_TreeInsert(&t, &a.node);
    RTP_TreeInsert(&t, &b.node);
    RTP_Tree before = t;
    EXPECT_FALSE(RTP_TreeInsert(&t, &dup.node));
    EXPECT_EQ(t.root, before.root);
    EXPECT_EQ(t.height, before.height);
    EXPECT_EQ(a.node.right, &b.node);
    // The search goes by key: a node that was never linked finds the stored one with the same key.
    EXPECT_EQ(RTP_TreeFind(&t, &dup.node), &a.node);
}

TEST(RtpTree, RemovingFirstAndOnlyNodes) {
    Item a{{}, 1}, b{{}, 2};
    RTP_Tree t;
    RTP_TreeInit(&t, Compare);
    RTP_TreeInsert(&t, &a.node);
    RTP_TreeInsert(&t, &b.node);
    RTP_TreeRemove(&t, &a.node);
    EXPECT_EQ(t.first, &b.node);
    CheckTree(t);
    RTP_TreeRemove(&t, &b.node);
    EXPECT_EQ(t.root, nullptr);
    EXPECT_EQ(t.first, nullptr);
    EXPECT_EQ(t.last, nullptr);
    EXPECT_EQ(t.height, 0u);
}

TEST(RtpTree, RandomInsertsAndRemovesKeepAvlInvariants) {
    std::mt19937 rng(7);
    std::vector<Item> items(500);
    for (size_t i = 0; i < items.size(); ++i) items[i].key = static_cast<int>(i * 3);
    // Shuffling moves whole items, which is allowed only before the first insert.
    std::shuffle(items.begin(), items.end(), rng);
    RTP_Tree t;
    RTP_TreeInit(&t, Compare);
    for (auto& i : items) ASSERT_TRUE(RTP_TreeInsert(&t, &i.node));
    CheckTree(t);
    // In-order walk visits every key ascending.
    int n = 0, prev = -1;
    for (RTP_TreeNode* p = t.first; p; p = RTP_TreeNext(p), ++n) {
        EXPECT_GT(Key(p), prev);
        prev = Key(p);
    }
    EXPECT_EQ(n, 500);
    // The nodes live in the items: shuffle pointers, not the items.
    std::vector<Item*> order;
    for (auto& i : items) order.push_back(&i);
    std::shuffle(order.begin(), order.end(), rng);
    for (size_t i = 0; i < order.size(); ++i) {
        RTP_TreeRemove(&t, &order[i]->node);
        if (i % 25 == 0) CheckTree(t);
        // A separate item with the same key does the search, because the removed node is no longer
        // part of the tree.
        Item probe{{}, order[i]->key};
        EXPECT_EQ(RTP_TreeFind(&t, &probe.node), nullptr);
    }
    CheckTree(t);
    EXPECT_EQ(t.root, nullptr);
}

}  // namespace
