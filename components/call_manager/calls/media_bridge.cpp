// The media side over the media manager: streams, packets, hold, mute,
// DTMF and options, and its outgoing packets handed to the call manager.

#include <cstring>
#include <vector>

#include "components/call_manager/calls/call_media.h"
#include "engine/media/manager/layout/media_render_info.h"
#include "engine/media/manager/media_manager.h"
#include "engine/media/manager/media_options.h"

namespace Tandemo {

namespace {

// Turns a call manager handle into the media manager's. The all-ones kNoHandle becomes the
// manager's own "no call" value, which is how a global option reaches it; other values are the
// stream pointer itself, stored as an integer.
inline void* H(uint64_t handle) {
    return handle == kNoHandle ? Norvan::tiMediaManager::INVALID_MEDIA_CALL_ID : reinterpret_cast<void*>(handle);
}

// Adapter between the two sides. Calls from the call manager go down to manager_ with handles and
// enums converted, and the media manager's events come back up to owner_ with the reverse
// conversion. It owns the manager but not the owner, which must outlive it.
class tMediaBridge : public tiCallMedia, public Norvan::tiMediaEvents {
public:
    explicit tMediaBridge(tiCallMediaEvents* owner) : owner_(owner) {}
    bool Start(Norvan::tiTaskManager* signalling, Norvan::tiTaskManager* media,
               kelvo::intrusive_ptr<Norvan::tNorvanLog> log) {
        // The bridge passes itself as the event sink, so owner_ has to be set before this call;
        // the constructor does that.
        manager_ = Norvan::CreateNorvanMediaManager(signalling, media, 1, this, log);
        if (!manager_) return false;
        // A media manager without video refuses sharing-video streams; calls
        // then offer none.
        void* probe = nullptr;
        // Sharing support is tested once by making a real stream, and the answer is kept for
        // CanShareVideo. Both a success code and a non-null handle are needed. The trial stream is
        // finished at once so that it does not linger in the manager.
        canShare_ = manager_->CreateStreaming(Norvan::eMediaSharingVideo, &probe) == 0 && probe;
        if (canShare_) manager_->FinishStreaming(probe);
        return true;
    }

