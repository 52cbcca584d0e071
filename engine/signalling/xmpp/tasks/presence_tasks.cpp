/*
 * Builds presence stanzas from a Status and reads received ones back into a Status or a
 * subscription signal. On the way out, a public send method builds the stanza, Prepare stores it,
 * and ProcessStart sends it once the task runs, so the send method has to come before the start.
 * On the way in, HandleStanza queues each presence and ProcessStart passes them one by one to
 * HandlePresence. The two directions share the capabilities node, the extension tokens and the
 * custom name and data elements, so a change to one side needs the same change on the other.
 */
#include "engine/signalling/xmpp/tasks/presence_tasks.h"

#include <cstdlib>
#include <cerrno>
#include <climits>
#include <ctime>

#include "engine/signalling/xmpp/tasks/disco_info_task.h"
#include "engine/signalling/xmpp/xml/xmpp_constants.h"

namespace xmpp {

const char kCapsNode[] = "http://www.parlavo.eu/xmpp/client/caps";

// Allocated on first use and not freed, so the reference stays valid even while other static
// objects are being built or destroyed. The names below work the same way.
const std::string& ns_muc() {
  static const std::string* s = new std::string("http://jabber.org/protocol/muc");
  return *s;
}

const std::string& ns_tandemo_customdata() {
  static const std::string* s = new std::string("jabber:iq:tandemo-client-customdata");
  return *s;
}

namespace {
const QName& QnMucX() {
  static const QName* q = new QName(true, ns_muc(), "x");
  return *q;
}
const QName& QnMucHistory() {
  static const QName* q = new QName(true, ns_muc(), "history");
  return *q;
}
const QName& QnMaxStanzas() {
  static const QName* q = new QName(true, std::string(), "maxstanzas");
  return *q;
}
const QName& QnSince() {
  static const QName* q = new QName(true, std::string(), "since");
  return *q;
}
const QName& QnCustomName() {
  static const QName* q = new QName(true, ns_tandemo_customdata(), "name");
  return *q;
}
const QName& QnCustomData() {
  static const QName* q = new QName(true, ns_tandemo_customdata(), "data");
  return *q;
}

}  // namespace

// Time 0 gives "1970-01-01T00:00:00Z".
std::string HistorySince(std::time_t t) {
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

namespace {
XmlElement* Text(const QName& name, const std::string& text, bool declare = false) {
  auto* e = new XmlElement(name, declare);
  e->SetBodyText(text);
  return e;
}
}  // namespace

// The caller owns the result. An unavailable presence carries its type alone: history,
// capabilities and custom data are left out.
XmlElement* PresenceOutTask::TranslateStatus(const Status& s, int history) {
  auto* presence = new XmlElement(QN_PRESENCE);
  if (!s.available) {
    presence->AddAttr(QN_TYPE, STR_UNAVAILABLE);
    return presence;
  }
  // Online is told by leaving the element out, which HandlePresence reads back as SHOW_ONLINE.
  // SHOW_NONE has no branch of its own, so a Status left at its default show goes out as "away".
  if (s.show != Status::SHOW_OFFLINE && s.show != Status::SHOW_ONLINE) {
    const char* show = "away";
    if (s.show == Status::SHOW_XA) show = "xa";
    else if (s.show == Status::SHOW_DND) show = "dnd";
    else if (s.show == Status::SHOW_CHAT) show = "chat";
    presence->AddElement(Text(QN_SHOW, show));
  }
  presence->AddElement(Text(QN_STATUS, s.status));
  presence->AddElement(Text(QN_PRIORITY, std::to_string(s.priority)));
  if (s.know_capabilities && s.own_caps_node) {
    auto* c = new XmlElement(QN_CAPS_C, true);
    c->AddAttr(QN_NODE, kCapsNode);
    c->AddAttr(QN_VER, s.caps_version);
    // A space-separated list that ListContainsToken takes apart on receipt; with both flags set it
    // is "share-v1 voice-v1".
    std::string ext;
    if (s.share) ext = "share-v1";
    if (s.voice) ext += ext.empty() ? "voice-v1" : " voice-v1";
    c->AddAttr(QN_EXT, ext);
    presence->AddElement(c);
  }
  char stamp[256];
  get_time_stamp(stamp);
  auto* delay = new XmlElement(kQnDelayX, true);
  delay->AddAttr(kQnStamp, stamp);
  presence->AddElement(delay);
  if (history != 0) {
    auto* x = new XmlElement(QnMucX(), true);
    auto* h = new XmlElement(QnMucHistory());
    if (history > 0) {
      h->AddAttr(QnMaxStanzas(), "10");
    } else {
      // history is negative here, so adding it moves the time back: -3600 at 12:00:00 asks for
      // texts since 11:00:00.
      h->AddAttr(QnSince(), HistorySince(std::time(nullptr) + history));
      h->AddAttr(QnMaxStanzas(), std::to_string(kSinceMaxStanzas));
    }
    x->AddElement(h);
    presence->AddElement(x);
  }
  // Sent as a pair or not at all; a name without data is dropped.
  if (!s.name.empty() && !s.data.empty()) {
    presence->AddElement(Text(QnCustomName(), s.name, true));
    presence->AddElement(Text(QnCustomData(), s.data, true));
  }
  return presence;
}

// Takes ownership of the stanza in either case and deletes it when the task has already started. A
// second call before the start replaces the first stanza.
XmppStatus PresenceOutTask::Prepare(XmlElement* stanza) {
  if (GetState() != STATE_INIT) {
    delete stanza;
    return XMPP_RETURN_BADSTATE;
  }
  stanza_.reset(stanza);
  return XMPP_RETURN_OK;
}

XmppStatus PresenceOutTask::Send(const Status& s) {
  // Tested before building, so that a started task does not create a stanza only for Prepare to
  // delete it.
  if (GetState() != STATE_INIT) return XMPP_RETURN_BADSTATE;
  return Prepare(TranslateStatus(s, 0));
}

// An unavailable presence gets no MUC element. For an available one the lookup prevents a second
// element: with history -60 TranslateStatus has already added one, with history 0 it is added
// here.
XmlElement* PresenceOutTask::MakeDirected(const Jid& j, const Status& s, int history) {
  XmlElement* presence = TranslateStatus(s, history);
  presence->AddAttr(QN_TO, j.Str());
  // A room join carries the MUC element, with or without a history request.
  if (s.available && !presence->FirstNamed(QnMucX())) presence->AddElement(new XmlElement(QnMucX(), true));
  return presence;
}

XmppStatus PresenceOutTask::SendDirected(const Jid& j, const Status& s, int history) {
  if (GetState() != STATE_INIT) return XMPP_RETURN_BADSTATE;
  return Prepare(MakeDirected(j, s, history));
}

static XmlElement* TypedPresence(const Jid& jid, const std::string& type) {
  auto* presence = new XmlElement(QN_PRESENCE);
  presence->AddAttr(QN_TO, jid.Str());
  presence->AddAttr(QN_TYPE, type);
  return presence;
}

XmppStatus PresenceOutTask::SendProbe(const Jid& jid) {
  if (GetState() != STATE_INIT) return XMPP_RETURN_BADSTATE;
  return Prepare(TypedPresence(jid, "probe"));
}

XmppStatus PresenceOutTask::SubscribePresence(const Jid& jid) {
  if (GetState() != STATE_INIT) return XMPP_RETURN_BADSTATE;
  return Prepare(TypedPresence(jid, STR_SUBSCRIBE));
}

// A refusal goes out as "unsubscribed", which HandlePresence reports as SignalSubscribeReject when
// it receives one.
XmppStatus PresenceOutTask::AuthorizeContact(const Jid& jid, bool accept) {
  if (GetState() != STATE_INIT) return XMPP_RETURN_BADSTATE;
  return Prepare(TypedPresence(jid, accept ? STR_SUBSCRIBED : STR_UNSUBSCRIBED));
}

int PresenceOutTask::ProcessStart() {
  // Nothing was prepared before the task started, so it ends in an error.
  if (!stanza_) return STATE_ERROR;
  return SendStanza(stanza_.get()) == XMPP_RETURN_OK ? STATE_DONE : STATE_ERROR;
}

bool PresencePushTask::HandleStanza(const XmlElement* stanza) {
  if (stanza->ElementName() != QN_PRESENCE) return false;
  QueueStanza(stanza);
  return true;
}

int PresencePushTask::ProcessStart() {
  const XmlElement* stanza = NextStanza();
  if (!stanza) return STATE_BLOCKED;
  HandlePresence(stanza);
  // Comes back for the next queued presence and blocks only when none is left.
  return STATE_START;
}

bool ListContainsToken(const std::string& list, const std::string& token) {
  if (token.empty() || token.size() > list.size()) return false;
  size_t pos = list.find(token);
  if (pos == std::string::npos) return false;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  // The token must stand between white space or the ends of the list. In "share-v1 voice-v1" the
  // token "voice-v1" starts at 9 after a space and ends at 17, the list's size, so it counts; in
  // "voice-v10" a '0' follows it, so it does not.
  bool starts = pos == 0 || space(list[pos - 1]);
  size_t end = pos + token.size();
  bool ends = end == list.size() || space(list[end]);
  return starts && ends;
}

std::string CutUtf8(const std::string& text, size_t max) {
  if (text.size() <= max) return text;
  // text[cut] is the first byte left out, and it exists because the text is longer than max. While
  // it continues a character, the cut moves back to that character's first byte: bytes 61 C3 A9
  // with max 2 go from A9 to C3 and leave only 61.
  size_t cut = max;
  auto continuation = [](unsigned char c) { return (c >= 0x80 && c <= 0xBF) || c >= 0xFE; };
  while (cut > 0 && continuation(static_cast<unsigned char>(text[cut]))) --cut;
  return text.substr(0, cut);
}

// Raises at most one signal per stanza. A presence without a valid sender is dropped, since every
// signal names one.
void PresencePushTask::HandlePresence(const XmlElement* stanza) {
  const std::string& from_text = stanza->Attr(QN_FROM);
  if (from_text.empty()) return;
  Jid from(from_text);
  if (!from.IsValid()) return;
  Status s;
  s.jid = from;
  const std::string& type = stanza->Attr(QN_TYPE);
  if (type == STR_ERROR) {
    const XmlElement* error = stanza->FirstNamed(QN_ERROR);
    // Only code 403 is reported, as a refused subscription; other errors end here silently.
    if (error && error->Attr(QN_CODE) == "403") SignalSubscribeReject(from);
    return;
  }
  if (type.empty() && stanza->FirstNamed(kQnVCardX)) return;
  if (type == STR_UNAVAILABLE) {
    s.available = false;
    SignalStatusUpdate(s);
    return;
  }
  if (type == STR_SUBSCRIBE) {
    SignalSubscribeRequest(from);
    return;
  }
  if (type == STR_SUBSCRIBED) {
    SignalSubscribeAccept(from);
    return;
  }
  if (type == STR_UNSUBSCRIBED) {
    SignalSubscribeReject(from);
    return;
  }
  s.available = true;
  s.status = CutUtf8(stanza->TextNamed(QN_STATUS), 300);
  const std::string& priority = stanza->TextNamed(QN_PRIORITY);
  if (!priority.empty()) {
    // strtol reports overflow only through errno and does not reset it, so an old value would
    // spoil the test. The whole text must be a number within int: "5x" leaves the priority at 0.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(priority.c_str(), &end, 10);
    if (errno == 0 && end && *end == '\0' && v >= INT_MIN && v <= INT_MAX) s.priority = static_cast<int>(v);
  }
  const std::string& show = stanza->TextNamed(QN_SHOW);
  if (show == "away") s.show = Status::SHOW_AWAY;
  else if (show == "xa") s.show = Status::SHOW_XA;
  else if (show == "dnd") s.show = Status::SHOW_DND;
  else if (show == "chat") s.show = Status::SHOW_CHAT;
  else s.show = Status::SHOW_ONLINE;
  if (const XmlElement* caps = stanza->FirstNamed(QN_CAPS_C)) {
    s.know_capabilities = true;
    // The extension names are read only under our own node, as another client may use the same
    // words differently.
    if (caps->Attr(QN_NODE) == kCapsNode) {
      s.own_caps_node = true;
      s.caps_version = caps->Attr(QN_VER);
      s.voice = ListContainsToken(caps->Attr(QN_EXT), "voice-v1");
      s.share = ListContainsToken(caps->Attr(QN_EXT), "share-v1");
    }
  }
  // The element TranslateStatus writes is preferred; the other one is read only when it is
  // missing.
  if (const XmlElement* delay = stanza->FirstNamed(kQnDelayX))
    s.time_stamp = delay->Attr(kQnStamp);
  else if (const XmlElement* delay2 = stanza->FirstNamed(kQnDelay))
    s.time_stamp = delay2->Attr(kQnStamp);
  // Unlike on sending, either one is accepted alone.
  if (const XmlElement* name = stanza->FirstNamed(QnCustomName())) s.name = name->BodyText();
  if (const XmlElement* data = stanza->FirstNamed(QnCustomData())) s.data = data->BodyText();
  SignalStatusUpdate(s);
}

}  // namespace xmpp
