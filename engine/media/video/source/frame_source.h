#pragma once

// A locked list of plain callbacks that each receive a record per frame; the
// record starts with the source identifier and the callback's context.

#include <stdint.h>

#include <mutex>

struct tFrameRecordHead {
  int32_t sourceId;
  void* context;
};

class tFrameSource {
 public:
  typedef void (*tCallback)(void* record);

  explicit tFrameSource(int32_t sourceId) : m_sourceId(sourceId) {}
  virtual ~tFrameSource();
  tFrameSource(const tFrameSource&) = delete;
  tFrameSource& operator=(const tFrameSource&) = delete;

  virtual bool AddCallback(tCallback callback, void* context);
  virtual bool RemoveCallback(tCallback callback, void* context);
  // Writes the identifier and each context into the record's head before
  // each call; with no callbacks the record is left alone.
  virtual void DeliverFrame(tFrameRecordHead* record);
  virtual bool HasCallbacks();

 private:
  struct tNode {
    tNode* prev;
    tNode* next;
    tCallback callback;
    void* context;
  };
  const int32_t m_sourceId;
  std::recursive_mutex m_lock;
  tNode* m_head = nullptr;
  tNode* m_tail = nullptr;
};
