// Sharing a window as video: the call's sharing-video stream carries the
// media manager's screen capture ("vcam.screensharing"). The sender asks a
// conference for the presenter role first or tells its peer through the
// party attributes; the viewer binds the stream to its window.

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "components/call_manager/core/call_manager.h"

namespace Tandemo {

namespace {

// Starts, stops and shows a window that travels as video in a call's streamHandles[2], switched
// through the media manager's option of this name. OnBeginVideoShareWindow checks the request,
// then either waits for a presenter answer or announces the share at once; both ways lead to
// OnVideoShareWindow. The wait is a task whose destructor starts the share, so ending it before
// OnTask has run means go, and running OnTask means give up. Values are copied from the call list
// under callsLock, so sends and media calls run without it. OnShowVideoSharing is the viewing
// side.
const char kSharingKey[] = "vcam.screensharing";

// "0x" and hexadecimal digits, as "0x%p" reads them.
bool ReadWindowText(const char* text) {
    if (!text || std::strncmp(text, "0x", 2) != 0) return false;
    void* value = nullptr;
    int used = 0;
    // %n stores how far the scan came and does not add to the returned count, hence the 1. For
    // "0x1a2b" used is 6 and text[6] is the ending zero; "0x1a2b;" stops at the same place and is
    // refused.
    return std::sscanf(text, "0x%p%n", &value, &used) == 1 && text[used] == 0;
}

}  // namespace

// The presenter wait of a video share; its end starts the share unless it
// was cancelled. It takes the wait slot of window sharing.
class tCallManager::tVideoWaitForServerTask : public Norvan::tiTask {
public:
    tVideoWaitForServerTask(tCallManager* manager, unsigned id, const std::string& text, tiCallEvents* events)
        : tiTask("WaitForServerTask"), manager_(manager), id_(int64_t(id)), text_(text), events_(events) {}
    ~tVideoWaitForServerTask() override {
        // The slot is freed first, so a begin request made while the share starts does not run
        // into a wait that is already over.
        manager_->sharingWaitTask = nullptr;
        if (id_ != -1) manager_->OnVideoShareWindow(unsigned(id_), text_.c_str());
    }
    void OnTask() override {
        const int64_t id = id_;
        id_ = -1;
        std::string peer;
        {
            std::lock_guard<std::recursive_mutex> guard(manager_->callsLock);
            if (tCallInfoEx* r = manager_->calls_.FindCall(uint32_t(id))) peer = r->peerId;
        }
        if (!peer.empty()) manager_->OnSendData(peer.c_str(), "party-active-presenter", "false", 6);
        // CancelSharingWait holds events_ at null while it calls OnTask, so a cancelled wait takes
        // the other branch and reports 7, an expired one 12. The listener pointer kept since
        // creation still receives the cancel result.
        if (manager_->Ev()) {
            manager_->cmLog->Printf("CM: %s WaitForServerTask timeout", "OnTask");
            if (events_) {
                events_->OnSharingState(eShareTimeout);
                events_->OnOptionChanged(unsigned(id), kSharingKey, text_.c_str(), 12);
            }
        } else if (events_) {
            events_->OnOptionChanged(unsigned(id), kSharingKey, text_.c_str(), 7);
        }
    }
    void* GetOwner() override { return manager_; }

private:
    tCallManager* manager_;
    // Wider than unsigned, so that -1, the mark of a wait that must start nothing, differs from
    // each possible call id.
    int64_t id_;
    std::string text_;
    tiCallEvents* events_;
};

void tCallManager::RaiseSharingOption(unsigned id, const char* value, int result) {
    RaiseOptionChanged(id, kSharingKey, value ? value : "", result);
}

std::string tCallManager::VideoSharingDocument(bool sharing) {
    return "[{\"j\":\"" + OwnPeerId() + "\",\"videosharing\":" + (sharing ? "true" : "false") + "}]";
}

void tCallManager::OnBeginVideoShareWindow(unsigned id, const char* text) {
    // Both kinds of share use this one slot, so a pending wait of OnBeginShareWindow blocks a
    // video share too.
    if (sharingWaitTask) {
        cmLog->Printf("CM: %s warning: task in progress (#%u, %s), wait for server response", "OnBeginVideoShareWindow",
                       id, text);
        return;
    }
    if (!ReadWindowText(text)) {
        cmLog->Printf("CM: %s failed: use window format '%%p'", "OnBeginVideoShareWindow");
        RaiseSharingOption(id, text, 4);
        return;
    }
    uint64_t stream = 0;
    int32_t legacy = 1;
    std::string peer;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        tCallInfoEx* r = calls_.FindCall(uint32_t(id));
        if (!r || !r->call) {
            RaiseSharingOption(id, text, 8);
            return;
        }
        stream = r->streamHandles[2];
        legacy = r->legacyMode;
        peer = r->peerId;
    }
    if (tCallInfoEx::HasStream(stream) && mediaManager) {
        char current[32] = {};
        // A non-empty value counts as a running share: the same window raises nothing, another one
        // just repeats eShareReady, and neither reaches SetOption.
        if (mediaManager->GetOption(stream, kSharingKey, current, sizeof current) == 0 && current[0]) {
            // A running share keeps its window.
            if (std::strcmp(current, text) != 0) RaiseSharing(eShareReady);
            return;
        }
    }
    RaiseSharing(eShareBegin);
    if (legacy == 1) {
        if (OnSendData(peer.c_str(), "party-active-presenter", "true", 5) != CM_OK) return;
        auto* task = new tVideoWaitForServerTask(this, id, text, Ev());
        sharingWaitTask = task;
        // A "true" answer makes OnPresenterAnswer remove this task, and its destructor then calls
        // OnVideoShareWindow.
        signallingTasks_->AddTask(task, 10000, true);
        return;
    }
    const std::string document = VideoSharingDocument(true);
    // No answer is awaited here: the share starts right after the message, whatever the send
    // returns.
    OnSendData(peer.c_str(), cn_PARTY_MODERATION_ATTRIBUTES, document.c_str(), document.size() + 1);
    OnVideoShareWindow(id, text);
}

