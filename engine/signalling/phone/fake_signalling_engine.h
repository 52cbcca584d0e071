/*
 * Stands in for an engine in both directions. Requests from the call manager mostly become lines
 * in log and get the answers set in the public fields. Reports go the other way: the Post methods
 * wrap the sink call in a task, the task manager runs it later, and only then is the current sink
 * looked up. The test fills remotes and negotiated itself, as no method here does. There is no
 * lock around any of this state.
 */
#pragma once

// A signalling engine for tests: records what it is asked, answers with
// settable results, and reports to its sink through posted tasks as a real
// engine must.

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/base/task_manager.h"
#include "engine/signalling/phone/signalling_engine.h"

namespace Norvan {

// The engine is its own DTMF control and hands itself out through GetSignalingControl.
class FakeSignallingEngine : public tiSignallingEngine, public tiDtmfControl {
public:
    // manager: where reports are posted (may be null when none are made).
    explicit FakeSignallingEngine(tiTaskManager* manager = nullptr, const char* type = "sip")
        : m_manager(manager), m_type(type) {}
    ~FakeSignallingEngine() override {
        // Waiting reports hold a bare pointer to this engine, so they must go before it does. The
        // manager therefore has to outlive the engine.
        if (m_manager) m_manager->RemoveTasksByOwner(this);
    }

    // Settings.
    std::string localUri = "sip:me@example.net";
    int32_t localUriResult = kSignOk;
    int32_t initiateResult = kSignOk;
    int32_t acceptResult = kSignOk;
    int32_t reinviteResult = kSignOk;
    // Given out and raised only when InitiateCall succeeds.
    uint32_t nextCallId = 1;
    // While false, a request for the DTMF control gets kSignWrongState.
    bool hasDtmf = false;
    struct tsRemote {
        std::string uri, name, contact;
    };
    // By call id. GetRemoteInfo answers kSignBadArgument for a call not entered here.
    std::map<uint32_t, tsRemote> remotes;
    std::map<uint32_t, std::vector<tsSignCodecDescription>> negotiated;

    // Record of the calls made on the engine, one text per operation.
    std::vector<std::string> log;
    tiSignNotify* notify = nullptr;
    // One list for each media kind, with the kind as index.
    std::vector<tsSignCodecDescription> local[kSignMediaKinds];
    std::vector<tsSignMediaPort> localPorts;

    // Posts one report to the sink, as engines do.
    void PostCallEvent(int32_t event, uint32_t callId) {
        Post([=](tiSignNotify* n) { n->OnCallNotify(this, event, callId); });
    }
    void PostRegState(int32_t state, int32_t error) {
        Post([=](tiSignNotify* n) { n->OnRegNotify(this, state, error); });
    }
    void PostUser(int32_t state, const std::string& uri, const std::string& attributes) {
        // The lambda holds copies of both strings and takes the C pointers when it runs, so the
        // caller's strings may be gone by then.
        Post([=](tiSignNotify* n) { n->OnUserNotify(this, state, uri.c_str(), attributes.c_str()); });
    }
    void PostRemotePort(const tsSignMediaPort& port, uint32_t callId) {
        // The sink gets the address of the copy inside the task, not of the caller's port.
        Post([=](tiSignNotify* n) { n->OnRemoteMediaPortsAdd(this, &port, callId); });
    }

