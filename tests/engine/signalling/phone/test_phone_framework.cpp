/*
 * Drives the phone framework against a fake signalling engine, a fake media channel factory and
 * recording sinks. A test calls the termination or a call, or posts an event on the fake engine,
 * and then pumps the one task manager they share until the queued reports reach the sinks. Checks
 * made before a pump therefore see the reports still waiting. The engine's negotiated codecs and
 * the channel callbacks feed media in, and the logs of the fakes show what reached the engine and
 * the media side.
 */
#include "engine/signalling/phone/fake_phone_sinks.h"
#include "engine/signalling/phone/fake_signalling_engine.h"
#include "engine/signalling/phone/phone_framework.h"

#include <gtest/gtest.h>

#include "tests/engine/signalling/phone/codec_fixture.h"

#include <memory>

#include "engine/base/net/host_resolver.h"
#include "engine/base/task_manager.h"
#include "engine/transport/media/fake_media_transport.h"

namespace {

using namespace Norvan;

// One framework and termination on a task manager that the test pumps on
// its own thread, as the signalling thread would run it.
class PhoneTest : public ::testing::Test {
protected:
    // Builds from the bottom up: the engine and the framework both take the manager, and the
    // engine must be added to the termination before a test can place a call. Remote 77 is filled
    // in because Incoming() uses that id by default.
    void SetUp() override {
        manager = CreateTaskManager("test:signalling", kelvo::intrusive_ptr<tNorvanLog>());
        engine.reset(new FakeSignallingEngine(manager, "sip"));
        framework.reset(CreateSPF(manager, manager, &notify, kelvo::intrusive_ptr<tNorvanLog>()));
        ASSERT_EQ(kSignOk, framework->CreateTermination(&media));
        ASSERT_EQ(kSignOk, framework->GetTermination(0, &termination));
        ASSERT_EQ(kSignOk, termination->AddSignallingEngine(engine.get(), &factory));
        engine->remotes[77] = {"sip:carol@example.org", "Carol", "sip:carol@192.0.2.9"};
    }
    // The framework goes first, while the engine registered with its termination still exists. The
    // manager is released last because the other two were built on it.
    void TearDown() override {
        framework.reset();
        engine.reset();
        manager->Release();
    }
    // Runs tasks for as long as the next one is due now, including those posted by a task that has
    // just run. Tasks set for later stay queued, and the limit of 1000 steps ends a run in which
    // tasks keep posting new ones.
    void Pump() {
        for (int i = 0; i < 1000 && manager->TimeToNextTaskInMilliseconds() == 0; ++i) manager->DoThreadLoopOneStep(0);
    }
    // Places a call and pumps, so its ecs_OUTGOING report has already been delivered on return.
    // Tests that compare later reports clear the sink first.
    tiPhoneCall* Outgoing(const char* uri = "sip:bob@example.com", bool video = false) {
        tiPhoneCall* call = nullptr;
        EXPECT_EQ(kSignOk, termination->InitiateCall(uri, &call, video, false, false, nullptr, nullptr));
        Pump();
        return call;
    }
    // Posts an incoming call event and looks up the call it made by id. ListCalls runs twice:
    // without a buffer to get the count, then to fill a vector of that size. The result is null if
    // no call has the id.
    tiPhoneCall* Incoming(uint32_t id = 77) {
        engine->PostCallEvent(ece_INCOMING_CALL, id);
        Pump();
        uint32_t count = 0;
        termination->ListCalls(nullptr, &count);
        std::vector<tiPhoneCall*> calls(count);
        termination->ListCalls(calls.data(), &count);
        for (auto* c : calls)
            if (c->GetCallId() == id) return c;
        return nullptr;
    }
    int32_t State(tiPhoneCall* call) {
        // If GetCallState writes nothing, the caller sees -1.
        int32_t s = -1;
        call->GetCallState(&s);
        return s;
    }

