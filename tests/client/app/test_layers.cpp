// The client's static libraries stand in layers: nothing in the core refers
// to the skin or the shell, and nothing in the skin refers to the shell.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

// Symbols of an archive, defined (`nm --defined-only`) or referenced and
// undefined (`nm -u`), C++ names as the linker sees them.
std::set<std::string> symbols(const std::string& archive, bool defined) {
  const std::string command =
      std::string("nm -g --format=posix ") + (defined ? "--defined-only " : "-u ") + "'" +
      archive + "' 2>/dev/null";
  std::set<std::string> names;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return names;
  char line[4096];
  while (fgets(line, sizeof line, pipe)) {
    std::string text(line);
    const auto space = text.find(' ');
    if (space == std::string::npos) continue;  // member headers ("file.o:")
    names.insert(text.substr(0, space));
  }
  pclose(pipe);
  return names;
}

struct LayerCase {
  const char* lower;
  const char* lowerArchive;
  const char* upper;
  const char* upperArchive;
};

std::ostream& operator<<(std::ostream& os, const LayerCase& c) {
  return os << c.lower << "_below_" << c.upper;
}

class ClientLayers : public ::testing::TestWithParam<LayerCase> {};

TEST_P(ClientLayers, LowerLayerRefersToNothingAbove) {
  const LayerCase& c = GetParam();
  const auto above = symbols(c.upperArchive, true);
  const auto below = symbols(c.lowerArchive, false);
  ASSERT_FALSE(above.empty()) << "no symbols read from " << c.upperArchive;
  ASSERT_FALSE(below.empty()) << "no symbols read from " << c.lowerArchive;
  std::string reaching;
  int count = 0;
  for (const auto& name : below)
    if (above.count(name) && ++count <= 5) reaching += "\n  " + name;
  EXPECT_EQ(count, 0) << c.lower << " refers to " << count << " symbols of " << c.upper
                      << reaching;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClientLayers,
    ::testing::Values(LayerCase{"core", LC_CORE_ARCHIVE, "shell", LC_SHELL_ARCHIVE},
                      LayerCase{"core", LC_CORE_ARCHIVE, "skin", LC_SKIN_ARCHIVE},
                      LayerCase{"skin", LC_SKIN_ARCHIVE, "shell", LC_SHELL_ARCHIVE}),
    [](const auto& info) {
      return std::string(info.param.lower) + "Below" + info.param.upper;
    });

}  // namespace