    // The constructor keeps only the pointer to the type text, so that text must live as long as
    // the engine.
    int32_t GetSignallingType(const char** type) override {
        if (!type) return kSignBadArgument;
        *type = m_type;
        return kSignOk;
    }
    int32_t GetSignalingControl(int32_t id, void** control) override {
        if (!control) return kSignBadArgument;
        if (id == kSignControlDtmf && hasDtmf) {
            *control = static_cast<tiDtmfControl*>(this);
            return kSignOk;
        }
        return kSignWrongState;
    }
    // Reports already posted go to the new sink, or nowhere if it is null, since the task reads
    // this field when it runs.
    int32_t SetNotify(tiSignNotify* n) override {
        notify = n;
        Note("SetNotify", n ? 1 : 0);
        return kSignOk;
    }
    int32_t SetTransport(tTransportChannelPtr) override { return kSignOk; }
    int32_t Start(const void*) override { return kSignOk; }
    int32_t Stop() override { return kSignOk; }
    int32_t InitiateCall(const char* uri, uint32_t* callId, bool video, bool bfcp, bool sharing,
                         const tiStrAttributes*) override {
        // A call with video and sharing but no BFCP is logged with " V-S" after the uri. The line
        // is written even when the answer is a failure.
        log.push_back(std::string("InitiateCall ") + uri + Flags(video, bfcp, sharing));
        if (initiateResult != kSignOk) return initiateResult;
        *callId = nextCallId++;
        return kSignOk;
    }
    int32_t ReinviteCall(uint32_t callId, bool video, bool bfcp, bool sharing) override {
        log.push_back("ReinviteCall " + std::to_string(callId) + Flags(video, bfcp, sharing));
        return reinviteResult;
    }
    int32_t TerminateCall(uint32_t callId) override { return Note("TerminateCall", callId); }
    int32_t AcceptIncomingCall(uint32_t callId, bool video, bool bfcp, bool sharing,
                               const tiStrAttributes*) override {
        log.push_back("AcceptIncomingCall " + std::to_string(callId) + Flags(video, bfcp, sharing));
        return acceptResult;
    }
    int32_t RejectIncomingCall(uint32_t callId, const char*) override { return Note("RejectIncomingCall", callId); }
    int32_t SetLocalMediaPorts(uint32_t callId, const tsSignMediaPort* port) override {
        // A null port is logged but not stored.
        if (port) localPorts.push_back(*port);
        return Note("SetLocalMediaPorts", callId);
    }
    int32_t SetLocalMediaPortsComplete(uint32_t callId, uint32_t mediaType) override {
        log.push_back("SetLocalMediaPortsComplete " + std::to_string(callId) + " " + std::to_string(mediaType));
        return kSignOk;
    }
    // Writes no log line; tests look at the local lists instead.
    int32_t AddCodecs(const tsSignCodecDescription* codecs, uint32_t count, bool clear) override {
        AddCodecsToLists(local, codecs, count, clear);
        return kSignOk;
    }
    // The negotiated group reads the list of that call, filtered by media kind, and fails for an
    // unknown call. Any other group reads the local lists without looking at callId, and a kind
    // out of range counts as an empty list.
    int32_t GetCodecs(uint32_t callId, tsSignCodecDescription* codecs, uint32_t* count, int32_t group,
                      uint32_t mediaType) override {
        if (!count) return kSignBadArgument;
        std::vector<tsSignCodecDescription> list;
        if (group == ecg_NEGOTIATED) {
            auto it = negotiated.find(callId);
            if (it == negotiated.end()) return kSignBadArgument;
            for (const auto& c : it->second)
                if (uint32_t(c.mediaType) == mediaType) list.push_back(c);
        } else if (mediaType < uint32_t(kSignMediaKinds)) {
            list = local[mediaType];
        }
        return CopyCodecsOut(list, codecs, count);
    }
    int32_t GetLocalUri(char* buffer, uint64_t* length) override {
        if (localUriResult != kSignOk) return localUriResult;
        return CopyOut(localUri, buffer, length);
    }
    int32_t GetRemoteInfo(uint32_t callId, char* uri, uint64_t* uriLength, char* name, uint64_t* nameLength,
                          char* contact, uint64_t* contactLength) override {
        auto it = remotes.find(callId);
        if (it == remotes.end()) return kSignBadArgument;
        int32_t r = kSignOk;
        // Each part is optional: a null buffer skips it. One that fails does not stop the others
        // from being copied, and any failure is reported as kSignBufferTooSmall.
        if (uri && CopyOut(it->second.uri, uri, uriLength) != kSignOk) r = kSignBufferTooSmall;
        if (name && CopyOut(it->second.name, name, nameLength) != kSignOk) r = kSignBufferTooSmall;
        if (contact && CopyOut(it->second.contact, contact, contactLength) != kSignOk) r = kSignBufferTooSmall;
        return r;
    }
    // Presence, contacts, messages and custom data are refused without a log line.
    int32_t SetMyPresence(int32_t, const char*) override { return kSignBadArgument; }
    int32_t AddContact(const char*) override { return kSignBadArgument; }
    int32_t RemoveContact(const char*) override { return kSignBadArgument; }
    int32_t AuthorizeContact(const char*, bool) override { return kSignBadArgument; }
    int32_t SetContactInfo(const char*, const char*, const char*) override { return kSignBadArgument; }
    int32_t GetContactInfo(const char*, const char*, char*, uint64_t*) override { return kSignBadArgument; }
    int32_t UpdateContactInfo(const char*) override { return kSignBadArgument; }
    int32_t SendTextMessage(const char*, const char*) override { return kSignBadArgument; }
    int32_t SendCustomData(const char*, const char*, const void*, uint64_t) override { return kSignBadArgument; }
    int32_t RecvCustomData(const char*, char*, uint64_t*, void*, uint64_t*) override { return kSignBadArgument; }
    int32_t GetCallAttributes(uint32_t, tiStrAttributes*) override { return kSignBadArgument; }
    int32_t SendPictureFastUpdate(uint32_t callId) override { return Note("SendPictureFastUpdate", callId); }
    int32_t EnableCrypto(uint32_t, const tsCryptoParameter*) override { return kSignBadArgument; }
    bool IsInitiator(uint32_t) override { return false; }
    int32_t GetCallIdByUri(const char*, uint32_t*) override { return kSignBadArgument; }
    int32_t CreateSession(const char*) override { return kSignBadArgument; }

