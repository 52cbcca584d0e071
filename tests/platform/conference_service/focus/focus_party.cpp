// One conference participant in a process of its own (the sound devices
// are the process's: PARLAVO_AUDIO_TONE and PARLAVO_AUDIO_RECORD set by the
// test): a call manager signed in as USER that calls the focus as told and
// prints what happens, one line each:
//   signed-in | connected | ended | list JID,JID,... (its party list, sorted,
//   at every change) | party JID banned=N speaker=N moderator=N owner=N
// Commands on standard input: "call JID", "attr JID NAME VALUE" (one
// moderation request to the conference call), "ask JSON" (a request to the
// conference service, whose messages come back as "service JSON"),
// "hangup", "quit". With "dtls" after the folder its calls carry DTLS-SRTP,
// as the service's focus wants.
//
// usage: focus_party USER PASSWORD PORT CA LOG_FOLDER [dtls]
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/components/call_manager/cm_harness.h"

namespace {

std::mutex g_out;

void Say(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_out);
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

constexpr const char* kService = "parlavo.conference";

struct Events : cm_test::Recorder {
  void OnCustomData(const char* peer, const char* name, const void* data, unsigned long length) override {
    if (name && data && !std::strcmp(name, kService)) {
      std::string text(static_cast<const char*>(data), length);
      text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
      Say("service " + text);
    }
    Recorder::OnCustomData(peer, name, data, length);
  }
  std::atomic<unsigned> connected{0}, ended{0};
  std::atomic<bool> dirty{false}, signedIn{false};
  void OnLoggedIn() override {
    signedIn = true;
    Recorder::OnLoggedIn();
  }
  void OnCallConnected(unsigned id) override {
    connected = id;
    Recorder::OnCallConnected(id);
  }
  void OnCallEnded(unsigned id) override {
    ended = id;
    Recorder::OnCallEnded(id);
  }
  void OnCallFailed(unsigned id, unsigned r, int s) override {
    ended = id;
    Recorder::OnCallFailed(id, r, s);
  }
  void OnPartyJoin(unsigned id, unsigned p) override {
    dirty = true;
    Recorder::OnPartyJoin(id, p);
  }
  void OnPartyLeave(unsigned id, unsigned p) override {
    dirty = true;
    Recorder::OnPartyLeave(id, p);
  }
  void OnPartiesListReady(unsigned id) override {
    dirty = true;
    Recorder::OnPartiesListReady(id);
  }
  void OnParticipantAttributes(unsigned id, const char* s) override {
    dirty = true;
    Recorder::OnParticipantAttributes(id, s);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && !(argc == 7 && !std::strcmp(argv[6], "dtls"))) {
    std::fprintf(stderr, "usage: focus_party USER PASSWORD PORT CA LOG_FOLDER [dtls]\n");
    return 2;
  }
  const std::string user = argv[1];
  Events events;
  Tandemo::tiCallManager* manager =
      Tandemo::CreateNorvanCallManager(&events, 2, (std::string(argv[5]) + "/cm.log").c_str());
  if (!manager) return 1;
  manager->SetOption("transport.tls.caFile", 0, argv[4]);
  manager->SetOption("transport.sockets.localIps", 0, "127.0.0.1");
  manager->SetOption("log.level", 0, "full");
  if (argc == 7) manager->SetOption("transport.dtls.enabled", 0, "on");
  // A waveform codec: one that models a voice's pitch turns each of the
  // three tones (all multiples of 220 Hz) partly into the others.
  manager->SetOption("codec.name", 0, "G.722 64 kbps");
  manager->Login(cm_test::XmppParams(user, argv[2], uint16_t(std::atoi(argv[3]))), "");

  unsigned call = 0, lastConnected = 0, lastEnded = 0;
  bool saidIn = false;
  std::string lastList, input;
  std::vector<std::string> lastParties;
  for (;;) {
    if (!saidIn && events.signedIn) {
      saidIn = true;
      // No sound path from the virtual speaker to the microphone: nothing
      // to cancel, and the canceller's residue carries the others' tones.
      for (const char* key : {"voice.wx.enabled", "voice.wx.auto", "voice.wx.nlp", "voice.wx.agc", "voice.wx.ns"})
        manager->SetOption(key, 0, "0");
      Say("signed-in");
    }
    if (events.connected != lastConnected) {
      lastConnected = events.connected;
      call = lastConnected;
      Say("connected");
    }
    if (events.ended != lastEnded) {
      lastEnded = events.ended;
      if (lastEnded == call || call == 0) Say("ended");
      call = 0;
    }
    if (events.dirty.exchange(false) && call) {
      unsigned ids[64];
      unsigned long count = 64;
      std::vector<std::string> jids, parties;
      if (manager->ListParticipants(call, ids, &count) == 0)
        for (unsigned long i = 0; i < count; ++i) {
          Tandemo::tPartyInfo info;
          if (manager->GetParticipant(call, ids[i], &info) != 0) continue;
          jids.push_back(info.jid);
          std::ostringstream p;
          p << "party " << info.jid << " banned=" << info.attr.banned << " speaker=" << int(info.attr.speaker)
            << " moderator=" << int(info.attr.moderator) << " owner=" << int(info.attr.owner);
          parties.push_back(p.str());
        }
      std::sort(jids.begin(), jids.end());
      std::string list = "list ";
      for (size_t i = 0; i < jids.size(); ++i) list += (i ? "," : "") + jids[i];
      if (list != lastList) Say(lastList = list);
      for (const std::string& p : parties)
        if (std::find(lastParties.begin(), lastParties.end(), p) == lastParties.end()) Say(p);
      lastParties = parties;
    }
    pollfd fd{0, POLLIN, 0};
    if (::poll(&fd, 1, 30) <= 0) continue;
    char buffer[512];
    ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n <= 0) break;
    input.append(buffer, size_t(n));
    size_t nl;
    bool quit = false;
    while ((nl = input.find('\n')) != std::string::npos) {
      std::istringstream line(input.substr(0, nl));
      input.erase(0, nl + 1);
      std::string word, a, b, c;
      line >> word >> a >> b >> c;
      if (word == "ask") {
        const std::string json = line.str().size() > 4 ? line.str().substr(4) : std::string();
        int r = manager->SendData("conference@localhost", kService, json.data(), (unsigned long)json.size());
        if (r != 0) Say("ask failed " + std::to_string(r));
      } else if (word == "call") {
        lastParties.clear();
        lastList.clear();
        manager->Call(a.c_str(), false);
      } else if (word == "attr" && call) {
        std::string json = "[{\"party\":\"" + a + "\",\"attribs\":{\"" + b + "\":\"" + c + "\"}}]";
        manager->SendParticipantAttribute2(call, json.c_str());
      } else if (word == "hangup" && call) {
        manager->Close(call);
      } else if (word == "quit") {
        quit = true;
      }
    }
    if (quit) break;
  }
  manager->Logout("", Tandemo::teLoggedOutReason(0));
  delete manager;
  return 0;
}
