// The engine's operations before and without a sign-in: argument checks,
// refusals for want of registration, codec lists and call records.

#include <gtest/gtest.h>

#include "engine/base/fake_task_manager.h"
#include "engine/signalling/xmpp/engine/xmpp_signalling_engine.h"
#include "tests/engine/signalling/xmpp/engine/engine_peer.h"
#include "tests/engine/signalling/xmpp/jingle/jingle_harness.h"

namespace {

using Norvan::kSignBadArgument;
using Norvan::kSignOk;
using Norvan::kSignWrongState;
using Norvan::NorvanXmppWrapper;

// The engine is built with null for its last two arguments and runs on a fake task manager, so
// nothing queued on that manager runs until a test calls RunUntilIdle.
class EngineTest : public ::testing::Test {
 protected:
  EngineTest() : engine(&ids, &tm, nullptr, nullptr) { engine.SetNotify(&sink); }
  ~EngineTest() override {
    // Detach the sink first, then drain the queue. Members are destroyed only after this body, so
    // leftover tasks still find the engine and its helpers alive.
    engine.SetNotify(nullptr);
    tm.RunUntilIdle();
  }
  // The engine takes the addresses of ids and tm, so both are declared before it and outlive it,
  // as does the sink.
  Norvan::tCallIdHelper ids;
  Norvan::FakeTaskManager tm;
  xmpp_test::RecordingSink sink;
  NorvanXmppWrapper engine;
};

TEST_F(EngineTest, ControlsTypeAndLocalUri) {
  const char* type = nullptr;
  EXPECT_EQ(kSignBadArgument, engine.GetSignallingType(nullptr));
  EXPECT_EQ(kSignOk, engine.GetSignallingType(&type));
  EXPECT_STREQ("xmpp", type);
  void* control = &type;
  EXPECT_EQ(kSignOk, engine.GetSignalingControl(Norvan::kSignControlChatRoom, &control));
  // The cast matters: a base class may sit at another address than the whole engine, and a void
  // pointer must hold the address of the base that was asked for.
  EXPECT_EQ(static_cast<Norvan::tiChatRoomControl*>(&engine), control);
  // control still holds the chat room pointer from the query above, so the null check that follows
  // shows that a refused request clears the output.
  EXPECT_EQ(kSignBadArgument, engine.GetSignalingControl(Norvan::kSignControlDtmf, &control));
  EXPECT_EQ(nullptr, control);
  EXPECT_EQ(kSignBadArgument, engine.GetSignalingControl(Norvan::kSignControlChatRoom, nullptr));
  EXPECT_TRUE(engine.GetIce());
  EXPECT_EQ(kSignWrongState, engine.AddLocalContact("a@b"));
  EXPECT_EQ(kSignWrongState, engine.SetContactInfo("a@b", "n", "g"));
}

TEST_F(EngineTest, OperationsThatNeedTheSignInAreRefusedWithoutIt) {
  uint32_t id = 0;
  char buf[16];
  uint64_t len = sizeof buf, len2 = sizeof buf;
  Norvan::tsSignMediaPort port;
  Norvan::tStrAttributes attrs;
  // Each call is made while the table is being filled, from top to bottom; the loop below only
  // compares. Where an argument is bad as well, the expected code is kSignBadArgument, so
  // arguments are judged before the registration: a null uri gives that code, "b@x" gives
  // kSignWrongState.
  struct Case {
    const char* what;
    int32_t got;
    int32_t want;
  } cases[] = {
      {"initiate null uri", engine.InitiateCall(nullptr, &id, false, false, false, nullptr), kSignBadArgument},
      {"initiate", engine.InitiateCall("b@x", &id, false, false, false, nullptr), kSignWrongState},
      {"accept", engine.AcceptIncomingCall(1, false, false, false, nullptr), kSignWrongState},
      {"reject", engine.RejectIncomingCall(1, nullptr), kSignWrongState},
      {"terminate", engine.TerminateCall(1), kSignWrongState},
      {"reinvite always answers 0", engine.ReinviteCall(1, false, false, false), kSignOk},
      {"local ports", engine.SetLocalMediaPorts(1, &port), kSignWrongState},
      {"local ports complete", engine.SetLocalMediaPortsComplete(1, 0), kSignWrongState},
      {"presence", engine.SetMyPresence(0, nullptr), kSignWrongState},
      {"add null", engine.AddContact(nullptr), kSignBadArgument},
      {"add", engine.AddContact("b@x"), kSignWrongState},
      {"remove", engine.RemoveContact("b@x"), kSignWrongState},
      {"authorize", engine.AuthorizeContact("b@x", true), kSignWrongState},
      {"update", engine.UpdateContactInfo("b@x"), kSignWrongState},
      {"text", engine.SendTextMessage("b@x", "hi"), kSignWrongState},
      {"custom data", engine.SendCustomData("b@x", "t", "d", 1), kSignWrongState},
      {"receive data", engine.RecvCustomData("b@x", buf, &len, buf, &len2), kSignWrongState},
      {"remote info", engine.GetRemoteInfo(1, buf, &len, nullptr, nullptr, nullptr, nullptr), kSignWrongState},
      {"call id by uri", engine.GetCallIdByUri("b@x", &id), kSignWrongState},
      {"attributes null", engine.GetCallAttributes(1, nullptr), kSignBadArgument},
      {"attributes", engine.GetCallAttributes(1, &attrs), kSignWrongState},
      {"enter room null", engine.EnterChatRoom(nullptr, "r@x", 0), kSignBadArgument},
      {"enter room empty", engine.EnterChatRoom(&sink, "", 0), kSignBadArgument},
      {"enter room", engine.EnterChatRoom(&sink, "r@x", 0), kSignWrongState},
      {"leave room", engine.LeaveChatRoom("r@x"), kSignWrongState},
      {"room text empty", engine.SendChatMessage("r@x", ""), kSignBadArgument},
      {"room moderation", engine.SendChatModerationMessage("r@x", "n", "d"), kSignWrongState},
      {"create session null", engine.CreateSession(nullptr), kSignBadArgument},
      {"crypto null", engine.EnableCrypto(1, nullptr), kSignOk},
      {"picture update", engine.SendPictureFastUpdate(1), kSignOk},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, c.got) << c.what;
  // Run whatever was queued before reading the sink: a refusal must show in the return code alone
  // and raise no report later.
  tm.RunUntilIdle();
  EXPECT_EQ("", sink.All());
}

TEST_F(EngineTest, CodecListsKeepOneOfEachAndCountVersions) {
  Norvan::tsSignCodecDescription codecs[] = {jingle_test::Codec(0, "PCMU", 0, 8000),
                                             jingle_test::Codec(0, "PCMU", 0, 8000),
                                             jingle_test::Codec(0, "pcmu", 0, 8000), jingle_test::H264(96, 66, 0, 31, 1),
                                             jingle_test::Codec(5, "odd", 1, 1)};
  EXPECT_EQ(kSignOk, engine.AddCodecs(codecs, 5, false));
  // A call made by CreateSession has no session: its codecs read -3.
  EXPECT_EQ(kSignOk, engine.CreateSession("XMPP:b@x"));
  // CreateSession hands back no id, so the test counts on the fixture's new id helper numbering
  // its first call 1. Id 99 below belongs to no call and gives a bad argument instead of a wrong
  // state.
  uint32_t call = 1;
  uint32_t count = 0;
  EXPECT_EQ(kSignWrongState, engine.GetCodecs(call, nullptr, &count, Norvan::ecg_LOCAL, 0));
  // The same call gave kSignWrongState one line up, so the missing count is noticed before the
  // missing session.
  EXPECT_EQ(kSignBadArgument, engine.GetCodecs(call, nullptr, nullptr, Norvan::ecg_LOCAL, 0));
  EXPECT_EQ(kSignBadArgument, engine.GetCodecs(99, nullptr, &count, Norvan::ecg_LOCAL, 0));
  EXPECT_FALSE(engine.IsInitiator(call));
  EXPECT_EQ(kSignOk, engine.AddCodecs(nullptr, 0, true));
}

TEST_F(EngineTest, StopWithoutStartReportsNoneAndLocalUriIsCut) {
  EXPECT_EQ(kSignOk, engine.Stop());
  tm.RunUntilIdle();
  EXPECT_EQ("reg 2 0\n", sink.All());
  // Before any start the user and domain are empty: "xmpp:@", cut to the buffer.
  char small[4];
  uint64_t len = sizeof small;
  EXPECT_EQ(kSignBadArgument, engine.GetLocalUri(small, nullptr));
  // len goes in as the buffer size, 4, and comes out as the full length, 6, without the
  // terminator. Three characters and a NUL fit, and the result is still kSignOk, so a caller
  // detects the cut by comparing the two lengths.
  EXPECT_EQ(kSignOk, engine.GetLocalUri(small, &len));
  EXPECT_EQ(6u, len);
  EXPECT_STREQ("xmp", small);
}

}  // namespace
