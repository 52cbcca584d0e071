/*
 * Turns call manager callbacks, which may arrive on other threads, into text that a test can match
 * with regular expressions. Each recording callback formats its arguments and passes the line to
 * one function, which stores it under a mutex, wakes waiting threads and then calls an optional
 * hook. The test thread blocks for a line, or counts and lists lines from a copy. Lines stay until
 * they are cleared, so a wait also succeeds on an event that came before it. Two builders fill
 * sign-in parameters for servers on the local host, and a polling helper covers conditions that
 * are not events.
 */
#pragma once

// A call manager made through the exported factory with an event sink that
// records every event as one line of text, in arrival order, and helpers
// that wait for lines to appear.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <regex>
#include <thread>
#include <algorithm>
#include <string>
#include <vector>

#include "components/call_manager/core/call_manager_api.h"
#include "engine/media/manager/media_types.h"
#include "tests/support/thread_names.h"

namespace cm_test {

// Patterns in the tests depend on the exact text built here: the event's name, then its arguments
// with one blank between them. Booleans appear as 1 or 0 and enums as their numbers, so changing a
// format breaks the tests that match it.
class Recorder : public Tandemo::tiCallEvents {
 public:
  void OnLoggedIn() override { Add("LoggedIn"); }
  void OnLoggedOut(Tandemo::teLoggedOutReason r) override { Add("LoggedOut " + std::to_string(r)); }
  void OnCallCreated(unsigned id) override { Add("CallCreated " + std::to_string(id)); }
  void OnCallIncoming(unsigned id) override { Add("CallIncoming " + std::to_string(id)); }
  void OnIncomingCallCancelled(unsigned id) override { Add("IncomingCallCancelled " + std::to_string(id)); }
  void OnCallFailed(unsigned id, unsigned reason, int status) override {
      // The status is written only when it is not 0: reason 2 for call 5 gives "CallFailed 5 2",
      // and with status 486 "CallFailed 5 2 status 486". As patterns must match the whole line,
      // one without the tail misses the second form.
      Add("CallFailed " + std::to_string(id) + " " + std::to_string(reason) +
          (status ? " status " + std::to_string(status) : std::string()));
  }
  void OnCallConnected(unsigned id) override { Add("CallConnected " + std::to_string(id)); }
  void OnCallEnded(unsigned id) override { Add("CallEnded " + std::to_string(id)); }
  void OnCustomData(const char* peer, const char* name, const void* data, unsigned long length) override {
    // The length is the full one, but at most 32 bytes of the data follow: 40 bytes are recorded
    // as "40" and their first 32. The bytes are copied by count, so a zero byte among them does
    // not end the line.
    Add(std::string("CustomData ") + (peer ? peer : "(null)") + " " + name + " " + std::to_string(length) + " " +
        std::string(static_cast<const char*>(data), std::min<unsigned long>(length, 32)));
  }
  void OnCustomDataAccepted(const char* peer) override { Add(std::string("CustomDataAccepted ") + peer); }
  void OnCallVideoState(unsigned id, bool on) override {
    Add("CallVideoState " + std::to_string(id) + " " + std::to_string(on));
  }
  void OnPartyJoin(unsigned id, unsigned party) override {
    Add("PartyJoin " + std::to_string(id) + " " + std::to_string(party));
  }
  void OnPartyLeave(unsigned id, unsigned party) override {
    Add("PartyLeave " + std::to_string(id) + " " + std::to_string(party));
  }
  void OnMessageReceived(const char* sender, const char*, const char* text) override {
    Add(std::string("Message ") + sender + " " + text);
  }
  // The list's strings, one blank between them.
  void OnRemoteWindowReceived(const char* list) override {
    std::string line = "RemoteWindowReceived";
    // The list is a run of zero-terminated strings closed by an empty one. Each step skips a
    // string and its terminator, so "a\0b\0\0" gives "RemoteWindowReceived a b"; a null or empty
    // list gives the bare name.
    for (const char* p = list; p && *p; p += std::strlen(p) + 1) line += std::string(" ") + p;
    Add(line);
  }
  void OnRemoteWindowClosed(const char* peer) override { Add(std::string("RemoteWindowClosed ") + (peer ? peer : "")); }
  void OnSharingState(Tandemo::teShareState state) override { Add("SharingState " + std::to_string(int(state))); }
  void OnParticipantAttribute(unsigned id, unsigned party, const char* name, const char* value) override {
    Add("ParticipantAttribute " + std::to_string(id) + " " + std::to_string(party) + " " + name + "=" + value);
  }
  void OnParticipantAttributes(unsigned id, const char* summary) override {
    Add("ParticipantAttributes " + std::to_string(id) + " " + summary);
  }
  void OnCallAudioState(unsigned id, bool on) override {
    Add("CallAudioState " + std::to_string(id) + " " + std::to_string(on));
  }
  void OnFrameUpdate(unsigned id, const Tandemo::tRect* r) override {
    // A null rectangle is recorded as "null", which keeps it distinct from a rectangle of zeros.
    Add("FrameUpdate " + std::to_string(id) +
        (r ? " " + std::to_string(r->left) + " " + std::to_string(r->top) + " " + std::to_string(r->right) + " " +
                 std::to_string(r->bottom)
           : std::string(" null")));
  }
  void OnLayoutChanged(unsigned id) override { Add("LayoutChanged " + std::to_string(id)); }
  void OnEngineNotification(const Norvan::tMessage* m) override {
    // The category is converted to a signed 32-bit number, so a value with the top bit set appears
    // negative in the line.
    Add("EngineNotification " + std::to_string(int32_t(m->category)) + " " + std::to_string(m->code) + " " +
        std::to_string(m->size));
  }
  void OnPartiesListReady(unsigned id) override { Add("PartiesListReady " + std::to_string(id)); }
  // Leaves no line, so waiting for this event can only time out; the same holds for the other
  // callbacks with empty bodies.
  void OnAudioLevelChanged(bool, float) override {}
  void OnOptionChanged(unsigned id, const char* key, const char* value, int result) override {
    Add("OptionChanged " + std::to_string(id) + " " + key + "=" + value + " " + std::to_string(result));
  }
  void OnHoldResult(unsigned id, bool hold, int result) override {
    Add("HoldResult " + std::to_string(id) + " " + std::to_string(hold) + " " + std::to_string(result));
  }
  void OnMuteResult(unsigned id, bool mute, int result) override {
    Add("MuteResult " + std::to_string(id) + " " + std::to_string(mute) + " " + std::to_string(result));
  }
  void OnSelfStatus(const char* status, bool failed) override {
    Add(std::string("SelfStatus ") + status + " " + std::to_string(failed));
  }
  // The view's type and first window word, "null" without a view.
  static std::string View(const Tandemo::tRenderInfo* i) {
    return i ? std::to_string(i->type) + " " + std::to_string(i->window[0]) : std::string("null");
  }
  void OnLocalVideoState(const Tandemo::tRenderInfo* info, int result) override {
    Add("LocalVideoState " + View(info) + " " + std::to_string(result));
  }
  void OnRemoteVideoState(unsigned id, const Tandemo::tRenderInfo* info, int result) override {
    Add("RemoteVideoState " + std::to_string(id) + " " + View(info) + " " + std::to_string(result));
  }
  void OnTextMessageResult(const char* peer, const char* text, int result) override {
    Add(std::string("TextResult ") + peer + " " + text + " " + std::to_string(result));
  }
  void OnDtmfResult(unsigned id, const char* digits, int result) override {
    // Null digits become an empty string, which leaves two blanks in a row: "DtmfResult 5  0".
    Add("DtmfResult " + std::to_string(id) + " " + (digits ? digits : "") + " " + std::to_string(result));
  }
  void OnPreviewSizeChanged(unsigned, unsigned) override {}
  void OnVisibleParticipants(const Tandemo::tVisibleParticipant*, unsigned long) override {}
  void OnMessageReceivedEx(const char* sender, const char* nick, const char*, const char* text) override {
    Add(std::string("MessageEx ") + sender + " " + (nick ? nick : "") + " " + text);
  }
  void OnSubscription(const char* peer, const char* type) override {
    Add(std::string("Subscription ") + peer + " " + type);
  }
  void OnRosterItem(const char* peer, const char* subscription, bool asking) override {
    Add(std::string("Roster ") + peer + " " + subscription + (asking ? " asking" : ""));
  }
  void OnRosterReceived() override { Add("RosterReceived"); }
  void OnAcceptResult(unsigned id, bool video, bool hold, int result) override {
    Add("AcceptResult " + std::to_string(id) + " " + std::to_string(video) + " " + std::to_string(hold) + " " +
        std::to_string(result));
  }

