#pragma once

// Process-wide OpenSSL set-up shared by the TLS factories.

#include <atomic>

namespace Norvan {

// Number of live TLS factories in the process.
extern std::atomic<int> g_TlsCounter;

// Safe to call again after CleanupSSL.
bool InitializeSSL();
// Leaves OpenSSL itself initialised.
void CleanupSSL();

}  // namespace Norvan
