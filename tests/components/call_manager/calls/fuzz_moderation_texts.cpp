// Texts of the conference's moderation channel read without a call: the
// one-to-one probe form, server versions, attribute values, packed
// attribute values and the mixer description.

#include <cstddef>
#include <cstdint>
#include <string>

#include "components/call_manager/calls/mixer.h"
#include "components/call_manager/calls/moderation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Tandemo::IsModerationProbe(text.c_str());
    unsigned parts[4];
    Tandemo::ParseServerVersion(text.c_str(), parts);
    for (int row = -1; row <= Tandemo::kAttrRows; ++row) Tandemo::ModerationValueNumber(row, text.c_str());
    Tandemo::tPartyAttrEx attr;
    uint64_t packed = 0;
    for (size_t i = 0; i < size && i < 8; ++i) packed = packed << 8 | data[i];
    Tandemo::set_moder_attribute(attr, packed);
    Tandemo::PackModerAttributes(attr.ToAttr());
    if (cJSON* root = cJSON_Parse(text.c_str())) {
        for (const cJSON* item = root->child; item; item = item->next)
            if (cJSON_IsObject(item) && item->child) Norvan::tMixParameters::get_bitrate_from_json(item->child->next);
        cJSON_Delete(root);
    }
    return 0;
}
