// The parties of a call: adding, updating and removing their records with
// the effects on the user's own streams, and the requests that send
// participant attributes and priorities.

#include <cjson/cJSON.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "components/call_manager/calls/moderation.h"
#include "components/call_manager/core/call_manager.h"
#include "components/call_manager/core/cm_tasks.h"

namespace Tandemo {

namespace {

// Turns party records and moderation changes into stream holds and mutes, video layout changes,
// event callbacks and texts sent to the peer. AddParty and UpdateParty write the record, restrict
// the user's own streams or show and drop another party's video, and return false with the call id
// in `closing` when the user is banned from the call. They and RemoveParty take no calls lock
// themselves, while the request methods further down lock callsLock around their lookups. Those
// requests build "pid:...;val:..." texts, whose route depends on the call's legacyMode.
void CopyName(char (&to)[128], const char* from) { std::snprintf(to, sizeof to, "%s", from ? from : ""); }

// Whether another party's video belongs in the call's layout.
bool MayBeSeen(const tPartyAttr& a) { return a.banned <= 1 && a.visible && !a.hidden; }

}  // namespace

// Returns a copy, so callers compare it without holding selfLock. selfLock is also taken while
// callsLock is held, as in OnP2P_CallUpdateSSRC; code that holds selfLock must therefore not go on
// to take callsLock, or two threads could deadlock.
std::string tCallManager::OwnPeerId() {
    std::lock_guard<std::mutex> guard(selfLock);
    return Traits().GetPeerIdFromURI(self_.id);
}

std::string tCallManager::OwnDisplayName() {
    std::lock_guard<std::mutex> guard(selfLock);
    return ownDisplayName_;
}

// The name is first completed by GetUserUri, so a short form and a full one compare alike, in any
// case. A null name is treated as empty.
bool tCallManager::IsOwnName(tCallInfoEx* call, const char* name) {
    std::string full = GetUserUri(call, name ? name : "");
    return !strcasecmp(full.c_str(), OwnPeerId().c_str());
}

// Asks the stream itself for its number, as decimal text. Type 0 is audio and 1 is video; a
// missing manager, call or stream, or a failed query, counts as no match.
bool tCallManager::check_ssrc(int mediaType, tCallInfoEx* call, uint32_t ssrc) {
    if (!mediaManager || !call || mediaType < 0 || mediaType > 1) return false;
    uint64_t handle = call->streamHandles[mediaType];
    if (!tCallInfoEx::HasStream(handle)) return false;
    char buffer[64] = {};
    if (mediaManager->GetOption(handle, "ssrc", buffer, sizeof buffer) != 0) return false;
    return std::strtoul(buffer, nullptr, 10) == ssrc;
}

// Hold and mute of the user's own streams as its moderation allows, run
// once the calls lock is released.
void tCallManager::ApplyOwnRestrictions(tCallInfoEx* call, const tPartyAttr& attr) {
    // Restriction codes: 0 lets the stream run, 1 mutes it by moderation, 2 marks it held by a
    // ban. With banned 0, speaker 0 and visible 1, audio gets 1 and is muted, while video gets 0
    // and follows just the local and hint mutes.
    bool hold;
    if (attr.banned >= 1) {
        call->audioRestriction = call->videoRestriction = 2;
        hold = true;
    } else {
        call->audioRestriction = attr.speaker ? 0 : 1;
        call->videoRestriction = attr.visible ? 0 : 1;
        hold = call->localHold;
    }
    // The last argument selects the operation: true for hold, false for mute. The hold state is
    // queued even when it is false, which is what releases the streams once a ban is lifted.
    QueueStreamOp(call, 0, hold, true);
    QueueStreamOp(call, 1, hold, true);
    // Held streams get no mute operation. When the hold ends through a later run of this method,
    // the mutes are worked out again from the flags of that moment.
    if (hold) return;
    QueueStreamOp(call, 0, call->audioRestriction == 1 || call->localMute || call->hintMute, false);
    QueueStreamOp(call, 1, call->videoRestriction == 1 || call->localMute || call->hintMute, false);
}

// `announce` goes both ways: the caller asks for a join event, and the flag is cleared here if the
// party was already listed. A false result means the user's own record came in with banned 2 or
// more, and the call is to be closed.
bool tCallManager::AddParty(tCallInfoEx* call, const char* jid, const char* displayName, const tPartyAttrEx& attrEx,
                            bool& announce, std::vector<unsigned>& closing) {
    tPartyInfoEx record;
    record.id = calls_.GetNextPartyId();
    CopyName(record.name, displayName ? displayName : jid);
    CopyName(record.jid, jid);
    record.present = 1;
    record.attr = attrEx.ToAttr();
    record.callId = call->id;
    record.ssrc = attrEx.ssrc;
    bool own = IsOwnName(call, jid);
    // Priorities are kept on the call by jid, apart from the records, so a party that leaves and
    // returns gets back what OnSetParticipantPriority set for it.
    if (!own)
        for (const auto& p : call->partyPriorities)
            if (!strcasecmp(p.first.c_str(), record.jid)) record.priority = p.second;
    std::string full = GetUserUri(call, record.jid);
    bool replaced = false;
    // Matching is by peer id, not by the raw jid text, so a second record for the same party
    // overwrites the first instead of listing it twice.
    for (auto& p : call->parties)
        if (!strcasecmp(Traits().GetPeerIdFromURI(p.jid).c_str(), full.c_str())) {
            p = record;
            announce = false;
            replaced = true;
            break;
        }
    cmLog->Printf("CM: tCallManager::AddParty(%s, %s) self=[%s], %s\n", record.jid, record.name,
                   own ? "true" : "false", announce ? "notified" : "silent");
    if (own) {
        // Decided before restrictions, video and events, since none of them matter for a call
        // about to close. The id goes to the caller through `closing`; the call is not torn down
        // here.
        if (record.attr.banned >= 2) {
            call->status = ecst_CLOSING;
            closing.push_back(call->id);
            return false;
        }
        ApplyOwnRestrictions(call, record.attr);
    }
    if (!replaced) call->parties.push_back(record);
    // Video needs a known ssrc and MayBeSeen. With visible set and hidden clear, banned 1 still
    // passes and banned 2 does not.
    if (!own && record.ssrc && MayBeSeen(record.attr)) ShowVParty(call, record);
    if (!own) SendVncInvitationTo(call, full);
    if (announce) {
        // Raised once the record is in the list, so a handler that looks the party up by id finds
        // it.
        if (tiCallEvents* e = Ev()) e->OnPartyJoin(call->id, record.id);
        // An invitation the party sent before it was listed.
        RetryVncInvitation(record.jid);
    }
    return true;
}

// Handles the changed rows one by one: store, add to `changes`, act on the own streams, then
// notify. Rows not marked in attrEx keep their stored value. A false result has the same meaning
// as in AddParty.
bool tCallManager::UpdateParty(tCallInfoEx* call, tPartyInfoEx& party, const tPartyAttrEx& attrEx, CStringList& changes,
                               const char* displayName, std::vector<unsigned>& closing) {
    cmLog->Printf("CM: tCallManager::UpdateParty(%s, %s)\n", party.jid, party.name);
    bool own = !strcasecmp(party.jid, OwnPeerId().c_str());
    tiCallEvents* e = Ev();
    const bool ssrcChanged = !own && attrEx.changed[kAttrSsrc];
    if (ssrcChanged) {
        // An ssrc of 0 means no stream was known yet, so there is nothing to drop or to mark as
        // gone.
        if (party.ssrc) {
            DropVParty(call, party.ssrc);
            ShowOnlyNamedStreams(call);
            call->goneSsrcs.insert(party.ssrc);
        }
        party.ssrc = attrEx.ssrc;
        // Must follow the insert of the old number: if both are equal, the stream ends up
        // unmarked. Going from 100 to 200 drops 100 and leaves it in goneSsrcs, takes 200 out of
        // it, and the layout step at the end shows 200.
        call->goneSsrcs.erase(party.ssrc);
    }
    tPartyAttrEx stored(party.attr, party.ssrc);
    const tsOptionInfo* rows = ModerationAttrInfo();
    // The ssrc is the last row and was dealt with above. The ban is row 0 and so is applied first,
    // which the speaker and visible branches rely on when they test a.banned. If one message lifts
    // a ban and clears speaker, row 0 releases the hold using the old speaker flag, then row 1
    // mutes the audio.
    for (int row = 0; row < kAttrSsrc; ++row) {
        if (!attrEx.changed[row]) continue;
        if (row == kAttrBanned)
            stored.banned = attrEx.banned;
        else
            stored.Flag(row) = attrEx.Flag(row) != 0;
        // Written back inside the loop so that the restrictions and the event handler see the rows
        // handled so far.
        party.attr = stored.ToAttr();
        char value[24];
        char member[128];
        if (row == kAttrBanned) {
            // The ban is a level and is sent as a number; the other rows are reduced to 1 or 0.
            // `value` is for the event, `member` is a JSON member without braces for `changes`.
            std::snprintf(value, sizeof value, "%u", unsigned(attrEx.banned));
            std::snprintf(member, sizeof member, "\"%s\":\"%u\"", rows[row].name, unsigned(attrEx.banned));
        } else {
            char c = attrEx.Flag(row) ? '1' : '0';
            std::snprintf(value, sizeof value, "%c", c);
            std::snprintf(member, sizeof member, "\"%s\":\"%c\"", rows[row].name, c);
        }
        changes.add_string(member);
        if (own) {
            const tPartyAttr& a = party.attr;
            if (row == kAttrBanned) {
                // A ban affects hold and mute of both streams, so the full set is worked out again
                // rather than a single stream.
                ApplyOwnRestrictions(call, a);
            } else if (row == kAttrSpeaker && a.banned == 0) {
                // Skipped during a ban, when the restriction has to stay 2. The flag is stored all
                // the same, and ApplyOwnRestrictions picks it up when the ban ends.
                call->audioRestriction = a.speaker ? 0 : 1;
                QueueStreamOp(call, 0, call->audioRestriction == 1 || call->localMute || call->hintMute, false);
            } else if (row == kAttrVisible && a.banned == 0) {
                call->videoRestriction = a.visible ? 0 : 1;
                QueueStreamOp(call, 1, call->videoRestriction == 1 || call->localMute || call->hintMute, false);
            } else if (row == kAttrPresenter && !a.presenter && call->vnc.vncServer) {
                // Stopped from the queue: the server is not released under the calls lock.
                Post(19, call->id);
            } else if (row == kAttrRa) {
                // The sense is inverted: remote access granted means the viewer is not view-only.
                updateVncClientViewonlyOptions(0, !a.ra);
            }
        }
        if (e) e->OnParticipantAttribute(call->id, party.id, rows[row].name, value);
    }
    bool renamed = false;
    // A null or empty name means the message carried none, and the known one stays.
    if (displayName && *displayName) {
        if (!own && strcmp(displayName, party.name) != 0) {
            CopyName(party.name, displayName);
            renamed = true;
        } else if (own) {
            // The user's own name is kept in ownDisplayName_, shared with OwnDisplayName, so it is
            // compared and replaced under selfLock.
            std::lock_guard<std::mutex> guard(selfLock);
            if (ownDisplayName_ != displayName) {
                ownDisplayName_ = displayName;
                renamed = true;
            }
        }
        if (renamed) {
            std::string member = std::string("\"display_name\":\"") + displayName + "\"";
            changes.add_string(member.c_str());
            if (e) e->OnParticipantAttribute(call->id, party.id, "display_name", displayName);
        }
    }
    // Tested after the loop, so the event for the ban has already gone out when the call is marked
    // as closing.
    if (own && party.attr.banned >= 2) {
        call->status = ecst_CLOSING;
        closing.push_back(call->id);
        return false;
    }
    // A rename counts too, because AddVParty is given the name along with the ssrc. Rows such as
    // writer or moderator have no effect on the layout and cause no media call.
    const bool seen = attrEx.changed[kAttrBanned] || attrEx.changed[kAttrSpeaker] || attrEx.changed[kAttrVisible] ||
                      attrEx.changed[kAttrHidden] || renamed || ssrcChanged;
    if (!own && seen && party.ssrc) {
        if (MayBeSeen(party.attr))
            ShowVParty(call, party);
        else
            DropVParty(call, party.ssrc);
    }
    return true;
}

// Undoes the party's effects but leaves its entry in call->parties; taking it out is up to the
// caller, and `party` must stay valid until this returns.
void tCallManager::RemoveParty(tCallInfoEx* call, tPartyInfoEx& party) {
    cmLog->Printf("CM: tCallManager::RemoveParty(%s, %s)", party.jid, party.name);
    const bool viewed = ReleaseViewerOf(party.jid);
    const bool video = !call->videoSharingParty.empty() && !strcasecmp(call->videoSharingParty.c_str(), party.jid);
    const bool sharing = viewed || video;
    tiCallEvents* e = Ev();
    // A party may be sharing through a viewer, through video, or both; one close event covers
    // either case, and it comes before the leave event.
    if (sharing) {
        if (video) call->videoSharingParty.clear();
        if (e) e->OnRemoteWindowClosed(party.jid);
    }
    if (e) e->OnPartyLeave(call->id, party.id);
    if (party.ssrc) {
        DropVParty(call, party.ssrc);
        EndVPartyStream(call, party.ssrc);
        // Remembers the number of the departed stream; UpdateParty takes it off again if a party
        // is later given the same one.
        call->goneSsrcs.insert(party.ssrc);
    }
}

// Also used for a party already shown, to pass on a new name or ssrc. Without a video stream it
// does nothing, and a failure is logged but does not stop the caller.
void tCallManager::ShowVParty(tCallInfoEx* call, const tPartyInfoEx& party) {
    const uint64_t video = call->streamHandles[1];
    if (!mediaManager || video == 0 || video == kNoHandle) return;
    const int r = mediaManager->AddVParty(video, party.ssrc, party.name, party.id);
    if (r != 0) cmLog->Printf("CM: AddVParty(%s, %s, %u) error: %d", party.jid, party.name, party.ssrc, r);
}

// A stream a party stopped sending stays in the channel until it times out:
// once the one-to-one peer's stream has moved, only the streams its records
// name are shown. Set from the signalling thread without the calls lock, as the
// renderer is made anew on the main thread.
void tCallManager::ShowOnlyNamedStreams(tCallInfoEx* call) {
    const uint64_t video = call->streamHandles[1];
    if (!mediaManager || !signallingTasks_ || !tCallInfoEx::HasStream(video) || call->legacyMode != 0) return;
    // The task gets the id and the handle by value, as the call may be gone before it runs.
    const unsigned id = call->id;
    signallingTasks_->AddTask(new tFunctionTask("tShowNamedStreamsTask",
                                                [this, id, video] {
                                                    {
                                                        // The lock covers just the check that the call still
                                                        // exists with the same video stream. It is released
                                                        // before SetOption, which may wait for the main
                                                        // thread.
                                                        std::lock_guard<std::recursive_mutex> guard(callsLock);
                                                        tCallInfoEx* r = calls_.FindCall(uint32_t(id));
                                                        if (!r || r->streamHandles[1] != video) return;
                                                    }
                                                    if (mediaManager) mediaManager->SetOption(video, "renderer.show_all", "0");
                                                },
                                                this),
                              0, true);
}

// The counterpart of ShowVParty: does nothing without a video stream, and the result of DelVParty
// is not looked at.
void tCallManager::DropVParty(tCallInfoEx* call, uint32_t ssrc) {
    const uint64_t video = call->streamHandles[1];
    if (mediaManager && video != 0 && video != kNoHandle) mediaManager->DelVParty(video, ssrc);
}

// The stream of a party that left ends at once: the focus's BYE for it may
// come late or not at all, and a shown-all channel would keep its place until
// the stream times out. After the calls lock: the engine takes the channel's
// session.
void tCallManager::EndVPartyStream(tCallInfoEx* call, uint32_t ssrc) {
    const uint64_t video = call->streamHandles[1];
    if (!mediaManager || !tCallInfoEx::HasStream(video)) return;
    // Captures the handle and ssrc rather than the call, which may no longer exist by then; the
    // manager is tested again for the same reason.
    AfterCallsLock([this, video, ssrc] {
        if (mediaManager) mediaManager->EndVPartyStream(video, ssrc);
    });
}

// With legacyMode 1 the delayed route is tried first, and 0 from it means the data was taken. If
// it refuses, or in another mode, the data goes out at once. For texts, `length` includes the
// closing NUL.
int tCallManager::SendPartyData(tCallInfoEx* call, const char* name, const void* data, unsigned long length) {
    std::string peer = call->peerId;
    if (call->legacyMode == 1 && DelayedSendData(peer.c_str(), name, data, length) == 0) return CM_OK;
    return OnSendData(peer.c_str(), name, data, length);
}

int tCallManager::OnSendParticipantAttribute(unsigned id, unsigned partyId, const char* name, const char* value) {
    std::lock_guard<std::recursive_mutex> guard(callsLock);
    tCallInfoEx* r = calls_.FindCall(uint32_t(id));
    if (!r) return CM_NOT_FOUND;
    const tPartyInfoEx* party = nullptr;
    for (const auto& p : r->parties)
        if (p.id == partyId) party = &p;
    if (!party) return CM_NOT_FOUND;
    // A name not in the table gives -1. The text is still sent with that name, but its value is 0
    // whatever the caller passed; "ra" is forced onto the same path below.
    int row = ModerationRow(name);
    // Remote access is granted only while a window is shared.
    if (row == kAttrRa) row = -1;
    uint32_t number = row < 0 ? 0 : ModerationValueNumber(row, value);
    char text[512];
    int n = std::snprintf(text, sizeof text, "pid:%s;attr:%s;val:%u", party->jid, name ? name : "", number);
    // snprintf returns the length it needed, so 512 or more means the text was cut. It is refused
    // rather than sent with a damaged value.
    if (n < 0 || size_t(n) >= sizeof text) return CM_TOO_LONG;
    return SendPartyData(r, cn_PARTY_MODERATION_ATTRIBUTES, text, (unsigned long)n + 1);
}

// Turns [{"party": jid, "attribs": {name: value, ...}}, ...] into "pid:...;attr:...;val:..."
// records laid end to end, each closed by a NUL. Only text that does not parse gives false; an
// empty array or another JSON type gives true with `out` empty.
bool tCallManager::json_to_multistring(std::vector<char>& out, const char* json, unsigned callId) {
    out.clear();
    cJSON* root = cJSON_Parse(json ? json : "");
    if (!root) {
        const char* at = cJSON_GetErrorPtr();
        cmLog->Printf("CM: %s failed: [%s]\n", "json_to_multistring", at ? std::string(at).substr(0, 64).c_str() : "");
        return false;
    }
    int count = cJSON_GetArraySize(root);
    // The type is tested as well as the count, because cJSON also counts the members of an object.
    // `json` cannot be null here: null was parsed as an empty text, which fails above.
    if (!cJSON_IsArray(root) || count == 0) {
        cmLog->Printf("CM: %s array is empty: [%s]\n", "json_to_multistring", json);
        cJSON_Delete(root);
        return true;
    }
    // The room is shared by the whole message, not reserved per item: two items give 512 bytes,
    // which one of them may nearly fill.
    size_t room = size_t(count) * 256, used = 0;
    out.resize(room);
    // Looked up once. If the call is unknown, the items are all skipped and the result is true
    // with no records.
    bool haveCall;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        haveCall = calls_.FindCall(uint32_t(callId)) != nullptr;
    }
    for (cJSON* item = root->child; item; item = item->next) {
        // Members are taken by position: "party" must come first and "attribs" second, names in
        // any case. An item in another order is skipped without a log line.
        cJSON* party = cJSON_IsObject(item) ? item->child : nullptr;
        cJSON* attribs = party ? party->next : nullptr;
        if (!party || !party->string || strcasecmp(party->string, "party") != 0 || !cJSON_IsString(party) ||
            !attribs || !attribs->string || strcasecmp(attribs->string, "attribs") != 0 || !cJSON_IsObject(attribs) ||
            !haveCall)
            continue;
        for (cJSON* m = attribs->child; m; m = m->next) {
            const char* key = m->string ? m->string : "";
            // Left out for the same reason as in OnSendParticipantAttribute: it is granted only
            // while a window is shared.
            if (!strcasecmp(key, "ra")) continue;
            char value[64] = "";
            // The ssrc is printed unsigned because it uses the full 32 bits: 3000000000 would come
            // out as -1294967296 with %d. Strings bypass this buffer and are copied whole; null,
            // arrays and objects leave the value empty.
            if (cJSON_IsFalse(m))
                std::snprintf(value, sizeof value, "0");
            else if (cJSON_IsTrue(m))
                std::snprintf(value, sizeof value, "1");
            else if (cJSON_IsNumber(m) && !strcasecmp(key, "ssrc"))
                std::snprintf(value, sizeof value, "%u", unsigned(Norvan::json_integer(m)));
            else if (cJSON_IsNumber(m))
                std::snprintf(value, sizeof value, "%d", int(Norvan::json_integer(m)));
            std::string record = std::string("pid:") + party->valuestring + ";attr:" + key + ";val:" +
                                 (cJSON_IsString(m) ? m->valuestring : value);
            // With room 512 and 500 bytes used, a record of 10 characters ends at 511 and fits,
            // while one of 11 would reach 512 and is left out. The loop goes on, so a shorter
            // record after it can still be sent.
            if (used + record.size() + 1 >= room) {
                cmLog->Printf("CM: %s too many data, buffer overflow", "json_to_multistring");
                continue;
            }
            std::memcpy(out.data() + used, record.c_str(), record.size() + 1);
            used += record.size() + 1;
        }
    }
    // Cuts the vector to the bytes written, so its size is the length to send, the last record's
    // NUL included.
    out.resize(used);
    cJSON_Delete(root);
    return true;
}

