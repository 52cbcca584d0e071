#pragma once

// Temporary folders and file reading shared by the log and trace tests.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/text_utils.h"

class TempFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lc_base_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { Dir_RemoveTree(m_dir.c_str()); }

  std::string Path(const std::string& name) const { return m_dir + "/" + name; }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::string m_dir;
};
