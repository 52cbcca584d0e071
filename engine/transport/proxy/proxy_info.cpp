#include "engine/transport/proxy/proxy_info.h"

#include <cstring>

namespace Norvan {
namespace Proxy {

void PlainSecretTextImpl::CopyTo(char* destination, bool terminate) const {
    std::memcpy(destination, mText.data(), mText.size());
    if (terminate) destination[mText.size()] = 0;
}

std::string SecretText::Reveal() const {
    std::string text(GetLength(), '\0');
    if (!text.empty()) CopyTo(&text[0], false);
    return text;
}

}  // namespace Proxy
}  // namespace Norvan
