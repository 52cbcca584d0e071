#include "engine/media/rtp/rtp_tree.h"

#include <algorithm>

namespace {

RTP_TreeNode* Leftmost(RTP_TreeNode* n) {
    while (n->left) n = n->left;
    return n;
}

RTP_TreeNode* Rightmost(RTP_TreeNode* n) {
    while (n->right) n = n->right;
    return n;
}

void ReplaceChild(RTP_Tree* tree, RTP_TreeNode* parent, RTP_TreeNode* oldChild, RTP_TreeNode* newChild) {
    if (!parent)
        tree->root = newChild;
    else if (parent->left == oldChild)
        parent->left = newChild;
    else
        parent->right = newChild;
    if (newChild) newChild->parent = parent;
}

// Rotations keep the balances right for any starting balances.
RTP_TreeNode* RotateLeft(RTP_Tree* tree, RTP_TreeNode* x) {
    RTP_TreeNode* z = x->right;
    RTP_TreeNode* parent = x->parent;
    x->right = z->left;
    if (z->left) z->left->parent = x;
    z->left = x;
    ReplaceChild(tree, parent, x, z);
    x->parent = z;
    x->balance = x->balance - 1 - std::max(z->balance, 0);
    z->balance = z->balance - 1 + std::min(x->balance, 0);
    return z;
}

RTP_TreeNode* RotateRight(RTP_Tree* tree, RTP_TreeNode* x) {
    RTP_TreeNode* z = x->left;
    RTP_TreeNode* parent = x->parent;
    x->left = z->right;
    if (z->right) z->right->parent = x;
    z->right = x;
    ReplaceChild(tree, parent, x, z);
    x->parent = z;
    x->balance = x->balance + 1 - std::min(z->balance, 0);
    z->balance = z->balance + 1 + std::max(x->balance, 0);
    return z;
}

// Restores a node whose balance reached +2 or -2; returns the new subtree root.
RTP_TreeNode* Rebalance(RTP_Tree* tree, RTP_TreeNode* n) {
    if (n->balance > 1) {
        if (n->right->balance < 0) RotateRight(tree, n->right);
        return RotateLeft(tree, n);
    }
    if (n->left->balance > 0) RotateLeft(tree, n->left);
    return RotateRight(tree, n);
}

}  // namespace

void RTP_TreeInit(RTP_Tree* tree, RTP_TreeCompare compare) {
    tree->compare = compare;
    tree->root = tree->first = tree->last = nullptr;
    tree->height = 0;
}

bool RTP_TreeInsert(RTP_Tree* tree, RTP_TreeNode* node) {
    node->parent = node->left = node->right = nullptr;
    node->balance = 0;
    if (!tree->root) {
        tree->root = tree->first = tree->last = node;
        tree->height = 1;
        return true;
    }
    RTP_TreeNode* cur = tree->root;
    RTP_TreeNode* parent = nullptr;
    bool goLeft = false;
    bool onlyLeft = true, onlyRight = true;
    while (cur) {
        int c = tree->compare(cur, node);
        if (c == 0) return false;
        parent = cur;
        goLeft = c > 0;
        if (goLeft) {
            onlyRight = false;
            cur = cur->left;
        } else {
            onlyLeft = false;
            cur = cur->right;
        }
    }
    node->parent = parent;
    if (goLeft)
        parent->left = node;
    else
        parent->right = node;
    if (onlyLeft) tree->first = node;
    if (onlyRight) tree->last = node;

    // Walk up while the subtree grew.
    RTP_TreeNode* child = node;
    for (RTP_TreeNode* p = parent; p; p = child->parent) {
        p->balance += (p->left == child) ? -1 : 1;
        if (p->balance == 0) return true;
        if (p->balance == 2 || p->balance == -2) {
            Rebalance(tree, p);
            return true;
        }
        child = p;
    }
    ++tree->height;
    return true;
}

void RTP_TreeRemove(RTP_Tree* tree, RTP_TreeNode* node) {
    if (tree->first == node) tree->first = RTP_TreeNext(node);
    if (tree->last == node) tree->last = RTP_TreePrev(node);

    RTP_TreeNode* start;  // node whose subtree on one side shrank
    bool shrankLeft;
    if (node->left && node->right) {
        RTP_TreeNode* succ = Leftmost(node->right);
        if (succ->parent == node) {
            start = succ;
            shrankLeft = false;
        } else {
            start = succ->parent;
            shrankLeft = true;
            start->left = succ->right;
            if (succ->right) succ->right->parent = start;
            succ->right = node->right;
            node->right->parent = succ;
        }
        succ->left = node->left;
        node->left->parent = succ;
        succ->balance = node->balance;
        ReplaceChild(tree, node->parent, node, succ);
    } else {
        RTP_TreeNode* child = node->left ? node->left : node->right;
        start = node->parent;
        shrankLeft = start && start->left == node;
        ReplaceChild(tree, node->parent, node, child);
    }
    node->parent = node->left = node->right = nullptr;
    node->balance = 0;

    for (RTP_TreeNode* p = start; p;) {
        p->balance += shrankLeft ? 1 : -1;
        if (p->balance == 1 || p->balance == -1) return;  // height unchanged
        if (p->balance == 2 || p->balance == -2) {
            RTP_TreeNode* sibling = p->balance > 0 ? p->right : p->left;
            bool unchanged = sibling->balance == 0;
            p = Rebalance(tree, p);
            if (unchanged) return;
        }
        RTP_TreeNode* parent = p->parent;
        if (parent) shrankLeft = parent->left == p;
        p = parent;
    }
    if (tree->height) --tree->height;
}

RTP_TreeNode* RTP_TreeFind(const RTP_Tree* tree, const RTP_TreeNode* probe) {
    RTP_TreeNode* cur = tree->root;
    while (cur) {
        int c = tree->compare(cur, probe);
        if (c == 0) return cur;
        cur = c > 0 ? cur->left : cur->right;
    }
    return nullptr;
}

RTP_TreeNode* RTP_TreeNext(const RTP_TreeNode* node) {
    if (node->right) return Leftmost(node->right);
    const RTP_TreeNode* n = node;
    while (n->parent && n->parent->right == n) n = n->parent;
    return n->parent;
}

RTP_TreeNode* RTP_TreePrev(const RTP_TreeNode* node) {
    if (node->left) return Rightmost(node->left);
    const RTP_TreeNode* n = node;
    while (n->parent && n->parent->left == n) n = n->parent;
    return n->parent;
}