int tCallManager::OnSendParticipantAttribute2(unsigned id, const char* json) {
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        if (!calls_.FindCall(uint32_t(id))) {
            cmLog->Printf("CM: %s failed: call %d not found", "OnSendParticipantAttribute2", int(id));
            return CM_INVALID_ARG;
        }
    }
    // Parsed without callsLock held over the whole step, so the call can end meanwhile. That is
    // why it is looked up again below, and why the pointer from the first check is not kept.
    std::vector<char> buffer;
    if (!json_to_multistring(buffer, json, id)) {
        cmLog->Printf("CM: %s failed: %d", "OnSendParticipantAttribute2", CM_INVALID_ARG);
        return CM_INVALID_ARG;
    }
    // Nothing left to send counts as success.
    if (buffer.empty()) return CM_OK;
    std::lock_guard<std::recursive_mutex> guard(callsLock);
    tCallInfoEx* r = calls_.FindCall(uint32_t(id));
    if (!r) return CM_NOT_FOUND;
    int code = SendPartyData(r, cn_PARTY_MODERATION_ATTRIBUTES, buffer.data(), (unsigned long)buffer.size());
    if (code != CM_OK) cmLog->Printf("CM: %s SendData failed: %d", "OnSendParticipantAttribute2", code);
    return code;
}