void tCallManager::OnVideoShareWindow(unsigned id, const char* text) {
    uint64_t stream = 0;
    {
        // The call is looked up anew because it may have ended during the wait. Result 8 stands
        // for no call, 6 for no sharing stream or no media manager.
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        tCallInfoEx* r = calls_.FindCall(uint32_t(id));
        if (!r || !r->call) {
            RaiseSharing(eShareFailed);
            RaiseSharingOption(id, text, 8);
            return;
        }
        stream = r->streamHandles[2];
    }
    if (!tCallInfoEx::HasStream(stream) || !mediaManager) {
        RaiseSharing(eShareFailed);
        RaiseSharingOption(id, text, 6);
        return;
    }
    const int r = ME_to_Result(mediaManager->SetOption(stream, kSharingKey, text));
    RaiseSharing(r ? eShareFailed : eShareReady);
    RaiseSharingOption(id, text, r);
}

void tCallManager::OnStopVideoShareWindow(unsigned id) {
    RaiseSharing(eShareStopping);
    // A pending wait of either kind goes first, or its destructor could start a share after this
    // stop.
    CancelSharingWait();
    int result = 0;
    uint64_t stream = 0;
    int32_t legacy = 1;
    std::string peer;
    bool found = false;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        if (tCallInfoEx* r = calls_.FindCall(uint32_t(id))) {
            if (r->call) {
                found = true;
                stream = r->streamHandles[2];
                legacy = r->legacyMode;
                peer = r->peerId;
            }
        }
    }
    if (found) {
        if (tCallInfoEx::HasStream(stream) && mediaManager) result = ME_to_Result(mediaManager->SetOption(stream, kSharingKey, ""));
        if (legacy == 1) {
            OnSendData(peer.c_str(), "party-active-presenter", "false", 6);
        } else {
            const std::string document = VideoSharingDocument(false);
            OnSendData(peer.c_str(), cn_PARTY_MODERATION_ATTRIBUTES, document.c_str(), document.size() + 1);
        }
    }
    RaiseSharing(eShareStopped);
    RaiseSharingOption(id, "", result);
}

int tCallManager::OnShowVideoSharing(unsigned id, const tWndShared* shared) {
    uint64_t stream = 0, video = 0;
    std::string remote, sharingId;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        if (tCallInfoEx* r = calls_.FindCall(uint32_t(id))) {
            stream = r->streamHandles[2];
            video = r->streamHandles[1];
            remote = r->peerId;
            sharingId = r->sharingId;
        }
    }
    char value[64] = {};
    if (!mediaManager || !tCallInfoEx::HasStream(stream) || mediaManager->GetOption(stream, kSharingKey, value, sizeof value) != 0) {
        RaiseSharing(eShareFailed);
        return 6;
    }
    const bool started = !std::strcmp(value, "start");
    tCallRenderInfo info;
    // A started stream keeps its own renderer settings and gets the new window. Otherwise they
    // come from kNoHandle, then from the video stream, then from defaults; info is reset after a
    // failure so that no half-filled values stay.
    if (started) {
        mediaManager->GetRenderer(stream, &info);
    } else if (mediaManager->GetRenderer(kNoHandle, &info) != 0) {
        info = tCallRenderInfo();
        const int e = mediaManager->GetRenderer(video, &info);
        if (e != 0) {
            info = tCallRenderInfo();
            cmLog->Printf("CM: %s(%s) GetRenderer(%s) failed: %d", "OnShowVideoSharing", "videosharing", "local&&video",
                           e);
        }
    }
    info.window[0] = reinterpret_cast<uint64_t>(shared ? shared->window : nullptr);
    info.window[1] = 0;
    info.type = 8;
    info.width = 0;
    const int set = mediaManager->SetRenderer(stream, &info);
    int result = 0;
    // The window is bound before "start" is set; when SetRenderer fails, the stream is left
    // unstarted.
    if (!started) {
        result = set;
        if (set == 0) {
            result = mediaManager->SetOption(stream, kSharingKey, "start");
            cmLog->Printf("CM: %s(%s) started for %s/%s: %d", "OnShowVideoSharing", "videosharing", remote.c_str(),
                           sharingId.c_str(), result);
        }
    }
    RaiseSharing(result ? eShareFailed : eShareReady);
    return ME_to_Result(result);
}

void tCallManager::OnSharedWindowClosed(uint64_t handle) {
    unsigned id = 0;
    Norvan::teMediaStreamType type = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        tCallInfoEx* r = calls_.FindCallByChannelId(handle, &type);
        if (!r) return;
        id = r->id;
    }
    // Runs after the lock is released, as the stop sends data and raises events. Handles of other
    // stream types end nothing.
    if (type == 3) OnStopVideoShareWindow(id);
}

}  // namespace Tandemo
