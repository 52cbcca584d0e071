// The call manager's events for a phone call as the phone framework reports
// it: the framework posts a call's answer and its streams' starts as
// separate notifications, and a stream accepted while the answer is on its
// way is reported first. A phone call whose state the test sets stands in
// for the framework's, with a signalling engine that holds the codecs an
// answer negotiated.

#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "components/call_manager/core/call_manager.h"
#include "components/call_manager/core/cm_tasks.h"
#include "engine/signalling/phone/fake_signalling_engine.h"
#include "tests/components/call_manager/cm_harness.h"
#include "tests/support/temp_folder.h"

using namespace cm_test;

namespace {

class FakeUser : public Norvan::tiPhoneUser {
public:
    int32_t GetUri(char* buffer, uint64_t* length) override { return Copy("xmpp:bob@localhost", buffer, length); }
    int32_t GetName(char* buffer, uint64_t* length) override { return Copy("bob", buffer, length); }
    int32_t GetState(int32_t*) override { return 0; }

private:
    static int32_t Copy(const char* text, char* buffer, uint64_t* length) {
        if (!buffer || !length || *length <= std::strlen(text)) return -1;
        std::strcpy(buffer, text);
        *length = std::strlen(text);
        return 0;
    }
};

// A phone call in a state the test sets; it carries no media.
class FakeCall : public Norvan::tiPhoneCall {
public:
    explicit FakeCall(Norvan::tiPhoneUser* user) : user_(user) {}
    std::atomic<int32_t> state{Norvan::ecs_OUTGOING};

    int32_t InitiateCall(bool, bool, bool, const Norvan::tiStrAttributes*, const Norvan::tQoSParams*) override {
        return 0;
    }
    // The call's signalling engine; none unless the test gives one.
    Norvan::tiSignallingEngine* engine = nullptr;
    int32_t GetEngine(Norvan::tiSignallingEngine** out) override {
        *out = engine;
        return engine ? 0 : -1;
    }
    int32_t GetUser(Norvan::tiPhoneUser** user) override {
        *user = user_;
        return 0;
    }
    int32_t GetCallState(int32_t* s) override {
        *s = state;
        return 0;
    }
    int32_t GetStreamId(Norvan::teMediaStreamType, uint64_t* handle) override {
        *handle = Norvan::kNoStreamHandle;
        return 0;
    }
    int32_t GetCallType(bool* video) override {
        *video = false;
        return 0;
    }
    int32_t Terminate() override { return 0; }
    int32_t Accept(bool, bool, bool, const Norvan::tiStrAttributes*, const Norvan::tQoSParams*) override {
        return 0;
    }
    int32_t Reinvite(bool, bool, bool, const Norvan::tQoSParams*) override { return 0; }
    int32_t Freeze(bool) override { return 0; }
    int32_t SendDTMF(const char*, uint32_t) override { return 0; }
    int32_t GetRtt(Norvan::teMediaStreamType) override { return -1; }
    int32_t GetChannelType(const void*) override { return 4; }
    int32_t SendMedia(const void*, uint32_t, Norvan::teMediaStreamType, bool) override { return 0; }
    uint32_t GetCallId() override { return 1; }

private:
    Norvan::tiPhoneUser* user_;
};

class CallEvents : public testing::Test {
protected:
    void SetUp() override {
        manager.reset(Tandemo::CreateNorvanCallManager(&events, 2, (logs.path() + "/cm.log").c_str()));
        ASSERT_NE(nullptr, manager);
        cm = dynamic_cast<Tandemo::tCallManager*>(manager.get());
        ASSERT_NE(nullptr, cm);
    }

    // One framework notification, on the thread the framework posts it to.
    void Notify(std::function<void(Norvan::tiNotify*)> fn) {
        std::promise<void> done;
        cm->signallingTasks()->AddTask(new Tandemo::tFunctionTask("test notification", [&] {
                                           fn(cm);
                                           done.set_value();
                                       }),
                                       0, true);
        done.get_future().wait();
    }
    void State(int32_t state) {
        Notify([&](Norvan::tiNotify* n) { n->OnCallStateChanged(&call, state); });
    }
    void Media(Norvan::teMediaStreamType type, bool on) {
        Notify([&](Norvan::tiNotify* n) { n->OnCallMediaStateChanged(&call, type, on); });
    }
    // The call's events, without their call id.
    std::vector<std::string> Order() {
        std::vector<std::string> out;
        for (const std::string& line : events.Matching(
                 "(CallCreated|CallIncoming|CallConnected|CallAudioState|CallVideoState|CallEnded|CallFailed) .*")) {
            std::string words = line.substr(0, line.find(' '));
            size_t state = line.find(' ', line.find(' ') + 1);
            if (state != std::string::npos) words += line.substr(state);
            out.push_back(words);
        }
        return out;
    }

