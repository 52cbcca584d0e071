#pragma once

#include <string>

namespace Norvan {

// A text of `length` characters drawn with rand() from digits and letters.
std::string GenerateRandomAlphaNumericString(unsigned length);

}  // namespace Norvan