    int32_t SendDtmf(uint32_t callId, const char* digits, uint32_t) override {
        log.push_back("SendDtmf " + std::to_string(callId) + " " + digits);
        // The digits are recorded, yet the caller is told that sending failed.
        return kSignFailed;
    }

    // On entry length is the room in the buffer, on return the text length without the terminating
    // zero. A text of 5 characters needs room for 6: with 5 the answer is kSignBufferTooSmall and
    // length is 5, so the caller must add one.
    static int32_t CopyOut(const std::string& text, char* buffer, uint64_t* length) {
        if (!buffer || !length) return kSignBadArgument;
        if (*length <= text.size()) {
            *length = text.size();
            return kSignBufferTooSmall;
        }
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        *length = text.size();
        return kSignOk;
    }

private:
    // Carries one report to the sink. The callable is held by value because the Post method that
    // made it has long returned when the task runs.
    template <typename F>
    class tReportTask : public tiTask {
    public:
        tReportTask(FakeSignallingEngine* e, F f) : tiTask("FakeSignallingEngineReport"), m_engine(e), m_f(f) {}
        void OnTask() override {
            // The sink may have been removed since posting; the report is then dropped.
            if (m_engine->notify) m_f(m_engine->notify);
        }
        // Must be the same pointer the destructor passes to RemoveTasksByOwner. Both convert from
        // FakeSignallingEngine*, so they agree despite the two base classes.
        void* GetOwner() override { return m_engine; }

    private:
        FakeSignallingEngine* m_engine;
        F m_f;
    };
    template <typename F>
    void Post(F f) {
        // Without a manager the report is dropped silently.
        if (m_manager) m_manager->AddTask(new tReportTask<F>(this, f), 0, true);
    }
    // Always a blank and three places, so true, false, true gives " V-S".
    static std::string Flags(bool v, bool b, bool s) {
        return std::string(" ") + (v ? "V" : "-") + (b ? "B" : "-") + (s ? "S" : "-");
    }
    // Logs and answers kSignOk in one step, for operations that have no settable result.
    int32_t Note(const char* what, uint32_t value) {
        log.push_back(std::string(what) + " " + std::to_string(value));
        return kSignOk;
    }

    tiTaskManager* m_manager;
    const char* m_type;
};

}  // namespace Norvan
