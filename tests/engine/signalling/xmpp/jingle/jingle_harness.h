#pragma once

// Session managers with their phone clients on a pumped task manager, and
// the codecs and candidates the Jingle tests share. Two sides can be wired
// together in memory: what one sends reaches the other with its own JID as
// sender.

#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/fake_task_manager.h"
#include "engine/signalling/xmpp/jingle/jingle_constants.h"
#include "engine/signalling/xmpp/jingle/phone_session_client.h"
#include "engine/signalling/xmpp/jingle/session_manager.h"
#include "engine/signalling/xmpp/xml/xml_element.h"
#include "engine/signalling/xmpp/xml/xml_printer.h"
#include "engine/signalling/xmpp/stream/xmpp_engine_core.h"
#include "engine/signalling/xmpp/xml/xmpp_constants.h"

namespace jingle_test {

inline Norvan::tsSignCodecDescription Codec(int media, const char* name, int pt, int64_t rate, int64_t bitrate = 0) {
  Norvan::tsSignCodecDescription c;
  c.mediaType = media;
  std::snprintf(c.name, sizeof c.name, "%s", name);
  c.payloadType = static_cast<uint8_t>(pt);
  c.clockRate = rate;
  c.bitRate = bitrate;
  return c;
}

inline Norvan::tsSignCodecDescription H264(int pt, int profile, int constraints, int level, int mode) {
  Norvan::tsSignCodecDescription c = Codec(1, "H264", pt, 90000);
  c.profile = profile;
  c.profileConstraints = constraints;
  c.level = level;
  c.packetizationMode = mode;
  return c;
}

// PCMU and opus for audio, H264 for video.
inline void DefaultCodecs(jingle::Codecs lists[4]) {
  lists[0] = {Codec(0, "PCMU", 0, 8000), Codec(0, "opus", 111, 48000)};
  lists[1] = {H264(96, 66, 224, 31, 1)};
}

inline Norvan::tsSignMediaPort Port(int media, uint32_t ip, uint16_t port, const char* type = "host",
                                    const char* protocol = "udp") {
  Norvan::tsSignMediaPort p;
  p.mediaType = static_cast<uint32_t>(media);
  p.rtp = Norvan::tsSockAddress(ip, port);
  Norvan::tsSignMediaPort::CopyText(p.candidateType, type);
  Norvan::tsSignMediaPort::CopyText(p.protocol, protocol);
  Norvan::tsSignMediaPort::CopyText(p.userName, "abcd");
  Norvan::tsSignMediaPort::CopyText(p.password, "pw");
  return p;
}

class Side : public sigs::has_slots {
 public:
  explicit Side(const std::string& jid, Norvan::FakeTaskManager* tm, const jingle::Codecs* lists = nullptr)
      : jid_(jid), thread_(tm, nullptr), manager_(&thread_) {
    jingle::Codecs defaults[4];
    if (!lists) {
      DefaultCodecs(defaults);
      lists = defaults;
    }
    client_.reset(new jingle::PhoneSessionClient(&thread_, lists));
    client_->Start(xmpp::Jid(jid), &manager_);
    manager_.SignalOutgoingMessage.connect(this, &Side::OnOutgoing);
    // After the phone client, as the signalling engine is.
    client_->SignalCallCreate.connect(this, &Side::OnCreate);
    client_->SignalCallDestroy.connect(this, &Side::OnDestroy);
  }
  ~Side() override { client_.reset(); }

  // What was sent, each stanza printed with this side's JID as sender.
  std::deque<std::string> sent;
  std::vector<jingle::Session*> sessions;
  std::vector<std::pair<jingle::Session*, jingle::Session::State>> states;
  std::vector<std::string> remote_candidates;
  int destroyed = 0;
  Side* peer = nullptr;

