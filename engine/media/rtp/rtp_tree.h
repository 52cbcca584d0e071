#pragma once
// Intrusive AVL tree: the nodes live inside the records they index and the
// tree never allocates.

#include <cstdint>

struct RTP_TreeNode {
    RTP_TreeNode* parent;
    RTP_TreeNode* left;
    RTP_TreeNode* right;
    int32_t balance;  // height(right) - height(left)
};

// Positive when the new node's key is smaller than the existing node's,
// zero when equal, negative when larger.
typedef int (*RTP_TreeCompare)(const RTP_TreeNode* existing, const RTP_TreeNode* node);

struct RTP_Tree {
    RTP_TreeCompare compare;
    RTP_TreeNode* root;
    RTP_TreeNode* first;
    RTP_TreeNode* last;
    uint32_t height;
};

void RTP_TreeInit(RTP_Tree* tree, RTP_TreeCompare compare);
// False, with the tree unchanged, when a node with an equal key is present.
bool RTP_TreeInsert(RTP_Tree* tree, RTP_TreeNode* node);
// Unlinks a node that is in the tree.
void RTP_TreeRemove(RTP_Tree* tree, RTP_TreeNode* node);
// The node whose key equals the probe's, or null.
RTP_TreeNode* RTP_TreeFind(const RTP_Tree* tree, const RTP_TreeNode* probe);
RTP_TreeNode* RTP_TreeNext(const RTP_TreeNode* node);
RTP_TreeNode* RTP_TreePrev(const RTP_TreeNode* node);
