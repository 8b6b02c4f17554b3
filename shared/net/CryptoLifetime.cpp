#include "CryptoLifetime.h"

#include <openssl/crypto.h>

namespace cryptolifetime {

bool keepToTheEnd()
{
    // The first set-up decides whether the exit handler is registered; a
    // later one with this option changes nothing.
    return OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
}

bool cleanedUp()
{
    // Set up already, this only looks; after OpenSSL's clean-up it fails
    // (the library cannot be set up again).
    return OPENSSL_init_crypto(0, nullptr) != 1;
}

} // namespace cryptolifetime
