#pragma once

// Doubly linked lists threaded through members of their elements. The
// element type picks its link members, so one object can sit in several
// lists at once.

template <typename T, T* T::*Next, T* T::*Prev>
struct tIntrusiveList {
  static void PushBack(T*& head, T*& tail, T* node) {
    node->*Next = nullptr;
    node->*Prev = tail;
    if (tail) {
      tail->*Next = node;
    } else {
      head = node;
    }
    tail = node;
  }

  static void Remove(T*& head, T*& tail, T* node) {
    if (node->*Prev) {
      (node->*Prev)->*Next = node->*Next;
    } else {
      head = node->*Next;
    }
    if (node->*Next) {
      (node->*Next)->*Prev = node->*Prev;
    } else {
      tail = node->*Prev;
    }
    node->*Next = nullptr;
    node->*Prev = nullptr;
  }

  static T* PopFront(T*& head, T*& tail) {
    T* node = head;
    if (node) Remove(head, tail, node);
    return node;
  }
};