    tiTaskManager* manager = nullptr;
    std::unique_ptr<FakeSignallingEngine> engine;
    FakeNotify notify;
    FakeMediaControl media;
    FakeMediaTransportFactory factory;
    std::unique_ptr<tiPhoneFramework> framework;
    // Owned by the framework: the pointer is dead once the framework is reset or
    // DestroyTermination(0) succeeds.
    tiPhoneTermination* termination = nullptr;
};

TEST_F(PhoneTest, ReportsArriveOnlyAfterTheOperationReturns) {
    tiPhoneCall* call = nullptr;
    // Called directly and not through Outgoing(), which pumps and would hide the moment when the
    // report is still queued.
    ASSERT_EQ(kSignOk, termination->InitiateCall("sip:bob@example.com", &call, true, false, false, nullptr, nullptr));
    EXPECT_TRUE(notify.calls.empty());  // posted, not yet run
    Pump();
    ASSERT_EQ(1u, notify.calls.size());
    EXPECT_EQ(call, notify.calls[0].call);
    EXPECT_EQ(ecs_OUTGOING, notify.calls[0].state);
    // One channel per wanted kind, at the preferred ports, with the SIP flags.
    ASSERT_EQ(2u, factory.made.size());
    // Channels are made in the order audio, video, so index 0 is the one at port 8000 and index 1
    // the one at 9000.
    EXPECT_EQ(8000, factory.made[0].port);
    EXPECT_EQ(9000, factory.made[1].port);
    EXPECT_TRUE(factory.made[0].separateRtcp);
    EXPECT_FALSE(factory.made[0].ice);
    engine->PostRegState(ese_REG_OK, ere_NO_ERROR);
    EXPECT_TRUE(notify.engineStates.empty());
    Pump();  // the engine's task, then the termination's
    ASSERT_EQ(1u, notify.engineStates.size());
    EXPECT_EQ(ese_REG_OK, notify.engineStates[0].first);
}

TEST_F(PhoneTest, TerminatingInEachStateReportsOnce) {
    struct Case {
        const char* name;
        int setup;  // 0 idle, 1 outgoing, 2 incoming, 3 established
        std::vector<int32_t> reports;
    } cases[] = {
        {"idle", 0, {}},
        {"outgoing", 1, {ecs_CANCELLED}},
        {"incoming", 2, {ecs_REJECTED}},
        {"established", 3, {ecs_TERMINATED}},
    };
    for (const auto& c : cases) {
        tiPhoneCall* call = nullptr;
        if (c.setup == 0) {
            // The idle state is reached by ending a fresh call. The two Terminate calls below then
            // act on a call that is already over and must report nothing.
            call = Outgoing("sip:idle@example.com");
            ASSERT_EQ(kSignOk, call->Terminate());
            Pump();
        } else if (c.setup == 2) {
            // The id is 102 here, one for which the fixture has set up no remote party.
            call = Incoming(100 + c.setup);
        } else {
            // Each case calls a user of its own, because a second call to the same user would get
            // the earlier call object back.
            call = Outgoing((std::string("sip:u") + c.name + "@example.com").c_str());
            if (c.setup == 3) {
                engine->PostCallEvent(ece_ESTABLISHED, call->GetCallId());
                Pump();
            }
        }
        ASSERT_NE(nullptr, call) << c.name;
        // Drops what the setup itself produced, so that the counts below come from the Terminate
        // calls alone.
        notify.calls.clear();
        engine->log.clear();
        ASSERT_EQ(kSignOk, call->Terminate()) << c.name;
        EXPECT_EQ(kSignOk, call->Terminate()) << c.name;  // a second time does nothing
        Pump();
        EXPECT_EQ(c.reports, notify.CallStates()) << c.name;
        EXPECT_EQ(ecs_TERMINATED, State(call)) << c.name;
        // Counts log lines that start with either way of ending a call; rfind with position 0 is a
        // prefix test. Two Terminate calls may give one such line at most, and none for the idle
        // call.
        size_t engineCalls = 0;
        for (const auto& l : engine->log)
            engineCalls += l.rfind("TerminateCall", 0) == 0 || l.rfind("RejectIncomingCall", 0) == 0;
        EXPECT_EQ(c.reports.empty() ? 0u : 1u, engineCalls) << c.name;
    }
}

TEST_F(PhoneTest, EngineEventsEndTheCall) {
    tiPhoneCall* call = Outgoing();
    notify.calls.clear();
    engine->PostCallEvent(ece_BUSY, call->GetCallId());
    Pump();
    // One busy event gives two reports: the reason first, then the end of the call.
    EXPECT_EQ((std::vector<int32_t>{ecs_BUSY, ecs_TERMINATED}), notify.CallStates());
    notify.calls.clear();
    // The ended call is reused for the next call to the same user.
    tiPhoneCall* again = Outgoing();
    EXPECT_EQ(call, again);
    engine->PostCallEvent(ece_ESTABLISHED, call->GetCallId());
    engine->PostCallEvent(ece_ESTABLISHED, call->GetCallId());  // a repeat is ignored
    engine->PostCallEvent(ece_KEYFRAME_REQUEST, call->GetCallId());
    engine->PostCallEvent(ece_TERMINATED, call->GetCallId());
    Pump();
    // Four events were posted but only three show up after ecs_OUTGOING, because the repeated
    // ece_ESTABLISHED is dropped. The keyframe request is delivered through the same sink as the
    // call states.
    EXPECT_EQ((std::vector<int32_t>{ecs_OUTGOING, ecs_ESTABLISHED, ecs_KEYFRAME_REQUEST, ecs_TERMINATED}),
              notify.CallStates());
}

TEST_F(PhoneTest, DestroyingTheTerminationDropsItsQueuedReports) {
    Outgoing();
    notify.calls.clear();
    engine->PostUser(eus_ONLINE, "dave@example.com", "");
    // Exactly one step: a full Pump() would also run the termination's task and deliver the user
    // report. Together with the call report queued by InitiateCall below, two reports are pending
    // when the termination is destroyed.
    manager->DoThreadLoopOneStep(0);  // the engine's user report becomes a termination task
    tiPhoneCall* call = nullptr;
    ASSERT_EQ(kSignOk, termination->InitiateCall("sip:dave@example.com", &call, false, false, false, nullptr, nullptr));
    ASSERT_EQ(kSignOk, framework->DestroyTermination(0));
    // The first call removed the only termination, so index 0 is now out of range.
    EXPECT_EQ(kSignBadArgument, framework->DestroyTermination(0));
    Pump();
    EXPECT_TRUE(notify.calls.empty());
    EXPECT_TRUE(notify.users.empty());
    EXPECT_EQ(nullptr, engine->notify);  // the sink was taken off the engine
}

TEST_F(PhoneTest, UsersAndUriIdentity) {
    tiPhoneCall* first = Outgoing("sip:Bob@Example.com");
    ASSERT_NE(nullptr, first);
    engine->PostCallEvent(ece_ESTABLISHED, first->GetCallId());
    Pump();
    tiPhoneCall* same = nullptr;
    // Same user in other letter case without scheme: its established call answers -3.
    EXPECT_EQ(kSignWrongState, termination->InitiateCall("bob@example.COM", &same, false, false, false, nullptr, nullptr));
    // Even when the call is refused, the out pointer is set to the existing call.
    EXPECT_EQ(first, same);
    // "sips:" is not skipped: another user and another call.
    tiPhoneCall* secure = Outgoing("sips:bob@example.com");
    EXPECT_NE(first, secure);
    uint32_t count = 0;
    EXPECT_EQ(kSignOk, termination->ListCalls(nullptr, &count));
    EXPECT_EQ(2u, count);
    tiPhoneCall* one[1];
    // On input the count is the room in the array, on output the number needed: 1 goes in and 2
    // comes back with the error.
    count = 1;
    EXPECT_EQ(kSignBufferTooSmall, termination->ListCalls(one, &count));
    EXPECT_EQ(2u, count);

    tiPhoneUser* user = nullptr;
    ASSERT_EQ(kSignOk, first->GetUser(&user));
    char small[10];
    // The length works the same way but comes back without the terminator: the text has 19
    // characters and needs 20 bytes. A buffer that is too small gets an empty string, not a cut
    // one.
    uint64_t length = sizeof small;
    EXPECT_EQ(kSignBufferTooSmall, user->GetUri(small, &length));
    EXPECT_EQ(19u, length);  // "sip:Bob@Example.com"
    EXPECT_STREQ("", small);
    char big[64];
    length = sizeof big;
    EXPECT_EQ(kSignOk, user->GetUri(big, &length));
    EXPECT_STREQ("sip:Bob@Example.com", big);
    // An established call does not make its user online; no user report has been posted for this
    // one.
    EXPECT_EQ(eus_OFFLINE, user->GetState(nullptr));
    EXPECT_EQ(kSignBadArgument, termination->InitiateCall("", nullptr, false, false, false, nullptr, nullptr));
}

TEST_F(PhoneTest, NoCallFromTheEngineThatReachesTheUserItself) {
    // The fixture has only this engine, so ruling it out leaves none for the call. The two URIs
    // differ in letter case only and still count as the same user.
    engine->localUri = "sip:me@example.net";
    tiPhoneCall* call = nullptr;
    EXPECT_EQ(kSignWrongState, termination->InitiateCall("SIP:ME@example.net", &call, false, false, false, nullptr,
                                                         nullptr));
    EXPECT_EQ(nullptr, call);
    uint32_t count = 9;
    termination->ListCalls(nullptr, &count);
    EXPECT_EQ(0u, count);
    // Video is asked for below and yet no channel is made, which shows that the engine's refusal
    // comes before channels are created.
    engine->initiateResult = kSignFailed;  // a refusing engine: no call, no channel
    EXPECT_EQ(kSignFailed, termination->InitiateCall("sip:x@y", &call, true, false, false, nullptr, nullptr));
    EXPECT_TRUE(factory.made.empty());
    termination->ListCalls(nullptr, &count);
    EXPECT_EQ(0u, count);
}

TEST_F(PhoneTest, EngineNotificationsForUnknownCallsAndUsers) {
    // Only the events of known calls count: an ece_ESTABLISHED for id 55 must not create a call,
    // whereas the ece_INCOMING_CALL further down does.
    engine->PostCallEvent(ece_ESTABLISHED, 55);
    Pump();
    uint32_t count = 9;
    termination->ListCalls(nullptr, &count);
    EXPECT_EQ(0u, count);
    EXPECT_TRUE(notify.calls.empty());
    tiPhoneCall* call = Incoming(77);
    ASSERT_NE(nullptr, call);
    EXPECT_EQ((std::vector<int32_t>{ecs_INCOMING}), notify.CallStates());
    tiPhoneUser* user = nullptr;
    call->GetUser(&user);
    // The address and the name are those the fixture stored under remote 77.
    EXPECT_EQ("sip:carol@example.org", FakeNotify::Uri(user));
    char name[32];
    uint64_t length = sizeof name;
    user->GetName(name, &length);
    EXPECT_STREQ("Carol", name);

    FakeSignallingEngine xmpp(manager, "xmpp");
    ASSERT_EQ(kSignOk, termination->AddSignallingEngine(&xmpp, &factory));
    xmpp.PostUser(eus_BUSY, "dan@example.org", "away");
    engine->PostUser(eus_AUTH_REQUEST, "eve@example.org", "");
    Pump();
    // Each entry is the user's URI, the state number and the status text. The engine's own scheme
    // is put before the bare address, and an empty status leaves the trailing blank in the second
    // entry.
    EXPECT_EQ((std::vector<std::string>{"xmpp:dan@example.org 1 away", "sip:eve@example.org 4 "}), notify.users);
    // The second engine is a local object while the termination lives until TearDown, so it must
    // be taken out before this test returns.
    EXPECT_EQ(kSignOk, termination->RemoveSignallingEngine(&xmpp));
    tiSignallingEngine* engines[2];
    count = 2;
    EXPECT_EQ(kSignOk, termination->ListSignallingEngines(engines, &count));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(engine.get(), engines[0]);
}

TEST_F(PhoneTest, CodecsReachEveryEngine) {
    tMediaControlCodec opus{};
    opus.mediaType = 0;
    std::strcpy(opus.name, "opus");
    opus.payloadType = 111;
    opus.clockRate = 48000;
    tMediaControlCodec odd = opus;
    odd.mediaType = 7;
    std::strcpy(odd.name, "odd");
    EXPECT_EQ(kSignOk, termination->AppendCodec(&opus));
    EXPECT_EQ(kSignOk, termination->AppendCodec(&opus));  // already there
    EXPECT_EQ(kSignOk, termination->AppendCodec(&odd));   // media type 4: ignored by the engine
    // The lists are indexed by media type. A size of 1 shows that the repeated codec was not added
    // twice and that the odd one did not land among the audio codecs.
    ASSERT_EQ(1u, engine->local[0].size());
    EXPECT_STREQ("opus", engine->local[0][0].name);
    EXPECT_EQ(48000, engine->local[0][0].clockRate);
    // Clearing the termination's list also empties the one already handed to the engine.
    EXPECT_EQ(kSignOk, termination->ClearCodecsList());
    EXPECT_TRUE(engine->local[0].empty());
}

TEST_F(PhoneTest, RemotePortsReachTheChannelBeforeAndAfterItExists) {
    tiPhoneCall* call = Incoming(77);
    engine->negotiated[77] = {MakeCodec(0, "PCMU", 0)};
    tsSignMediaPort early;
    early.mediaType = esm_AUDIO;
    early.rtp = tsSockAddress(0xC0000201, 4000);
    // No channel exists before Accept, so the call has to keep this port and pass it on when the
    // audio channel is made. That is the single entry counted after Accept.
    engine->PostRemotePort(early, 77);
    Pump();
    ASSERT_EQ(kSignOk, call->Accept(true, false, false, nullptr, nullptr));
    FakeMediaChannel* audio = factory.Latest(esm_AUDIO);
    ASSERT_NE(nullptr, audio);
    EXPECT_EQ(nullptr, factory.Latest(esm_VIDEO));  // the offer had no video
    ASSERT_EQ(1u, audio->remote.size());
    tsSignMediaPort late = early;
    late.rtp.port = 4002;
    // With the channel in place, a new port goes straight to it and is added as a second entry.
    engine->PostRemotePort(late, 77);
    Pump();
    ASSERT_EQ(2u, audio->remote.size());
    EXPECT_EQ(4002, audio->remote[1].rtp.port);
    tsSignMediaPort odd = early;
    // Media type 9 has no channel slot; the port is dropped and the audio channel's list stays at
    // 2.
    odd.mediaType = 9;
    engine->PostRemotePort(odd, 77);
    Pump();
    EXPECT_EQ(2u, audio->remote.size());
}

TEST_F(PhoneTest, LocalPortsOnEveryAddress) {
    tiPhoneCall* call = Outgoing();
    FakeMediaChannel* audio = factory.Latest(esm_AUDIO);
    ASSERT_NE(nullptr, audio);
    tsSignMediaPort any;
    // Address 0 stands for all local addresses. The call must replace it with each address of this
    // machine, in both the RTP and the RTCP part, giving one port entry per address.
    any.rtp = tsSockAddress(0, 8000);
    any.rtcp = tsSockAddress(0, 8001);
    // The test plays the channel here and calls its owner directly. The ports reach the engine
    // without a pump.
    audio->owner->OnMediaReady(tMediaChannelPtr(audio), any);
    std::vector<unsigned long> ips;
    FillIpsList(ips);
    ASSERT_EQ(ips.size(), engine->localPorts.size());
    for (size_t i = 0; i < ips.size(); ++i) {
        EXPECT_EQ(uint32_t(ips[i]), engine->localPorts[i].rtp.Ip());
        EXPECT_EQ(uint32_t(ips[i]), engine->localPorts[i].rtcp.Ip());
    }
    tsSignMediaPort bound = any;
    // A port already bound to one address is passed on as it is, so exactly one entry is added.
    bound.rtp = tsSockAddress(0x7F000001, 8000);
    audio->owner->OnMediaReady(tMediaChannelPtr(audio), bound);
    EXPECT_EQ(ips.size() + 1, engine->localPorts.size());
    audio->owner->OnMediaEnumerationComplete(tMediaChannelPtr(audio));
    EXPECT_EQ("SetLocalMediaPortsComplete " + std::to_string(call->GetCallId()) + " 0", engine->log.back());
}

TEST_F(PhoneTest, StreamsStartWithTheNegotiatedMap) {
    tiPhoneCall* call = Outgoing("sip:bob@example.com", true);
    uint32_t id = call->GetCallId();
    std::vector<tsSignCodecDescription> codecs;
    // 200 audio codecs are more than the codec map holds. The modulo keeps payload types within 0
    // to 127, so codec 128 gets payload type 0 again.
    for (int i = 0; i < 200; ++i) codecs.push_back(MakeCodec(0, ("c" + std::to_string(i)).c_str(), uint8_t(i % 128)));
    codecs.push_back(MakeCodec(1, "H264", 96));
    engine->negotiated[id] = codecs;
    engine->PostCallEvent(ece_ESTABLISHED, id);
    Pump();
    notify.media.clear();
    FakeMediaChannel* audio = factory.Latest(esm_AUDIO);
    FakeMediaChannel* video = factory.Latest(esm_VIDEO);
    audio->owner->OnMediaAccepted(tMediaChannelPtr(audio));
    EXPECT_EQ(128u, media.lastMapEntries);  // cut to the table
    video->owner->OnMediaAccepted(tMediaChannelPtr(video));
    // The video stream's map holds only the video codec: the negotiated list is split by media
    // type.
    EXPECT_EQ((std::vector<std::string>{"H264"}), media.maps.back());
    Pump();
    // The second stream re-reports the first.
    EXPECT_EQ((std::vector<std::string>{"0 on", "0 on", "1 on"}), notify.media);
    // Stream handles count up from 100 in the order the streams start, so audio is 100 and video
    // 101. The two can be synchronised only once both exist, which is why this is the last log
    // line.
    EXPECT_EQ("Sync 101 100", media.log[media.log.size() - 1]);
    uint64_t handle = 0;
    call->GetStreamId(esm_VIDEO, &handle);
    EXPECT_EQ(101u, handle);
    // Packets go both ways through the slot's channel.
    EXPECT_EQ(kSignOk, call->SendMedia("rtp", 3, esm_AUDIO, false));
    EXPECT_EQ((std::vector<std::string>{"rtp"}), audio->sent);
    audio->owner->OnMediaData(tMediaChannelPtr(audio), "in", 2, false);
    EXPECT_EQ("Media 0 in", media.log.back());
    EXPECT_EQ(42, call->GetRtt(esm_AUDIO));
    // No sharing channel was made: its round trip time is -1, while sending to it below still
    // returns kSignOk and the packet goes nowhere.
    EXPECT_EQ(-1, call->GetRtt(esm_SHARING));
    EXPECT_EQ(kSignOk, call->SendMedia("x", 1, esm_SHARING, false));
    EXPECT_EQ(esm_VIDEO, call->GetChannelType(video));
    // A channel that belongs to no slot is answered with 4, one past the last media type.
    EXPECT_EQ(4, call->GetChannelType(nullptr));
    notify.media.clear();
    ASSERT_EQ(kSignOk, call->Terminate());
    Pump();
    // Ending the call reports each running stream as off, audio before video.
    EXPECT_EQ((std::vector<std::string>{"0 off", "1 off"}), notify.media);
}

// The callee's checks can pass before its answer reaches us through the
// server: the media ready then waits, and its streams start once the answer
// establishes the call; without a voice codec in it the call still fails.
// Media with codecs already negotiated (early media) does not wait.
TEST_F(PhoneTest, MediaReadyBeforeTheAnswerStartsWithIt) {
    tiPhoneCall* call = Outgoing("sip:bob@example.com", true);
    uint32_t id = call->GetCallId();
    Pump();
    notify.calls.clear();
    notify.media.clear();
    FakeMediaChannel* audio = factory.Latest(esm_AUDIO);
    FakeMediaChannel* video = factory.Latest(esm_VIDEO);
    audio->owner->OnMediaAccepted(tMediaChannelPtr(audio));
    video->owner->OnMediaAccepted(tMediaChannelPtr(video));
    Pump();
    EXPECT_TRUE(notify.CallStates().empty()) << "no failure before the answer";
    EXPECT_TRUE(notify.media.empty());
    // The codecs must be set before the event is pumped, because the waiting streams read them
    // when the call becomes established.
    engine->negotiated[id] = {MakeCodec(0, "PCMU", 0), MakeCodec(1, "H264", 96)};
    engine->PostCallEvent(ece_ESTABLISHED, id);
    Pump();
    EXPECT_EQ((std::vector<int32_t>{ecs_ESTABLISHED}), notify.CallStates());
    EXPECT_EQ((std::vector<std::string>{"0 on", "0 on", "1 on"}), notify.media);
    EXPECT_EQ((std::vector<std::string>{"H264"}), media.maps.back());

    tiPhoneCall* other = Outgoing("sip:carol@example.com", false);
    Pump();
    notify.calls.clear();
    // The factory is shared by all calls, so the newest audio channel has to be fetched again
    // after each new call.
    audio = factory.Latest(esm_AUDIO);
    audio->owner->OnMediaAccepted(tMediaChannelPtr(audio));
    engine->PostCallEvent(ece_ESTABLISHED, other->GetCallId());  // nothing negotiated
    Pump();
    // The answer itself is reported first. Only then is the waiting audio tried, and with no codec
    // to use it fails the call.
    EXPECT_EQ((std::vector<int32_t>{ecs_ESTABLISHED, ecs_FAILED}), notify.CallStates());

    // Early media: negotiated before the call is established, it starts at once.
    tiPhoneCall* early = Outgoing("sip:dave@example.com", false);
    Pump();
    notify.media.clear();
    // No established event is posted for this call: the codecs alone are enough for its audio to
    // start.
    engine->negotiated[early->GetCallId()] = {MakeCodec(0, "PCMU", 0)};
    audio = factory.Latest(esm_AUDIO);
    audio->owner->OnMediaAccepted(tMediaChannelPtr(audio));
    Pump();
    EXPECT_EQ((std::vector<std::string>{"0 on"}), notify.media);
}

TEST_F(PhoneTest, MediaFailuresFailTheCall) {
    // The engine accepts this call and then the audio port cannot be opened. The engine's call
    // must be ended again, which the TerminateCall line in its log shows.
    factory.failPort = true;
    tiPhoneCall* call = nullptr;
    EXPECT_EQ(kSignFailed, termination->InitiateCall("sip:bob@example.com", &call, false, false, false, nullptr,
                                                     nullptr));
    Pump();
    EXPECT_TRUE(notify.calls.empty());  // the failed call was destroyed with its report
    EXPECT_EQ("TerminateCall 1", engine->log.back());
    factory.failPort = false;

    call = Outgoing();
    uint32_t id = call->GetCallId();
    engine->PostCallEvent(ece_ESTABLISHED, id);
    Pump();
    notify.calls.clear();
    FakeMediaChannel* audio = factory.Latest(esm_AUDIO);
    audio->owner->OnMediaAccepted(tMediaChannelPtr(audio));  // no negotiated codecs
    Pump();
    EXPECT_EQ((std::vector<int32_t>{ecs_FAILED}), notify.CallStates());
    notify.calls.clear();
    engine->negotiated[id] = {MakeCodec(0, "PCMU", 0)};
    // Codecs are now present, so the next failure comes from creating the stream and not from an
    // empty codec list.
    media.createResult = kSignWrongState;
    // Asks for sharing without video. The engine is told of no media kind at all, yet the local
    // sharing channel is still made.
    call->Reinvite(false, false, true, nullptr);
    EXPECT_EQ("ReinviteCall " + std::to_string(id) + " ---", engine->log.back());  // sharing only with video
    audio = factory.Latest(esm_AUDIO);
    audio->owner->OnMediaAccepted(tMediaChannelPtr(audio));
    Pump();
    EXPECT_EQ((std::vector<int32_t>{ecs_FAILED}), notify.CallStates());  // once, not twice
    FakeMediaChannel* sharing = factory.Latest(esm_SHARING);
    ASSERT_NE(nullptr, sharing);  // kept wanted locally
    notify.calls.clear();
    // A channel that reports it has stopped ends the call, even when it is the sharing channel and
    // the call has already failed.
    sharing->owner->OnMediaStopped(tMediaChannelPtr(sharing));
    Pump();
    EXPECT_EQ((std::vector<int32_t>{ecs_TERMINATED}), notify.CallStates());
}

TEST_F(PhoneTest, ParamsChangedAndDtmf) {
    tiPhoneCall* call = Outgoing("sip:bob@example.com", true);
    uint32_t id = call->GetCallId();
    engine->negotiated[id] = {MakeCodec(0, "PCMU", 0), MakeCodec(1, "H264", 96)};
    engine->PostCallEvent(ece_ESTABLISHED, id);
    Pump();
    engine->negotiated[id] = {MakeCodec(0, "PCMU", 0)};  // the re-offer drops video
    notify.calls.clear();
    engine->PostCallEvent(ece_PARAMS_CHANGED, id);
    Pump();
    EXPECT_EQ((std::vector<int32_t>{ecs_PARAMS_CHANGED}), notify.CallStates());
    // Earlier channels stay in the factory's list, so the ones made by Accept are counted as a
    // difference. Accept asks for video, but the changed offer no longer has it.
    size_t made = factory.made.size();
    ASSERT_EQ(kSignOk, call->Accept(true, false, false, nullptr, nullptr));
    ASSERT_EQ(made + 1, factory.made.size());  // audio only
    // Starts as true so that the false checked below must have been written by GetCallType.
    bool video = true;
    call->GetCallType(&video);
    EXPECT_FALSE(video);
    EXPECT_EQ(kSignWrongState, call->SendDTMF("1", 100));  // no DTMF control
    engine->hasDtmf = true;
    // The digits reach the engine, as its log shows, although the result is kSignFailed.
    EXPECT_EQ(kSignFailed, call->SendDTMF("12", 100));
    EXPECT_EQ("SendDtmf " + std::to_string(id) + " 12", engine->log.back());
    EXPECT_EQ(kSignOk, call->Freeze(true));
    EXPECT_TRUE(factory.Latest(esm_AUDIO)->frozen);
}

TEST(PhoneFramework, CreationRules) {
    FakeNotify notify;
    FakeMediaControl media;
    // The notification sink is required. The task managers may be null at this point and are
    // missed only when a termination is created.
    EXPECT_EQ(nullptr, CreateSPF(nullptr, nullptr, nullptr, kelvo::intrusive_ptr<tNorvanLog>()));
    std::unique_ptr<tiPhoneFramework> f(CreateSPF(nullptr, nullptr, &notify, kelvo::intrusive_ptr<tNorvanLog>()));
    ASSERT_NE(nullptr, f);
    // Both the media control and the task manager are missing here; the bad argument is reported
    // ahead of the wrong state.
    EXPECT_EQ(kSignBadArgument, f->CreateTermination(nullptr));
    EXPECT_EQ(kSignWrongState, f->CreateTermination(&media));  // no signalling task manager
    uint32_t count = 5;
    EXPECT_EQ(kSignOk, f->GetTerminationsCount(&count));
    // Neither failed attempt left a termination behind, so index 0 is out of range too.
    EXPECT_EQ(0u, count);
    tiPhoneTermination* t = nullptr;
    EXPECT_EQ(kSignBadArgument, f->GetTermination(0, &t));
    EXPECT_EQ(kSignBadArgument, f->GetTerminationsCount(nullptr));
}

}  // namespace
