#pragma once

// Qualified names of the custom-data namespace, shared by the presence,
// message and custom-data tasks.

#include "engine/signalling/xmpp/xml/qname.h"

namespace xmpp {

const std::string& ns_tandemo_customdata();
extern const QName QN_TANDEMO_INFO_QUERY;
extern const QName QN_TANDEMO_INFO_NAME;
extern const QName QN_TANDEMO_INFO_DATA;

}  // namespace xmpp
