// The media side over a real media manager, as the call manager sees it:
// the visible participants the media events list reach the call manager
// as 12-byte records of each record's first three values.
#include <gtest/gtest.h>

#include <vector>

#include "components/call_manager/calls/call_media.h"
#include "engine/base/task_manager.h"

namespace Tandemo {
// Declared by hand instead of through a header, so the parameter types must stay the same as in
// the definition, or the test no longer links.
tiCallMedia* CreateCallMedia(Norvan::tiTaskManager* signalling, Norvan::tiTaskManager* media,
                             tiCallMediaEvents* events, kelvo::intrusive_ptr<Norvan::tNorvanLog> log);
}

namespace {

using Tandemo::tVisibleParticipant;

// Keeps what OnVisibleParticipants hands over; the rest is not looked at.
class tVisibleSink : public Tandemo::tiCallMediaEvents {
public:
    int OnMediaPacket(uint64_t, int, const void*, uint32_t) override { return 0; }
    int OnCallAttributes(uint64_t, const char*) override { return 0; }
    void OnVVENotification(const Norvan::tMessage*) override {}
    void OnAudioLevel(float, bool) override {}
    void OnFreezed(bool) override {}
    void OnFrameUpdate(uint64_t, const Tandemo::tRect*) override {}
    void OnLayoutChanged(uint64_t, unsigned, const Norvan::tiMediaEvents::tPartyRect*) override {}
    void OnGetLayoutPosition(int, Norvan::tiMediaEvents::tRect*, int, int) override {}
    void OnRendererState(uint64_t, const Tandemo::tCallRenderInfo&, int) override {}
    void OnPreviewSizeChanged(int, int) override {}
    // The list is copied while the call runs, because the test looks at it only after the event
    // has returned. A count of 0 leaves got empty, and raised still goes up, which tells an empty
    // list from no call at all.
    void OnVisibleParticipants(const tVisibleParticipant* list, unsigned long count) override {
        ++raised;
        given = list;
        got.assign(list, list + count);
    }
    void OnNewPartyStream(uint64_t, const char*, const char*, uint32_t) override {}
    void OnKeyframeRequest(uint64_t) override {}
    void OnMediaBufferSize(int) override {}

    int raised = 0;
    // Kept for comparing addresses only and not read through, as the list behind it may be gone by
    // then.
    const void* given = nullptr;
    std::vector<tVisibleParticipant> got;
};

class MediaBridge : public testing::Test {
protected:
    void SetUp() override {
        signalling = Norvan::CreateTaskManager("CM:signalling", nullptr);
        mediaTasks = Norvan::CreateTaskManager("CM:media", nullptr);
        ASSERT_EQ(signalling->Start(), 0);
        ASSERT_EQ(mediaTasks->Start(), 0);
        // The sink is a fixture member, so it is still there when TearDown destroys the media
        // object that reports to it. The log is passed as null.
        media = Tandemo::CreateCallMedia(signalling, mediaTasks, &sink, nullptr);
        ASSERT_NE(media, nullptr);
        // The object made for the call manager also takes the media manager's events. The test
        // raises them through this second interface, which has no ownership of its own: Destroy
        // goes through media.
        events = dynamic_cast<Norvan::tiMediaEvents*>(media);
        ASSERT_NE(events, nullptr);
    }
    void TearDown() override {
        // gtest runs TearDown even after a fatal failure in SetUp, so media can still be null
        // here. It goes before the two task managers it was given are stopped and released.
        if (media) media->Destroy();
        signalling->Stop();
        mediaTasks->Stop();
        signalling->Release();
        mediaTasks->Release();
    }
    Norvan::tiTaskManager *signalling = nullptr, *mediaTasks = nullptr;
    tVisibleSink sink;
    Tandemo::tiCallMedia* media = nullptr;
    Norvan::tiMediaEvents* events = nullptr;
};

TEST_F(MediaBridge, VisibleParticipantsArriveAsTwelveByteRecordsInOrder) {
    static_assert(sizeof(tVisibleParticipant) == 12, "12-byte records");
    std::vector<Norvan::tPartyToDrawStruct> records = {
        {7, 1, 0xFFFFFFFFu},  // call 7, party 1
        {7, 2, 0},            // call 7, party 2
        {9, 0x80000000u, 42},
    };
    // Count is what the event claims, expected what must arrive. A count of -1, and a null list
    // that claims 2 records, both have to arrive as an empty list.
    const struct {
        int count;
        bool null;
        size_t expected;
    } cases[] = {{3, false, 3}, {1, false, 1}, {0, false, 0}, {-1, false, 0}, {2, true, 0}};
    int raised = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + (c.null ? " null" : ""));
        sink.got.clear();
        events->OnUpdateVisibleParticipants(c.null ? nullptr : records.data(), c.count);
        // The check follows the event directly with no waiting, so the list must be delivered
        // before the call returns. Each event gives exactly one call, the empty ones included.
        EXPECT_EQ(sink.raised, ++raised);
        ASSERT_EQ(sink.got.size(), c.expected);
        for (size_t i = 0; i < c.expected; ++i) {
            EXPECT_EQ(sink.got[i].callId, records[i].callId) << i;
            EXPECT_EQ(sink.got[i].partyId, records[i].partyId) << i;
            EXPECT_EQ(sink.got[i].value, records[i].value) << i;
        }
        // A copy of the records, not the media side's own.
        if (c.expected) EXPECT_NE(sink.given, static_cast<const void*>(records.data()));
    }
}

}  // namespace
