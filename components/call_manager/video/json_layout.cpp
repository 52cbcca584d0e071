#include "components/call_manager/video/json_layout.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace JsonLayout {

namespace {

struct tLayout {
    aspectTable aspects;
    bool noCrop = false;
};

constexpr size_t kErrorSize = 256;

void SetError(char* error, const char* format, ...) {
    if (!error) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(error, kErrorSize, format, args);
    va_end(args);
}

bool IsNonEmptyArray(const cJSON* j) { return j && cJSON_IsArray(j) && j->child; }

// A fraction of a size in pixels, truncated toward zero; values beyond the
// int range (or not numbers) are held at its ends (0 for NaN).
int64_t Scale(float fraction, int size) {
    float product = fraction * float(size);
    double v = std::trunc(double(product));
    if (!(v == v)) return 0;
    return int64_t(std::max(-2147483648.0, std::min(2147483647.0, v)));
}

int Clamp(int64_t v, int high) { return int(std::max<int64_t>(INT32_MIN, std::min<int64_t>(high, v))); }

}  // namespace

bool ProcessAspectArray(aspectTable& table, const cJSON* array, char* error) {
    if (!IsNonEmptyArray(array)) {
        SetError(error, "expected aspect`s array");
        return false;
    }
    int i = 0;
    for (const cJSON* item = array->child; item; item = item->next, ++i) {
        const cJSON* aspect = (cJSON_IsObject(item) || cJSON_IsArray(item)) ? item->child : nullptr;
        if (!aspect || !cJSON_IsNumber(aspect)) {
            SetError(error, "item[%d] expected valid aspect object", i);
            return false;
        }
        const cJSON* layouts = aspect->next;
        if (!IsNonEmptyArray(layouts)) {
            SetError(error, "item[%d] invalid enumerator array", i);
            return false;
        }
        tPlaceTable places;
        int j = 0;
        for (const cJSON* layout = layouts->child; layout; layout = layout->next, ++j) {
            if (!IsNonEmptyArray(layout)) {
                SetError(error, "item[%d][%d] invalid rect array", i, j);
                return false;
            }
            std::vector<tRectDesc> rects;
            int k = 0;
            for (const cJSON* place = layout->child; place; place = place->next, ++k) {
                if (!cJSON_IsObject(place)) {
                    SetError(error, "item[%d][%d][%d] invalid object", i, j, k);
                    return false;
                }
                tRectDesc d;
                for (const cJSON* m = place->child; m; m = m->next) {
                    if (!cJSON_IsNumber(m)) {
                        SetError(error, "item[%d][%d][%d] invalid value", i, j, k);
                        return false;
                    }
                    const char* name = m->string ? m->string : "";
                    float v = float(m->valuedouble);
                    if (!strcasecmp(name, "l")) d.l = v;
                    else if (!strcasecmp(name, "t")) d.t = v;
                    else if (!strcasecmp(name, "w")) d.w = v;
                    else if (!strcasecmp(name, "h")) d.h = v;
                }
                rects.push_back(d);
            }
            int count = int(rects.size());
            places[count] = std::move(rects);
        }
        table[float(aspect->valuedouble)] = std::move(places);
    }
    return true;
}

bool LoadLayout(const char* json, void** layout, char* error) {
    if (!json || !layout) {
        SetError(error, "invalid parameter");
        return false;
    }
    cJSON* root = cJSON_Parse(json);
    if (!root) {
        const char* at = cJSON_GetErrorPtr();
        SetError(error, "parse error before [%.251s]", at ? at : "");
        return false;
    }
    aspectTable aspects;
    bool noCrop = false;
    bool ok = true;
    if (cJSON_IsArray(root)) {
        ProcessAspectArray(aspects, root, error);
    } else if (cJSON_IsObject(root)) {
        for (const cJSON* m = root->child; m && ok; m = m->next) {
            const char* name = m->string ? m->string : "";
            if (!strcmp(name, "crop")) {
                if (!cJSON_IsBool(m)) {
                    SetError(error, "invalid value of crop");
                    ok = false;
                } else {
                    noCrop = cJSON_IsFalse(m);
                }
            } else if (!strcmp(name, "aspect_list")) {
                ok = ProcessAspectArray(aspects, m, error);
            }
        }
    }
    cJSON_Delete(root);
    if (!ok || aspects.empty()) return false;
    auto* made = new tLayout;
    made->aspects = std::move(aspects);
    made->noCrop = noCrop;
    *layout = made;
    return true;
}

void FreeLayout(void* layout) { delete static_cast<tLayout*>(layout); }

void GetLayoutAttributes(void* layout, tLayoutAttributes& attributes) {
    attributes.noCrop = layout ? static_cast<tLayout*>(layout)->noCrop : false;
}

void GetLayoutPosition(int count, Norvan::tiMediaEvents::tRect* places, int width, int height, void* layout) {
    if (count <= 0 || !places) return;
    const tLayout* l = static_cast<const tLayout*>(layout);
    if (!l || l->aspects.empty()) {
        std::fill(places, places + count, Norvan::tiMediaEvents::tRect{0, 0, 0, 0});
        return;
    }
    float ratio = height ? float(width) / float(height) : 0.0f;
    const tPlaceTable* table = nullptr;
    float best = 0;
    for (const auto& a : l->aspects) {
        float d = std::fabs(a.first - ratio);
        if (!table || d < best) {
            table = &a.second;
            best = d;
        }
    }
    auto exact = table->find(count);
    const std::vector<tRectDesc>& rects = exact != table->end() ? exact->second : table->rbegin()->second;
    for (int i = 0; i < count; ++i) {
        Norvan::tiMediaEvents::tRect& r = places[i];
        if (size_t(i) >= rects.size()) {
            r = {0, 0, 0, 0};
            continue;
        }
        const tRectDesc& d = rects[size_t(i)];
        int64_t left = Scale(d.l, width), top = Scale(d.t, height);
        r.left = Clamp(left, INT32_MAX);
        r.top = Clamp(top, INT32_MAX);
        r.right = Clamp(left + Scale(d.w, width), width);
        r.bottom = Clamp(top + Scale(d.h, height), height);
    }
}

}  // namespace JsonLayout
