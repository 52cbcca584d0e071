/*
 * Builds, runs and takes down the call manager, and supplies the helpers its other parts share.
 * Public calls pack their arguments into a tMessage; tQueue runs the messages one at a time on the
 * signalling thread, where ProcessMessage picks the handler and then frees the copies. Init
 * creates the threads, then the phone framework, media and signalling engines, and Teardown
 * removes them in an order that keeps the threads alive while objects still need them.
 * RunOnSignalling is the waiting counterpart of the queue, used for work that has to be finished
 * before the caller goes on. Calls, options, peers and the user's own data each have their own
 * lock.
 */
#include "components/call_manager/core/call_manager.h"

#include <strings.h>
#include <sys/time.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <future>

#include "components/call_manager/core/cm_tasks.h"
#include "components/call_manager/log/cm_log.h"
#include "components/call_manager/video/json_layout.h"
#include "engine/base/text/random_alnum.h"
#include "engine/signalling/phone/call_id_helper.h"
#include "engine/signalling/sip/engine/sip_engine.h"
#include "engine/signalling/xmpp/engine/xmpp_signalling_engine.h"

namespace Tandemo {

tiCallMedia* CreateCallMedia(Norvan::tiTaskManager* signalling, Norvan::tiTaskManager* media,
                             tiCallMediaEvents* events, kelvo::intrusive_ptr<Norvan::tNorvanLog> log);

// ---- helpers -------------------------------------------------------------

int ME_to_Result(int e) {
    switch (e) {
        case 0: return CM_OK;
        case 1: return CM_MEDIA_FAIL;
        case 2: return CM_INVALID_ARG;
        case 3: return CM_NOT_FOUND;
        case 4: return CM_NOT_SIGNED_IN;
        case 5: return CM_INVALID_SIGN_TYPE;
        case 6: return CM_TOO_LONG;
        case 7: return CM_FAIL;
        // Unlisted codes count as media failures, so a new engine code still gives an error.
        default: return CM_MEDIA_FAIL;
    }
}

teLoggedOutReason GetLoggedOutReason(int32_t error) {
    static const teLoggedOutReason kMap[7] = {elr_NORMAL,         elr_OTHER,           elr_UNAUTHORIZED,
                                              elr_BAD_SETTINGS,   elr_CONNECTION_INTERRUPTED,
                                              elr_NETWORK_TIMEOUT, elr_SOCKET_ERROR};
    // The range test guards the table index: 2 gives elr_UNAUTHORIZED, while 7 or a negative code
    // gives elr_OTHER.
    return error >= 0 && error <= 6 ? kMap[error] : elr_OTHER;
}

int32_t GetRegError(teLoggedOutReason reason) {
    static const int32_t kMap[6] = {0, 2, 3, 4, 5, 6};
    // The table skips 1, which is left for reasons outside 0 to 5: reason 3 gives 4, and reason 6
    // gives 1.
    return reason >= 0 && reason <= 5 ? kMap[reason] : 1;
}

namespace {

std::string Lower(std::string s) {
    // The cast is needed because std::tolower is undefined for negative values, which bytes above
    // 127 are where char is signed.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

// XMPP peers are compared in lower case without the scheme: "XMPP:Ann@Host" gives the id
// "ann@host", and that id gives back "xmpp:ann@host". An id that already has the scheme does not
// get a second one.
class tXMPPSignallingTraits : public tiSingallingTraits {
public:
    std::string GetPeerIdFromURI(const std::string& uri) const override {
        std::string s = Lower(uri);
        size_t colon = s.find(':');
        return colon == std::string::npos ? s : s.substr(colon + 1);
    }
    std::string GetURIFromPeerId(const std::string& peerId) const override {
        std::string s = Lower(peerId);
        return StartsWith(s, "xmpp:") ? s : "xmpp:" + s;
    }
};

// SIP ids may be bare names, addresses or numbers. A bare name is put under p2p-user and an
// address is not: "ann" becomes "sip:p2p-user@ann", and "ann@host" becomes "sip:ann@host".
class tSIPSignallingTraits : public tiSingallingTraits {
public:
    std::string GetPeerIdFromURI(const std::string& uri) const override {
        std::string s = Lower(uri);
        if (s.find(':') == std::string::npos) return s;
        // The longest form must be tried first. With "sip:" ahead of it, "sip:p2p-user@ann" would
        // give "p2p-user@ann" instead of "ann".
        for (const char* prefix : {"sip:p2p-user@", "sip:", "sips:", "tel:"})
            if (StartsWith(s, prefix)) return s.substr(std::strlen(prefix));
        return s;
    }
    std::string GetURIFromPeerId(const std::string& peerId) const override {
        std::string s = Lower(peerId);
        for (const char* prefix : {"sip:p2p-user@", "sip:", "sips:", "tel:"})
            if (StartsWith(s, prefix)) return s;
        return (s.find('@') == std::string::npos ? "sip:p2p-user@" : "sip:") + s;
    }
};

// Used for sign types other than XMPP and SIP. Text passes unchanged, so an empty peer gives the
// empty URI that the sending methods test for.
class tDummyTraits : public tiSingallingTraits {
public:
    std::string GetPeerIdFromURI(const std::string& uri) const override { return uri; }
    std::string GetURIFromPeerId(const std::string& peerId) const override { return peerId; }
};

}  // namespace

const tiSingallingTraits& tiSingallingTraits::Get(uint32_t type) {
    // Static objects, so the returned reference stays valid after the call and callers have
    // nothing to free.
    static const tXMPPSignallingTraits xmpp;
    static const tSIPSignallingTraits sip;
    static const tDummyTraits dummy;
    if (type == 1) return xmpp;
    if (type == 2) return sip;
    return dummy;
}

// Splits text such as "ann {a=1;b=2}" into the peer id "ann" and the attributes a and b. Text
// without a brace is taken whole as the id. With a null attributes pointer nothing is parsed and
// peerId keeps its value.
bool ParsePeerIdWithAttribs(const std::string& text, std::string& peerId, Norvan::tiStrAttributes** attributes) {
    if (!attributes) return true;
    *attributes = Norvan::CreateStrAttributes(nullptr);
    // From here on, a false result still leaves the created object in *attributes for the caller
    // to release.
    if (!*attributes) return false;
    size_t open = text.find('{');
    if (open == std::string::npos) {
        peerId = text;
        return true;
    }
    if (open == 0) return false;
    std::string id = text.substr(0, open);
    while (!id.empty() && (id.back() == ' ' || id.back() == '\t')) id.pop_back();
    if (id.empty()) return false;
    size_t close = text.find('}', open);
    if (close == std::string::npos) return false;
    // The id is set before the pairs are read, so a malformed pair gives false with peerId already
    // changed.
    peerId = id;
    size_t i = open + 1;
    while (i < close) {
        while (i < close && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i >= close) break;
        size_t eq = i;
        while (eq < close && text[eq] != '=') {
            // Blanks are accepted ahead of a pair, not within it: "{a=1; b=2}" parses, "{a =1}"
            // and "{a=1 }" fail.
            if (text[eq] == ' ' || text[eq] == '\t') return false;
            ++eq;
        }
        if (eq >= close) return false;
        size_t end = eq + 1;
        while (end < close && text[end] != ';') {
            if (text[end] == ' ' || text[end] == '\t') return false;
            ++end;
        }
        (*attributes)->Set(text.substr(i, eq - i).c_str(), text.substr(eq + 1, end - eq - 1).c_str());
        // Steps over the semicolon. After the last pair i lies beyond close, and after a trailing
        // semicolon on it; both end the loop.
        i = end + 1;
    }
    return true;
}

std::string GetParameter(const char* text, const char* name) {
    if (!text || !name || !*name) return std::string();
    const size_t n = std::strlen(name);
    for (const char* p = std::strstr(text, name); p; p = std::strstr(p + n, name)) {
        // An occurrence without an equals sign behind it is passed over: for "mode", the text
        // "mode,mode=2,x=3" gives "2". A value ends at the first comma and so cannot contain one.
        if (p[n] != '=') continue;
        const char* v = p + n + 1;
        const char* end = std::strchr(v, ',');
        return end ? std::string(v, end) : std::string(v);
    }
    return std::string();
}

bool CheckTransportParam(const std::map<std::string, std::string>& map, const char* key) {
    auto it = map.find(key);
    // A key with an empty value counts as not set.
    return it != map.end() && !it->second.empty();
}

bool isTrue(const char* text) {
    // Letter case is ignored; null and other words, "true" among them, give false.
    return text && (!strcasecmp(text, "yes") || !strcasecmp(text, "on") || !strcasecmp(text, "1"));
}

// Missing or empty text switches the option off and counts as success. An unknown word returns
// false and leaves target as it was.
bool options_set(bool& target, const char* text) {
    if (!text || !*text || !strcasecmp(text, "0") || !strcasecmp(text, "off") || !strcasecmp(text, "no") ||
        !strcasecmp(text, "false")) {
        target = false;
        return true;
    }
    if (!strcasecmp(text, "1") || !strcasecmp(text, "on") || !strcasecmp(text, "yes") || !strcasecmp(text, "true")) {
        target = true;
        return true;
    }
    return false;
}

bool options_set(unsigned& target, const char* text) {
    if (!text) return false;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    // strtoul would accept a minus sign and turn empty text into 0, so a digit is required first.
    // Text after the number is ignored: " 42ms" gives 42.
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    target = unsigned(std::strtoul(p, nullptr, 10));
    return true;
}

// ---- request queue and tasks ------------------------------------------------

class tCallManager::tQueue : public Norvan::tiTask {
public:
    explicit tQueue(tCallManager* owner) : tiTask("tCallManager::MessageQueue"), owner_(owner) {}
    void* GetOwner() override { return owner_; }
    // Schedules the task just when the queue was empty; otherwise a run is already due, and OnTask
    // schedules the next one itself. This keeps one run pending however many messages wait.
    void Post(const tMessage& m) {
        bool wasEmpty;
        {
            std::lock_guard<std::mutex> guard(lock_);
            wasEmpty = queue_.empty();
            queue_.push_back(m);
        }
        if (wasEmpty && owner_->signallingTasks_) owner_->signallingTasks_->AddTask(this, 0, false);
    }
    void OnTask() override {
        tMessage m;
        size_t left;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (queue_.empty()) return;
            m = queue_.front();
            queue_.pop_front();
            left = queue_.size();
        }
        // Runs outside the lock, because a handler may post further messages to this queue.
        owner_->ProcessMessage(m);
        // One message per run lets other tasks of the signalling thread in between. A message
        // posted during ProcessMessage to an emptied queue was scheduled by Post, so left is the
        // count from before the handler.
        if (left) owner_->signallingTasks_->AddTask(this, 0, false);
    }
    // Frees the copies of messages that never ran.
    void Drain() {
        std::deque<tMessage> rest;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Swapping empties the queue under the lock, and the copies are freed after its
            // release.
            rest.swap(queue_);
        }
        for (auto& m : rest) FreeMessage(m);
    }
    static void FreeMessage(const tMessage& m);

private:
    tCallManager* owner_;
    std::mutex lock_;
    std::deque<tMessage> queue_;
};