  // May be called from several threads at once; the order of the lines is the order in which the
  // mutex was taken.
  void Add(const std::string& line) {
    std::function<void(const std::string&)> hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
      // The hook is copied under the lock and called after it is released, so it may itself call
      // Lines, Count or SetHook without deadlock.
      hook = hook_;
    }
    changed_.notify_all();
    if (hook) hook(line);
  }
  // Called with every new line on the thread of its event.
  void SetHook(std::function<void(const std::string&)> hook) {
    // An Add that has already copied the previous hook may still call it after this returns, so
    // what that hook captured must outlive such a call.
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
  }
  // Returns a copy, so the caller can go through it while further events arrive.
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  std::string All() {
    std::string s;
    for (auto& l : Lines()) s += l + "\n";
    return s;
  }
  void Clear() {
    // Needed before waiting for a repeat of an event, since an older matching line would satisfy
    // the wait at once. The hook stays set.
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }
  // Waits until a line matches the regular expression; the first match.
  bool Wait(const std::string& pattern, std::string* match = nullptr, int ms = 20000) {
    // The pattern is compiled before the lock is taken, so event threads are not held up by it.
    std::regex re(pattern);
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate runs before the first sleep, after each wake and once more at the timeout, and
    // it scans all the lines each time. The mutex is released while sleeping, which lets Add store
    // new lines.
    bool found = changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
      for (auto& l : lines_)
        if (std::regex_match(l, re)) {
          if (match) *match = l;
          return true;
        }
      return false;
    });
    return found;
  }
  int Count(const std::string& pattern) {
    // Does not wait: a count of 0 only says that no such line has arrived yet.
    std::regex re(pattern);
    int n = 0;
    for (auto& l : Lines()) n += std::regex_match(l, re);
    return n;
  }
  // The lines that match, in order.
  std::vector<std::string> Matching(const std::string& pattern) {
    std::regex re(pattern);
    std::vector<std::string> out;
    for (auto& l : Lines())
      if (std::regex_match(l, re)) out.push_back(l);
    return out;
  }

 private:
  // Guards both the lines and the hook.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::function<void(const std::string&)> hook_;
};