int tCallManager::OnSetParticipantPriority(unsigned id, unsigned partyId, unsigned priority) {
    cmLog->Printf("CM: SetParticipantPriority(%x, %x, %u)", id, partyId, priority);
    if (!mediaManager) return CM_NOT_SIGNED_IN;
    std::string own = OwnPeerId();
    std::lock_guard<std::recursive_mutex> guard(callsLock);
    tCallInfoEx* r = calls_.FindCall(uint32_t(id));
    if (!r) {
        cmLog->Printf("CM: SetParticipantPriority call not found");
        return CM_NOT_FOUND;
    }
    tPartyInfoEx* party = nullptr;
    for (auto& p : r->parties)
        if (p.id == partyId) party = &p;
    if (!party) {
        cmLog->Printf("CM: SetParticipantPriority participant not found");
        return CM_NOT_FOUND;
    }
    // The user's own entry has no priority to set, and the caller gets the same code as for an
    // unknown party.
    if (!strcasecmp(party->jid, own.c_str())) {
        cmLog->Printf("CM: SetParticipantPriority ignored for myself");
        return CM_NOT_FOUND;
    }
    bool listed = false;
    for (auto& p : r->partyPriorities)
        if (!strcasecmp(p.first.c_str(), party->jid)) {
            // An unchanged priority is not sent again. A party with no entry in the list does not
            // get here, so its first priority goes out whatever the value.
            if (p.second == priority) return CM_OK;
            p.second = priority;
            listed = true;
        }
    if (!listed) r->partyPriorities.emplace_back(party->jid, priority);
    party->priority = priority;
    char text[256];
    // Always fits: a jid has at most 127 characters and the number at most 10 digits, so with the
    // labels the text is 146 characters plus the NUL.
    int n = std::snprintf(text, sizeof text, "pid:%s;val:%u", party->jid, priority);
    int code = SendPartyData(r, "party-visibility", text, (unsigned long)n + 1);
    if (code != CM_OK) {
        cmLog->Printf("CM: SetParticipantPriority OnSendData(..) error: %d", code);
        return code;
    }
    // By now the request has gone out; this code just tells the caller that the party has a stream
    // while the call has no video channel to show it.
    if (party->ssrc && !tCallInfoEx::HasStream(r->streamHandles[1])) {
        cmLog->Printf("CM: SetParticipantPriority invalid state");
        return CM_NOT_SIGNED_IN;
    }
    return CM_OK;
}

