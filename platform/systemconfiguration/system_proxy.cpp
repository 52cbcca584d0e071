#include "platform/systemconfiguration/system_proxy.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<tiSystemProxySettings*> g_installed{nullptr};

const char* FirstSet(const char* const* names) {
  for (; *names; ++names) {
    const char* v = std::getenv(*names);
    if (v && *v) return v;
  }
  return nullptr;
}

}  // namespace

bool ParseProxyVariable(const std::string& value, tsSystemProxySettings& out) {
  std::string rest = value;
  size_t scheme = rest.find("://");
  if (scheme != std::string::npos) rest = rest.substr(scheme + 3);
  size_t slash = rest.find('/');
  if (slash != std::string::npos) rest.resize(slash);
  size_t at = rest.rfind('@');
  if (at != std::string::npos) rest = rest.substr(at + 1);
  std::string host = rest;
  int port = 80;
  size_t colon = rest.rfind(':');
  if (colon != std::string::npos) {
    host = rest.substr(0, colon);
    std::string digits = rest.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
      return false;
    port = std::atoi(digits.c_str());
    if (port <= 0 || port > 65535) return false;
  }
  if (host.empty()) return false;
  out = tsSystemProxySettings();
  out.hasEnable = true;
  out.enable = 1;
  out.hasHost = true;
  out.host = host;
  out.hasPort = true;
  out.port = port;
  return true;
}

bool tEnvironmentProxySettings::CopyProxies(tsSystemProxySettings& out) {
  static const char* const kNoProxy[] = {"no_proxy", "NO_PROXY", nullptr};
  static const char* const kProxy[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY",
                                       "all_proxy",   "ALL_PROXY",   nullptr};
  const char* none = FirstSet(kNoProxy);
  const char* value = FirstSet(kProxy);
  out = tsSystemProxySettings();
  if (!value) return false;
  if (none && std::strcmp(none, "*") == 0) {
    // Settings exist, but the proxy is off.
    out.hasEnable = true;
    return true;
  }
  if (!ParseProxyVariable(value, out)) out = tsSystemProxySettings();
  return true;
}

tiSystemProxySettings* SystemProxySettings() {
  static tEnvironmentProxySettings environment;
  tiSystemProxySettings* installed = g_installed.load();
  return installed ? installed : &environment;
}

void SetSystemProxySettings(tiSystemProxySettings* settings) { g_installed.store(settings); }
