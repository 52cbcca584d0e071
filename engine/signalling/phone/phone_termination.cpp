/*
 * Connects signalling engines with the call manager through lists of engines, calls and remote
 * users. An engine callback looks up its call or user and hands the event over, or creates them
 * first for a new call. Calls and users report back through CallNotify, MediaNotify and
 * UserNotify, which post tasks that later call the sink. In the other direction InitiateCall picks
 * an engine and starts a tPhoneCall on it. The termination owns its calls and users; of an engine
 * it holds only the pointer and a factory reference.
 */
#include "engine/signalling/phone/phone_termination.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "engine/signalling/phone/phone_call.h"
#include "engine/signalling/phone/phone_user.h"
#include "engine/signalling/phone/sign_log.h"

namespace Norvan {

namespace {

// Notification tasks: owned by the task manager, owner the termination.
class tTerminationTask : public tiTask {
public:
    tTerminationTask(const char* name, tPhoneTermination* owner) : tiTask(name), m_owner(owner) {}
    // The owner is the key by which the termination's destructor removes tasks that have not run
    // yet.
    void* GetOwner() override { return m_owner; }

protected:
    tPhoneTermination* m_owner;
};

class tEngineStateChangedNotifyTask : public tTerminationTask {
public:
    tEngineStateChangedNotifyTask(tPhoneTermination* t, tiSignallingEngine* e, int32_t state, int32_t error)
        : tTerminationTask("tEngineStateChangedNotifyTask", t), m_engine(e), m_state(state), m_error(error) {}
    void OnTask() override { m_owner->Sink()->OnEngineStateChanged(m_engine, m_state, m_error); }

private:
    tiSignallingEngine* m_engine;
    int32_t m_state, m_error;
};

// The call may have been deleted between posting and running, as when InitiateCall fails. HasCall
// compares the pointer with the listed calls and never follows it, so a report for a deleted call
// is dropped.
class tCallStateChangedNotifyTask : public tTerminationTask {
public:
    tCallStateChangedNotifyTask(tPhoneTermination* t, tiPhoneCall* call, int32_t state)
        : tTerminationTask("tCallStateChangedNotifyTask", t), m_call(call), m_state(state) {}
    void OnTask() override {
        if (m_owner->HasCall(m_call)) m_owner->Sink()->OnCallStateChanged(m_call, m_state);
    }

private:
    tiPhoneCall* m_call;
    int32_t m_state;
};

class tCallMediaStateChangedNotifyTask : public tTerminationTask {
public:
    tCallMediaStateChangedNotifyTask(tPhoneTermination* t, tiPhoneCall* call, teMediaStreamType type, bool on)
        : tTerminationTask("tCallMediaStateChangedNotifyTask", t), m_call(call), m_type(type), m_on(on) {}
    void OnTask() override {
        if (m_owner->HasCall(m_call)) m_owner->Sink()->OnCallMediaStateChanged(m_call, m_type, m_on);
    }

private:
    tiPhoneCall* m_call;
    teMediaStreamType m_type;
    bool m_on;
};

// The attributes are copied because the caller's string may be gone when the task runs. No lookup
// like HasCall is made for m_user: users live until the termination's destructor, which removes
// pending tasks first.
class tUserStateChangedNotifyTask : public tTerminationTask {
public:
    tUserStateChangedNotifyTask(tPhoneTermination* t, tiPhoneUser* user, int32_t state, const char* attributes,
                                tiSignallingEngine* engine)
        : tTerminationTask("tUserStateChangedNotifyTask", t),
          m_user(user),
          m_state(state),
          m_attributes(attributes ? attributes : ""),
          m_engine(engine) {}
    void OnTask() override { m_owner->Sink()->OnUserStateChanged(m_user, m_state, m_attributes.c_str(), m_engine); }

private:
    tiPhoneUser* m_user;
    int32_t m_state;
    std::string m_attributes;
    tiSignallingEngine* m_engine;
};

std::string Text(const char* s) { return s ? s : ""; }

class tTextMessageNotifyTask : public tTerminationTask {
public:
    tTextMessageNotifyTask(tPhoneTermination* t, tiSignallingEngine* engine, const char* nick, const char* stamp,
                           const char* text, const char* sender)
        : tTerminationTask("tTextMessageNotifyTask", t),
          m_engine(engine),
          m_nick(Text(nick)),
          m_stamp(Text(stamp)),
          m_text(Text(text)),
          m_sender(Text(sender)) {}
    // The sender is looked up only when the task runs, so a message from an unknown sender adds a
    // user to the termination's list just before the sink sees it.
    void OnTask() override {
        tiPhoneUser* user = m_owner->UserForUri(m_sender.c_str(), m_engine, true);
        m_owner->Sink()->OnTextMessage(user, m_nick.c_str(), m_stamp.c_str(), m_text.c_str(), m_engine);
    }

private:
    tiSignallingEngine* m_engine;
    std::string m_nick, m_stamp, m_text, m_sender;
};

}  // namespace

tPhoneTermination::tPhoneTermination(tPhoneFramework* framework, tiTaskManager* signalling, tiTaskManager* media,
                                     tiMediaControl* control, tiNotify* notify, kelvo::intrusive_ptr<tNorvanLog> log)
    : m_signalling(signalling),
      m_media(media),
      m_control(control),
      m_notify(notify),
      m_log(std::move(log)),
      m_framework(framework) {}

tPhoneTermination::~tPhoneTermination() {
    // Tasks go first because they point to this object, its calls and its users. The engines are
    // then detached from this sink, and calls are deleted before the users they refer to.
    if (m_signalling) m_signalling->RemoveTasksByOwner(this);
    if (m_media) m_media->RemoveTasksByOwner(this);
    for (auto& e : m_engines) e.engine->SetNotify(nullptr);
    m_engines.clear();
    for (tPhoneCall* c : m_calls) delete c;
    m_calls.clear();
    for (tPhoneUser* u : m_users) delete u;
    m_users.clear();
}

void tPhoneTermination::Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    SignLogV(m_log, format, args);
    va_end(args);
}