// Sends the merged custom data when its delay is over. The manager keeps one such object and
// queues it again and again, so it must outlive each of its runs.
class tCallManager::tSendDataTask : public Norvan::tiTask {
public:
    explicit tSendDataTask(tCallManager* owner) : tiTask("tSendDataTask"), owner_(owner) {}
    ~tSendDataTask() override {
        // The task can be queued more than once, so it is removed until RemoveTask finds no more.
        // A queued entry left behind would point to a deleted object.
        if (owner_->signallingTasks_)
            while (owner_->signallingTasks_->RemoveTask(this) == 0) {
            }
        // Cleared here so that DelayedSendData, which tests the pointer, refuses further data.
        owner_->sendDataTask = nullptr;
    }
    void* GetOwner() override { return owner_; }
    void OnTask() override {
        owner_->ProcessSendDataCache();
        if (owner_->signallingTasks_ && !owner_->sendDataCache.empty())
            owner_->signallingTasks_->AddTask(this, 1000, false);
    }

private:
    tCallManager* owner_;
};

// Allocates with new[], so the copy must be released with delete[] and not with free. Null stays
// null, and FreeMessage can delete that without a test.
char* strDup(const char* text) {
    if (!text) return nullptr;
    size_t n = std::strlen(text) + 1;
    char* copy = new char[n];
    std::memcpy(copy, text, n);
    return copy;
}

