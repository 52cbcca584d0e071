// Moderation texts from the conference server (and from one-to-one peers):
// the attribute table, the packed attribute value and the reading of a
// "party-attributes" message into the call's party list.

#include "components/call_manager/calls/moderation.h"

#include <cjson/cJSON.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "components/call_manager/core/call_manager.h"
#include "components/call_manager/core/cm_tasks.h"

namespace Tandemo {

namespace {

// The row order is a contract: ban level first, then the thirteen flags, then the SSRC. kFlagBits
// and kFlagMembers are indexed by row minus one, so a new flag row has to be added in all three
// places and in the loops over 13. The row with a null name ends the search in ModerationRow.
const tsOptionInfo MODER_ATTRIBUTES_INFO[] = {
    {"banned", "uint", "ban level (1-lock, 2-must leave)", 2},
    {"speaker", "bool", "can speak", 2},
    {"visible", "bool", "can broadcast video", 2},
    {"hidden", "bool", "invisible in list", 2},
    {"presenter", "bool", "can share application or desktop", 2},
    {"writer", "bool", "can write", 2},
    {"reader", "bool", "can read", 2},
    {"wantspeak", "bool", "speak request", 2},
    {"wantshare", "bool", "share request", 2},
    {"owner", "bool", "conference creator", 2},
    {"moderator", "bool", nullptr, 2},
    {"ra", "bool", "has remote access rigths", 2},
    {"visible_for_cascade", "bool", "visible for other conferernce", 2},
    {"cascaded", "bool", "user from other conference", 2},
    {"ssrc", "uint", "rtp video stream ssrc", 2},
    {nullptr, nullptr, nullptr, 0},
};

// Bit of each flag row (1-13) in the packed value; the ban level is bits 0-1.
const int kFlagBits[13] = {5, 6, 4, 7, 10, 11, 9, 8, 2, 3, 12, 13, 14};

// Runs parallel to kFlagBits: entry 0, speaker, is bit 5 and entry 8, owner, is bit 2. Changing
// the order of one table alone would store flags under the wrong member.
uint8_t tPartyAttr::*const kFlagMembers[13] = {
    &tPartyAttr::speaker, &tPartyAttr::visible,   &tPartyAttr::hidden,    &tPartyAttr::presenter,
    &tPartyAttr::writer,  &tPartyAttr::reader,    &tPartyAttr::wantspeak, &tPartyAttr::wantshare,
    &tPartyAttr::owner,   &tPartyAttr::moderator, &tPartyAttr::ra,        &tPartyAttr::visible_for_cascade,
    &tPartyAttr::cascaded};

// The last occurrence of label (any case) at or before end, or npos.
size_t FindBack(const std::string& text, const char* label, size_t end) {
    // The match has to end at or before end, so the search starts at end - n and runs down to 0.
    // The decrement sits in the condition because the index is unsigned. end must not exceed the
    // text's size.
    size_t n = std::strlen(label);
    if (end < n) return std::string::npos;
    for (size_t i = end - n + 1; i-- > 0;)
        if (strncasecmp(text.c_str() + i, label, n) == 0) return i;
    return std::string::npos;
}

struct tJsonDelete {
    void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using tJsonPtr = std::unique_ptr<cJSON, tJsonDelete>;

// Strings, null values and a missing item count as false.
bool Truthy(const cJSON* j) {
    if (cJSON_IsBool(j)) return cJSON_IsTrue(j);
    if (cJSON_IsNumber(j)) return j->valuedouble != 0;
    return false;
}

// cJSON's error pointer leads into the text that was parsed, so that text must still exist when
// this is called. At most 64 characters are kept to bound the log line.
std::string ErrorAt() {
    const char* at = cJSON_GetErrorPtr();
    return at ? std::string(at).substr(0, 64) : std::string();
}

// A task that runs a function on the call manager's signalling thread.
class tModerationTask : public Norvan::tiTask {
public:
    tModerationTask(const char* name, tCallManager* owner, std::function<void()> run)
        : Norvan::tiTask(name), owner_(owner), run_(std::move(run)) {}
    // The manager is the owner, so its pending tasks can be found by it. The functions run here
    // capture the manager as a plain pointer and must not outlive it.
    void* GetOwner() override { return owner_; }
    void OnTask() override { run_(); }

private:
    tCallManager* owner_;
    std::function<void()> run_;
};

}  // namespace

const tsOptionInfo* ModerationAttrInfo() { return MODER_ATTRIBUTES_INFO; }

// Joins pieces per sender until a text from '[' to ']' is there. The pieces "[{" and "}]" give
// eStored, then eComplete with "[{}]" in text. A piece without a started text is dropped, and text
// is written only on eComplete.
tModerationBuffers::teResult tModerationBuffers::Add(const std::string& sender, const std::string& piece,
                                                     uint64_t nowMs, std::string& text) {
    // Stale texts go first, the sender's own included, so a late continuation finds no entry and
    // is dropped. The age counts from the opening piece, as later pieces do not renew since.
    for (auto it = pending_.begin(); it != pending_.end();)
        it = nowMs - it->second.since > kMaxAgeMs ? pending_.erase(it) : std::next(it);
    auto it = pending_.find(sender);
    if (!piece.empty() && piece[0] == '[') {
        if (it == pending_.end()) {
            // When the table is full, the text begun longest ago gives way, which bounds the
            // number of senders held.
            if (pending_.size() >= kMaxSenders) {
                auto oldest = pending_.begin();
                for (auto o = pending_.begin(); o != pending_.end(); ++o)
                    if (o->second.since < oldest->second.since) oldest = o;
                pending_.erase(oldest);
            }
            it = pending_.emplace(sender, tPending()).first;
        }
        // An opening piece starts over: what the same sender left unfinished is discarded.
        it->second.text.clear();
        it->second.since = nowMs;
    } else if (it == pending_.end()) {
        return eDropped;
    }
    // An oversized text is forgotten whole. Its remaining pieces then find no entry and are
    // dropped too, until a piece opens with '['.
    if (it->second.text.size() + piece.size() > kMaxText) {
        pending_.erase(it);
        return eDropped;
    }
    it->second.text += piece;
    // Only the last character of the piece decides; brackets are not counted.
    if (piece.empty() || piece.back() != ']') return eStored;
    text.swap(it->second.text);
    pending_.erase(it);
    return eComplete;
}

size_t tModerationBuffers::Bytes() const {
    size_t n = 0;
    // Counts reserved capacity, not text length, and leaves out the sender names.
    for (const auto& p : pending_) n += p.second.text.capacity();
    return n;
}

// Returns the table index, ignoring case: "Speaker" gives 1. Null and unknown names give -1, which
// ModerationValueNumber answers with 0.
int ModerationRow(const char* name) {
    if (!name) return -1;
    for (int i = 0; MODER_ATTRIBUTES_INFO[i].name; ++i)
        if (!strcasecmp(MODER_ATTRIBUTES_INFO[i].name, name)) return i;
    return -1;
}

// Takes the party's present state as the baseline against which set_moder_attribute later finds
// changes.
tPartyAttrEx::tPartyAttrEx(const tPartyAttr& attr, uint32_t ssrc_) : banned(attr.banned), ssrc(ssrc_) {
    for (int i = 0; i < 13; ++i) flags[i] = attr.*kFlagMembers[i];
}

// Keeps the ban level and the flags, reduced to 0 or 1; the SSRC and the change marks are not part
// of the result.
tPartyAttr tPartyAttrEx::ToAttr() const {
    tPartyAttr a;
    a.banned = uint32_t(banned);
    for (int i = 0; i < 13; ++i) a.*kFlagMembers[i] = flags[i] != 0;
    return a;
}

// Replaces the ban level and the thirteen flags at once, so a bit that is absent clears its flag.
// The value 97 is 1 + 32 + 64: ban level 1, speaker and visible, the rest off. Each comparison is
// made before the store, and marks are only added, so a second value in the same entry does not
// lose the changes of the first.
int set_moder_attribute(tPartyAttrEx& attrEx, uint64_t value) {
    uint64_t level = value & 3;
    if (level != attrEx.banned) attrEx.changed[kAttrBanned] = true;
    attrEx.banned = level;
    for (int i = 0; i < 13; ++i) {
        uint64_t bit = (value >> kFlagBits[i]) & 1;
        // Row 0 is the ban level, hence the shift by one between flag index and change mark.
        if (bit != uint64_t(attrEx.flags[i] != 0)) attrEx.changed[i + 1] = true;
        attrEx.flags[i] = bit;
    }
    return 1;
}

// The inverse of set_moder_attribute: ban level 1 with speaker and visible packs to 97. The SSRC
// has no bits here.
uint64_t PackModerAttributes(const tPartyAttr& attr) {
    uint64_t v = attr.banned & 3;
    for (int i = 0; i < 13; ++i)
        if (attr.*kFlagMembers[i]) v |= uint64_t(1) << kFlagBits[i];
    return v;
}

// Builds the message with which this side enters itself as a one-to-one party. Built through
// cJSON, so quotes in the names are escaped. "j" has to be the first member, because
// ReadModerationArray takes the kind of an entry from it. The result runs from '[' to ']' and so
// passes the piece buffer in one step; it is empty if printing fails.
std::string P2PSelfRecord(const std::string& jid, const std::string& name, uint32_t ssrc) {
    cJSON* array = cJSON_CreateArray();
    cJSON* self = cJSON_CreateObject();
    cJSON_AddItemToArray(array, self);
    cJSON_AddStringToObject(self, "j", jid.c_str());
    cJSON_AddStringToObject(self, "n", name.c_str());
    cJSON_AddNumberToObject(self, "a", kSelfAttributes);
    cJSON_AddNumberToObject(self, "s", ssrc);
    cJSON_AddTrueToObject(self, "p2p");
    char* text = cJSON_PrintUnformatted(array);
    std::string out = text ? text : "";
    cJSON_free(text);
    // The array owns the object added to it, so this one call frees both.
    cJSON_Delete(array);
    return out;
}

// Searches from the back, so the labels must come in the order pid, attr, val: "pid:1 attr:2
// val:3" is a probe, while "val:3 attr:2 pid:1" is not. Other text may stand between them.
bool IsModerationProbe(const char* text) {
    if (!text) return false;
    std::string t = text;
    size_t val = FindBack(t, "val:", t.size());
    if (val == std::string::npos) return false;
    size_t attr = FindBack(t, "attr:", val);
    if (attr == std::string::npos) return false;
    return FindBack(t, "pid:", attr) != std::string::npos;
}

// "2.1.7" gives the parts 2, 1, 7, 0 and the value 2 << 48 | 1 << 32 | 7 << 16, so versions can be
// compared as plain numbers. Each part is cut to 16 bits to stay in its field. Null text and
// missing parts read as 0, and parts may be null when only the value is wanted.
uint64_t ParseServerVersion(const char* text, unsigned parts[4]) {
    unsigned p[4] = {0, 0, 0, 0};
    const char* s = text ? text : "";
    for (int i = 0; i < 4 && *s; ++i) {
        p[i] = unsigned(std::strtoul(s, nullptr, 10)) & 0xFFFF;
        const char* dot = std::strchr(s, '.');
        if (!dot) break;
        s = dot + 1;
    }
    if (parts)
        for (int i = 0; i < 4; ++i) parts[i] = p[i];
    return (uint64_t(p[0]) << 48) | (uint64_t(p[1]) << 32) | (uint64_t(p[2]) << 16) | uint64_t(p[3]);
}

uint32_t ModerationValueNumber(int row, const char* value) {
    const char* v = value ? value : "";
    if (row < 0 || row >= kAttrRows) return 0;
    // For a bool row "Yes" and "2" give 1, while "off" and an empty text give 0.
    if (!strcmp(MODER_ATTRIBUTES_INFO[row].type, "bool")) {
        if (!strcasecmp(v, "true") || !strcasecmp(v, "yes") || !strcasecmp(v, "on")) return 1;
        return std::strtol(v, nullptr, 10) != 0 ? 1 : 0;
    }
    uint32_t n = 0;
    // Stops at the first character that is not a digit: "12ab" gives 12 and "-3" gives 0. Larger
    // numbers wrap at 32 bits.
    for (; std::isdigit(static_cast<unsigned char>(*v)); ++v) n = n * 10 + uint32_t(*v - '0');
    return n;
}

bool tCallManager::set_moder_attributes(unsigned callId, const char* text, EMASource source) {
    Norvan::tiPhoneUser* user = nullptr;
    {
        // The lock is held just for the lookup. The other overload takes it again by itself and,
        // after releasing it, runs the queued work and closes calls.
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        tCallInfoEx* r = calls_.FindCall(uint32_t(callId));
        if (!r || !r->call || r->call->GetUser(&user) != 0 || !user) return false;
    }
    return set_moder_attributes(user, text, source);
}

// Runs the text through set_moder_attributes later on the signalling tasks. The call is carried by
// id and looked up again then, so a call that ended meanwhile simply yields false.
void tCallManager::PostModerationRetry(unsigned callId, const std::string& text, unsigned ms, bool probe) {
    if (!signallingTasks_ || signallingTasks_->IsStopped()) {
        // Without a task to clear it, the mark would block later probes of this call.
        if (probe) probeRetries_.erase(callId);
        return;
    }
    signallingTasks_->AddTask(new tModerationTask("tP2P_UpdateAttrTask", this,
                                                  [this, callId, text, probe] {
                                                      // Cleared before the text is read again, because
                                                      // ModerationProbe sets the mark anew if the video
                                                      // stream is still missing.
                                                      if (probe) probeRetries_.erase(callId);
                                                      set_moder_attributes(callId, text.c_str(), ema_Task);
                                                  }),
                              ms, true);
}

bool tCallManager::set_moder_attributes(Norvan::tiPhoneUser* user, const char* text, EMASource source) {
    std::string piece = text ? text : "";
    // A text that does not open an array is either a probe or the continuation of an earlier
    // piece; what is no probe goes on to the buffer.
    if (piece.empty() || piece[0] != '[') {
        if (IsModerationProbe(piece.c_str())) {
            ModerationProbe(user, piece.c_str(), source == ema_Task);
            return true;
        }
    }
    {
        // Pieces of a sender without a call are not kept.
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        if (!calls_.FindCallByUser(user)) {
            cmLog->Printf("CM: tCallManager::set_moder_attributes(..) error: call not exists");
            return false;
        }
    }
    // Texts posted by this side get a sender name of their own, so they do not mix with an
    // unfinished text of the peer.
    const std::string sender = source == ema_Task || !user ? std::string("#local") : GetUserUri(user);
    std::string whole;
    switch (moderationBuffers_.Add(sender, piece, MixerNowMs(), whole)) {
        case tModerationBuffers::eStored:
            return true;
        case tModerationBuffers::eDropped:
            cmLog->Printf(
                "CM: tCallManager::set_moder_attributes(..) dropped a piece from %s (no start or over %u bytes)",
                sender.c_str(), unsigned(tModerationBuffers::kMaxText));
            return false;
        case tModerationBuffers::eComplete:
            break;
    }
    // Filled while callsLock is held and worked off below, once ReadModerationArray has released
    // it.
    std::vector<unsigned> closing, terminating;
    bool ok = true;
    ReadModerationArray(user, whole, source, closing, terminating, ok);
    // Runs what AfterCallsLock queued during the reading, before the calls listed for closing are
    // ended. This and the loops below also run when ok is false, since entries read before the
    // failure stay applied.
    RunAfterCallsLock();
    // Calls closed by moderation end after the calls lock is released.
    for (unsigned id : closing) OnClose(id);
    for (unsigned id : terminating) calls_.Terminate(id, false, callsLock);
    return ok;
}

// Answers a one-to-one peer's probe by posting this side's own record. The state is gathered under
// callsLock and acted on after its release. As long as there is no video stream, the probe is
// posted again every 100 ms; the loop ends when the stream appears, the call is gone or legacyMode
// is no longer 1.
void tCallManager::ModerationProbe(Norvan::tiPhoneUser* user, const char* text, bool retry) {
    unsigned callId = 0;
    bool noVideo = false, haveSelf = false;
    std::string own = OwnPeerId();
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        tCallInfoEx* r = calls_.FindCallByUser(user);
        if (!r) {
            cmLog->Printf("CM: tCallManager::set_moder_attributes(..) p2p error: call not exists");
            return;
        }
        if (r->legacyMode != 1) return;
        callId = r->id;
        noVideo = !tCallInfoEx::HasStream(r->streamHandles[1]);
        for (const auto& p : r->parties)
            if (!strcasecmp(p.jid, own.c_str())) haveSelf = true;
    }
    if (noVideo) {
        // One retry loop per call, however many probes come meanwhile.
        if (!probeRetries_.insert(callId).second) return;
        if (!retry)
            cmLog->Printf("CM: tCallManager::set_moder_attributes(..) p2p probe waits for the video stream of call %u",
                           callId);
        PostModerationRetry(callId, text, 100, true);
        return;
    }
    // The own party is in the list already, so a repeated probe posts no second record.
    if (haveSelf) return;
    // Goes in as a local task and is therefore not held to the limits for peers. Its "p2p" member
    // makes ReadModerationMembers leave legacyMode 1, and its SSRC of 0 is skipped there.
    PostModerationRetry(callId, P2PSelfRecord(own, OwnDisplayName(), 0), 0);
}

namespace {

// The pointer leads into the parties vector and is invalid once a party is added or erased.
tPartyInfoEx* FindParty(tCallInfoEx* call, const std::string& name) {
    for (auto& p : call->parties)
        if (!strcasecmp(p.jid, name.c_str())) return &p;
    return nullptr;
}

// Summary entries: party name and its changed attribute members.
typedef std::vector<std::pair<std::string, std::vector<std::string>>> tModerationSummary;

// A party named twice in one message gets one summary entry with the changes of both; a party
// without changes gets none.
void AddSummary(tModerationSummary& summary, const std::string& party, const CStringList& changes) {
    if (changes.empty()) return;
    for (auto& s : summary)
        if (!strcasecmp(s.first.c_str(), party.c_str())) {
            s.second.insert(s.second.end(), changes.items().begin(), changes.items().end());
            return;
        }
    summary.emplace_back(party, changes.items());
}

std::string SummaryText(const tModerationSummary& summary) {
    std::string s = "[";
    for (size_t i = 0; i < summary.size(); ++i) {
        if (i) s += ",\n";
        std::string attribs;
        for (size_t k = 0; k < summary[i].second.size(); ++k) attribs += (k ? ", " : "") + summary[i].second[k];
        // The changes are ready-made member texts and are only joined with commas here. An empty
        // summary would give "[]", but the caller does not report one.
        s += "{\"party\":\"" + summary[i].first + "\",\"attribs\":{" + attribs + "}\n}";
    }
    s += "]";
    return s;
}

}  // namespace

// One "j" entry of the array: the party, its attributes as read so far and
// what the entry asks for.
struct tCallManager::tsModerationEntry {
    // From a one-to-one peer about itself: nothing that steers this side.
    bool peerOnly = false;
    // Party names are compared without regard to case throughout.
    std::string name;
    bool ownParty = false;
    // Null for a party not yet in the list. It points into the call's vector, so it has to be
    // looked up again after AddParty.
    tPartyInfoEx* party = nullptr;
    // Starts from the party's present attributes, so what the entry does not mention stays as it
    // is.
    tPartyAttrEx attr;
    std::string displayName;
    bool remove = false;
};

// Handles the entries that steer the call and do not describe a party. True means the entry is
// used up, even if it had no effect. A known kind with a value of the wrong type gives false, and
// the caller then skips it because it is not "j".
bool tCallManager::ReadModerationControl(tCallInfoEx* call, cJSON* first, bool& announce, bool& keepJoins) {
    const unsigned callId = call->id;
    const char* kind = first->string;
    if (!strcmp(kind, "set_vmix") && cJSON_IsNumber(first)) {
        // The bit rate and threshold stand beside the SSRC in the same object, so the reading
        // starts at the member after it.
        auto mixer = Norvan::tMixParameters::get_bitrate_from_json(first->next);
        SetVideoMixerSSRC(callId, uint32_t(Norvan::json_integer(first)), mixer.first, mixer.second);
        return true;
    }
    if (!strcmp(kind, "set_vopt") && cJSON_IsString(first)) {
        std::string option = first->valuestring ? first->valuestring : "";
        // Split at the first colon, so the value may hold more of them: "video.size:{320; 240}"
        // sets video.size to "{320; 240}". A text without a colon changes nothing.
        size_t colon = option.find(':');
        if (colon != std::string::npos)
            SetVideoOption(callId, option.substr(0, colon).c_str(), option.substr(colon + 1).c_str());
        return true;
    }
    if (!strcmp(kind, "conf_srv_ver") && cJSON_IsString(first)) {
        unsigned v[4];
        call->confServerVersion = ParseServerVersion(first->valuestring, v);
        // The version opens a new party list: the old one is emptied, and the entries that follow
        // are taken as its first filling, reported once through OnPartiesListReady.
        announce = keepJoins = false;
        call->parties.clear();
        if (notifyAboutVersion_ && signallingTasks_ && !signallingTasks_->IsStopped()) {
            char note[128];
            std::snprintf(note, sizeof note, "#%d:%u.%u.%u.%u", int(callId), v[0], v[1], v[2], v[3]);
            std::string copy = note;
            signallingTasks_->AddTask(new tModerationTask("tNotifyAboutVersionTask", this, [this, copy] {
                                          if (tiCallEvents* ev = Ev())
                                              ev->OnCustomData(nullptr, "notify-about-version", copy.c_str(),
                                                               (unsigned long)copy.size() + 1);
                                      }),
                                      0, true);
        }
        return true;
    }
    return false;
}

// Walks the members after "j" in their order and gathers them in entry; adding or updating the
// named party is left to ApplyModerationEntry. Some members act on the call at once, though: the
// SSRC checks, "p2p", the codec switches and "videosharing". Unknown keys and values of the wrong
// type are passed over.
void tCallManager::ReadModerationMembers(tCallInfoEx* call, cJSON* first, const std::string& own, tiCallEvents* e,
                                         tsModerationEntry& entry, bool& terminate, std::vector<unsigned>& closing) {
    const unsigned callId = call->id;
    const std::string& name = entry.name;
    const bool ownParty = entry.ownParty;
    tPartyAttrEx& attrEx = entry.attr;
    for (cJSON* m = first->next; m; m = m->next) {
        const char* key = m->string ? m->string : "";
        if (!strcmp(key, "n") && cJSON_IsString(m)) {
            entry.displayName = m->valuestring;
        } else if (!strcmp(key, "a") && (cJSON_IsNumber(m) || cJSON_IsBool(m))) {
            // A negative number counts as 0, which clears the ban level and the flags.
            uint64_t v = cJSON_IsBool(m) ? (cJSON_IsTrue(m) ? 1 : 0)
                                         : (m->valuedouble > 0 ? uint64_t(Norvan::json_integer(m)) : 0);
            set_moder_attribute(attrEx, v);
        } else if (!strcmp(key, "s") && cJSON_IsNumber(m) && m->valuedouble != 0) {
            uint32_t n = uint32_t(Norvan::json_integer(m));
            // Another party must not use an SSRC of this call. On a match the number is not stored
            // and the mixer is reset, but reading goes on: terminate only marks the call, which
            // ends after the locks are released.
            if (!ownParty && check_ssrc(1, call, n)) {
                SetVideoMixerSSRC(callId, 0, 0, 100.0f);
                cmLog->Printf("CM: ========== failed ssrc verification, call %d terminated", int(callId));
                terminate = true;
            } else if (n != attrEx.ssrc) {
                attrEx.ssrc = n;
                attrEx.changed[kAttrSsrc] = true;
            }
        } else if (!strcmp(key, "sa") && cJSON_IsNumber(m) && m->valuedouble != 0) {
            // Checked in the same way but not kept in the entry.
            if (!ownParty && check_ssrc(0, call, uint32_t(Norvan::json_integer(m)))) terminate = true;
        } else if (!strcmp(key, "r") && (cJSON_IsBool(m) || cJSON_IsNumber(m))) {
            // Any number asks for removal, 0 included, while a boolean does so only when true.
            entry.remove = cJSON_IsNumber(m) || cJSON_IsTrue(m);
        } else if (!strcmp(key, "active_speaker") && (cJSON_IsBool(m) || cJSON_IsNumber(m))) {
            if (e) e->OnCustomData(call->peerId, "active_speaker", name.c_str(), (unsigned long)name.size() + 1);
        } else if (!strcmp(key, "p2p") && Truthy(m) && call->legacyMode == 1) {
            // Leaving legacyMode 1 makes this step run once per call. Later texts from the peer
            // then count as one-to-one and may describe only the peer itself.
            call->legacyMode = 0;
            if (mediaManager) {
                const uint64_t video = call->streamHandles[1];
                // The handle is copied into the queued function, because the call record may have
                // changed or gone by the time it runs.
                AfterCallsLock([this, video] {
                    if (tCallInfoEx::HasStream(video)) mediaManager->SetOption(video, "video.codec", "NORVAN H.264");
                    mediaManager->SetOption(kNoHandle, "codec.name", "NORVAN H.264 SVC");
                });
            }
            if (!FindParty(call, own)) {
                tPartyAttrEx selfAttr;
                selfAttr.Flag(kAttrSpeaker) = selfAttr.Flag(kAttrVisible) = selfAttr.Flag(kAttrPresenter) = 1;
                selfAttr.Flag(kAttrWriter) = selfAttr.Flag(kAttrReader) = selfAttr.Flag(kAttrVisibleForCascade) = 1;
                // A local flag is passed so that AddParty cannot alter the announce state of the
                // message being read.
                bool flag = true;
                AddParty(call, own.c_str(), OwnDisplayName().c_str(), selfAttr, flag, closing);
            }
            // Adding a party may move the vector, so the old pointer cannot be kept. If the entry
            // names the own party, it is found now, and ApplyModerationEntry updates it instead of
            // adding it a second time.
            entry.party = FindParty(call, name);
            cmLog->Printf("CM: tCallManager::set_moder_attributes(..) for p2p ssrc reset2");
            if (mediaManager && tCallInfoEx::HasStream(call->streamHandles[1])) {
                const uint64_t video = call->streamHandles[1];
                AfterCallsLock([this, video] { mediaManager->SetOption(video, "video.channel_ssrc", "0"); });
            }
        } else if (entry.peerOnly && (!strcmp(key, "wrtc_a") || !strcmp(key, "wrtc_v"))) {
            cmLog->Printf("CM: %s: '%s' from the one-to-one peer ignored", "set_moder_attributes", key);
        } else if (!strcmp(key, "wrtc_a") && (cJSON_IsBool(m) || cJSON_IsNumber(m))) {
            if (mediaManager) {
                if (tCallInfoEx::HasStream(call->streamHandles[0]))
                    mediaManager->SetOption(call->streamHandles[0], "voice.codec", "G.722 64 kbps");
                mediaManager->SetOption(kNoHandle, "codec.name", "NORVAN QX-TR Ver2.5");
            }
        } else if (!strcmp(key, "wrtc_v") && (cJSON_IsBool(m) || cJSON_IsNumber(m))) {
            if (mediaManager) {
                if (tCallInfoEx::HasStream(call->streamHandles[1]))
                    mediaManager->SetOption(call->streamHandles[1], "video.codec", "NORVAN VP8 SVC");
                mediaManager->SetOption(kNoHandle, "codec.name", "NORVAN H.264");
                mediaManager->SetOption(kNoHandle, "codec.name", "NORVAN H.264 SVC");
            }
        } else if (!strcmp(key, "videosharing") && !ownParty && (cJSON_IsBool(m) || cJSON_IsNumber(m))) {
            // One party shares at a time: a start is ignored while videoSharingParty is set, and
            // the name is cleared when sharing ends.
            if (cJSON_IsFalse(m)) {
                if (!call->videoSharingParty.empty()) {
                    if (e) e->OnRemoteWindowClosed(name.c_str());
                    call->videoSharingParty.clear();
                }
            } else if (call->videoSharingParty.empty()) {
                call->videoSharingParty = name;
                // Outside ecst_TALKING the window is not reported yet; the name stays in
                // videoSharingParty and the log calls the invitation delayed.
                bool processed = call->status == ecst_TALKING;
                if (processed && e) {
                    // A list of NUL-terminated strings closed by an empty one: "ann", "video" and
                    // the final NUL that c_str() adds.
                    std::string list = name + '\0' + "video" + '\0';
                    e->OnRemoteWindowReceived(list.c_str());
                }
                cmLog->Printf("CM: %s(%s), invitation from %s/%s is %s", "set_moder_attributes", "videosharing",
                               call->peerId, name.c_str(), processed ? "processed" : "delayed");
            }
        }
    }
}

// Brings the party list in line with one entry: a listed party is removed or updated, an unlisted
// one is added, and a removal of an unlisted one does nothing. False stops the reading of the
// whole message.
bool tCallManager::ApplyModerationEntry(tCallInfoEx* call, tsModerationEntry& entry, const std::string& loginName,
                                        bool& announce, bool& keepJoins, std::vector<unsigned>& closing,
                                        CStringList& changes) {
    const std::string& name = entry.name;
    tPartyInfoEx* party = entry.party;
    if (party) {
        if (entry.remove) {
            // RemoveParty works on the record by reference, so it has to come before the erase.
            // The index is derived from the pointer into the vector.
            RemoveParty(call, *party);
            call->parties.erase(call->parties.begin() + (party - call->parties.data()));
        } else {
            if (!UpdateParty(call, *party, entry.attr, changes, entry.displayName.c_str(), closing)) return false;
        }
    } else if (!entry.remove) {
        std::string shown = entry.displayName;
        // Without a display name the party is shown by its own name, except that the login user
        // gets OwnDisplayName() when that is not empty.
        if (shown.empty()) {
            if (!strcasecmp(name.c_str(), loginName.c_str())) {
                shown = OwnDisplayName();
                if (shown.empty()) shown = name;
            } else {
                shown = name;
            }
        }
        bool added = AddParty(call, name.c_str(), shown.c_str(), entry.attr, announce, closing);
        // AddParty gets announce and may change it, so keepJoins takes the value it has
        // afterwards.
        keepJoins = announce;
        if (announce)
            cmLog->Printf("CM: %s notify OnPartyJoin(%s: %s)", "set_moder_attributes", name.c_str(), shown.c_str());
        if (!added) return false;
    }
    return true;
}

namespace {

// Whether a party record of the array carries a true "p2p" member.
bool AnnouncesOneToOne(cJSON* root) {
    // The whole array is searched before an entry is applied, so a "p2p" in the last record also
    // restricts the records ahead of it.
    for (cJSON* item = cJSON_IsArray(root) ? root->child : nullptr; item; item = item->next)
        for (cJSON* m = cJSON_IsObject(item) ? item->child : nullptr; m; m = m->next)
            if (m->string && !strcmp(m->string, "p2p") &&
                (cJSON_IsTrue(m) || (cJSON_IsNumber(m) && m->valuedouble != 0)))
                return true;
    return false;
}

}  // namespace

// Applies a complete moderation text to the user's call. The result for the caller is in ok;
// closing and terminating collect call ids that must wait until callsLock is free. Entries are
// applied one by one, so a failure midway leaves the earlier ones in force.
bool tCallManager::ReadModerationArray(Norvan::tiPhoneUser* user, const std::string& text, EMASource source,
                                       std::vector<unsigned>& closing, std::vector<unsigned>& terminating,
                                       bool& ok) {
    // Parsed before callsLock is taken, so a long or broken text does not hold up other users of
    // the call list.
    tJsonPtr root(cJSON_Parse(text.c_str()));
    if (!root) {
        cmLog->Printf("CM: tCallManager::set_moder_attributes() error before: [%s]\n", ErrorAt().c_str());
        ok = false;
        return false;
    }
    std::string own = OwnPeerId();
    std::string loginName;
    {
        // selfLock is released before callsLock is taken, so the two are not nested here.
        std::lock_guard<std::mutex> guard(selfLock);
        loginName = ownUser_;
    }
    std::lock_guard<std::recursive_mutex> guard(callsLock);
    tCallInfoEx* call = calls_.FindCallByUser(user);
    if (!call) {
        cmLog->Printf("CM: tCallManager::set_moder_attributes(..) error: call not exists");
        ok = false;
        return false;
    }
    const unsigned callId = call->id;
    tiCallEvents* e = Ev();
    // Both stay true for changes to an existing list. They turn false when the list is being
    // filled for the first time, so joins are not announced one by one.
    bool announce = true, keepJoins = true;
    tModerationSummary summary;
    bool terminate = false;
    // A one-to-one peer (the call left conference mode, or the text says so)
    // announces only itself: moderation is the conference's alone.
    const bool peerOnly = (source == ema_CustomData || source == ema_Presence) &&
                          (call->legacyMode == 0 || AnnouncesOneToOne(root.get()));

    for (cJSON* item = cJSON_IsArray(root.get()) ? root->child : nullptr; item; item = item->next) {
        // The first member names the kind of the entry, so the order inside an object matters; an
        // empty object has no kind and is skipped.
        if (!cJSON_IsObject(item) || !item->child || !item->child->string) continue;
        cJSON* first = item->child;
        const char* kind = first->string;
        // This stands ahead of ReadModerationControl, so a one-to-one peer cannot set the mixer,
        // options or version, nor describe a party other than itself.
        if (peerOnly && (strcmp(kind, "j") != 0 || !cJSON_IsString(first) || !first->valuestring ||
                         strcasecmp(first->valuestring, call->peerId) != 0)) {
            cmLog->Printf("CM: %s: '%s' from the one-to-one peer %s ignored", "set_moder_attributes", kind,
                           call->peerId);
            continue;
        }
        if (ReadModerationControl(call, first, announce, keepJoins)) continue;
        if (strcmp(kind, "j") != 0) continue;
        if (!cJSON_IsString(first) || !first->valuestring) {
            cmLog->Printf("CM: %s error: invalid list item in [%s]", "set_moder_attributes", kind);
            continue;
        }
        tsModerationEntry entry;
        entry.peerOnly = peerOnly;
        entry.name = first->valuestring;
        if (call->parties.empty()) announce = keepJoins = false;
        // Presence data may change a list but not start one. Reading stops with ok still true, and
        // the notifications further down are skipped.
        if (source == ema_Presence && !keepJoins) {
            cmLog->Printf("CM: %s ignore data [%s]", "set_moder_attributes", text.c_str());
            return true;
        }
        entry.ownParty = !strcasecmp(entry.name.c_str(), own.c_str());
        entry.party = FindParty(call, entry.name);
        if (entry.party) {
            entry.attr = tPartyAttrEx(entry.party->attr, entry.party->ssrc);
        } else {
            // A new party counts as visible for cascades unless an "a" value, which sets the flags
            // anew, says otherwise.
            entry.attr.Flag(kAttrVisibleForCascade) = 1;
        }
        ReadModerationMembers(call, first, own, e, entry, terminate, closing);
        CStringList changes;
        // On failure the notifications and the termination mark below are skipped.
        if (!ApplyModerationEntry(call, entry, loginName, announce, keepJoins, closing, changes)) {
            ok = false;
            return false;
        }
        AddSummary(summary, entry.name, changes);
    }
    // A party that uses one of the call's own SSRCs: the call ends once the
    // message is read.
    if (terminate) terminating.push_back(callId);
    // Reported after the last entry, so the receiver finds the list filled. callsLock is still
    // held during these callbacks; being recursive, it can be taken again on the same thread.
    if (e && !keepJoins) {
        cmLog->Printf("CM: %s notify OnPartiesListReady(%d)", "set_moder_attributes", int(callId));
        e->OnPartiesListReady(callId);
    }
    if (e) RetryVncInvitation(nullptr);
    if (e && !summary.empty()) {
        std::string s = SummaryText(summary);
        e->OnParticipantAttributes(callId, s.c_str());
    }
    return true;
}

// Reads the peer's wish to mute video, {"mute_video": true}, and queues the matching stream
// change. Null data is parsed as an empty text and logged as a failure; other keys are ignored.
void tCallManager::HandleOptimizationHints(Norvan::tiPhoneUser* user, const char* data) {
    tJsonPtr root(cJSON_Parse(data ? data : ""));
    if (!root) {
        cmLog->Printf("CM: %s failed: [%s]\n", "HandleOptimizationHints", ErrorAt().c_str());
        return;
    }
    if (!cJSON_IsObject(root.get())) {
        cmLog->Printf("CM: %s invalid value: [%s]\n", "HandleOptimizationHints", data);
        return;
    }
    for (cJSON* m = root->child; m; m = m->next) {
        if (!m->string || strcasecmp(m->string, "mute_video") != 0) continue;
        if (!cJSON_IsBool(m)) {
            cmLog->Printf("CM: %s invalid value of 'enable_video'\n", "HandleOptimizationHints");
            continue;
        }
        bool hint = cJSON_IsTrue(m);
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        tCallInfoEx* r = calls_.FindCallByUser(user);
        if (!r) {
            cmLog->Printf("CM: %s fail, call not found in calls list", "HandleOptimizationHints");
            continue;
        }
        // Stored before the checks below, so the wish is kept even when the stream is not touched
        // now.
        r->hintMute = hint;
        // In these states the stream is left as it is, whatever the hint says.
        if (r->videoRestriction == 2 || r->status == ecst_HELD || r->localHold) continue;
        // The reasons to mute are combined: with a hint of false and localMute set, the video
        // stays muted.
        bool mute = r->status == ecst_MUTED || r->videoRestriction == 1 || hint || r->localMute;
        QueueStreamOp(r, 1, mute, false);
    }
    // The lock taken inside the loop is released by now, so the queued stream changes run without
    // this function holding it.
    RunAfterCallsLock();
}

}  // namespace Tandemo
