/*
 * Turns codec lists into payload-type XML and back, and matches a remote offer against the local
 * codecs. For an incoming call, CreateRemoteSessionDescription keeps just the payload types that
 * MatchLocal can pair with a local codec; once the session reports the received initiate,
 * OnSessionState builds a trial answer and rejects the call if neither audio nor video is left.
 * Outgoing calls begin in CreateSession, which returns null until Start has supplied the manager.
 * One media index, 0 to 3, ties together the local lists, the description lists and the media
 * flags.
 */
#include "engine/signalling/xmpp/jingle/phone_session_client.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/signalling/phone/h264_level.h"
#include "engine/signalling/xmpp/jingle/jingle_constants.h"
#include "engine/signalling/xmpp/jingle/session_manager.h"
#include "engine/signalling/xmpp/xml/xml_element.h"

namespace jingle {

using Norvan::tsSignCodecDescription;
using xmpp::XmlElement;

namespace {

// The parser takes "audio" and "voice" alike for index 0, but this side writes "audio".
const char* const kMediaNames[4] = {"audio", "video", "bfcp", "sharing"};

bool IsH264(const char* name) { return std::strcmp(name, "H264") == 0; }

// Text without a leading number gives 0, which the rates here use for "not given".
long Decimal(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

// Up to three hexadecimal fields of at most two digits each.
int ReadProfileLevel(const std::string& text, unsigned fields[3]) {
  // "42e01f" gives 66, 224 and 31 and returns 3; "42e0" fills two fields and returns 2. Text after
  // the third field is ignored.
  size_t at = 0;
  int read = 0;
  for (; read < 3; ++read) {
    size_t start = at;
    unsigned value = 0;
    while (at < text.size() && at - start < 2 && std::isxdigit(static_cast<unsigned char>(text[at]))) {
      char c = text[at++];
      value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                                           : (std::tolower(c) - 'a' + 10));
    }
    // Fields from this index on stay unset, so a caller must check the returned count before
    // reading them.
    if (at == start) break;
    fields[read] = value;
  }
  return read;
}

}  // namespace

void CallSessionDescription::AddCodec(const tsSignCodecDescription& codec) {
  if (codec.mediaType < 0 || codec.mediaType > 3) return;
  codecs[codec.mediaType].push_back(codec);
}

PhoneSessionClient::PhoneSessionClient(xbase::Thread* thread, const Codecs lists[4]) : thread_(thread) {
  for (int i = 0; i < 4; ++i) local_[i] = lists[i];
}

PhoneSessionClient::~PhoneSessionClient() {
  // Unregisters only while this client still holds the entry, so another client registered under
  // the same key stays. The manager must still be alive at this point.
  if (manager_ && manager_->GetClient(NS_PHONE) == this) manager_->RemoveClient(NS_PHONE);
}

void PhoneSessionClient::Start(const xmpp::Jid& jid, SessionManager* manager) {
  jid_ = jid;
  manager_ = manager;
  manager_->AddClient(NS_PHONE, this);
}

Session* PhoneSessionClient::CreateSession() {
  if (!manager_) return nullptr;
  Session* session = manager_->CreateSession(jid_.Str(), NS_PHONE);
  // Outgoing sessions are announced here; OnSessionCreate returns early for them, so it does not
  // announce them a second time.
  SignalCallCreate(session);
  return session;
}

void PhoneSessionClient::OnSessionCreate(Session* session, bool received_initiate) {
  if (!received_initiate) return;
  // Connected before the announcement, so the codec check is in place by the time listeners learn
  // of the call.
  session->SignalState.connect(this, &PhoneSessionClient::OnSessionState);
  SignalCallCreate(session);
}

void PhoneSessionClient::OnSessionDestroy(Session* session) { SignalCallDestroy(session); }

void PhoneSessionClient::OnSessionState(Session* session, Session::State state) {
  if (state != Session::STATE_RECEIVEDINITIATE) return;
  // The answer is built just to see what would be left and is then freed. A match in bfcp or
  // sharing alone does not keep the call, and media switched off in media_flags count as
  // unmatched.
  std::unique_ptr<CallSessionDescription> answer(
      CreateAcceptSessionDescriptionFromRemote(session->remote_description(), session->media_flags));
  if (!answer || (answer->codecs[0].empty() && answer->codecs[1].empty())) session->Reject();
}

CallSessionDescription* PhoneSessionClient::CreateOfferSessionDescription(const bool flags[4]) const {
  auto* offer = new CallSessionDescription();
  for (int media = 0; media < 4; ++media)
    if (flags[media])
      for (const auto& codec : local_[media]) offer->AddCodec(codec);
  return offer;
}

CallSessionDescription* PhoneSessionClient::CreateAcceptSessionDescriptionFromRemote(
    const SessionDescription* remote, const bool flags[4]) const {
  auto* call = dynamic_cast<const CallSessionDescription*>(remote);
  // A null description or one of another class gives null, which OnSessionState treats as no
  // common codec.
  if (!call) return nullptr;
  auto* answer = new CallSessionDescription();
  for (int media = 0; media < 4; ++media) {
    if (!flags[media]) continue;
    // The local list is the outer loop, so the answer follows local preference: local A, B against
    // remote B, A gives A, B. The break adds a local codec once even if several remote entries
    // fit, and the entry added is the local one with its own payload type.
    for (const auto& local : local_[media]) {
      for (const auto& r : call->codecs[media]) {
        if (strcasecmp(local.name, r.name) != 0 || local.clockRate != r.clockRate) continue;
        // A bit rate of 0 means unspecified and fits anything: 64000 against 0 passes, 64000
        // against 32000 does not.
        if (media == 0 && local.bitRate != 0 && r.bitRate != 0 && local.bitRate != r.bitRate) continue;
        // Level and constraint bits are not compared, so H264 entries that differ only there still
        // match.
        if (strcasecmp(r.name, "H264") == 0 &&
            (local.profile != r.profile || local.packetizationMode != r.packetizationMode))
          continue;
        answer->AddCodec(local);
        break;
      }
    }
  }
  return answer;
}

// Besides finding the local codec, this completes the remote one in place. The returned pointer
// refers into local_ and holds only as long as that list is unchanged.
const tsSignCodecDescription* PhoneSessionClient::MatchLocal(int media, long id, tsSignCodecDescription* remote) const {
  for (const auto& local : local_[media]) {
    // RTP payload types from 96 up are dynamic, so only lower audio numbers identify a codec by
    // themselves. For those the name is not compared, and an empty name or zero rates are taken
    // from the local entry.
    if (media == 0 && id >= 0 && id < 96 && id == local.payloadType) {
      if (!remote->name[0]) std::memcpy(remote->name, local.name, sizeof remote->name);
      if (remote->clockRate == 0) remote->clockRate = local.clockRate;
      if (remote->bitRate == 0) remote->bitRate = local.bitRate;
      return &local;
    }
    if (std::strcmp(local.name, remote->name) != 0 || local.clockRate != remote->clockRate) continue;
    // Stricter than the answer: the audio rates must be equal, so a dynamic type sent without a
    // bit rate does not match a local 24000.
    if (media == 0 && local.bitRate != remote->bitRate) continue;
    if (IsH264(remote->name)) {
      if (local.profile != remote->profile || local.packetizationMode != remote->packetizationMode) continue;
      // The payload type carries no picture size or frame rate, so they are derived from the
      // remote level; the derived bit rate replaces the one that was sent.
      int bitrate = 0, width = 0, height = 0;
      float rate = 0;
      Norvan::GetH264BitrateWidthHeightFromLevel(static_cast<int>(remote->level), 0, 0, 0, bitrate, width, height,
                                                 rate);
      remote->bitRate = bitrate;
      remote->width = width;
      remote->height = height;
      remote->frameRate = rate;
    }
    return &local;
  }
  return nullptr;
}

// An entry that cannot be used is skipped and does not fail the whole offer. The result is never
// null but may hold no codecs.
SessionDescription* PhoneSessionClient::CreateRemoteSessionDescription(const XmlElement* element) {
  auto* description = new CallSessionDescription();
  for (const XmlElement* p = element->FirstNamed(QN_PHONE_PAYLOADTYPE); p; p = p->NextNamed(QN_PHONE_PAYLOADTYPE)) {
    if (!p->HasAttr(QN_PHONE_PAYLOADTYPE_ID)) continue;
    long id = Decimal(p->Attr(QN_PHONE_PAYLOADTYPE_ID));
    // A payload type without a media type counts as audio; one with an unknown media type is
    // skipped.
    int media = 0;
    if (p->HasAttr(QN_PHONE_PAYLOADTYPE_MEDIATYPE)) {
      const std::string& kind = p->Attr(QN_PHONE_PAYLOADTYPE_MEDIATYPE);
      if (strcasecmp(kind.c_str(), "audio") == 0 || strcasecmp(kind.c_str(), "voice") == 0)
        media = 0;
      else if (strcasecmp(kind.c_str(), "video") == 0)
        media = 1;
      else if (strcasecmp(kind.c_str(), "bfcp") == 0)
        media = 2;
      else if (strcasecmp(kind.c_str(), "sharing") == 0)
        media = 3;
      else
        continue;
    }
    // The attribute must be present but may be empty, since MatchLocal can fill in the name for an
    // audio id below 96.
    if (!p->HasAttr(QN_PHONE_PAYLOADTYPE_NAME)) continue;
    tsSignCodecDescription codec;
    codec.mediaType = media;
    std::snprintf(codec.name, sizeof codec.name, "%s", p->Attr(QN_PHONE_PAYLOADTYPE_NAME).c_str());
    codec.payloadType = static_cast<uint8_t>(id);
    codec.clockRate = Decimal(p->Attr(QN_PHONE_PAYLOADTYPE_RATE));
    codec.bitRate = Decimal(p->Attr(QN_PHONE_PAYLOADTYPE_BITRATE));
    // Defaults for an absent profile-level-id, equal to reading "42001f".
    codec.profile = 66;
    codec.profileConstraints = 0;
    codec.level = 31;
    if (p->HasAttr(QN_PHONE_PAYLOADTYPE_PROFILE_LEVEL)) {
      unsigned fields[3];
      // A partial value such as "42e0" drops the entry, so the unset fields are never read.
      if (ReadProfileLevel(p->Attr(QN_PHONE_PAYLOADTYPE_PROFILE_LEVEL), fields) < 3) continue;
      codec.profile = fields[0];
      codec.profileConstraints = fields[1];
      codec.level = fields[2];
    }
    codec.packetizationMode = Decimal(p->Attr(QN_PHONE_PAYLOADTYPE_PACKETIZATION_MODE));
    const tsSignCodecDescription* local = MatchLocal(media, id, &codec);
    if (!local) continue;
    codec.bandwidth = 0;
    // The format parameters come from the matching local codec, not from the remote element.
    std::memcpy(codec.fmtp, local->fmtp, sizeof codec.fmtp);
    codec.reserved = local->reserved;
    description->AddCodec(codec);
  }
  return description;
}

// An empty result lets the offer through. Without a key callback or a session element there is
// nothing to check.
std::string PhoneSessionClient::InitiateRefusal(const XmlElement* session) {
  if (!answer_keys_ || !session) return std::string();
  bool fingerprint = false, key = false;
  const XmlElement* list = session->FirstNamed(QN_ATTRIBUTES);
  for (const XmlElement* a = list ? list->FirstNamed(QN_ATTRIBUTE) : nullptr; a;
       a = a->NextNamed(QN_ATTRIBUTE)) {
    // A key attribute with an empty value does not count as asking for keys.
    if (a->Attr(QN_ATTR_VALUE).empty()) continue;
    const std::string& name = a->Attr(QN_ATTR_NAME);
    if (name == "cs-audio-fingerprint") fingerprint = true;
    if (name == "cs-audio-crypto") key = true;
  }
  if (!fingerprint && !key) return std::string();
  bool sdes = false, dtls = false;
  answer_keys_(sdes, dtls);
  // One kind in common is enough: an offer with both a fingerprint and a crypto key passes if the
  // answer has only SDES keys.
  if ((fingerprint && dtls) || (key && sdes)) return std::string();
  return "security-error";
}

XmlElement* PhoneSessionClient::TranslateSessionDescription(const SessionDescription* description) {
  auto* element = new XmlElement(QN_PHONE_DESCRIPTION, true);
  auto* call = dynamic_cast<const CallSessionDescription*>(description);
  // A null description or one of another class still yields a valid, empty description element.
  if (!call) return element;
  for (int media = 0; media < 4; ++media) {
    for (const auto& codec : call->codecs[media]) {
      auto* p = new XmlElement(QN_PHONE_PAYLOADTYPE);
      p->AddAttr(QN_PHONE_PAYLOADTYPE_ID, std::to_string(codec.payloadType));
      p->AddAttr(QN_PHONE_PAYLOADTYPE_NAME, codec.name);
      // Zero rates are left out rather than written as "0".
      if (codec.clockRate != 0) p->AddAttr(QN_PHONE_PAYLOADTYPE_RATE, std::to_string(codec.clockRate));
      if (codec.bitRate != 0) p->AddAttr(QN_PHONE_PAYLOADTYPE_BITRATE, std::to_string(codec.bitRate));
      p->AddAttr(QN_PHONE_PAYLOADTYPE_MEDIATYPE, kMediaNames[media]);
      if (IsH264(codec.name)) {
        p->AddAttr(QN_PHONE_PAYLOADTYPE_PACKETIZATION_MODE, std::to_string(codec.packetizationMode));
        char hex[16];
        // The inverse of ReadProfileLevel: 66, 224 and 31 become "42e01f". The masks keep each
        // field at two digits, so the reader splits them at the right places.
        std::snprintf(hex, sizeof hex, "%02x%02x%02x", static_cast<unsigned>(codec.profile & 255),
                      static_cast<unsigned>(codec.profileConstraints & 255), static_cast<unsigned>(codec.level & 255));
        p->AddAttr(QN_PHONE_PAYLOADTYPE_PROFILE_LEVEL, hex);
      }
      element->AddElement(p);
    }
  }
  return element;
}

}  // namespace jingle