    struct Deleter {
        void operator()(Tandemo::tiCallManager* m) const { delete m; }
    };
    TempFolder logs;
    Recorder events;
    std::unique_ptr<Tandemo::tiCallManager, Deleter> manager;
    Tandemo::tCallManager* cm = nullptr;
    FakeUser user;
    FakeCall call{&user};
};

using Lines = std::vector<std::string>;

TEST_F(CallEvents, StreamsAcceptedBeforeTheAnswerArrivesAreReportedAfterTheCallIsConnected) {
    // The caller: the callee's answer and the accepted transport reach the
    // phone call together; its stream notifications are queued first.
    State(Norvan::ecs_OUTGOING);
    call.state = Norvan::ecs_ESTABLISHED;
    Media(0, true);
    Media(1, true);
    EXPECT_EQ((Lines{"CallCreated"}), Order()) << events.All();
    State(Norvan::ecs_ESTABLISHED);
    EXPECT_EQ((Lines{"CallCreated", "CallConnected", "CallAudioState 1", "CallVideoState 1"}), Order())
        << events.All();
    // Once connected a stream's stop and start are reported as they come.
    Media(0, false);
    Media(0, true);
    call.state = Norvan::ecs_TERMINATED;
    Media(0, false);
    Media(1, false);
    State(Norvan::ecs_TERMINATED);
    EXPECT_EQ((Lines{"CallCreated", "CallConnected", "CallAudioState 1", "CallVideoState 1", "CallAudioState 0",
                     "CallAudioState 1", "CallAudioState 0", "CallVideoState 0", "CallEnded"}),
              Order())
        << events.All();
    EXPECT_EQ(0u, manager->GetActiveCallsCount());
}

TEST_F(CallEvents, TheCalleesStreamsComeAfterItsConnectedEventToo) {
    call.state = Norvan::ecs_INCOMING;
    State(Norvan::ecs_INCOMING);
    call.state = Norvan::ecs_ESTABLISHED;
    Media(0, true);
    State(Norvan::ecs_ESTABLISHED);
    call.state = Norvan::ecs_TERMINATED;
    Media(0, false);
    State(Norvan::ecs_TERMINATED);
    EXPECT_EQ((Lines{"CallIncoming", "CallConnected", "CallAudioState 1", "CallAudioState 0", "CallEnded"}), Order())
        << events.All();
}

TEST_F(CallEvents, EarlyMediaIsReportedBeforeTheAnswer) {
    // Audio on a call not yet answered is reported at once; the answer
    // later reports the connection only.
    State(Norvan::ecs_OUTGOING);
    Media(0, true);
    EXPECT_EQ((Lines{"CallCreated", "CallAudioState 1"}), Order()) << events.All();
    call.state = Norvan::ecs_ESTABLISHED;
    State(Norvan::ecs_ESTABLISHED);
    call.state = Norvan::ecs_TERMINATED;
    Media(0, false);
    State(Norvan::ecs_TERMINATED);
    EXPECT_EQ((Lines{"CallCreated", "CallAudioState 1", "CallConnected", "CallAudioState 0", "CallEnded"}), Order())
        << events.All();
    // Early media that ends with a refused call: its stop, then the failure.
    events.Clear();
    call.state = Norvan::ecs_OUTGOING;
    State(Norvan::ecs_OUTGOING);
    Media(0, true);
    call.state = Norvan::ecs_TERMINATED;
    Media(0, false);
    State(Norvan::ecs_CANCELLED);
    EXPECT_EQ((Lines{"CallCreated", "CallAudioState 1", "CallAudioState 0", "CallFailed 0"}), Order())
        << events.All();
}

// A stream started once the answer is in, reported before the phone call's
// own state shows it (its thread is behind): still after the connected
// event. Every order in which the state change and the stream's report can
// fall, for the caller and the callee.
TEST_F(CallEvents, AStreamStartedAfterTheAnswerComesAfterTheConnectedEventHoweverTheThreadsFall) {
    Norvan::FakeSignallingEngine engine;
    Norvan::tsSignCodecDescription audio, video;
    audio.mediaType = 0;
    video.mediaType = 1;
    engine.negotiated[call.GetCallId()] = {audio, video};
    call.engine = &engine;
    const struct {
        const char* what;
        bool incoming;
        bool stateBeforeStreams;  // the phone call shows the answer when its streams are reported
    } cases[] = {
        {"caller, state late", false, false},
        {"caller, state in time", false, true},
        {"callee, state late", true, false},
        {"callee, state in time", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        events.Clear();
        call.state = c.incoming ? Norvan::ecs_INCOMING : Norvan::ecs_OUTGOING;
        State(call.state);
        if (c.stateBeforeStreams) call.state = Norvan::ecs_ESTABLISHED;
        Media(0, true);
        Media(1, true);
        call.state = Norvan::ecs_ESTABLISHED;
        State(Norvan::ecs_ESTABLISHED);
        call.state = Norvan::ecs_TERMINATED;
        Media(0, false);
        Media(1, false);
        State(Norvan::ecs_TERMINATED);
        const std::string first = c.incoming ? "CallIncoming" : "CallCreated";
        EXPECT_EQ((Lines{first, "CallConnected", "CallAudioState 1", "CallVideoState 1", "CallAudioState 0",
                         "CallVideoState 0", "CallEnded"}),
                  Order())
            << events.All();
    }
}

}  // namespace