char* MemDup(const void* data, size_t length) {
    // The extra byte holds a closing zero, so the data can also be read as text. A length of 0
    // gives a valid one-byte buffer, even when data is null.
    char* copy = new char[length + 1];
    if (length) std::memcpy(copy, data, length);
    copy[length] = 0;
    return copy;
}

namespace {
inline char* Text(uint64_t a) { return reinterpret_cast<char*>(a); }
inline uint64_t Arg(const void* p) { return reinterpret_cast<uint64_t>(p); }
}  // namespace

// Lists what each message type owns and how it is released. It has to agree with the code that
// posts the message: a new type carrying a copy needs a case here, or the copy leaks. Arguments
// that are plain numbers, like a1 of type 11, must not appear.
void tCallManager::tQueue::FreeMessage(const tMessage& m) {
    switch (m.type) {
        case 1:
            delete reinterpret_cast<tSignParams*>(m.a1);
            delete[] Text(m.a2);
            break;
        case 2: delete[] Text(m.a1); break;
        case 3:
            delete[] Text(m.a1);
            // Attribute sets are released through their own Destroy, and unlike delete it needs
            // the null test.
            if (m.a2) reinterpret_cast<Norvan::tiStrAttributes*>(m.a2)->Destroy();
            break;
        case 9: delete[] Text(m.a1); break;
        case 10: delete reinterpret_cast<tRenderInfo*>(m.a1); break;
        case 11: delete reinterpret_cast<tRenderInfo*>(m.a2); break;
        case 12:
            delete[] Text(m.a1);
            delete[] Text(m.a2);
            delete[] Text(m.a3);
            break;
        case 13:
            delete[] Text(m.a1);
            delete reinterpret_cast<tWndShared*>(m.a2);
            break;
        case 14:
            delete[] Text(m.a1);
            delete[] Text(m.a2);
            break;
        case 15:
            delete[] Text(m.a3);
            delete[] Text(m.a4);
            break;
        case 16: delete[] Text(m.a2); break;
        case 20: delete[] Text(m.a1); break;
        case 21: delete[] Text(m.a2); break;
        case 22: delete[] Text(m.a1); break;
        case 23: delete[] Text(m.a1); break;
        case 24:
            delete[] Text(m.a1);
            delete[] Text(m.a2);
            break;
        case 26: delete[] Text(m.a1); break;
        case 29:
            delete[] Text(m.a1);
            delete[] Text(m.a3);
            break;
        case 30: delete reinterpret_cast<tRenderInfoEx*>(m.a1); break;
        case 31:
        case 32:
        case 33: delete[] Text(m.a1); break;
        default: break;
    }
}

