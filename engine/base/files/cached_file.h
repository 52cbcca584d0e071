#pragma once

// Write-behind files: writers only copy their bytes into queued chunks; one
// flush thread per manager writes every dirty file in turn.

#include <cstddef>
#include <string>

#include "engine/base/files/file_utils.h"
#include "engine/base/kelvo.h"
#include "engine/base/system/portable_thread.h"

namespace kelvo {

struct pending_data {
    pending_data* next;
    size_t length;
    char bytes[1];  // length bytes follow
};

class cached_file;

class cached_file_manager {
public:
    struct file_item;

    cached_file_manager();
    ~cached_file_manager();  // stops
    cached_file_manager(const cached_file_manager&) = delete;
    cached_file_manager& operator=(const cached_file_manager&) = delete;

    // Starts the flush thread; true when it runs (starting twice does nothing).
    bool start();
    // Stops and joins the flush thread, then writes and closes every file.
    void stop();
    bool running();

    // One pass: writes the oldest dirty file; false when none was dirty.
    bool sync();
    // Writes everything queued so far before it returns.
    void flush();

private:
    friend class cached_file;
    static void thread_proc(void* self);
    void cleanup();
    void add_item(file_item* item);
    // Takes the item off both lists (lists lock held by the caller).
    void unlink_item(file_item* item);
    void enqueue_dirty(file_item* item);  // lists lock held

    mutex start_lock_;
    mutex sync_lock_;  // one writer pass at a time
    mutex lists_lock_;
    thread thread_;
    std::atomic<bool> stopped_{true};
    file_item* all_head_ = nullptr;
    file_item* all_tail_ = nullptr;
    file_item* dirty_head_ = nullptr;
    file_item* dirty_tail_ = nullptr;
};

// Handle of one write-behind file; null when closed. Held through
// kelvo::shared_ptr; the last reference closes it.
class cached_file {
public:
    cached_file() = default;
    ~cached_file();
    cached_file(const cached_file&) = delete;
    cached_file& operator=(const cached_file&) = delete;

    // Opens (write + create, not truncated) and enters the file in the
    // manager's list; a null manager makes an unmanaged, synchronous file.
    bool create(cached_file_manager* manager, const char* path);
    // Queues a copy of the bytes; the length, or 0 when closed or short of
    // memory.
    size_t write(const void* data, size_t length);
    void close();
    std::string filename();
    bool is_open();

private:
    friend class cached_file_manager;
    mutex lock_;
    cached_file_manager::file_item* item_ = nullptr;
};

}  // namespace kelvo
