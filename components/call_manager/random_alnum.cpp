/*
 * Builds a string of the given length, drawing each character with std::rand, so the sequence
 * follows the seed set by std::srand.
 */
#include "components/call_manager/random_alnum.h"

#include <cstdlib>

namespace Norvan {

namespace {
const char kAllChars[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
}

std::string GenerateRandomAlphaNumericString(unsigned length) {
    std::string out(length, '0');
    for (unsigned i = 0; i < length; ++i) out[i] = kAllChars[std::rand() % 62];
    return out;
}

}  // namespace Norvan
