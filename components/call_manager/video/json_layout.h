#pragma once

// Participant layouts described in JSON: for each aspect (width / height)
// and participant count, the places of the participants as fractions of
// the drawing area.

#include <cjson/cJSON.h>

#include <map>
#include <vector>

#include "engine/media/manager/media_manager.h"

namespace JsonLayout {

struct tRectDesc {
    float l = 0, t = 0, w = 0, h = 0;
};
// Participant count -> its places.
using tPlaceTable = std::map<int, std::vector<tRectDesc>>;
// Aspect -> place table.
using aspectTable = std::map<float, tPlaceTable>;

struct tLayoutAttributes {
    bool noCrop = false;
};

// error: at least 256 bytes, or null.
bool LoadLayout(const char* json, void** layout, char* error);
void FreeLayout(void* layout);
void GetLayoutAttributes(void* layout, tLayoutAttributes& attributes);
void GetLayoutPosition(int count, Norvan::tiMediaEvents::tRect* places, int width, int height, void* layout);
bool ProcessAspectArray(aspectTable& table, const cJSON* array, char* error);

}  // namespace JsonLayout
