#pragma once

// A private folder under the system's temporary folder, removed with all
// it holds when the object goes; and a fixture that makes one per test.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "lc_test") {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data())) m_path = pattern;
  }
  ~TempFolder() {
    if (m_path.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Empty when the folder could not be made.
  const std::string& path() const { return m_path; }
  std::string Path(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

class TempFolderFixture : public testing::Test {
 protected:
  void SetUp() override {
    m_folder.emplace(FolderPrefix());
    ASSERT_FALSE(m_folder->path().empty()) << "no temporary folder";
    m_dir = m_folder->path();
  }
  void TearDown() override { m_folder.reset(); }
  virtual std::string FolderPrefix() const { return "lc_test"; }

  std::string Path(const std::string& name) const { return m_dir + "/" + name; }

  std::string m_dir;

 private:
  std::optional<TempFolder> m_folder;
};
