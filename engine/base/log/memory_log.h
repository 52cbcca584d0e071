/*
 * Collects log lines in one string under a lock, so a test can log through the tNorvanLog
 * interface and then compare what arrived. Text, Messages and Contains work on copies and leave
 * the log unchanged.
 */
#pragma once

// Test fake of the component log: keeps every line in memory, stamped like
// the file log, so tests can read them back.

#include <string>
#include <vector>

#include "engine/base/norvan_log.h"

namespace Norvan {

class tMemoryLog : public tNorvanLog {
public:
    // The constructor is private, so objects come only from here and live on the heap, as the
    // delete this in Release requires.
    static kelvo::intrusive_ptr<tMemoryLog> Create() { return kelvo::intrusive_ptr<tMemoryLog>(new tMemoryLog); }

    char* vsprintf(const char* format, unsigned& length, va_list args) override {
        return format_line(format, length, args);
    }
    unsigned write(const char* text, unsigned length) override {
        if (!text || !length) return 0;
        kelvo::scoped_lock hold(text_lock_);
        text_.append(text, length);
        return length;
    }
    void AddRef() override { refs_.add_ref(); }
    void Release() override {
        if (refs_.release() == 0) delete this;
    }

    std::string Text() {
        kelvo::scoped_lock hold(text_lock_);
        return text_;
    }
    // The lines without their time and thread stamps.
    std::vector<std::string> Messages() {
        std::vector<std::string> out;
        // Splits a copy, so writers are not held up meanwhile.
        std::string all = Text();
        size_t pos = 0;
        while (pos < all.size()) {
            size_t end = all.find('\n', pos);
            if (end == std::string::npos) end = all.size();
            std::string line = all.substr(pos, end - pos);
            size_t t1 = line.find('\t');
            // The message starts after the second tab: "a\tb\tmsg" gives "msg". A line with fewer
            // than two tabs is kept whole.
            size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
            out.push_back(t2 == std::string::npos ? line : line.substr(t2 + 1));
            pos = end + 1;
        }
        return out;
    }
    bool Contains(const std::string& piece) { return Text().find(piece) != std::string::npos; }

private:
    tMemoryLog() = default;
    kelvo::ref_count refs_{0};
    kelvo::mutex text_lock_;
    std::string text_;
};

}  // namespace Norvan