    int CreateStreaming(int mediaType, uint64_t* handle) override {
        void* h = nullptr;
        unsigned r = manager_->CreateStreaming(Norvan::teMediaType(mediaType), &h);
        // On failure the caller's handle is left untouched, so it must look at the result before
        // using it.
        if (r == 0) *handle = reinterpret_cast<uint64_t>(h);
        return int(r);
    }
    // Rebuilds the negotiated list in the media manager's own layout, in the same order. The input
    // must be non-null and end with an entry whose name is null, because that is what stops the
    // loop.
    int StartStreaming(uint64_t handle, const tsMediaRtpItem* items, const tSecurityParameter* security) override {
        std::vector<Norvan::tsMediaRtpItem> map;
        for (size_t i = 0; items[i].name; ++i) {
            Norvan::tsMediaRtpItem m = {};
            m.name = items[i].name;
            m.payloadType = items[i].payloadType;
            m.clockRate = uint32_t(items[i].clockRate);
            m.codecBitrate = uint32_t(items[i].bitRate);
            // Negative numbers count as not given and become 0. Cast directly, a bandwidth of -1
            // would turn into the largest 64-bit value; the two packet times below are guarded in
            // the same way.
            m.maxBitrate = uint64_t(items[i].bandwidth > 0 ? items[i].bandwidth : 0);
            m.h264Profile = uint32_t(items[i].profile);
            m.h264PacketizationMode = uint32_t(items[i].packetizationMode);
            m.packetTime = uint32_t(items[i].packetTime > 0 ? items[i].packetTime : 0);
            m.maxPacketTime = uint32_t(items[i].maxPacketTime > 0 ? items[i].maxPacketTime : 0);
            map.push_back(m);
        }
        // The zeroed entry has a null name and ends the list for the media manager, which is given
        // no length. An empty input therefore still yields a valid list of just this entry.
        map.push_back(Norvan::tsMediaRtpItem{});
        return int(manager_->StartStreaming(H(handle), map.data(), security));
    }
    int FinishStreaming(uint64_t handle) override { return int(manager_->FinishStreaming(H(handle))); }
    int GetDtlsFingerprint(char* buffer, unsigned long size) override {
        return int(manager_->GetDtlsFingerprint(buffer, size));
    }
    int SyncStreams(uint64_t video, uint64_t audio) override {
        return int(manager_->SyncStreams(H(video), H(audio)));
    }
    int PushMediaPacket(uint64_t handle, int packetType, const void* data, uint32_t length) override {
        return int(manager_->PushMediaPacket(H(handle), Norvan::teMediaPacketType(packetType),
                                             static_cast<const char*>(data), length));
    }
    int HoldStream(uint64_t handle, bool on) override { return int(manager_->HoldStream(H(handle), on)); }
    int MuteStream(uint64_t handle, bool on) override { return int(manager_->MuteStream(H(handle), on)); }
    int PushDtmfString(uint64_t handle, const char* digits, int length) override {
        return int(manager_->PushDtmfString(H(handle), digits, length));
    }
    int ForceKeyFrame(uint64_t handle) override { return int(manager_->ForceKeyFrame(H(handle))); }
    int GetSpeakerMute(bool* muted) override { return int(manager_->GetSpeakerMute(muted)); }
    int SetSpeakerMute(bool muted) override { return int(manager_->SetSpeakerMute(muted)); }
    int SetOption(uint64_t handle, const char* key, const char* value) override {
        return int(manager_->SetOption(H(handle), key, value));
    }
    int GetOption(uint64_t handle, const char* key, char* buffer, unsigned long size) override {
        return int(manager_->GetOption(H(handle), key, buffer, size));
    }
    bool GetOptionsInfo(int index, tsOptionInfo* row) override {
        const Norvan::tsOptionInfoEx* r = manager_->GetOptionsInfo(index);
        if (!r) return false;
        *row = tsOptionInfo{r->name, r->type, r->help, r->group};
        return true;
    }
    bool GetCodec(int index, Norvan::tMediaControlCodec* codec) override {
        Norvan::tMediaCodec c;
        if (manager_->GetCodec(index, &c) != 0) return false;
        *codec = Norvan::tMediaControlCodec();
        static const int kKinds[3] = {0, 1, 3};
        // Media kinds 0, 1 and 2 become stream types 0, 1 and 3, so sharing video is 3 here
        // although CreateStreaming takes it as 2. A kind outside that range becomes 4; the range
        // test also keeps the table index in bounds.
        codec->mediaType = c.mediaType >= 0 && c.mediaType <= 2 ? kKinds[c.mediaType] : 4;
        std::memcpy(codec->name, c.encodingName, sizeof codec->name);
        // The copy above takes the full array, which may have no zero in it, so the last byte is
        // forced to end the name.
        codec->name[sizeof codec->name - 1] = 0;
        codec->payloadType = uint8_t(c.payloadType);
        codec->clockRate = int32_t(c.clockRate);
        codec->bitRate = int32_t(c.bitrate);
        codec->profile = c.h264Profile;
        codec->level = c.h264Level;
        codec->packetizationMode = c.h264PacketizationMode;
        return true;
    }
    int GetStatistics(uint64_t handle, int mediaType, int direction, tStreamStatistics* out,
                      unsigned* count) override {
        // When the caller has room for no records, the manager gets a null buffer instead of a
        // pointer it could write to.
        return int(manager_->GetStatistics(H(handle), Norvan::teMediaType(mediaType),
                                           Norvan::teMediaStreamDirection(direction), *count ? out : nullptr, *count));
    }
    int AddVParty(uint64_t handle, uint32_t ssrc, const char* name, uint32_t id) override {
        // A party without an id is known by its SSRC: id 0 with SSRC 5000 is added as party 5000.
        // A null name becomes an empty one.
        Norvan::tiMediaManager::tVideoPartyInfo party = {id ? id : ssrc, ssrc, name ? name : ""};
        return int(manager_->AddVParty(H(handle), party));
    }
    int DelVParty(uint64_t handle, uint32_t ssrc) override { return int(manager_->DelVParty(H(handle), ssrc)); }
    int EndVPartyStream(uint64_t handle, uint32_t ssrc) override {
        return int(manager_->EndVPartyStream(H(handle), ssrc));
    }
    // The preview's renderer is the one of no channel.
    int SetRenderer(uint64_t handle, const tCallRenderInfo* info) override {
        // A null record is passed on to remove the view. Otherwise a converted copy on the stack
        // is handed over, and it lasts only for this call.
        if (!info) return int(manager_->SetRenderer(View(handle), nullptr));
        Norvan::tMediaRenderInfo record = ToMedia(*info);
        return int(manager_->SetRenderer(View(handle), &record));
    }
    int GetRenderer(uint64_t handle, tCallRenderInfo* info) override {
        Norvan::tMediaRenderInfo record = {};
        unsigned r = manager_->GetRenderer(View(handle), &record);
        // The caller's record is filled only on success and keeps its old contents otherwise.
        if (r == 0) *info = ToCall(record);
        return int(r);
    }
    // The participants' views: the media manager's record for them is not
    // defined yet, so the defaults (7) answer.
    int RemoveParticipantRenderers(uint64_t handle, uint32_t party) override {
        // Removing all views of a party needs no render record, so this one is forwarded, while
        // adding or removing a single view keeps the interface's answer of 7.
        return int(manager_->RemoveParticipantRenderers(H(handle), party));
    }
    int SetCamOffImage(const unsigned char* pixels, unsigned long length) override {
        return int(manager_->setVCamImage(pixels, unsigned(length)));
    }
    bool CanShareVideo() override { return canShare_; }
    void Destroy() override {
        if (manager_) {
            // The manager goes first because it holds this bridge as its event sink: events raised
            // while it shuts down still find a live object. The bridge then deletes itself, so the
            // caller must not use the pointer again.
            manager_->Destroy();
            delete manager_;
            manager_ = nullptr;
        }
        delete this;
    }

