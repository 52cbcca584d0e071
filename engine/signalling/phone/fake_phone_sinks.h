/*
 * Turns each callback into a line of text or a small record, appended in order of arrival to
 * public vectors that a test reads afterwards. The media control also answers with results the
 * test sets beforehand, while the notify sink only listens. Neither takes a lock, so the calls and
 * the test's reading must not overlap.
 */
#pragma once

// The call manager's side of the phone framework for tests: a media control
// and a notify sink that record what reaches them.

#include <string>
#include <vector>

#include "engine/signalling/phone/phone_framework.h"

namespace Norvan {

class FakeMediaControl : public tiMediaControl {
public:
    int32_t createResult = kSignOk;
    int32_t startResult = kSignOk;
    // Used up only by a successful create: the first two get 100 and 101.
    uint64_t nextHandle = 100;
    std::vector<std::string> log;
    std::vector<std::vector<std::string>> maps;  // names of each started map
    size_t lastMapEntries = 0;

    int32_t CreateStreaming(tiPhoneCall*, teMediaStreamType type, uint64_t* handle) override {
        log.push_back("Create " + std::to_string(type));
        // The attempt is already logged, but handle and nextHandle stay untouched.
        if (createResult != kSignOk) return createResult;
        *handle = nextHandle++;
        return kSignOk;
    }
    int32_t StartStreaming(teMediaStreamType type, const tsMediaControlRtpMap* map, uint64_t handle,
                           uint32_t) override {
        log.push_back("Start " + std::to_string(type) + " " + std::to_string(handle));
        std::vector<std::string> names;
        // The map has no count; it ends at the entry whose name is null, so it must not be null
        // itself.
        for (size_t i = 0; map[i].name; ++i) names.push_back(map[i].name);
        lastMapEntries = names.size();
        maps.push_back(names);
        // A start that is set to fail still leaves its log line and its names.
        return startResult;
    }
    int32_t SyncStreams(uint64_t video, uint64_t audio) override {
        log.push_back("Sync " + std::to_string(video) + " " + std::to_string(audio));
        return kSignOk;
    }
    int32_t FinishStreaming(teMediaStreamType type, uint64_t handle) override {
        log.push_back("Finish " + std::to_string(type) + " " + std::to_string(handle));
        return kSignOk;
    }
    int32_t SendMedia(tiPhoneCall*, const void* data, uint32_t length, teMediaStreamType type, bool) override {
        // Exactly length bytes are taken, so the data needs no terminating zero.
        log.push_back("Media " + std::to_string(type) + " " + std::string(static_cast<const char*>(data), length));
        return kSignOk;
    }
};

class FakeNotify : public tiNotify {
public:
    struct tsCallReport {
        // Only the pointer is kept, with no hold on the call; compare it, but do not follow it
        // once the call may be gone.
        tiPhoneCall* call;
        int32_t state;
    };
    std::vector<std::pair<int32_t, int32_t>> engineStates;
    std::vector<tsCallReport> calls;
    std::vector<std::string> media;  // "type on"
    std::vector<std::string> users;  // "uri state attributes"
    std::vector<std::string> texts;  // "uri nick text"

    void OnEngineStateChanged(tiSignallingEngine*, int32_t state, int32_t error) override {
        engineStates.emplace_back(state, error);
    }
    void OnCallStateChanged(tiPhoneCall* call, int32_t state) override { calls.push_back({call, state}); }
    void OnCallMediaStateChanged(tiPhoneCall*, teMediaStreamType type, bool on) override {
        media.push_back(std::to_string(type) + (on ? " on" : " off"));
    }
    void OnUserStateChanged(tiPhoneUser* user, int32_t state, const char* attributes,
                            tiSignallingEngine*) override {
        // attributes must not be null, because it is appended as a C string.
        users.push_back(Uri(user) + " " + std::to_string(state) + " " + attributes);
    }
    void OnTextMessage(tiPhoneUser* user, const char* nick, const char*, const char* text,
                       tiSignallingEngine*) override {
        texts.push_back(Uri(user) + " " + nick + " " + text);
    }
    // The states of all calls together, in order of arrival.
    std::vector<int32_t> CallStates() const {
        std::vector<int32_t> out;
        for (const auto& c : calls) out.push_back(c.state);
        return out;
    }
    static std::string Uri(tiPhoneUser* user) {
        char buffer[256] = {};
        // Leaves out the last byte, which stays zero, so the text is terminated even when 255
        // bytes are written.
        uint64_t length = sizeof buffer - 1;
        user->GetUri(buffer, &length);
        return buffer;
    }
};

}  // namespace Norvan
