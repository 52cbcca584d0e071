/*
 * Initialises OpenSSL through its idempotent init calls, so the teardown can stay empty.
 */
#include "engine/transport/tls/tls_library.h"

#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

namespace Norvan {

std::atomic<int> g_TlsCounter{0};

bool InitializeSSL() {
    // Only a failure of this first call makes the function answer false.
    if (!OPENSSL_init_ssl(0, nullptr)) return false;
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    RAND_poll();
    return true;
}

void CleanupSSL() {}

}  // namespace Norvan
