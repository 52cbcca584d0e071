// The engine port's video requests as the call manager receives them: the
// window ids in the render records, null records to take a renderer away,
// a party's renderer added with its window, place rectangles either way up,
// and the video flag of answers and call records.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/agent/bridge_agent.h"
#include "platform/agent/call_manager_port_private.h"
#include "tests/platform/agent/agent_test_support.h"

namespace {

using namespace Tandemo;

// A call manager that keeps the video requests it gets and answers the rest
// with 0.
class VideoCallManager : public tiCallManager {
 public:
  struct Render {
    bool null = true;
    tRenderInfo info;
  };
  Render local, remote;
  unsigned remoteCall = 0;
  tRenderInfoEx party;
  unsigned partyCall = 0, partyId = 0;
  tRect rect;
  int rectResult = 0;
  unsigned acceptedId = 0;
  bool acceptedVideo = false, acceptedHold = true;
  bool callVideo = false;

  int ShowLocalVideo(const tRenderInfo* info) override { return keep(local, info); }
  int ShowRemoteVideo(unsigned id, const tRenderInfo* info) override {
    remoteCall = id;
    return keep(remote, info);
  }
  int UpdateParticipantRender(unsigned id, unsigned partyIdIn, tRenderInfoEx* info) override {
    partyCall = id, partyId = partyIdIn, party = *info;
    return 0;
  }
  int GetParticipantRect(unsigned, unsigned, tRect& out) override {
    out = rect;
    return rectResult;
  }
  int Accept(unsigned id, bool video, bool hold) override {
    acceptedId = id, acceptedVideo = video, acceptedHold = hold;
    return 0;
  }
  int GetCallInfoById(unsigned id, tCallInfo& out) override {
    out.id = id;
    out.status = 3;
    out.video = callVideo;
    return 1;
  }

  int Login(const tSignParams&, const char*) override { return 0; }
  int Logout(const char*, teLoggedOutReason) override { return 0; }
  bool IsLoggedIn() override { return false; }
  int GetLoginName(char*, unsigned long) override { return 0; }
  int GetDisplayName(char*, unsigned long) override { return 0; }
  unsigned GetActiveCallsCount() override { return 0; }
  int GetCallInfoByIndex(unsigned, tCallInfo&) override { return 0; }
  unsigned GetCallStatus(unsigned) override { return 0; }
  int Call(const char*, bool) override { return 0; }
  int Close(unsigned) override { return 0; }
  int CloseAll(bool) override { return 0; }
  int Hold(unsigned, bool) override { return 0; }
  int Mute(unsigned, bool) override { return 0; }
  int GetSelfStatus(char*, unsigned long) override { return 0; }
  int SetSelfStatus(const char*) override { return 0; }
  int GetPeerStatus(const char*, char*, unsigned long) override { return 0; }
  int GetLocalVideo(tRenderInfo*) override { return 0; }
  int GetRemoteVideo(unsigned, tRenderInfo*) override { return 0; }
  int SendData(const char*, const char*, const void*, unsigned long) override { return 0; }
  int SendTextMessage(const char*, const char*) override { return 0; }
  int QueryStatistics(unsigned, tOutgoingVoiceStatistics*, tIncomingVoiceStatistics*, unsigned long*,
                      tOutgoingVideoStatistics*, tIncomingVideoStatistics*, unsigned long*) override {
    return 0;
  }
  int SetOption(const char*, unsigned, const char*) override { return 0; }
  int GetOption(const char*, unsigned, char*, unsigned long) override { return 0; }
  const tsOptionInfo* GetOptionsInfo() override { return nullptr; }
  int GetParticipant(unsigned, unsigned, tPartyInfo*) override { return 0; }
  int ListParticipants(unsigned, unsigned*, unsigned long*) override { return 0; }
  const tsOptionInfo* GetModerationAttrInfo() override { return nullptr; }
  int SendParticipantAttribute(unsigned, unsigned, const char*, const char*) override { return 0; }
  int SendParticipantAttribute2(unsigned, const char*) override { return 0; }
  int SetParticipantPriority(unsigned, unsigned, unsigned) override { return 0; }
  int ShareWindow(unsigned, void*) override { return 0; }
  int StopSharing(unsigned) override { return 0; }
  int ShowRemoteWindow(const char*, const tWndShared&) override { return 0; }
  int HideRemoteWindow(const char*) override { return 0; }
  int SetTransportEventsHandler(tiTransportEvents*) override { return 0; }
  int SetServiceEventHandler(tiServiceEvents*) override { return 0; }
  int SendDTMF(unsigned, const char*, int) override { return 0; }
  int GetCpuId(const char**) override { return 0; }
  int EnterChatRoom(const char*, int) override { return 0; }
  int LeaveChatRoom(const char*) override { return 0; }
  int SendChatMessage(const char*, const char*) override { return 0; }
  int SetCryptCallbacks(const Norvan::tsCustomCryptSettings&) override { return 0; }
  const char* GetHxmProductVersion() const override { return ""; }
  int AddContact(const char*) override { return 0; }
  int RemoveContact(const char*) override { return 0; }
  int AnswerSubscription(const char*, bool) override { return 0; }
  int SetSubscriptionAnswering(bool) override { return 0; }

