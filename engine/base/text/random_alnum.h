#pragma once

#include <string>

namespace Norvan {

// A text of `length` characters drawn from digits and letters with the
// system random source.
std::string GenerateRandomAlphaNumericString(unsigned length);

// A version 4 UUID in upper-case hexadecimal, 36 characters.
std::string GenerateGUID();

}  // namespace Norvan
