// The media manager's notifications: the record queue, messages to the
// signalling thread, the engine's notifications and the periodical task.

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/base/system/kdl_system.h"
#include "engine/media/audio/device/core_audio_device_set.h"
#include "engine/media/manager/media_engine.h"

namespace Norvan {

// ---------------------------------------------------------------- notification records

tMessage* tMessagesQueue::New() {
    {
        // The free list has its own lock, and the block ends before the allocation below, so a
        // thread returning or taking a record does not wait for new.
        std::lock_guard<std::mutex> hold(freeLock_);
        if (!free_.empty()) {
            tMessage* m = free_.back();
            free_.pop_back();
            // A recycled record still holds its last category, code and payload. Clearing it makes
            // it equal to a freshly allocated one, which QueueNotification relies on when it is
            // given a size but no payload.
            std::memset(m, 0, sizeof *m);
            return m;
        }
    }
    return new tMessage{};
}

void tMessagesQueue::Push(tMessage* message) {
    // Just the push that finds the queue empty posts eMsgNotifications, since
    // ProcessVVENotifications drains until Pop returns null. If A and B are pushed before the
    // drain, A posts, B does not, and one pass delivers both. The post is made after pendingLock_
    // is released, so this lock is not held while Post takes messagesLock_.
    bool wasEmpty;
    {
        std::lock_guard<std::mutex> hold(pendingLock_);
        wasEmpty = pending_.empty();
        pending_.push_back(message);
    }
    if (wasEmpty && owner_) owner_->Post(tMediaEngine::eMsgNotifications, 0, 0);
}

// The caller owns the popped record and hands it back through Free. Null on an empty queue is what
// ends the drain loop.
tMessage* tMessagesQueue::Pop() {
    std::lock_guard<std::mutex> hold(pendingLock_);
    if (pending_.empty()) return nullptr;
    tMessage* m = pending_.front();
    pending_.pop_front();
    return m;
}

// The record goes back as it is and is cleared when New takes it again. Nothing is deleted here,
// so the free list keeps its size until Clear.
void tMessagesQueue::Free(tMessage* message) {
    std::lock_guard<std::mutex> hold(freeLock_);
    free_.push_back(message);
}

bool tMessagesQueue::IsEmpty() {
    std::lock_guard<std::mutex> hold(pendingLock_);
    return pending_.empty();
}

// Both lists are swapped out under their locks and deleted after the locks are released. A record
// that has been popped but not yet freed is in neither list and survives this call.
void tMessagesQueue::Clear() {
    std::deque<tMessage*> pending;
    std::vector<tMessage*> freeList;
    {
        std::lock_guard<std::mutex> hold(pendingLock_);
        pending.swap(pending_);
    }
    {
        std::lock_guard<std::mutex> hold(freeLock_);
        freeList.swap(free_);
    }
    for (tMessage* m : pending) delete m;
    for (tMessage* m : freeList) delete m;
}

// ---------------------------------------------------------------- messages

void tMediaEngine::Post(unsigned kind, uint64_t first, uint64_t second) {
    // The task is added under the lock Destroy takes to set stopping_, so no
    // task can be added after Destroy's last removal of it.
    std::lock_guard<std::mutex> hold(messagesLock_);
    // One task serves the whole message queue: it is added when the first message enters an empty
    // queue, and ProcessMessages adds it again while messages remain. Three quick posts thus add
    // it once here and twice there, and it runs three times.
    const bool wasEmpty = messages_.empty();
    messages_.push_back({kind, first, second});
    if (wasEmpty && signalling_ && !stopping_) signalling_->AddTask(&messageTask_, 0, false);
}

// Handles a single message per run, so other tasks of the signalling thread can run between two
// messages.
void tMediaEngine::ProcessMessages() {
    tInternalMessage m;
    bool more;
    {
        // The message is copied out and the lock released before the switch, because a handler can
        // post again: ProcessVVENotifications may queue a camera notice, which ends in Post.
        // messagesLock_ is not recursive, so holding it here would deadlock.
        std::lock_guard<std::mutex> hold(messagesLock_);
        if (messages_.empty()) return;
        m = messages_.front();
        messages_.pop_front();
        more = !messages_.empty();
    }
    switch (m.kind) {
    case eMsgSsrcChange:
        OnSsrcChangeMessage(reinterpret_cast<void*>(uintptr_t(m.first)), uint32_t(m.second));
        break;
    case eMsgRendererSize:
        OnRendererSizeMessage(reinterpret_cast<void*>(uintptr_t(m.first)), m.second);
        break;
    case eMsgLayoutChanged:
        OnLayoutChangedMessage(reinterpret_cast<void*>(uintptr_t(m.first)));
        break;
    case eMsgNotifications:
        ProcessVVENotifications();
        break;
    // The message carries just the callback point; the levels are read now, at delivery.
    // optionLock_ keeps levelCheck_ from being deleted by the option setters during the read, and
    // it is released before the owner is called.
    case eMsgAudioLevel: {
        tAudioLevelCheck::tValues values;
        {
            std::lock_guard<std::recursive_mutex> hold(optionLock_);
            if (levelCheck_) levelCheck_->get_values(static_cast<ECallbackPoint>(m.first), values);
        }
        if (!values.empty() && events_) events_->OnAudioLevel(values.back().second, values.back().first);
        break;
    }
    default:
        break;  // renderer and SSRC messages come with video streams
    }
    if (more && signalling_ && !stopping_) signalling_->AddTask(&messageTask_, 0, false);
}

// Told to the owner in host order; a refusal makes the next packet tell it
// again.
void tMediaEngine::OnSsrcChangeMessage(void* channel, uint32_t networkSsrc) {
    // The owner is called with no lock held, and 0 from it means accepted. After a refusal the
    // stream is looked up afresh, so one that was closed in the meantime is skipped.
    if (!events_ || events_->OnChannelSSRCUpdate(channel, ntohl(networkSsrc)) == 0) return;
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    if (tChannelInfo* info = FindLocked(channel)) info->lastSsrc = 0;
}

void tMediaEngine::OnAudioLevel(ECallbackPoint point) { Post(eMsgAudioLevel, static_cast<uint64_t>(point), 0); }

// The context has to be the tMediaEngine itself, passed as a void pointer, for the cast to hold.
void tMediaEngine::OnNotifyHandler(void* context, const _HX_tNotification* notification) {
    if (context && notification) static_cast<tMediaEngine*>(context)->OnNotify(notification);
}

// Copies the payload, so the caller's buffer may go once this returns. Bytes beyond the record's
// payload are cut off, and the size is 16 plus what was kept: a 4-byte gain gives 20. A null
// payload with a size counts the bytes but leaves them zero.
void tMediaEngine::QueueNotification(uint32_t category, uint32_t code, const void* payload, size_t size) {
    tMessage* m = notifications_.New();
    m->category = category;
    m->code = code;
    size = std::min(size, sizeof m->payload);
    if (payload && size) std::memcpy(m->payload, payload, size);
    m->size = 16 + size;
    notifications_.Push(m);
}

void tMediaEngine::OnNotify(const _HX_tNotification* n) {
    // Data words follow the header, as many as the record's size holds.
    uint64_t words[8] = {};
    // Whole 8-byte words after the header are counted, at most 8; 20 bytes of data give 2 words
    // and the last 4 bytes are ignored. Words the record does not hold stay zero, so the cases
    // below can read them without checking the size. The comparison comes first so that the
    // subtraction cannot go below zero.
    size_t have = n->Size > sizeof(_HX_tNotification) ? (n->Size - sizeof(_HX_tNotification)) / 8 : 0;
    have = std::min<size_t>(have, 8);
    std::memcpy(words, reinterpret_cast<const uint8_t*>(n) + sizeof(_HX_tNotification), have * 8);
    switch (n->Kind) {
    case 1:
        QueueNotification(1, 101, nullptr, 0);
        QueueNotification(1, 102, nullptr, 0);
        break;
    case 2:
        // The 256 bytes are room for a device name that ProcessVVENotifications fills in at
        // delivery, when it asks the speaker (103) or the microphone (104).
        QueueNotification(1, 103, nullptr, 256);
        QueueNotification(1, 104, nullptr, 256);
        break;
    case 3:
        QueueNotification(2, 151, nullptr, 0);
        break;
    case kNotifyDeviceGain: {
        // 32-bit fields, as the device set posts them.
        if (n->Size < sizeof(tsDeviceGainNotification)) return;
        tsDeviceGainNotification gain;
        std::memcpy(&gain, n, sizeof gain);
        uint32_t code;
        // Several device kinds share the microphone's code 105, and a kind not listed ends the
        // call without a notification.
        switch (gain.device) {
        case 1: case kGainMicrophone: case 5: code = 105; break;
        case kGainSpeakerMuted: code = 107; break;
        case kGainSpeaker: code = 106; break;
        default: return;
        }
        uint32_t value = static_cast<uint32_t>(gain.volume);
        QueueNotification(1, code, &value, sizeof value);
        break;
    }
    case 20: {
        // Each of the three bits queues a notification of its own, so flags 5 gives 201 and 203.
        // The third element of p stays zero here because ProcessVVENotifications writes the
        // process load at byte 8 of category 16 payloads.
        uint32_t flags = static_cast<uint32_t>(words[0]);
        if (flags & 1) {
            uint32_t p[3] = {static_cast<uint32_t>(words[2]), 0, 0};
            QueueNotification(16, 201, p, sizeof p);
        }
        if (flags & 2) {
            // Values 1 and 2 change places, 0, 3 and 4 stay as they are, and 5 or more becomes 5.
            static const uint32_t kProfiles[] = {0, 2, 1, 3, 4};
            uint32_t v = static_cast<uint32_t>(words[1]);
            uint32_t p[3] = {v < 5 ? kProfiles[v] : 5, 0, 0};
            QueueNotification(16, 202, p, sizeof p);
        }
        if (flags & 4) {
            uint32_t p[3] = {static_cast<uint32_t>(words[3]), static_cast<uint32_t>(words[4]), 0};
            QueueNotification(16, 203, p, sizeof p);
        }
        break;
    }
    case 21: {
        // Direction at 16, the codec's name at 24, bit-rate index and frames
        // per packet at 32 and 36, FEC flag, media and FEC packets from 40.
        const uint8_t* r = reinterpret_cast<const uint8_t*>(n);
        // The 280 bytes are 256 for the name and 24 for six 32-bit values: bit-rate index, frames
        // per packet, direction, then the three from offset 40. The name's text is copied, not its
        // pointer, since delivery comes later. A record under 56 bytes goes out zeroed with code
        // 251.
        uint8_t p[280] = {};
        uint32_t direction = 0;
        if (n->Size >= 56) {
            const char* name = nullptr;
            std::memcpy(&direction, r + 16, 4);
            std::memcpy(&name, r + 24, sizeof name);
            if (name) std::snprintf(reinterpret_cast<char*>(p), 256, "%s", name);
            uint32_t v[6];
            std::memcpy(&v[0], r + 32, 8);
            v[2] = direction;
            std::memcpy(&v[3], r + 40, 12);
            std::memcpy(p + 256, v, sizeof v);
        }
        QueueNotification(32, direction == 0 ? 251 : direction == 1 ? 252 : 253, p, sizeof p);
        break;
    }
    case 22: {
        auto* t = reinterpret_cast<const _HX_tTextNotification*>(n);
        uint8_t p[280] = {};
        if (n->Size >= sizeof(_HX_tTextNotification) && t->text) std::snprintf(reinterpret_cast<char*>(p), 256, "%s", t->text);
        // The codes are the same as for the codec record above, and the category, 64 here and 32
        // there, tells the two apart.
        uint32_t code = words[0] == 0 ? 251 : words[0] == 1 ? 252 : 253;
        QueueNotification(n->Kind == 21 ? 32 : 64, code, p, 256);
        break;
    }
    case 1002:
    case 1003:
        // The first two words travel as 16 bytes. At delivery the first is read as the channel
        // handle, and for 302 the second is read as the participant.
        QueueNotification(128, n->Kind == 1002 ? 301 : 302, words, 16);
        break;
    case 7001:
        Log("MM: %s: DTLS-SRTP verified on #%u, component %u", "OnNotify", static_cast<unsigned>(words[0]),
            static_cast<unsigned>(words[1]));
        break;
    case 7002:
        // The handshake failed or the peer's certificate did not match.
        Log("MM: %s: DTLS-SRTP failed on #%u, code %d", "OnNotify", static_cast<unsigned>(words[0]),
            static_cast<int>(words[1]));
        QueueNotification(128, 303, words, 16);
        break;
    default:
        if (n->Kind >= 1004 && n->Kind <= 1012)
            Log("MM: %s:ch id:%u sz:%u; tm:%u; ch:#%u/%x%%", "OnNotify", n->Kind, n->Size,
                static_cast<unsigned>(n->Time), static_cast<unsigned>(words[0]), static_cast<unsigned>(words[1]));
        else if (n->Kind >= 4000 && n->Kind <= 4006)
            Log("MM: %s:cf id:%u sz:%u; tm:%u; ch:#%u/%x; mask:%x", "OnNotify", n->Kind, n->Size,
                static_cast<unsigned>(n->Time), static_cast<unsigned>(words[0]), static_cast<unsigned>(words[1]),
                static_cast<unsigned>(words[2]));
        break;
    }
}

// Drains the queue and completes the records whose content has to be current at delivery, then
// calls the owner. A record queued from inside the loop is picked up by the same loop; the extra
// message its push posts then finds the queue empty and does no harm.
void tMediaEngine::ProcessVVENotifications() {
    while (tMessage* m = notifications_.Pop()) {
        if (m->category == 16) {
            _HX_tCPULCState state{};
            if (HX_CPULC_GetState(&state) == HX_OK) {
                uint32_t load = static_cast<uint32_t>(state.processLoad);
                std::memcpy(m->payload + 8, &load, sizeof load);
            }
        }
        // Without an owner the records are still returned to the free list, so the queue empties
        // either way.
        if (!events_) {
            notifications_.Free(m);
            continue;
        }
        bool deliver = true;
        if (m->code == 103 || m->code == 104) {
            // The name is asked for now, not when the notification was queued, so the owner gets
            // the device that is current at this moment.
            std::string name = m->code == 103 ? speaker_.Current() : microphone_.Current();
            std::snprintf(reinterpret_cast<char*>(m->payload), 256, "%s", name.c_str());
            m->size = 16 + 256;
        } else if (m->code == 151) {
            // The device list changed: a camera that changed with it is
            // named (152, delivered after this one).
            const std::string current = camera_.Current();
            if (current != tCamera::PreviousName()) {
                tCamera::SetPreviousName(current);
                // 255 characters and the terminator make the 256 bytes that a name may take in the
                // payload.
                const std::string text = current.substr(0, 255);
                QueueNotification(2, 152, text.c_str(), text.size() + 1);
            }
            gst_.update_devices();
        } else if (m->code == 152) {
            // The name queued with 152 is replaced by the current one, which in the H.264 camera
            // mode comes from gst_. OptCamCurrentSet relies on this, as it queues the
            // placeholder's name in that mode.
            const std::string name = H264CameraMode() ? gst_.camera_name() : camera_.Current();
            std::snprintf(reinterpret_cast<char*>(m->payload), 256, "%s", name.c_str());
            m->size = 16 + 256;
        } else if (m->code == 301) {
            uint64_t channel;
            std::memcpy(&channel, m->payload, sizeof channel);
            tFecParams request{0, 0, 0};
            bool voice = false;
            {
                // channelLock_ is released before optionLock_ is taken and before the request is
                // sent. If the stream has gone, info is null and no request is made. The owner is
                // not told of 301 itself.
                std::lock_guard<std::recursive_mutex> hold(channelLock_);
                tChannelInfo* info = FindLocked(reinterpret_cast<void*>(channel));
                voice = info && info->type == eMediaVoice;
            }
            if (voice) {
                {
                    std::lock_guard<std::recursive_mutex> hold(optionLock_);
                    request = opt_.voiceFecRequest;
                }
                SendFECRequest(reinterpret_cast<void*>(channel), false, request);
            }
            deliver = false;
        } else if (m->code == 302) {
            // The owner hears of 302 when no voice stream has a participant left. With counts of 1
            // and 0 the sum is 1 and the notice is dropped; a stream whose count cannot be read
            // adds nothing.
            uint32_t sum = 0;
            std::vector<void*> handles = VoiceHandles(nullptr);
            for (void* h : handles) {
                uint32_t c = 0;
                if (HXVoice_GetParticipantCount(h, &c) == HX_OK) sum += c;
            }
            if (sum != 0) {
                deliver = false;
            } else {
                uint64_t channel, participant;
                std::memcpy(&channel, m->payload, 8);
                std::memcpy(&participant, m->payload + 8, 8);
                Log("MM: %s chrp(#%x:%x)", "ProcessVVENotifications", static_cast<unsigned>(channel),
                    static_cast<unsigned>(participant));
            }
        }
        if (deliver) events_->OnVVENotification(m);
        notifications_.Free(m);
    }
}

void tMediaEngine::RunPeriodical() {
    PeriodicalFunction();
    if (signalling_ && !stopping_ && !signalling_->IsStopped()) signalling_->AddTask(&periodicalTask_, 1000, false);
}

void tMediaEngine::ResetPeriodicalTask() {
    // The pending run is removed first. Otherwise it would stay next to the one added below, and
    // as RunPeriodical adds itself again, two chains would go on side by side.
    RemoveAll(signalling_, &periodicalTask_);
    PeriodicalFunction();
    if (signalling_) signalling_->AddTask(&periodicalTask_, 1000, false);
}

// The first participant with a round trip above zero gives the result, and rtt is written in that
// case alone. The loop is bounded by both counts because the number of participants can change
// between the two engine calls.
bool tMediaEngine::GetVoiceRTT(void* handle, unsigned int& rtt) {
    uint32_t participants = 0;
    if (HXVoice_GetParticipantCount(handle, &participants) != HX_OK || participants == 0) return false;
    std::vector<uint64_t> ids(participants);
    uint32_t n = participants;
    if (HXVoice_EnumParticipants(handle, &n, ids.data(), 0) != HX_OK) return false;
    for (uint32_t i = 0; i < n && i < participants; ++i) {
        _HX_tNetworkStatistics net{};
        if (HX_GetParticipantStatistics(handle, ids[i], nullptr, reinterpret_cast<_HX_tParticipantStatistics*>(&net)) !=
            HX_OK)
            continue;
        const unsigned value = net.roundTripMs > 0 ? static_cast<unsigned>(net.roundTripMs) : 0;
        if (value == 0) continue;
        rtt = value;
        Log("MM: GetVoiceRTT() [%u:%f]net[%f:%f]", value, static_cast<double>(net.smoothedRoundTripMs),
            static_cast<double>(net.lossPercent), static_cast<double>(net.cumulativeLost));
        return true;
    }
    return false;
}

void tMediaEngine::PeriodicalFunction() {
    uint32_t now = KDL_Time_GetMillisecond();
    if (now - lastRttPoll_ > 400) {
        lastRttPoll_ = now;
        // -1 stays when no voice stream yields a round trip, so lastVoiceRtt_ does not keep an old
        // value.
        int voiceRtt = -1;
        for (void* h : VoiceHandles(nullptr)) {
            unsigned rtt = 0;
            void* channel;
            {
                // The list of handles is a snapshot, so each stream is looked up again before use;
                // one closed since then gives null and is passed over.
                std::lock_guard<std::recursive_mutex> hold(channelLock_);
                tChannelInfo* info = FindLocked(h);
                channel = info ? info->handle : nullptr;
            }
            if (channel && GetVoiceRTT(channel, rtt)) {
                voiceRtt = static_cast<int>(rtt);
                break;
            }
        }
        lastVoiceRtt_ = voiceRtt;
    }
    bool statisticsPass = false;
    if (now - lastStatistics_ >= 3000) {
        lastStatistics_ = now;
        statisticsPass = ChannelCount() > 0;
    }
    ValidateRenderers();
    if (!events_) return;
    uint64_t sum = 0;
    std::vector<void*> handles;
    {
        // The handles are copied so that ChannelBitrate runs without this function holding
        // channelLock_.
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        for (auto& entry : channels_) handles.push_back(entry.first);
    }
    for (void* h : handles) {
        bool ok = false;
        unsigned rate = ChannelBitrate(h, ok);
        if (ok) sum += rate;
    }
    uint32_t delay = 500;  // "video.rtx-jb-delay"
    // With rates in bits per second and the delay in milliseconds, dividing by 8 and by 1000 gives
    // bytes: 1600000 over 500 ms makes 100000.
    events_->OnMediaBufferSize(static_cast<int>(sum * delay / 8000));
    if (statisticsPass) {
        _HX_tCPULCState state{};
        _HX_tCPULCParams params{};
        if (HX_CPULC_GetState(&state) == HX_OK && HX_CPULC_GetParams(&params) == HX_OK && params.Enable) {
            unsigned load = std::min<unsigned>(100, static_cast<unsigned>(state.processLoad));
            // The larger value comes first because both are unsigned. lastCpuLoad_ moves just when
            // a change is reported, so slow drift adds up: from 40, a load of 45 is silent and 46
            // is reported.
            unsigned diff = load > lastCpuLoad_ ? load - lastCpuLoad_ : lastCpuLoad_ - load;
            if (diff > 5) {
                lastCpuLoad_ = load;
                // This record is on the stack and goes straight to the owner, past the queue, so
                // the pointer is valid just during the call.
                tMessage m{};
                m.category = 16;
                m.code = 204;
                std::memcpy(m.payload, &load, sizeof load);
                m.size = 16 + sizeof load;
                events_->OnVVENotification(&m);
            }
        }
    }
}

// A null handle selects all voice streams that have an engine channel. The result holds keys of
// channels_, and a stream may be closed once the lock is released.
std::vector<void*> tMediaEngine::VoiceHandles(void* handle) {
    std::vector<void*> out;
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    for (auto& entry : channels_)
        if (entry.second->type == eMediaVoice && entry.second->handle && (!handle || entry.first == handle))
            out.push_back(entry.first);
    return out;
}

}  // namespace Norvan