  void OnOutgoing(const xmpp::XmlElement* stanza) {
    xmpp::XmlElement copy(*stanza);
    copy.SetAttr(xmpp::QN_FROM, jid_);
    std::ostringstream out;
    xmpp::XmlPrinter::PrintXml(&out, &copy, xmpp::XMPP_CLIENT_NAMESPACES, 4);
    sent.push_back(out.str());
    if (peer) delivery_.push_back(sent.back());
  }
  void OnCreate(jingle::Session* s) {
    sessions.push_back(s);
    s->SignalState.connect(this, &Side::OnState);
    s->SignalRemoteCandidates.connect(this, &Side::OnCandidates);
  }
  void OnDestroy(jingle::Session*) { ++destroyed; }
  void OnState(jingle::Session* s, jingle::Session::State st) { states.emplace_back(s, st); }
  void OnCandidates(jingle::Session*, const Norvan::tsSignMediaPort* a, const Norvan::tsSignMediaPort* v,
                    const Norvan::tsSignMediaPort* b, const Norvan::tsSignMediaPort* s) {
    std::string line;
    for (const Norvan::tsSignMediaPort* p : {a, v, b, s}) {
      char buf[64] = "-";
      if (p) p->rtp.toString(buf, sizeof buf);
      line += std::string(line.empty() ? "" : " ") + buf;
    }
    remote_candidates.push_back(line);
  }

  // Feeds a stanza as if it came from the network.
  // Stanzas are written as on the stream, in the client namespace.
  bool Receive(std::string text) {
    size_t end = text.find('>');
    if (end == std::string::npos) return false;
    if (text.substr(0, end).find("xmlns=") == std::string::npos) {
      size_t name_end = text.find_first_of(" />");
      if (name_end == 0) return false;
      text.insert(name_end, " xmlns='jabber:client'");
    }
    std::unique_ptr<xmpp::XmlElement> stanza(xmpp::XmlElement::ForStr(text));
    if (!stanza) return false;
    if (!stanza->HasAttr(xmpp::QN_TO)) stanza->AddAttr(xmpp::QN_TO, jid_);
    if (jingle::SessionManager::IsSessionMessage(stanza.get())) manager_.OnIncomingMessage(stanza.get());
    return true;
  }
  // Hands what this side sent to its peer, until both are quiet.
  void Flush() {
    while (!delivery_.empty()) {
      std::string next = delivery_.front();
      delivery_.pop_front();
      peer->Receive(next);
    }
  }
  std::string Take() {
    std::string all;
    for (auto& s : sent) all += s + "\n";
    sent.clear();
    return all;
  }
  // Both sides only: this side's states in order, by number.
  std::string StatesOf(jingle::Session* s) const {
    std::string out;
    for (auto& e : states)
      if (e.first == s) out += std::to_string(static_cast<int>(e.second)) + " ";
    return out;
  }

  jingle::Session* Call(const std::string& to, uint32_t ring_ms = 0) {
    jingle::Session* s = client_->CreateSession();
    s->Initiate(to, nullptr, client_->CreateOfferSessionDescription(s->media_flags), ring_ms);
    return s;
  }
  void Answer(jingle::Session* s) {
    s->Accept(client_->CreateAcceptSessionDescriptionFromRemote(s->remote_description(), s->media_flags), nullptr);
  }

  const std::string& jid() const { return jid_; }
  jingle::SessionManager& manager() { return manager_; }
  jingle::PhoneSessionClient& client() { return *client_; }
  xbase::Thread* thread() { return &thread_; }

 private:
  std::string jid_;
  xbase::Thread thread_;
  jingle::SessionManager manager_;
  std::unique_ptr<jingle::PhoneSessionClient> client_;
  std::deque<std::string> delivery_;
};

// Runs both sides' deliveries and the task manager until nothing moves.
inline void Pump(Norvan::FakeTaskManager& tm, Side& a, Side& b) {
  for (int i = 0; i < 50; ++i) {
    a.Flush();
    b.Flush();
    if (tm.RunUntilIdle() == 0) {
      a.Flush();
      b.Flush();
      if (tm.RunUntilIdle() == 0) break;
    }
  }
}

}  // namespace jingle_test
