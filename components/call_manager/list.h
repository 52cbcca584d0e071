/*
 * The two push methods allocate nodes and PopFront frees them; the destructor pops until nothing
 * is left. Head and tail are null together when the list is empty, and the count moves with each
 * push and pop. A node pointer stays valid until that node is popped or the list goes.
 */
#pragma once

// Singly linked list of values; the caller stores into and reads from the
// nodes it pushes and pops.

#include <cstdint>

namespace Norvan {

template <typename T>
class tList {
public:
    struct tNode {
        T value{};
        tNode* next = nullptr;
    };

    tList() = default;
    ~tList() {
        while (PopFront()) {
        }
    }
    tList(const tList&) = delete;
    tList& operator=(const tList&) = delete;

    tNode* PushBack() {
        tNode* node = new tNode();
        if (m_tail)
            m_tail->next = node;
        else
            m_head = node;
        m_tail = node;
        ++m_count;
        return node;
    }
    tNode* PushFront() {
        tNode* node = new tNode();
        node->next = m_head;
        m_head = node;
        if (!m_tail) m_tail = node;
        ++m_count;
        return node;
    }
    bool PopFront() {
        if (!m_head) return false;
        tNode* node = m_head;
        m_head = node->next;
        // The last node is going; a tail still pointing at it would make PushBack write into freed
        // memory.
        if (!m_head) m_tail = nullptr;
        delete node;
        --m_count;
        return true;
    }

    tNode* Head() const { return m_head; }
    tNode* Tail() const { return m_tail; }
    uint32_t Count() const { return m_count; }

private:
    tNode* m_head = nullptr;
    tNode* m_tail = nullptr;
    uint32_t m_count = 0;
};

}  // namespace Norvan