// ---------------------------------------------------------------- SSRC

int tCallManager::OnChannelSSRCUpdate(uint64_t handle, uint32_t ssrc) {
    // Filled in under the lock and used after it, so that the conference text is sent without
    // callsLock. Results: 0 for sent or not needed, 1 for a failed send, 3 when no call or peer
    // fits.
    std::string peer;
    int32_t mode = 1;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        if (calls_.GetCount() == 0) return 3;
        tCallInfoEx* found = nullptr;
        for (size_t i = 0; i < calls_.GetCount() && !found; ++i) {
            tCallInfoEx* r = calls_.GetById(i);
            // Above 5.0.0.30 the conference server learns it from the stream.
            if (r->legacyMode == 1 && r->confServerVersion > 0x000500000000001eull) return 0;
            if (r->streamHandles[1] == handle) found = r;
        }
        if (!found) return 3;
        if (found->legacyMode == 0) return OnP2P_CallUpdateSSRC(found, ssrc);
        Norvan::tiPhoneUser* user = nullptr;
        if (!found->call || found->call->GetUser(&user) != 0 || !user) return 3;
        peer = Traits().GetPeerIdFromURI(GetUserUri(user));
        mode = found->legacyMode;
    }
    if (peer.empty()) return 3;
    char text[512];
    std::snprintf(text, sizeof text, "pid:%s;attr:%s;val:%u", OwnPeerId().c_str(), "ssrc", ssrc);
    // Measured from the buffer rather than taken from snprintf, so it stays within the 512 bytes
    // even when the text was cut.
    const unsigned long length = std::strlen(text) + 1;
    // The same choice of route as SendPartyData, made here with the copied peer and mode because
    // the call must not be touched once the lock is released.
    if (mode == 1 && DelayedSendData(peer.c_str(), cn_PARTY_MODERATION_ATTRIBUTES, text, length) == 0) return 0;
    return OnSendData(peer.c_str(), cn_PARTY_MODERATION_ATTRIBUTES, text, length) != CM_OK ? 1 : 0;
}

// Called by OnChannelSSRCUpdate with callsLock held, which keeps `call` valid. It sends the whole
// own record as JSON, not a single attribute as for a conference.
int tCallManager::OnP2P_CallUpdateSSRC(tCallInfoEx* call, uint32_t ssrc) {
    const std::string text = P2PSelfRecord(OwnPeerId(), OwnDisplayName(), ssrc);
    cmLog->Printf("CM: OnP2P_CallUpdateSSRC(%s)", text.c_str());
    Norvan::tiPhoneUser* user = nullptr;
    if (!call->call || call->call->GetUser(&user) != 0 || !user) return 1;
    const std::string peer = Traits().GetPeerIdFromURI(GetUserUri(user));
    if (peer.empty()) return 1;
    // The text and two NUL bytes.
    std::string data(text);
    data.push_back('\0');
    data.push_back('\0');
    const int r = SendData(peer.c_str(), cn_PARTY_MODERATION_ATTRIBUTES, data.data(), (unsigned long)data.size());
    // A failed send is reported as 1 except when signed in with est_SIP, where the result is 0
    // either way.
    return r != CM_OK && signType_ != est_SIP ? 1 : 0;
}

}  // namespace Tandemo