void tCallManager::Post(uint32_t type, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4) {
    tMessage m{type, a1, a2, a3, a4};
    // Without a queue or signalling thread the message is freed on the spot. Post takes ownership
    // in either case, so callers must not free what they passed.
    if (!queue_ || !signallingTasks_) {
        tQueue::FreeMessage(m);
        return;
    }
    queue_->Post(m);
}

// Called from tQueue::OnTask, so the handlers run on the signalling thread. The casts here must
// mirror what was packed for each type; nothing checks them at run time.
void tCallManager::ProcessMessage(const tMessage& m) {
    switch (m.type) {
        case 1: OnLogin(reinterpret_cast<tSignParams*>(m.a1), Text(m.a2)); break;
        case 2: OnLogout(Text(m.a1), teLoggedOutReason(m.a2)); break;
        case 3: OnCall(Text(m.a1), reinterpret_cast<Norvan::tiStrAttributes*>(m.a2), m.a3 != 0); break;
        case 4: OnAccept(unsigned(m.a1), m.a2 != 0, m.a3 != 0); break;
        case 5: OnClose(unsigned(m.a1)); break;
        case 6:
            OnCloseAll(m.a1 != 0);
            break;
        case 7: OnHold(unsigned(m.a1), m.a2 != 0); break;
        case 8: OnMute(unsigned(m.a1), m.a2 != 0); break;
        case 9: OnSetSelfStatus(Text(m.a1)); break;
        case 12: OnSendData(Text(m.a1), Text(m.a2), Text(m.a3), (unsigned long)m.a4); break;
        case 14: OnSendTextMessage(Text(m.a1), Text(m.a2)); break;
        case 15: OnSendParticipantAttribute(unsigned(m.a1), unsigned(m.a2), Text(m.a3), Text(m.a4)); break;
        case 16: OnSendParticipantAttribute2(unsigned(m.a1), Text(m.a2)); break;
        case 17: OnSetParticipantPriority(unsigned(m.a1), unsigned(m.a2), unsigned(m.a3)); break;
        case 21: OnSendDTMF(unsigned(m.a1), Text(m.a2), int(m.a3)); break;
        case 22: OnEnterChatRoom(Text(m.a1), int(m.a2)); break;
        case 23: OnLeaveChatRoom(Text(m.a1)); break;
        case 24: OnSendChatMessage(Text(m.a1), Text(m.a2)); break;
        case 13: OnShowRemoteWindow(Text(m.a1), reinterpret_cast<tWndShared*>(m.a2), true); break;
        case 18: OnBeginShareWindow(unsigned(m.a1), reinterpret_cast<void*>(m.a2)); break;
        case 19: OnStopSharing(unsigned(m.a1)); break;
        case 20: OnHideRemoteWindow(Text(m.a1)); break;
        case 26: OnUpdateVncClientScalingOptions(Text(m.a1)); break;
        case 27: OnUpdateVncClientScalingOptions(unsigned(m.a1)); break;
        case 28: {
            float x, y;
            // The two floats travel as raw bits in the integer arguments. 1.0 arrives as
            // 0x3F800000, and a plain numeric cast would turn it into 1065353216.
            const uint32_t bx = uint32_t(m.a1), by = uint32_t(m.a2);
            std::memcpy(&x, &bx, 4);
            std::memcpy(&y, &by, 4);
            OnUpdateVncClientPositionOptions(x, y);
            break;
        }
        case 29: OnSetOption(Text(m.a1), unsigned(m.a2), Text(m.a3)); break;
        case 10: OnShowLocalVideo(reinterpret_cast<const tRenderInfo*>(m.a1)); break;
        case 11: OnShowRemoteVideo(unsigned(m.a1), reinterpret_cast<const tRenderInfo*>(m.a2)); break;
        case 30: OnUpdateParticipantRender(reinterpret_cast<const tRenderInfoEx*>(m.a1)); break;
        case 31:
        case 32:
        // Three types share one handler, which tells them apart by the type it is given.
        case 33: OnContactRequest(m.type, Text(m.a1), m.a2 != 0); break;
        default: break;
    }
    // Frees the copies after the handler has returned, so a handler must copy whatever it keeps.
    tQueue::FreeMessage(m);
}

