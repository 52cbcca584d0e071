#include "engine/signalling/xmpp/tasks/disco_info_task.h"

#include <ctime>

#include "engine/signalling/xmpp/stream/xmpp_client.h"
#include "engine/signalling/xmpp/xml/xmpp_constants.h"

namespace xmpp {

void SendDiscoInfoTask::AddFeature(XmlElement* query, const std::string& ns) {
  auto* feature = new XmlElement(QN_DISCO_FEATURE);
  feature->AddAttr(QN_VAR, ns);
  query->AddElement(feature);
}

XmppStatus SendDiscoInfoTask::SendDiscoInfo(const Jid& to) {
  if (GetState() != STATE_INIT) return XMPP_RETURN_BADSTATE;
  auto* iq = MakeIq(STR_RESULT, to, task_id());
  iq->AddAttr(QN_FROM, GetClient() ? GetClient()->jid().Str() : std::string());
  auto* query = new XmlElement(QN_DISCO_INFO_QUERY, true);
  AddFeature(query, ns_version());
  iq->AddElement(query);
  return Prepare(iq);
}

bool DiscoInfoOutTask::HandleStanza(const XmlElement* stanza) {
  if (!MatchRequestIq(stanza, STR_GET, QN_DISCO_INFO_QUERY)) return false;
  QueueStanza(stanza);
  return true;
}

int DiscoInfoOutTask::ProcessStart() {
  const XmlElement* request = NextStanza();
  if (!request) return STATE_BLOCKED;
  Jid from(request->Attr(QN_FROM));
  if (request->Attr(QN_FROM).empty() || !from.IsValid()) return STATE_START;
  auto* answer = new SendDiscoInfoTask(this);
  answer->set_task_id(request->Attr(QN_ID));
  answer->SendDiscoInfo(from);
  answer->Start();
  return STATE_START;
}

void get_time_stamp(char* buffer) {
  std::time_t now = std::time(nullptr);
  std::tm utc;
  gmtime_r(&now, &utc);
  std::strftime(buffer, 256, "%Y%m%dT%H:%M:%S", &utc);
}

}  // namespace xmpp
