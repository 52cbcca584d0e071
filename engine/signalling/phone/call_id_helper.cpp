/*
 * Holds the one shared helper, which callers must not delete.
 */
#include "engine/signalling/phone/call_id_helper.h"

namespace Norvan {

tiCallIdHelper* tiCallIdHelper::GetSimpleCallIdHelper() {
    static tCallIdHelper helper;
    return &helper;
}

}  // namespace Norvan
