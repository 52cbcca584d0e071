// Chat states of one-to-one chats.

#include "engine/signalling/xmpp/engine/engine_tasks.h"
#include "engine/signalling/xmpp/engine/xmpp_engine_messages.h"
#include "engine/signalling/xmpp/engine/xmpp_signalling_engine.h"
#include "engine/signalling/xmpp/engine/xmpp_uri.h"
#include "engine/signalling/xmpp/tasks/chat_state_tasks.h"

namespace Norvan {

int32_t NorvanXmppWrapper::SetChatStateNotify(tiChatStateNotify* notify) {
    // Null makes OnChatState drop new states, and tasks already queued see it too.
    m_chatStateNotify = notify;
    return kSignOk;
}

int32_t NorvanXmppWrapper::SendChatState(const char* uri, int32_t state) {
    // The five states run from 1 to 5 without gaps, so a range test is enough, and
    // SendChatStateNow can cast the number without another check.
    if (!uri || !*uri || state < kChatStateActive || state > kChatStateGone) return kSignBadArgument;
    if (!registered()) return kSignWrongState;
    xmpp::Jid to(StripXmppPrefix(uri));
    // An address with only a domain names no contact to chat with.
    if (!to.IsValid() || to.Node().empty()) return kSignBadArgument;
    OnMessage(MSG_CHAT_STATE, Payload(ChatStateMessage{to, state}));
    return kSignOk;
}

void NorvanXmppWrapper::StartChatStates(xmpp::XmppClient* c) {
    auto* states = new xmpp::ChatStatePushTask(c);
    // Connected before Start so that no state can arrive unheard.
    states->SignalChatState.connect(this, &NorvanXmppWrapper::OnChatState);
    states->Start();
}

void NorvanXmppWrapper::OnChatState(const xmpp::Jid& from, int state) {
    if (!m_chatStateNotify) return;
    // The task keeps its own copy of the text, since from may be gone when it runs. The pointer
    // given to the listener is good only during the call.
    const std::string uri = from.BareJid().Str();
    m_tm->AddTask(new NotifyTask("XmppChatStateNotifyTask", this, [this, uri, state] {
                      // Loaded once, so the pointer tested is the pointer called even if
                      // SetChatStateNotify runs in between.
                      if (tiChatStateNotify* n = m_chatStateNotify.load()) n->OnChatState(uri.c_str(), state);
                  }),
                  0, true);
}

void NorvanXmppWrapper::SendChatStateNow(xmpp::XmppClient* c, xbase::MessageData* data) {
    const ChatStateMessage& m = PayloadOf<ChatStateMessage>(data);
    auto* t = new xmpp::ChatStateOutTask(c);
    // A task without a stanza ends at its start.
    t->Send(m.to, xmpp::ChatState(m.state));
    t->Start();
}

}  // namespace Norvan
