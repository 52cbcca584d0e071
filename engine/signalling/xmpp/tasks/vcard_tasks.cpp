/*
 * Turns profile cards into XML and back, and runs the two IQ exchanges that fetch and store them.
 * One path list drives both directions, so a text whose path is not in it is neither read nor
 * written. Each task sends its IQ in ProcessStart and then blocks. HandleStanza matches the
 * answer, sets answered_, signals the outcome and wakes the task, whose ProcessResponse then ends
 * it.
 */
#include "engine/signalling/xmpp/tasks/vcard_tasks.h"

#include <vector>

#include "engine/base/text/base64.h"
#include "engine/signalling/xmpp/xml/xmpp_constants.h"

namespace xmpp {

namespace {

QName VName(const std::string& local) { return QName(ns_vcard(), local); }

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

// A null parent gives null, so lookups can be chained without a check at each level: with no PHOTO
// element, the BINVAL lookup finds nothing.
const XmlElement* Child(const XmlElement* parent, const std::string& local) {
  return parent ? parent->FirstNamed(VName(local)) : nullptr;
}

}  // namespace

// A path has at most one slash, with the group element before it and the leaf after it; reader and
// writer handle no deeper nesting.
const std::vector<std::string>& VCardFields() {
  static const std::vector<std::string>* fields = new std::vector<std::string>{
      "FN",         "N/FAMILY",   "N/GIVEN",     "N/MIDDLE",     "NICKNAME",
      "URL",        "BDAY",       "ORG/ORGNAME", "ORG/ORGUNIT",  "TITLE",
      "ROLE",       "TEL/NUMBER", "ADR/EXTADD",  "ADR/STREET",   "ADR/LOCALITY",
      "ADR/REGION", "ADR/PCODE",  "ADR/CTRY",    "EMAIL/USERID", "DESC"};
  return *fields;
}

VCard ParseVCard(const XmlElement* vcard, size_t max_photo, bool* photo_refused) {
  VCard card;
  if (photo_refused) *photo_refused = false;
  if (!vcard) return card;
  for (const std::string& path : VCardFields()) {
    const size_t slash = path.find('/');
    // Without a slash, substr(0, npos) is the whole path, so "FN" is looked up directly; "N/GIVEN"
    // finds N first and then GIVEN inside it.
    const XmlElement* e = Child(vcard, path.substr(0, slash));
    if (e && slash != std::string::npos) e = Child(e, path.substr(slash + 1));
    if (e && !e->BodyText().empty()) card.fields[path] = e->BodyText();
  }
  const XmlElement* photo = Child(vcard, "PHOTO");
  if (const XmlElement* binval = Child(photo, "BINVAL")) {
    const std::string& text = binval->BodyText();
    // The Base64 text of at most max_photo bytes, line breaks aside.
    std::string clean;
    bool fits = true;
    for (char c : text) {
      if (!IsBase64Char(c)) continue;
      // Stops early so that an oversized text is not copied and decoded whole. The test is loose
      // by 3 bytes, and the exact one follows decoding: with max_photo 10, 20 kept characters give
      // 15 > 13, so the next one refuses the photo.
      if (clean.size() / 4 * 3 > max_photo + 3) {
        fits = false;
        break;
      }
      clean += c;
    }
    std::string bytes = fits ? Norvan::base64::Base64::decode(clean) : std::string();
    if (!fits || bytes.size() > max_photo) {
      if (photo_refused) *photo_refused = true;
    } else {
      card.photo = bytes;
      if (const XmlElement* type = Child(photo, "TYPE")) card.photo_type = type->BodyText();
    }
  }
  return card;
}

// The caller owns the returned element. A photo type without photo bytes is not written.
XmlElement* MakeVCard(const VCard& card) {
  auto* vcard = new XmlElement(QN_VCARD, true);
  for (const std::string& path : VCardFields()) {
    auto it = card.fields.find(path);
    if (it == card.fields.end() || it->second.empty()) continue;
    const size_t slash = path.find('/');
    auto* leaf = new XmlElement(VName(path.substr(slash == std::string::npos ? 0 : slash + 1)));
    leaf->SetBodyText(it->second);
    if (slash == std::string::npos) {
      vcard->AddElement(leaf);
      continue;
    }
    // Parts of one structured field (N, ORG, ADR) share one element.
    const QName group = VName(path.substr(0, slash));
    // "N/FAMILY" creates N and "N/GIVEN" then finds it. A second N would be lost on reading,
    // because ParseVCard looks only into the first.
    XmlElement* parent = vcard->FirstNamed(group);
    if (!parent) {
      parent = new XmlElement(group);
      vcard->AddElement(parent);
    }
    parent->AddElement(leaf);
  }
  if (!card.photo.empty()) {
    auto* photo = new XmlElement(QN_VCARD_PHOTO);
    if (!card.photo_type.empty()) {
      auto* type = new XmlElement(VName("TYPE"));
      type->SetBodyText(card.photo_type);
      photo->AddElement(type);
    }
    auto* binval = new XmlElement(QN_VCARD_PHOTO_BINVAL);
    binval->SetBodyText(Norvan::base64::Base64::encode(card.photo));
    photo->AddElement(binval);
    vcard->AddElement(photo);
  }
  return vcard;
}

int VCardGetTask::ProcessStart() {
  std::unique_ptr<XmlElement> iq(MakeIq(STR_GET, jid_, task_id()));
  iq->AddElement(new XmlElement(QN_VCARD, true));
  if (SendStanza(iq.get()) != XMPP_RETURN_OK) return STATE_ERROR;
  return STATE_RESPONSE;
}

bool VCardGetTask::HandleStanza(const XmlElement* stanza) {
  if (!MatchResponseIq(stanza, jid_, task_id())) return false;
  const std::string& type = stanza->Attr(QN_TYPE);
  if (type != STR_RESULT && type != STR_ERROR) return false;
  // Must be set before Wake: ProcessResponse keeps the task blocked while this is false.
  answered_ = true;
  // A result without a vCard element still reports found as true, with an empty card, since
  // ParseVCard accepts null.
  if (type == STR_RESULT) {
    SignalCard(cookie_, jid_, ParseVCard(stanza->FirstNamed(QN_VCARD), max_photo_), true);
  } else {
    // No card yet is an empty card.
    const XmlElement* error = stanza->FirstNamed(QN_ERROR);
    const bool none =
        error && error->FirstNamed(QName("urn:ietf:params:xml:ns:xmpp-stanzas", "item-not-found"));
    SignalCard(cookie_, jid_, VCard(), none);
  }
  Wake();
  return true;
}

int VCardSetTask::ProcessStart() {
  std::unique_ptr<XmlElement> iq(MakeIq(STR_SET, JID_EMPTY, task_id()));
  iq->AddElement(MakeVCard(card_));
  if (SendStanza(iq.get()) != XMPP_RETURN_OK) return STATE_ERROR;
  return STATE_RESPONSE;
}

bool VCardSetTask::HandleStanza(const XmlElement* stanza) {
  // The answer is matched against the same empty address and task id that ProcessStart put into
  // the request.
  if (!MatchResponseIq(stanza, JID_EMPTY, task_id())) return false;
  const std::string& type = stanza->Attr(QN_TYPE);
  if (type != STR_RESULT && type != STR_ERROR) return false;
  answered_ = true;
  SignalStored(cookie_, type == STR_RESULT);
  Wake();
  return true;
}

}  // namespace xmpp