void tPhoneTermination::Post(tiTask* task) { m_signalling->AddTask(task, 0, true); }

int32_t tPhoneTermination::AddSignallingEngine(tiSignallingEngine* engine, tiMediaTransportFactory* factory) {
    if (!engine || !factory) return kSignBadArgument;
    // The sink is set before the engine is listed, so an engine that refuses it does not enter
    // m_engines.
    int32_t r = engine->SetNotify(this);
    if (r != kSignOk) {
        Log("tPhoneTermination::AddSignallingEngine(): can't set notify");
        return r;
    }
    bool known = false;
    // Adding an engine again renews the notification only; the entry and its first factory stay.
    for (const auto& e : m_engines) known = known || e.engine == engine;
    if (!known) m_engines.push_back({engine, kelvo::intrusive_ptr<tiMediaTransportFactory>(factory)});
    Log("tPhoneTermination::AddSignallingEngine(): Sign engine %p added", static_cast<void*>(engine));
    return kSignOk;
}

int32_t tPhoneTermination::RemoveSignallingEngine(tiSignallingEngine* engine) {
    if (!engine) return kSignBadArgument;
    for (auto it = m_engines.begin(); it != m_engines.end(); ++it) {
        if (it->engine != engine) continue;
        engine->SetNotify(nullptr);
        m_engines.erase(it);
        Log("tPhoneTermination::RemoveSignallingEngine: Sign engine %p removed", static_cast<void*>(engine));
        return kSignOk;
    }
    return kSignOk;
}

namespace {
// Copies a list out in two steps: with out null only the count is returned. *count gives the room
// on entry and the full number of entries on return. With three entries and room for two nothing
// is copied, the result is kSignBufferTooSmall and *count becomes 3.
template <typename T, typename F>
int32_t ListOut(const std::vector<T>& list, F get, decltype(get(list[0]))* out, uint32_t* count) {
    if (!count) return kSignBadArgument;
    uint32_t n = uint32_t(list.size());
    int32_t r = kSignOk;
    if (out) {
        if (*count >= n) {
            for (uint32_t i = 0; i < n; ++i) out[i] = get(list[i]);
        } else {
            r = kSignBufferTooSmall;
        }
    }
    *count = n;
    return r;
}
}  // namespace

int32_t tPhoneTermination::ListSignallingEngines(tiSignallingEngine** engines, uint32_t* count) {
    return ListOut(m_engines, [](const tsEngine& e) { return e.engine; }, engines, count);
}

int32_t tPhoneTermination::ListCalls(tiPhoneCall** calls, uint32_t* count) {
    return ListOut(m_calls, [](tPhoneCall* c) { return static_cast<tiPhoneCall*>(c); }, calls, count);
}

int32_t tPhoneTermination::GetMediaControl(tiMediaControl** control) {
    if (!control) return kSignBadArgument;
    *control = m_control;
    return kSignOk;
}

int32_t tPhoneTermination::AppendCodec(const tMediaControlCodec* codec) {
    if (!codec) return kSignBadArgument;
    tsSignCodecDescription d;
    d.mediaType = codec->mediaType >= 0 && codec->mediaType <= 3 ? codec->mediaType : int32_t(esm_NONE);
    // A name filling all 32 bytes has no terminator, so strnlen stops at the field's end; d.name
    // then needs 33 bytes.
    size_t nameLength = strnlen(codec->name, sizeof codec->name);
    std::memcpy(d.name, codec->name, nameLength);
    d.name[nameLength] = '\0';
    d.payloadType = codec->payloadType;
    d.clockRate = codec->clockRate;
    d.bitRate = codec->bitRate;
    d.profile = codec->profile;
    d.level = codec->level;
    d.packetizationMode = codec->packetizationMode;
    Log("tPhoneTermination::AppendCodec(): codec %s added to all sign enignes", d.name);
    // The codec goes to the engines listed now and is not kept here, so an engine added later does
    // not receive it from this call.
    for (auto& e : m_engines) e.engine->AddCodecs(&d, 1, false);
    return kSignOk;
}

