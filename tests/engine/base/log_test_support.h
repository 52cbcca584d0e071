/*
 * Extends the temporary-folder fixture with a folder prefix and two static helpers, one that reads
 * a file as raw bytes and one that splits text at newlines.
 */
#pragma once

// Temporary folders and file reading shared by the log and trace tests.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/text/text_utils.h"
#include "tests/support/temp_folder.h"

class TempFolderTest : public TempFolderFixture {
 protected:
  std::string FolderPrefix() const override { return "lc_base"; }

  // A file that cannot be opened reads as an empty string, just like an empty file.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // A final newline adds no empty entry: "a\nb\n" gives two lines.
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};
