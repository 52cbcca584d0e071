/*
 * Fills buffers from getrandom and turns to RAND_bytes for whatever part the kernel did not
 * deliver. The number, hex and Base64 helpers draw through SystemRandomBytes, so they return
 * random data or the process aborts. Both sources sit behind atomic pointers read at each call, so
 * a replacement counts from the next call on.
 */
#include "engine/base/system/system_random.h"

#include <openssl/rand.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Norvan {

namespace {

enum { kInterruptRetries = 8 };

std::atomic<tKernelRandom> g_kernel{nullptr};
std::atomic<tFallbackRandom> g_fallback{nullptr};

ssize_t Kernel(void* p, size_t n, unsigned flags) {
  tKernelRandom k = g_kernel.load();
  return k ? k(p, n, flags) : getrandom(p, n, flags);
}

int Fallback(unsigned char* p, int n) {
  tFallbackRandom f = g_fallback.load();
  return f ? f(p, n) : RAND_bytes(p, n);
}

// The kernel's part; false with errno set when it stops giving bytes.
bool FromKernel(unsigned char* p, size_t length, size_t* done) {
  // Interruptions in a row: seven are retried, the eighth gives up; any progress starts the count
  // anew.
  int interrupted = 0;
  while (*done < length) {
    ssize_t n = Kernel(p + *done, length - *done, 0);
    if (n > 0) {
      *done += size_t(n);
      interrupted = 0;
    } else if (n < 0 && errno == EINTR && ++interrupted < kInterruptRetries) {
      continue;
    } else {
      // A return of 0 sets no errno, so one is supplied for the caller's message.
      if (n == 0) errno = EIO;
      return false;
    }
  }
  return true;
}

}  // namespace

bool TrySystemRandomBytes(void* buffer, size_t length) {
  auto* p = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  if (FromKernel(p, length, &done)) return true;
  while (done < length) {
    // RAND_bytes takes an int length, so a longer remainder goes in several chunks.
    int chunk = length - done > size_t(INT_MAX) ? INT_MAX : int(length - done);
    if (Fallback(p + done, chunk) != 1) {
      // Clears the bytes already delivered too, not just the missing ones.
      std::memset(buffer, 0, length);
      return false;
    }
    done += size_t(chunk);
  }
  return true;
}

void SystemRandomBytes(void* buffer, size_t length) {
  if (TrySystemRandomBytes(buffer, length)) return;
  std::fprintf(stderr, "linkcore: the system random source failed (%s)\n", std::strerror(errno));
  std::abort();
}

void SetSystemRandomSources(tKernelRandom kernel, tFallbackRandom fallback) {
  g_kernel.store(kernel);
  g_fallback.store(fallback);
}

uint32_t SystemRandom32() {
    uint32_t v;
    SystemRandomBytes(&v, sizeof v);
    return v;
}

std::string SystemRandomHex(size_t length) {
    static const char kHex[] = "0123456789abcdef";
    // Two digits a byte, rounded up: length 5 draws 3 bytes and leaves the last low half unused.
    std::string bytes((length + 1) / 2, '\0');
    if (!bytes.empty()) SystemRandomBytes(&bytes[0], bytes.size());
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        unsigned char b = static_cast<unsigned char>(bytes[i / 2]);
        out += kHex[i % 2 ? b & 15 : b >> 4];
    }
    return out;
}

std::string SystemRandomBase64Text(size_t length) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out(length, '\0');
    if (!out.empty()) SystemRandomBytes(&out[0], out.size());
    // 64 divides 256, so each letter comes from exactly four byte values and none is favoured.
    for (char& c : out) c = kAlphabet[static_cast<unsigned char>(c) & 63];
    return out;
}

}  // namespace Norvan