int32_t tPhoneTermination::ClearCodecsList() {
    for (auto& e : m_engines) e.engine->AddCodecs(nullptr, 0, true);
    return kSignOk;
}

tPhoneUser* tPhoneTermination::FindUser(const char* uri) const {
    for (tPhoneUser* u : m_users)
        if (u->Identical(uri)) return u;
    return nullptr;
}

// Matches engine and id together, so equal ids from two engines stay apart.
tPhoneCall* tPhoneTermination::FindCall(tiSignallingEngine* engine, uint32_t callId) const {
    for (tPhoneCall* c : m_calls)
        if (c->Engine() == engine && c->GetCallId() == callId) return c;
    return nullptr;
}

// The lookup ignores the scheme, so "bob@x" finds a user stored as "sip:bob@x". For a new user
// addScheme puts the engine's signalling type in front: with type "xmpp", "bob@x" is stored as
// "xmpp:bob@x", while a URI already starting with "xmpp:" or "sip:" stays as it is. The text
// serves as both URI and name. The termination keeps ownership of the user.
tPhoneUser* tPhoneTermination::UserForUri(const char* uri, tiSignallingEngine* engine, bool addScheme) {
    if (tPhoneUser* u = FindUser(uri)) return u;
    std::string text = uri ? uri : "";
    if (addScheme && strncasecmp(text.c_str(), "xmpp:", 5) != 0 && strncasecmp(text.c_str(), "sip:", 4) != 0) {
        const char* type = nullptr;
        if (engine && engine->GetSignallingType(&type) == kSignOk && type) text = std::string(type) + ":" + text;
    }
    auto* user = new tPhoneUser(this, text.c_str(), text.c_str(), m_log);
    m_users.push_back(user);
    return user;
}

int32_t tPhoneTermination::InitiateCall(const char* uri, tiPhoneCall** out, bool video, bool bfcp, bool sharing,
                                        const tiStrAttributes* attributes, const tQoSParams* qos) {
    if (!uri || !*uri) return kSignBadArgument;
    if (out) *out = nullptr;
    tPhoneUser* user = UserForUri(uri, nullptr, false);
    // A user who already has a call is called through that same object, the first one listed. Here
    // out receives the call even when the start fails, unlike for a new call below.
    for (tPhoneCall* c : m_calls) {
        if (c->User() != user) continue;
        if (out) *out = c;
        return c->InitiateCall(video, bfcp, sharing, attributes, qos);
    }
    if (m_engines.empty()) return kSignWrongState;
    const tsEngine* chosen = nullptr;
    // Takes the first engine, in the order added, whose local URI can be read and is not the
    // callee's own. Calling "sip:ann@x" with engines for ann@x and bob@x picks the second, so that
    // an account does not call itself.
    for (const auto& e : m_engines) {
        char local[128] = {};
        uint64_t length = sizeof local;
        if (e.engine->GetLocalUri(local, &length) != kSignOk) continue;
        local[sizeof local - 1] = '\0';
        if (user->Identical(local)) continue;
        chosen = &e;
        break;
    }
    if (!chosen) return kSignWrongState;
    auto* call = new tPhoneCall(user, kNoCallId, chosen->engine, this, m_control, chosen->factory, m_log);
    // Listed before the start, so that FindCall and HasCall can see the call while InitiateCall
    // runs.
    m_calls.push_back(call);
    int32_t r = call->InitiateCall(video, bfcp, sharing, attributes, qos);
    if (r != kSignOk) {
        Log("tPhoneTermination::InitiateCall(): can't initiate call %s from sign engine %p", user->Uri(),
            static_cast<void*>(chosen->engine));
        // This relies on the new call being the last entry. Reports it posted during the start no
        // longer find it and are dropped; out stays null, and the user remains for later calls.
        m_calls.pop_back();
        delete call;
        return r;
    }
    if (out) *out = call;
    return kSignOk;
}