// ---- construction and start -------------------------------------------------

tCallManager::tCallManager(tiCallEvents* events, short maxCalls, const char* logPath)
    : events_(events), maxCalls_(uint16_t(maxCalls)), callIdHelper(Norvan::tiCallIdHelper::GetSimpleCallIdHelper()) {
    // IsLoggedIn accepts 1 alone, so the manager starts as not signed in.
    regState_ = 2;
    self_.state = 3;
    cleanThreshold_ = MidnightDaysBefore(time(nullptr), 7);
    // Gives cmLog a client before anything writes to it; the rest of the code calls cmLog without
    // a null test.
    SetLogging(nullptr);
    if (logPath && *logPath) {
        std::string path(logPath, strnlen(logPath, 1024));
        size_t cut = path.find_last_of("/\\");
        // "/a/b/x.log" leaves "/a/b". A bare file name leaves an empty folder, for which Init
        // chooses a default.
        logFolder_ = cut == std::string::npos ? std::string() : path.substr(0, cut);
    }
    queue_.reset(new tQueue(this));
}

bool tCallManager::IsSignallingThread() const {
    return signallingTasks_ && signallingTasks_->IsCurrentThread();
}

// Makes the parts in order of need: threads, phone framework, media, engines. A failed step breaks
// out of the one-pass loop to the shared ending, where Teardown removes what was made so far.
bool tCallManager::Init() {
    const char* failure = nullptr;
    auto makeManager = [&](const char* name, Norvan::tiTaskManager*& out) {
        out = Norvan::CreateTaskManager(name, cmLog);
        if (!out) return false;
        if (out->Start() != 0) {
            delete out;
            // Reset to null so that Teardown does not touch a manager that never started.
            out = nullptr;
            return false;
        }
        return true;
    };
    do {
        if (!makeManager("CM:signalling", signallingTasks_) || !makeManager("CM:media", mediaTasks_) ||
            !makeManager("CM:VNC-trnsprt", vncTasks)) {
            failure = "CM: tCallManager::Init: CreateTaskManager() fail";
            break;
        }
        phoneFramework = Norvan::CreateSPF(signallingTasks_, mediaTasks_, this, cmLog);
        if (!phoneFramework || phoneFramework->CreateTermination(this) != 0) {
            failure = "CM: tCallManager::Init: CreateSPF() fail";
            break;
        }
        mediaManager = CreateCallMedia(signallingTasks_, mediaTasks_, this, cmLog);
        if (!mediaManager) {
            failure = "CM: tCallManager::Init: CreateNorvanMediaManager() fail";
            break;
        }
        if (LogFolder().empty()) {
            struct timespec now;
            clock_gettime(CLOCK_REALTIME, &now);
            const char* home = std::getenv("HOME");
            std::lock_guard<std::recursive_mutex> guard(optionsLock);
            // An unset HOME gives an empty prefix, since a std::string cannot be built from a null
            // pointer.
            logFolder_ = std::string(home ? home : "") + "/Desktop/parlavo.logs/" + DatedFolderName(now);
        }
        SetOption("log.path", 0, LogFolder().c_str());
        {
            std::string currentInstance;
            {
                std::lock_guard<std::recursive_mutex> guard(optionsLock);
                // Copied out first, so that optionsLock is not held by this block while SetOption
                // runs.
                currentInstance = sipInstance_;
            }
            SetOption("signalling.sip.sip_instance", 0, currentInstance.c_str());
        }
        // Engines are made and deleted on their own thread.
        std::promise<bool> made;
        RunOnSignalling([&] {
            xmppEngine = Norvan::CreateNorvanXmpp(callIdHelper, signallingTasks_, cmLog, this);
            // The SIP engine is tried after the XMPP one has succeeded; the checks below follow
            // the same order, so the log names the first failure.
            if (xmppEngine) sipEngine = Norvan::CreateNorvanSip(callIdHelper, signallingTasks_, cmLog);
            made.set_value(true);
        });
        made.get_future().wait();
        if (!xmppEngine) {
            failure = "CM: tCallManager::Init: create XMPP signalling fail";
            break;
        }
        if (!sipEngine) {
            failure = "CM: tCallManager::Init: create SIP signalling fail";
            break;
        }
        InitOptionsInfo();
        // Made last: until this pointer is set, DelayedSendData answers CM_FAIL.
        sendDataTask = new tSendDataTask(this);
        return true;
    } while (false);
    cmLog->Printf("%s", failure);
    Teardown();
    return false;
}