    // Norvan::tiMediaEvents
    int OnMediaPacket(void* handle, Norvan::teMediaPacketType type, const char* data, unsigned long length) override {
        int r = owner_->OnMediaPacket(reinterpret_cast<uint64_t>(handle), int(type), data, uint32_t(length));
        // The media manager sees just two outcomes: whatever non-zero code the owner gives, for
        // example 5, is reported as 3.
        return r == 0 ? 0 : 3;
    }
    int OnCallAttributes(void* handle, const char* text) override {
        return owner_->OnCallAttributes(reinterpret_cast<uint64_t>(handle), text);
    }
    void OnFreezed(bool freeze) override { owner_->OnFreezed(freeze); }
    int OnChannelSSRCUpdate(void* handle, unsigned int ssrc) override {
        return owner_->OnChannelSSRCUpdate(Id(handle), ssrc);
    }
    void OnFrameUpdate(void* handle, void* frame) override {
        // The untyped frame pointer is read as a Tandemo::tRect, with null meaning the whole view.
        // The name is qualified because a plain tRect in this class is the one of tiMediaEvents,
        // as used in OnGetLayoutPosition.
        owner_->OnFrameUpdate(Id(handle), static_cast<const Tandemo::tRect*>(frame));
    }
    void OnVVENotification(const Norvan::tMessage* message) override { owner_->OnVVENotification(message); }
    void OnAudioLevel(float level, bool flag) override { owner_->OnAudioLevel(level, flag); }
    void OnLayoutChanged(void* handle, unsigned int count, const tPartyRect* rects) override {
        owner_->OnLayoutChanged(Id(handle), count, rects);
    }
    void OnGetLayoutPosition(int count, tRect* rects, int width, int height) override {
        owner_->OnGetLayoutPosition(count, rects, width, height);
    }
    void OnMediaBufferSize(int bytes) override { owner_->OnMediaBufferSize(bytes); }
    void OnNewPartyStream(void* handle, const char* peer, const char* name, unsigned int ssrc) override {
        owner_->OnNewPartyStream(Id(handle), peer, name, ssrc);
    }
    void OnRendererState(void* handle, const Norvan::tMediaRenderInfo& info, Norvan::teMediaError error) override {
        owner_->OnRendererState(Id(handle), ToCall(info), int(error));
    }
    void OnKeyframeRequest(void* handle) override { owner_->OnKeyframeRequest(Id(handle)); }
    void OnSharedWindowClosed(void* handle) override { owner_->OnSharedWindowClosed(Id(handle)); }
    void OnPreviewSizeChanged(int width, int height) override { owner_->OnPreviewSizeChanged(width, height); }
    void OnUpdateVisibleParticipants(Norvan::tPartyToDrawStruct* parties, int count) override {
        // The first three values of each record, in 12-byte records.
        std::vector<tVisibleParticipant> list;
        // A null array is treated as empty whatever the count says. The owner is still called
        // then, with a count of 0, and the list it receives lives only until that call returns.
        for (int i = 0; parties && i < count; ++i)
            list.push_back(tVisibleParticipant{parties[i].callId, parties[i].partyId, parties[i].value});
        owner_->OnVisibleParticipants(list.data(), list.size());
    }

private:
    // Views differ from H in one case: kNoHandle becomes null, the media manager's key for the
    // preview, and not its "no call" value.
    static void* View(uint64_t handle) { return handle == kNoHandle ? nullptr : reinterpret_cast<void*>(handle); }
    static Norvan::tMediaRenderInfo ToMedia(const tCallRenderInfo& in) {
        Norvan::tMediaRenderInfo out = {};
        out.window.view = reinterpret_cast<void*>(uintptr_t(in.window[0]));
        out.window.second = in.window[1];
        out.color = in.color;
        out.type = in.type;
        out.width = in.width;
        out.height = in.height;
        // The flag is reduced to true or false here, so a flag of 5 set through SetRenderer comes
        // back from ToCall as 1.
        out.extra = in.flag != 0;
        return out;
    }
    static tCallRenderInfo ToCall(const Norvan::tMediaRenderInfo& in) {
        tCallRenderInfo out;
        out.window[0] = uint64_t(reinterpret_cast<uintptr_t>(in.window.view));
        out.window[1] = in.window.second;
        out.color = in.color;
        out.type = in.type;
        out.width = in.width;
        out.height = in.height;
        out.flag = in.extra ? 1 : 0;
        return out;
    }
    // The preview (no stream) is 0 to the call manager.
    static uint64_t Id(void* handle) {
        // This is not the exact reverse of H: the "no call" value comes back as 0, not kNoHandle,
        // so an event's handle 0 cannot be passed back down to mean the preview.
        return handle == Norvan::tiMediaManager::INVALID_MEDIA_CALL_ID ? 0 : reinterpret_cast<uint64_t>(handle);
    }
    tiCallMediaEvents* owner_;
    Norvan::tiMediaManager* manager_ = nullptr;
    bool canShare_ = false;
};

}  // namespace

tiCallMedia* CreateCallMedia(Norvan::tiTaskManager* signalling, Norvan::tiTaskManager* media,
                             tiCallMediaEvents* events, kelvo::intrusive_ptr<Norvan::tNorvanLog> log) {
    auto* bridge = new tMediaBridge(events);
    if (!bridge->Start(signalling, media, log)) {
        // Plain deletion is enough here, since Start fails only when no manager was made. A bridge
        // that was returned has to be ended with Destroy, which also deletes its manager.
        delete bridge;
        return nullptr;
    }
    return bridge;
}

}  // namespace Tandemo