// Polls cond every 20 ms until it holds or ms pass.
template <typename Cond>
bool WaitUntil(Cond cond, int ms = 20000) {
  // The condition is tested before the clock, so one that already holds succeeds even with ms 0.
  // With ms 50 the tests fall at about 0, 20, 40 and 60 ms, so giving up can take one interval
  // longer than asked.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The display name is derived from the user, "alice" giving "alice display". Each snprintf is
// bounded by the size of its field, so a longer text is cut and still terminated.
inline Tandemo::tSignParams XmppParams(const std::string& user, const std::string& password, uint16_t port) {
  Tandemo::tSignParams p;
  p.signType = Tandemo::est_XMPP;
  std::snprintf(p.user, sizeof p.user, "%s", user.c_str());
  std::snprintf(p.displayName, sizeof p.displayName, "%s display", user.c_str());
  std::snprintf(p.password, sizeof p.password, "%s", password.c_str());
  std::snprintf(p.domain, sizeof p.domain, "localhost");
  p.port = port;
  std::snprintf(p.client.client, sizeof p.client.client, "Parlavo");
  std::snprintf(p.client.version, sizeof p.client.version, "1.0");
  std::snprintf(p.client.os, sizeof p.client.os, "Linux");
  return p;
}

// Unlike the XMPP parameters, these set no display name or client description, and they ask for a
// registrar.
inline Tandemo::tSignParams SipParams(const std::string& user, const std::string& password, uint16_t port) {
  Tandemo::tSignParams p;
  p.signType = Tandemo::est_SIP;
  std::snprintf(p.user, sizeof p.user, "%s", user.c_str());
  std::snprintf(p.password, sizeof p.password, "%s", password.c_str());
  std::snprintf(p.domain, sizeof p.domain, "127.0.0.1");
  p.port = port;
  p.useRegistrar = true;
  return p;
}

}  // namespace cm_test
