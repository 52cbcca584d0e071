/*
 * Hands out one shared call ID helper, built on first call.
 */
#include "components/call_manager/call_id_helper.h"

namespace Norvan {

tiCallIdHelper* tiCallIdHelper::GetSimpleCallIdHelper() {
    static tCallIdHelper helper;
    return &helper;
}

}  // namespace Norvan