// Runs fn on the signalling thread and returns when it has finished. The caller should hold no
// lock that work on that thread may need.
void tCallManager::RunOnSignalling(std::function<void()> fn) {
    // On the signalling thread itself waiting would block for good, so fn runs directly. The same
    // happens without a thread, as in a destructor after a failed Init.
    if (!signallingTasks_ || IsSignallingThread()) {
        fn();
        return;
    }
    // The signalling thread never waits on a caller, so this cannot deadlock.
    std::promise<void> done;
    // Capturing by reference works because the caller stays in this method until the promise is
    // set.
    auto* task = new tFunctionTask("tCallManager::RunOnSignalling", [&] {
        fn();
        done.set_value();
    });
    // If the thread takes no more tasks, fn runs on the caller's thread instead of being skipped.
    if (signallingTasks_->AddTask(task, 0, true) != 0) {
        fn();
        return;
    }
    done.get_future().wait();
}

// Each pointer is set to null once its object is gone, so a second run finds nothing to do. That
// happens after a failed Init, when the destructor calls this again.
void tCallManager::Teardown() {
    // Has to come before the thread managers go, because the task's destructor removes itself from
    // the signalling queue.
    delete sendDataTask;
    sendDataTask = nullptr;
    RunOnSignalling([this] {
        delete xmppEngine;
        xmppEngine = nullptr;
        delete sipEngine;
        sipEngine = nullptr;
    });
    if (mediaManager) {
        mediaManager->Destroy();
        mediaManager = nullptr;
    }
    RunOnSignalling([this] {
        delete phoneFramework;
        phoneFramework = nullptr;
    });
    // All threads stop before any manager goes: a task dropped by one may
    // hold the last reference to an object that still calls another (a
    // media channel removes its tasks from its owner's thread).
    Norvan::tiTaskManager** managers[] = {&signallingTasks_, &mediaTasks_, &vncTasks};
    for (Norvan::tiTaskManager** tm : managers)
        if (*tm && !(*tm)->IsCurrentThread()) (*tm)->Stop();
    for (Norvan::tiTaskManager** tm : managers) {
        if (!*tm) continue;
        if ((*tm)->IsCurrentThread())
            (*tm)->Release();
        else
            delete *tm;
        *tm = nullptr;
    }
}

