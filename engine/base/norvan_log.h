#pragma once

// Component log of the signalling side. Each line is stamped with the local
// time and the kernel thread number, formatted into a per-thread buffer and
// queued to a write-behind file; one flush thread per process writes it.

#include <cstdarg>

#include "engine/base/export.h"
#include "engine/base/kelvo.h"

namespace Norvan {

struct tPerThreadItem {
    unsigned long thread;
    unsigned size;
    char* buffer;
    tPerThreadItem* next;
};

// Its type information is exported (libraries loaded at run time, and the
// sanitizers' type checks in them, need it); its members are not.
class LC_EXPORT tNorvanLog {
public:
    // Formats one stamped line and queues it; nothing for an empty message.
    LC_HIDDEN virtual void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The calling thread's buffer holding the stamped line, with its length;
    // length 0 with a buffer means it was grown: format again. Null when the
    // file is closed or formatting failed.
    virtual char* vsprintf(const char* format, unsigned& length, va_list args) = 0;
    // Queues raw bytes; the count queued.
    virtual unsigned write(const char* text, unsigned length) = 0;
    LC_HIDDEN virtual ~tNorvanLog();
    virtual void AddRef() = 0;
    virtual void Release() = 0;

    // The thread's buffer (made with 4096 bytes on first use).
    LC_HIDDEN char* get_buffer(unsigned long thread, unsigned& size);
    // Replaces the thread's buffer by one of size bytes.
    LC_HIDDEN char* reallock_buffer(unsigned long thread, unsigned size);

protected:
    LC_HIDDEN tNorvanLog();
    // Stamps and formats one line into the calling thread's buffer; the
    // contract of vsprintf.
    LC_HIDDEN char* format_line(const char* format, unsigned& length, va_list args);
    tNorvanLog(const tNorvanLog&) = delete;
    tNorvanLog& operator=(const tNorvanLog&) = delete;

private:
    LC_HIDDEN tPerThreadItem* find_item(unsigned long thread);
    kelvo::mutex lock_;
    tPerThreadItem* items_ = nullptr;
};

// A log writing to the file at path (opened for writing from its start,
// created when missing); null for a null path or a file that cannot be
// opened. The first success starts the process's flush thread.
LC_EXPORT kelvo::intrusive_ptr<tNorvanLog> CreateNorvanLog(const char* path);

// Writes every pending line of every log to disk now and waits for it
// (used at shutdown and by tests; the flush thread keeps running).
LC_EXPORT void FlushNorvanLogs();

}  // namespace Norvan
