#pragma once

// Helpers shared by the session-description builder, parser and printer.

#include "engine/signalling/sip/sdp/sdp.h"

namespace Norvan {
namespace sdp_detail {

char* Dup(const char* text, size_t length);
char* Dup(const char* text);
void FreeAttrs(tNorvanSdp_a* a);
void FreeConnections(tNorvanSdp_c* c);
void FreeBandwidths(tNorvanSdp_b* b);
void FreeKey(tNorvanSdp_k* k);
void FreeMedia(tNorvanSdp_m* m);
tNorvanSdp_a* AppendText(tNorvanSdp_a** list, const char* text);
tNorvanSdp_c* CopyConnection(const tNorvanSdp_c* from);

template <typename T>
void Append(T** list, T* item) {
    while (*list) list = &(*list)->next;
    *list = item;
}

template <typename T>
bool Unlink(T** list, T* item) {
    if (!item) return false;
    for (; *list; list = &(*list)->next) {
        if (*list == item) {
            *list = item->next;
            return true;
        }
    }
    return false;
}

}  // namespace sdp_detail
}  // namespace Norvan
