// Profiles: vcard-temp cards asked for and stored.

#include "engine/signalling/xmpp/engine/engine_tasks.h"
#include "engine/signalling/xmpp/engine/xmpp_engine_messages.h"
#include "engine/signalling/xmpp/engine/xmpp_signalling_engine.h"
#include "engine/signalling/xmpp/engine/xmpp_uri.h"
#include "engine/signalling/xmpp/tasks/vcard_tasks.h"

namespace Norvan {

// Null switches the answers off; tasks already queued check the pointer again when they run.
int32_t NorvanXmppWrapper::SetProfileNotify(tiProfileNotify* notify) {
    m_profileNotify = notify;
    return kSignOk;
}

int32_t NorvanXmppWrapper::RequestProfile(const char* uri, uint32_t request) {
    if (!registered()) return kSignWrongState;
    xmpp::Jid jid;
    // A null or empty uri leaves the address unset, which stands for the user's own card.
    if (uri && *uri) {
        jid = xmpp::Jid(StripXmppPrefix(uri)).BareJid();
        // An address without a user part names a server, not a contact, and is turned down.
        if (!jid.IsValid() || jid.Node().empty()) return kSignBadArgument;
    }
    OnMessage(MSG_PROFILE_GET, Payload(ProfileRequest{jid, request, tsProfile()}));
    return kSignOk;
}

int32_t NorvanXmppWrapper::StoreProfile(const tsProfile& profile, uint32_t request) {
    if (!registered()) return kSignWrongState;
    // The limit itself is allowed: 10485760 bytes pass, one more does not. Nothing is sent for a
    // larger photo.
    if (profile.photo.size() > kMaxProfilePhotoBytes) return kSignBadArgument;
    OnMessage(MSG_PROFILE_SET, Payload(ProfileRequest{xmpp::Jid(), request, profile}));
    return kSignOk;
}

// Starts a get or set task with the caller's number, which comes back with the answer. Each signal
// is connected before Start, so no answer is missed. The address in a store request is unused.
void NorvanXmppWrapper::HandleProfileMessage(uint32_t id, xmpp::XmppClient* c, xbase::MessageData* data) {
    const ProfileRequest& r = PayloadOf<ProfileRequest>(data);
    const uint32_t request = r.request;
    if (id == MSG_PROFILE_GET) {
        auto* t = new xmpp::VCardGetTask(c, r.jid, kMaxProfilePhotoBytes, request);
        t->SignalCard.connect(this, &NorvanXmppWrapper::OnProfileAnswer);
        t->Start();
        return;
    }
    xmpp::VCard card;
    card.fields = r.profile.fields;
    card.photo = r.profile.photo;
    card.photo_type = r.profile.photoType;
    auto* t = new xmpp::VCardSetTask(c, card, request);
    t->SignalStored.connect(this, &NorvanXmppWrapper::OnProfileStoredAnswer);
    t->Start();
}

void NorvanXmppWrapper::OnProfileAnswer(uint32_t request, const xmpp::Jid& jid, const xmpp::VCard& card, bool ok) {
    if (!m_profileNotify) return;
    // Stays empty for the own card, matching the empty uri of the request.
    const std::string uri = jid.IsValid() ? jid.BareJid().Str() : std::string();
    tsProfile profile;
    profile.fields = card.fields;
    profile.photo = card.photo;
    profile.photoType = card.photo_type;
    m_tm->AddTask(new NotifyTask("XmppProfileNotifyTask", this, [this, request, uri, profile, ok] {
                      // Loaded once, so the test and the call use the same pointer even if
                      // SetProfileNotify runs meanwhile. A failed request gives a null profile.
                      if (tiProfileNotify* n = m_profileNotify.load()) n->OnProfile(request, uri.c_str(), ok ? &profile : nullptr);
                  }),
                  0, true);
}

// Only success or failure is passed on, matched to its request by number.
void NorvanXmppWrapper::OnProfileStoredAnswer(uint32_t request, bool ok) {
    if (!m_profileNotify) return;
    m_tm->AddTask(new NotifyTask("XmppProfileStoredNotifyTask", this, [this, request, ok] {
                      if (tiProfileNotify* n = m_profileNotify.load()) n->OnProfileStored(request, ok);
                  }),
                  0, true);
}

}  // namespace Norvan
