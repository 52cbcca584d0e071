// Shares through a conference focus: every call's sharing stream is in one
// forwarding group, so the presenter's pictures reach every other party as
// they came; a party asks for the presenter role ("party-active-presenter"),
// gets it while nobody else shares, and the others learn of the share from
// the "videosharing" item of their party attributes.

#include <cstring>
#include <string>
#include <vector>

#include "components/call_manager/core/call_manager.h"

namespace Tandemo {

namespace {

// Apart from the groups a focus gives the cameras.
const char kSharingGroup[] = "4008636143";

std::string Bare(const std::string& jid) { return jid.substr(0, jid.find('/')); }

}  // namespace

void tCallManager::TellFocusShare(const std::string& presenter, bool sharing, const std::string& only) {
    const std::string document =
        "[{\"j\":\"" + presenter + "\",\"videosharing\":" + (sharing ? "true" : "false") + "}]";
    std::vector<std::string> peers;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        for (size_t i = 0; i < calls_.GetCount(); ++i) {
            tCallInfoEx* r = calls_.GetById(i);
            if (!r || !r->call || !r->IsActive()) continue;
            const std::string peer = r->peerId;
            if (Bare(peer) == presenter || (!only.empty() && peer != only)) continue;
            peers.push_back(peer);
        }
    }
    for (const std::string& peer : peers) {
        const int r = OnSendData(peer.c_str(), cn_PARTY_MODERATION_ATTRIBUTES, document.c_str(), document.size() + 1);
        cmLog->Printf("CM: focus: %s %s to %s: %d", presenter.c_str(), sharing ? "shares" : "shares no more",
                       peer.c_str(), r);
    }
}

void tCallManager::OnFocusPresenterRequest(const std::string& sender, const char* data) {
    const std::string who = Bare(sender);
    const bool asks = data && !std::strncmp(data, "true", 4);
    bool yes = false, began = false, ended = false;
    {
        // One presenter at a time: another's request is refused.
        std::lock_guard<std::mutex> hold(focusShareLock_);
        if (asks && (focusPresenter_.empty() || focusPresenter_ == who)) {
            yes = true;
            began = focusPresenter_.empty();
            focusPresenter_ = who;
        } else if (!asks && focusPresenter_ == who) {
            focusPresenter_.clear();
            ended = true;
        }
    }
    cmLog->Printf("CM: focus: presenter request from %s: %s", sender.c_str(),
                   asks ? (yes ? "granted" : "refused") : "ended");
    if (asks) OnSendData(sender.c_str(), "party-active-presenter", yes ? "true" : "false", yes ? 5 : 6);
    if (began) TellFocusShare(who, true);
    if (ended) TellFocusShare(who, false);
}

void tCallManager::OnFocusSharingStream(unsigned id, const std::string& peer, uint64_t stream, bool on) {
    if (on && tCallInfoEx::HasStream(stream) && mediaManager) {
        const int r = mediaManager->SetOption(stream, "video.forwarding.group", kSharingGroup);
        cmLog->Printf("CM: focus: sharing stream of call %u forwarded: %d", id, r);
    }
    std::string presenter;
    {
        std::lock_guard<std::mutex> hold(focusShareLock_);
        presenter = focusPresenter_;
        // The presenter's stream gone ends its share.
        if (!on && !presenter.empty() && Bare(peer) == presenter) focusPresenter_.clear();
    }
    if (presenter.empty()) return;
    if (!on && Bare(peer) == presenter)
        TellFocusShare(presenter, false);
    else if (on && Bare(peer) != presenter)
        TellFocusShare(presenter, true, peer);
}

}  // namespace Tandemo
