/*
 * Keeps the settings in an unlocked map; a returned reference stays valid until its key is
 * deleted.
 */
#include "engine/signalling/phone/bfcp_param.h"

#include <map>

namespace Norvan {

namespace {
std::map<uint32_t, tsBfcpParam>& Table() {
    static std::map<uint32_t, tsBfcpParam> table;
    return table;
}
}  // namespace

tsBfcpParam& get_bfcp_param(uint32_t key) { return Table()[key]; }

int del_bfcp_param(uint32_t key) { return Table().erase(key) ? 1 : 0; }

}  // namespace Norvan
