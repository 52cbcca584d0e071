/*
 * Turns printf-style calls into stamped lines in a per-thread buffer and queues them to a cached
 * file, whose manager is shared by the logs of the process. CreateNorvanLog opens the file and
 * wraps it in a reference-counted tFileLog. Printf calls vsprintf, which goes through format_line
 * to the calling thread's buffer, and then write; when a line does not fit, the buffer grows and
 * Printf formats again. The buffer list and the reference count have a lock each per log, and the
 * shared manager has a global one.
 */
#include "engine/base/norvan_log.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "engine/base/files/cached_file.h"
#include "engine/base/system/portable_thread.h"

namespace Norvan {

namespace {

constexpr unsigned kInitialBuffer = 4096;
// Bytes kept free behind the formatted text; the added newline and the terminating zero are
// written there.
constexpr unsigned kReserve = 3;

// The process's write-behind manager, made by the first log that opens.
std::mutex g_manager_lock;
kelvo::shared_ptr<kelvo::cached_file_manager> g_log_file_manager;

kelvo::shared_ptr<kelvo::cached_file_manager> log_file_manager() {
    std::lock_guard<std::mutex> hold(g_manager_lock);
    // Tested under the lock, so two logs opening at once cannot each start a manager.
    if (!g_log_file_manager) {
        g_log_file_manager = std::make_shared<kelvo::cached_file_manager>();
        g_log_file_manager->start();
    }
    return g_log_file_manager;
}

// A log writing behind to one file.
class tFileLog : public tNorvanLog {
public:
    explicit tFileLog(kelvo::shared_ptr<kelvo::cached_file> file) : file_(std::move(file)) {}

    char* vsprintf(const char* format, unsigned& length, va_list args) override {
        length = 0;
        if (!file_ || !file_->is_open()) return nullptr;
        return format_line(format, length, args);
    }

    unsigned write(const char* text, unsigned length) override {
        if (!text || !length || !file_) return 0;
        return unsigned(file_->write(text, length));
    }

    void AddRef() override {
        kelvo::scoped_lock hold(count_lock_);
        ++count_;
    }

    void Release() override {
        int left;
        {
            kelvo::scoped_lock hold(count_lock_);
            left = --count_;
        }
        // Runs after the inner block has let go of the lock: count_lock_ is a member and is
        // destroyed with the object.
        if (left == 0) delete this;
    }

private:
    kelvo::shared_ptr<kelvo::cached_file> file_;
    // Starts at 0, so the first holder must call AddRef; the Release that brings it back to 0
    // deletes the log.
    int count_ = 0;
    kelvo::mutex count_lock_;
};

}  // namespace

tNorvanLog::tNorvanLog() = default;

tNorvanLog::~tNorvanLog() {
    // Items of threads that have ended are still in the list, since nothing removes one earlier.
    while (items_) {
        tPerThreadItem* next = items_->next;
        std::free(items_->buffer);
        delete items_;
        items_ = next;
    }
}

tPerThreadItem* tNorvanLog::find_item(unsigned long thread) {
    for (tPerThreadItem* i = items_; i; i = i->next)
        if (i->thread == thread) return i;
    return nullptr;
}

// The lock covers the list, not the text in the buffer. The pointer is used after the lock is
// released, which works because format_line asks only for the calling thread's own item.
char* tNorvanLog::get_buffer(unsigned long thread, unsigned& size) {
    kelvo::scoped_lock hold(lock_);
    tPerThreadItem* item = find_item(thread);
    if (!item) {
        char* buffer = static_cast<char*>(std::malloc(kInitialBuffer));
        if (!buffer) {
            size = 0;
            return nullptr;
        }
        item = new (std::nothrow) tPerThreadItem{thread, kInitialBuffer, buffer, items_};
        if (!item) {
            std::free(buffer);
            size = 0;
            return nullptr;
        }
        items_ = item;
    }
    size = item->size;
    return item->buffer;
}

// The old text is dropped, because the caller formats again. The new block is obtained before the
// old one is freed, so on failure the thread keeps its buffer and size.
char* tNorvanLog::reallock_buffer(unsigned long thread, unsigned size) {
    kelvo::scoped_lock hold(lock_);
    tPerThreadItem* item = find_item(thread);
    if (!item) return nullptr;
    char* fresh = static_cast<char*>(std::malloc(size));
    if (!fresh) return nullptr;
    std::free(item->buffer);
    item->buffer = fresh;
    item->size = size;
    return fresh;
}

char* tNorvanLog::format_line(const char* format, unsigned& length, va_list args) {
    length = 0;
    if (!format) return nullptr;
    time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    unsigned long thread = kelvo::this_thread::get_native_id();
    unsigned size = 0;
    char* buffer = get_buffer(thread, size);
    if (!buffer) return nullptr;

    char stamp[64];
    size_t stamp_len = strftime(stamp, sizeof(stamp), "%Y.%m.%d %H:%M:%S\t", &local);
    stamp_len += size_t(snprintf(stamp + stamp_len, sizeof(stamp) - stamp_len, "[%u]\t", unsigned(thread)));
    std::memcpy(buffer, stamp, stamp_len);

    // With a 27-byte stamp in 4096 bytes the room is 4096 - 27 - 3 = 4066, so 4065 characters fit
    // with vsnprintf's zero.
    unsigned room = size - unsigned(stamp_len) - kReserve;
    int n = vsnprintf(buffer + stamp_len, room, format, args);
    if (n < 0 || unsigned(n) >= room) {
        // vsnprintf answers the length it needed, so one growth is enough: 5000 characters after a
        // 27-byte stamp ask for 27 + 5000 + 1 + 3 = 5031 bytes, and the next room is 5001. A
        // negative answer gives no length, so the room is doubled.
        unsigned grown = n < 0 ? unsigned(stamp_len) + 2 * room + kReserve : unsigned(stamp_len) + unsigned(n) + 1 + kReserve;
        // Answer the grown buffer with length 0: the caller formats again.
        return reallock_buffer(thread, grown);
    }
    if (n == 0) return nullptr;
    size_t end = stamp_len + size_t(n);
    if (buffer[end - 1] != '\n') buffer[end++] = '\n';
    buffer[end] = 0;
    length = unsigned(end);
    return buffer;
}

void tNorvanLog::Printf(const char* format, ...) {
    // Formatting twice at most: once more after the buffer was grown.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Formatting uses up a va_list, so each attempt starts a new one.
        va_list args;
        va_start(args, format);
        unsigned length = 0;
        char* line = vsprintf(format, length, args);
        va_end(args);
        if (!line) return;
        if (length) {
            write(line, length);
            return;
        }
    }
}

kelvo::intrusive_ptr<tNorvanLog> CreateNorvanLog(const char* path) {
    if (!path || !*path) return nullptr;
    auto file = std::make_shared<kelvo::cached_file>();
    if (!file->create(log_file_manager().get(), path)) return nullptr;
    return kelvo::intrusive_ptr<tNorvanLog>(new tFileLog(std::move(file)));
}

void FlushNorvanLogs() {
    kelvo::shared_ptr<kelvo::cached_file_manager> m;
    {
        std::lock_guard<std::mutex> hold(g_manager_lock);
        // Copied under the lock but flushed outside it, so that opening a log need not wait for
        // the disk.
        m = g_log_file_manager;
    }
    if (m) m->flush();
}

}  // namespace Norvan
