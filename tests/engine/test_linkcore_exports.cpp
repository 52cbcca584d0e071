// liblinkcore.so must export exactly the engine's exported functions: nothing
// internal, no standard-library template instances.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

// Runs nm on the library and gathers the defined dynamic names. If the command cannot run or finds
// nothing, the set is empty, which the caller must treat as a failure.
std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
  std::set<std::string> names;
  const std::string command = "nm -D --defined-only -C '" + library + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return names;
  char line[4096];
  while (fgets(line, sizeof line, pipe)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // "<address> <type> <name>"
    const auto first = text.find(' ');
    if (first == std::string::npos) continue;
    const auto second = text.find(' ', first + 1);
    if (second == std::string::npos) continue;
    // Only the first two spaces separate fields, so names with spaces such as "typeinfo for
    // Norvan::tNorvanLog" stay whole.
    std::string name = text.substr(second + 1);
    const auto paren = name.find('(');
    // Dropping the parameter list makes overloads of one function count as a single name.
    if (paren != std::string::npos) name.erase(paren);
    // These two come from the toolchain's startup code, not from the engine.
    if (name == "_init" || name == "_fini") continue;
    names.insert(name);
  }
  pclose(pipe);
  return names;
}

}  // namespace

TEST(LinkcoreExports, ExactlyTheEngineInterface) {
  const std::set<std::string> expected = {
      "KDL_Event_Create",          "KDL_Event_Destroy",       "KDL_Event_Set",
      "KDL_Event_Wait",            "Norvan::CreateNorvanLog", "Norvan::CreateTaskManager",
      "Norvan::ResolveHostName",   "Norvan::StringToIP",      "Norvan::CreateNorvanTransport",
      "Norvan::IpToString",        "Norvan::FlushNorvanLogs", "Norvan::CreateNorvanWindowsEnumerator",
      "Tandemo::CreateNorvanCallManager", "HX_SetMainLoopTimer",
      "Tandemo::ChatStatesOf",     "Tandemo::ProfilesOf",     // the agent's chat states and profiles
      "typeinfo for Norvan::tNorvanLog",  // for libraries loaded at run time
  };
  const std::set<std::string> actual = DefinedDynamicSymbols(LINKCORE_PATH);
  // Stops here when nothing was read; otherwise every expected name would be reported as missing.
  ASSERT_FALSE(actual.empty()) << "nm found no symbols in " << LINKCORE_PATH;
  // Comparing in both directions name by name lists all differences in one run.
  for (const auto& name : actual) EXPECT_TRUE(expected.count(name)) << "unexpected export: " << name;
  for (const auto& name : expected) EXPECT_TRUE(actual.count(name)) << "missing export: " << name;
}
