#pragma once

// The system's HTTPS proxy settings as the proxy detection reads them: an
// enable number, a host text and a port number, each possibly missing.

#include <mutex>
#include <string>

struct tsSystemProxySettings {
  bool hasEnable = false;
  int enable = 0;
  bool hasHost = false;
  std::string host;
  bool hasPort = false;
  int port = 0;
};

class tiSystemProxySettings {
 public:
  virtual ~tiSystemProxySettings() {}
  // False when there are no settings at all.
  virtual bool CopyProxies(tsSystemProxySettings& out) = 0;
};

// The proxy environment: the first set of https_proxy, HTTPS_PROXY,
// http_proxy, HTTP_PROXY, all_proxy and ALL_PROXY, read as
// [scheme://][user[:password]@]host[:port][/...]; a user part is dropped.
// A no_proxy (or NO_PROXY) of "*" turns the proxy off.
class tEnvironmentProxySettings : public tiSystemProxySettings {
 public:
  bool CopyProxies(tsSystemProxySettings& out) override;
};

// Parses one proxy variable's value as above; false when it holds no host.
bool ParseProxyVariable(const std::string& value, tsSystemProxySettings& out);

// Settings a test sets by hand.
class tVirtualSystemProxySettings : public tiSystemProxySettings {
 public:
  bool CopyProxies(tsSystemProxySettings& out) override {
    std::lock_guard<std::mutex> hold(lock);
    if (!present) return false;
    out = settings;
    return true;
  }
  void Set(bool isPresent, const tsSystemProxySettings& s) {
    std::lock_guard<std::mutex> hold(lock);
    present = isPresent;
    settings = s;
  }

 private:
  std::mutex lock;
  bool present = false;
  tsSystemProxySettings settings;
};

// The back-end in use (the environment unless one was installed); a
// back-end installed with SetSystemProxySettings stays the caller's.
tiSystemProxySettings* SystemProxySettings();
// Null returns to the environment.
void SetSystemProxySettings(tiSystemProxySettings* settings);