 private:
  static int keep(Render& to, const tRenderInfo* info) {
    to.null = info == nullptr;
    to.info = info ? *info : tRenderInfo();
    return 0;
  }
};

VideoCallManager* g_made = nullptr;

tiCallManager* makeManager(tiCallEvents*, short, const char*) { return g_made = new VideoCallManager; }

class PortVideo : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    sink_ = std::make_unique<BridgeAgent>(dir_.path() + "/parlavorc", [](EngineEvents*) { return nullptr; });
    port_ = std::make_unique<call_manager_port::CallManagerPort>(nullptr, sink_.get());
    ASSERT_TRUE(port_->create(&makeManager, dir_.path() + "/cm.log"));
    cm_ = g_made;
  }

  QTemporaryDir dir_;
  std::unique_ptr<BridgeAgent> sink_;
  std::unique_ptr<call_manager_port::CallManagerPort> port_;
  VideoCallManager* cm_ = nullptr;
};

TEST_F(PortVideo, WindowsReachTheCallManagerInItsRecords) {
  ASSERT_EQ(port_->showLocalVideo(0x2a00007), 0);
  EXPECT_FALSE(cm_->local.null);
  EXPECT_EQ(cm_->local.info.window[0], 0x2a00007u);
  EXPECT_EQ(cm_->local.info.window[1], 0u);
  EXPECT_EQ(cm_->local.info.type, 1u) << "the default renderer";
  EXPECT_EQ(cm_->local.info.color, 0xFF808080u);
  ASSERT_EQ(port_->showLocalVideo(0), 0);
  EXPECT_TRUE(cm_->local.null) << "no window: the preview ends";

  ASSERT_EQ(port_->showRemoteVideo(7, 0x2a00009), 0);
  EXPECT_EQ(cm_->remoteCall, 7u);
  EXPECT_FALSE(cm_->remote.null);
  EXPECT_EQ(cm_->remote.info.window[0], 0x2a00009u);
  ASSERT_EQ(port_->showRemoteVideo(7, 0), 0);
  EXPECT_TRUE(cm_->remote.null);

  ASSERT_EQ(port_->showParticipant(7, 3, 0x2a00009), 0);
  EXPECT_EQ(cm_->partyCall, 7u);
  EXPECT_EQ(cm_->partyId, 3u);
  EXPECT_EQ(cm_->party.window[0], 0x2a00009u);
  EXPECT_EQ(cm_->party.operation, 1u) << "added";
}

TEST_F(PortVideo, PlacesAreTheAreaBetweenTheirEdgesEitherWayUp) {
  const struct {
    tRect engine;
    int result;
    QRect expect;
  } cases[] = {
      {{10, 20, 330, 200}, 0, QRect(10, 20, 320, 180)},
      {{10, 200, 330, 20}, 0, QRect(10, 20, 320, 180)},
      {{330, 20, 10, 200}, 0, QRect(10, 20, 320, 180)},
      {{0, 0, 0, 0}, 8, QRect(1, 2, 3, 4)},  // no such party: untouched
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engine.top);
    cm_->rect = c.engine;
    cm_->rectResult = c.result;
    QRect out(1, 2, 3, 4);
    EXPECT_EQ(port_->participantRect(7, 1, out), c.result);
    EXPECT_EQ(out, c.expect);
  }
}

TEST_F(PortVideo, AnswersAndCallRecordsCarryTheVideoFlag) {
  for (bool video : {true, false}) {
    SCOPED_TRACE(video);
    ASSERT_EQ(port_->accept(5, video), 0);
    EXPECT_EQ(cm_->acceptedId, 5u);
    EXPECT_EQ(cm_->acceptedVideo, video);
    EXPECT_FALSE(cm_->acceptedHold);
    cm_->callVideo = video;
    EngineCall call;
    ASSERT_TRUE(port_->callInfo(5, call));
    EXPECT_EQ(call.video, video);
  }
}

}  // namespace