void tPhoneTermination::OnCallNotify(tiSignallingEngine* engine, int32_t event, uint32_t callId) {
    if (!engine) return;
    Log("tPhoneTermination::OnCallNotify(): Engine %p call event", static_cast<void*>(engine));
    if (tPhoneCall* call = FindCall(engine, callId)) {
        call->OnEvent(event);
        return;
    }
    // Events for an unknown call are dropped unless they announce a new one, so a stray report
    // cannot create a call.
    if (event != ece_INCOMING_CALL && event != ece_OUTGOING_CALL) return;
    char uri[256] = {};
    uint64_t uriLength = sizeof uri;
    tPhoneUser* user = nullptr;
    // The first query asks for the URI alone, to reuse a known user.
    if (engine->GetRemoteInfo(callId, uri, &uriLength, nullptr, nullptr, nullptr, nullptr) == kSignOk) {
        uri[sizeof uri - 1] = '\0';
        user = FindUser(uri);
    }
    if (!user) {
        char name[128] = {}, peer[128] = {};
        uint64_t nameLength = sizeof name, peerLength = sizeof peer;
        // The second query also fetches the name. If it fails, the user is created with empty
        // texts and the call still goes ahead.
        if (engine->GetRemoteInfo(callId, peer, &peerLength, name, &nameLength, nullptr, nullptr) != kSignOk) {
            peer[0] = name[0] = '\0';
        }
        peer[sizeof peer - 1] = name[sizeof name - 1] = '\0';
        user = new tPhoneUser(this, peer, name, m_log);
        m_users.push_back(user);
    }
    const tsEngine* entry = nullptr;
    for (const auto& e : m_engines)
        if (e.engine == engine) entry = &e;
    // The call needs the transport factory stored with the engine, so an engine that is not listed
    // gets no call; a user created above stays in m_users.
    if (!entry) return;
    auto* call = new tPhoneCall(user, callId, engine, this, m_control, entry->factory, m_log);
    // The call is listed before it handles its first event, since reports for unlisted calls are
    // dropped.
    m_calls.push_back(call);
    call->OnEvent(event);
}

void tPhoneTermination::OnRegNotify(tiSignallingEngine* engine, int32_t state, int32_t error) {
    if (!engine) return;
    Log("tPhoneTermination::OnRegNotify(): Engine %p event %s", static_cast<void*>(engine), RegStateLogName(state));
    Post(new tEngineStateChangedNotifyTask(this, engine, state, error));
}

void tPhoneTermination::OnUserNotify(tiSignallingEngine* engine, int32_t state, const char* uri,
                                     const char* attributes) {
    if (!engine) return;
    Log("tPhoneTermination::OnUserNotify(): Engine %p user event", static_cast<void*>(engine));
    // The user handles the event at once, while the report to the sink waits in a posted task.
    UserForUri(uri, engine, true)->OnEvent(state, engine, uri, attributes);
}

void tPhoneTermination::OnTextMessage(tiSignallingEngine* engine, const char* nick, const char* timeStamp,
                                      const char* text, const char* senderUri) {
    Log("tPhoneTermination::OnTextMessage(): timestamp '%s', nick '%s', text '%s'", timeStamp ? timeStamp : "",
        nick ? nick : "", text ? text : "");
    Post(new tTextMessageNotifyTask(this, engine, nick, timeStamp, text, senderUri));
}

void tPhoneTermination::OnRemoteMediaPortsAdd(tiSignallingEngine* engine, const tsSignMediaPort* port,
                                              uint32_t callId) {
    if (!engine) return;
    Log("tPhoneTermination::OnRemoteMediaPortsAdd(): Engine %p incomming ports event", static_cast<void*>(engine));
    if (tPhoneCall* call = FindCall(engine, callId)) call->OnRemoteMediaPortsAdd(port);
}

void tPhoneTermination::OnRemoteMediaPortsRemove(tiSignallingEngine* engine, const tsSignMediaPort* port,
                                                 uint32_t callId) {
    if (!engine) return;
    Log("tPhoneTermination::OnRemoteMediaPortsRemove(): Engine %p incomming ports event", static_cast<void*>(engine));
    if (tPhoneCall* call = FindCall(engine, callId)) call->OnRemoteMediaPortsRemove(port);
}

bool tPhoneTermination::HasCall(const tiPhoneCall* call) const {
    for (const tPhoneCall* c : m_calls)
        if (c == call) return true;
    return false;
}

// The state is taken at posting time, so the sink gets the reported state even if the call has
// moved on before the task runs.
void tPhoneTermination::CallNotify(tiPhoneCall* call, int32_t state) {
    Post(new tCallStateChangedNotifyTask(this, call, state));
}

void tPhoneTermination::MediaNotify(tiPhoneCall* call, teMediaStreamType type, bool on) {
    Post(new tCallMediaStateChangedNotifyTask(this, call, type, on));
}

void tPhoneTermination::UserNotify(tiPhoneUser* user, int32_t state, tiSignallingEngine* engine,
                                   const char* attributes) {
    Post(new tUserStateChangedNotifyTask(this, user, state, attributes, engine));
}

}  // namespace Norvan
