#pragma once

// How often a text occurs in the engine's log under a log folder. Closes
// the log first (level 0) so that everything written is read.

#include <fstream>
#include <sstream>
#include <string>

#include "engine/media/core/hx.h"

inline int CountInEngineLog(const std::string& folder, const std::string& text) {
  HX_SetLogLevel(0);
  std::ifstream in(folder + "/MediaEngine.log");
  std::stringstream all;
  all << in.rdbuf();
  const std::string s = all.str();
  int n = 0;
  for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) ++n;
  return n;
}
