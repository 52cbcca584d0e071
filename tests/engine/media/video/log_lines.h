/*
 * Formats each line with its level in front and keeps it under a mutex, so a test can count lines
 * by substring even when several threads log.
 */
#pragma once

// A log that keeps its lines ("<level> <text>") for the video tests to count.

#include <stdarg.h>
#include <stdio.h>

#include <mutex>
#include <string>
#include <vector>

#include "engine/base/log/engine_log.h"

class tLogLines : public tLog {
 public:
  explicit tLogLines(int level = 3) : level_(level) {}
  bool IsEnabled(int level) override { return level <= level_; }
  void VPrint(int level, const char* format, va_list args) override {
    // vsnprintf cuts a longer text to 1199 characters, so a piece beyond that is not found.
    char line[1200];
    vsnprintf(line, sizeof(line), format, args);
    std::lock_guard<std::mutex> hold(lock_);
    lines_.push_back(std::to_string(level) + " " + line);
  }
  int Count(const char* piece) {
    std::lock_guard<std::mutex> hold(lock_);
    int n = 0;
    // A line counts once however often it holds the piece.
    for (const auto& l : lines_) n += l.find(piece) != std::string::npos;
    return n;
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }

 private:
  const int level_;
  std::mutex lock_;
  std::vector<std::string> lines_;
};