tCallManager::~tCallManager() {
    // Signing out ends the rooms with the stream; nothing more is queued.
    closing_ = true;
    // The three sinks are cleared before sign-out, so code that tests them raises no events to the
    // agent from here on.
    events_ = nullptr;
    transportEvents = nullptr;
    serviceEvents = nullptr;
    cmLog->Printf("CM: tCallManager::~tCallManager() begin");
    // Sign-out runs on the signalling thread while it still runs, so the
    // engines and transports are only ever touched from there.
    RunOnSignalling([this] {
        // The queue and the delayed sending task both name the manager as their owner, so their
        // pending runs are withdrawn before sign-out.
        if (signallingTasks_) signallingTasks_->RemoveTasksByOwner(this);
        OnLogout("", elr_NORMAL);
    });
    // Messages whose run was just withdrawn still hold their copies, which are freed here.
    if (queue_) queue_->Drain();
    // Deleted on the signalling thread, so it cannot be in the middle of a run there. Its
    // destructor clears the pointer, and the delete in Teardown then meets null.
    if (sendDataTask) RunOnSignalling([this] { delete sendDataTask; });
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        calls_.Clear();
    }
    {
        std::lock_guard<std::mutex> guard(peersLock);
        peers_.Clear();
    }
    Teardown();
    // Sign-out and teardown may have posted more, so the queue is emptied once again now that its
    // thread has gone.
    if (queue_) queue_->Drain();
    queue_.reset();
    JsonLayout::FreeLayout(jsonLayout_);
    cmLog->Printf("CM: %s done", "~tCallManager");
    // The log is detached last, as the steps above still write to it.
    SetLogging(nullptr);
}

// ---- logging ------------------------------------------------------------

std::string tCallManager::LogFolder() {
    std::lock_guard<std::recursive_mutex> guard(optionsLock);
    return logFolder_;
}

std::string tCallManager::GetLogDir() {
    std::string dir = LogFolder().substr(0, 1024);
    // Ends in exactly one added separator if there was none: "/a/b" gives "/a/b/", and an empty
    // folder gives "/".
    if (dir.empty() || (dir.back() != '/' && dir.back() != '\\')) dir += '/';
    return dir;
}

int tCallManager::CleanLog() {
    std::string dir = GetLogDir();
    dir.pop_back();
    size_t cut = dir.find_last_of("/\\");
    // Cleans the folder that holds the log folder, not the log folder itself: for "/a/b/run1" that
    // is "/a/b". Without a separator it is the current directory.
    std::string parent = cut == std::string::npos ? std::string(".") : dir.substr(0, cut);
    time_t threshold;
    {
        std::lock_guard<std::recursive_mutex> guard(optionsLock);
        threshold = cleanThreshold_;
    }
    return CleanLogFolders(parent, threshold);
}

int tCallManager::SetLogging(const char* filePath) {
    if (filePath && *filePath) {
        CleanLog();
        // The file is opened once. A later call with another path keeps writing to the first,
        // until a call with null or empty text drops it.
        if (!fileLog_) {
            MakeFoldersFor(filePath);
            fileLog_ = Norvan::CreateNorvanLog(filePath);
        }
        cmLog = AttachLogClient(fileLog_);
        cmLog->Printf("CM: tCallManager v%s, [%s\t%s] %s", "6.3.0.212", "Oct 27 2020", "02:05:11",
                       "\"components/call_manager\"");
    } else {
        fileLog_ = nullptr;
        // Without a file cmLog still gets a client, so logging calls need no test.
        cmLog = AttachLogClient(nullptr);
    }
    return 0;
}

int tCallManager::GetCpuId(const char** out) {
    const char* text = CpuDescription();
    // On failure *out is left untouched.
    if (!out || !text || !*text) return CM_FAIL;
    *out = text;
    return CM_OK;
}

const char* tCallManager::GetHxmProductVersion() const { return "6.0.7.823"; }

// ---- simple queries -----------------------------------------------------

bool tCallManager::IsLoggedIn() { return regState_ == 1; }

int tCallManager::GetLoginName(char* buffer, unsigned long size) {
    if (!IsLoggedIn()) return CM_NOT_SIGNED_IN;
    std::lock_guard<std::mutex> guard(selfLock);
    // Copied under selfLock into the caller's buffer, with its size passed along.
    CopyOut(self_.id, buffer, size);
    return CM_OK;
}

int tCallManager::GetDisplayName(char* buffer, unsigned long size) {
    if (!IsLoggedIn()) return CM_NOT_SIGNED_IN;
    std::lock_guard<std::mutex> guard(selfLock);
    CopyOut(ownDisplayName_, buffer, size);
    return CM_OK;
}

unsigned tCallManager::GetActiveCallsCount() {
    std::lock_guard<std::recursive_mutex> guard(callsLock);
    return calls_.GetActiveCallsCount();
}

// Answers 1 or 0, not a CM_ code; with 0 the caller's structure is unchanged.
int tCallManager::GetCallInfoByIndex(unsigned index, tCallInfo& out) {
    std::lock_guard<std::recursive_mutex> guard(callsLock);
    tCallInfoEx* r = calls_.GetById(index);
    if (!r) return 0;
    out = *r;
    return 1;
}

int tCallManager::GetCallInfoById(unsigned id, tCallInfo& out) {
    std::lock_guard<std::recursive_mutex> guard(callsLock);
    tCallInfoEx* r = calls_.FindCall(uint32_t(id));
    if (!r) return 0;
    // Copied while the lock is held, because the entry belongs to calls_ and may be changed or
    // removed afterwards.
    out = *r;
    return 1;
}

unsigned tCallManager::GetCallStatus(unsigned id) {
    std::lock_guard<std::recursive_mutex> guard(callsLock);
    return calls_.GetCallStatus(id);
}

int tCallManager::SetTransportEventsHandler(tiTransportEvents* sink) {
    transportEvents = sink;
    return CM_OK;
}

int tCallManager::SetServiceEventHandler(tiServiceEvents* sink) {
    serviceEvents = sink;
    return CM_OK;
}

int tCallManager::SetCryptCallbacks(const Norvan::tsCustomCryptSettings& settings) {
    std::lock_guard<std::recursive_mutex> guard(optionsLock);
    crypt_ = settings;
    return CM_OK;
}

// ---- factory ------------------------------------------------------------

LC_EXPORT tiCallManager* CreateNorvanCallManager(tiCallEvents* events, short maxCalls, const char* logPath) {
    tCallManager* manager = new tCallManager(events, maxCalls, logPath);
    // Starting is separate from construction because a constructor cannot return a failure. After
    // a failed Init the destructor still runs over the partly built object. On success the caller
    // owns the manager.
    if (!manager->Init()) {
        delete manager;
        return nullptr;
    }
    return manager;
}

}  // namespace Tandemo
