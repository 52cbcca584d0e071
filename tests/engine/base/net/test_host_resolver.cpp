#include "engine/base/net/host_resolver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <thread>

#include "engine/base/log/memory_log.h"

namespace {

using namespace std::chrono_literals;

// In the shortened "127.1" the last part fills the three remaining bytes: 127 * 2^24 + 1 =
// 0x7F000001.
TEST(StringToIP, ParsesDottedAndShortenedFormsAndRejectsTheRest) {
    struct {
        const char* text;
        bool ok;
        unsigned long want;
    } cases[] = {
        {"192.168.1.2", true, 192ul * (1ul << 24) + 168ul * (1ul << 16) + 1ul * 256 + 2},
        {"10.0.0.1", true, 0x0A000001ul},
        {"255.255.255.255", true, 0xFFFFFFFFul},
        {"127.1", true, 0x7F000001ul},  // classic shortened form
        {"0", true, 0},
        {"", false, 0},
        {"256.1.1.1", false, 0},
        {"1.2.3.4.5", false, 0},
        {"host.example", false, 0},
    };
    for (auto& c : cases) {
        // Preset to a value that no row expects, so a call that reports success without storing a
        // result is noticed.
        unsigned long got = 12345;
        EXPECT_EQ(c.ok, Norvan::StringToIP(c.text, got)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.want, got) << c.text;
        }
    }
    unsigned long got = 0;
    EXPECT_FALSE(Norvan::StringToIP(nullptr, got));
}

TEST(IpToString, GivesTheDottedTextCutToTheBuffer) {
    char buf[16];
    EXPECT_TRUE(Norvan::IpToString(buf, 0xC0A80102ul, sizeof(buf)));
    EXPECT_STREQ("192.168.1.2", buf);
    char small[6];
    EXPECT_TRUE(Norvan::IpToString(small, 0xC0A80102ul, sizeof(small)));
    EXPECT_STREQ("192.1", small);
    EXPECT_FALSE(Norvan::IpToString(nullptr, 1, 16));
    unsigned long back = 0;
    ASSERT_TRUE(Norvan::StringToIP(buf, back));
    EXPECT_EQ(0xC0A80102ul, back);
}

// The .invalid top-level domain is reserved never to exist, which makes the failure independent of
// the network.
TEST(ResolveHostName, AnswersLocalhostAndFailsForANameThatCannotExist) {
    unsigned long a = 0;
    EXPECT_TRUE(Norvan::ResolveHostName("localhost", a));
    EXPECT_EQ(0x7F000001ul, a);
    EXPECT_TRUE(Norvan::ResolveHostName("127.0.0.1", a));
    EXPECT_FALSE(Norvan::ResolveHostName("nonexistent.invalid", a));
    EXPECT_FALSE(Norvan::ResolveHostName("", a));
    EXPECT_FALSE(Norvan::ResolveHostName(nullptr, a));
}

TEST(FillIpsList, AppendsTheInterfaceAddressesWithoutLoopback) {
    // Sets make the comparison independent of order, and an address carried by two interfaces
    // counts once.
    std::set<unsigned long> expected;
    ifaddrs* list = nullptr;
    ASSERT_EQ(0, getifaddrs(&list));
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // ifa_addr can be null for an interface without an address, so it is tested before the
        // family is read.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || std::string(i->ifa_name).rfind("lo", 0) == 0) continue;
        unsigned long a = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        if (a != 0x7F000001ul && a != 0 && a != 0xFFFFFFFFul) expected.insert(a);
    }
    freeifaddrs(list);
    std::vector<unsigned long> got{42};
    Norvan::FillIpsList(got);
    ASSERT_GE(got.size(), 1u);
    EXPECT_EQ(42ul, got[0]) << "appends, keeps what was there";
    EXPECT_EQ(expected, std::set<unsigned long>(got.begin() + 1, got.end()));
}

// Completion task: records where and what it saw.
struct Completion : Norvan::tiTask {
    Norvan::tiTaskManager* tm = nullptr;
    Norvan::AsyncResolver* resolver = nullptr;
    std::atomic<int> runs{0};
    std::atomic<bool> on_manager_thread{false};
    // Starts at 1, which no test expects, so before the first run it cannot pass for a real result
    // or for the 0 of a failed look-up.
    std::atomic<unsigned long> address{1};
    Completion() : tiTask("Completion") {}
    void OnTask() override {
        on_manager_thread = tm->IsCurrentThread();
        address = resolver->ResolvedAddress();
        // Raised last: the test thread polls this counter, and once it is nonzero the address and
        // the thread flag are already stored.
        ++runs;
    }
};

// Runs a function once on the manager's thread and waits for it.
void on_manager(Norvan::tiTaskManager* tm, std::function<void()> fn) {
    struct Once : Norvan::tiTask {
        std::function<void()> fn;
        std::atomic<bool>* ran;
        void OnTask() override {
            fn();
            *ran = true;
        }
    };
    std::atomic<bool> ran{false};
    auto* task = new Once;
    task->fn = std::move(fn);
    task->ran = &ran;
    tm->AddTask(task, 0, true);
    // The flag is set after fn returns, so this wait of at most 1000 * 2 ms = 2 s covers the whole
    // function and not just its start.
    for (int i = 0; i < 1000 && !ran; ++i) std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(ran);
}

class AsyncResolverTest : public ::testing::Test {
protected:
    void SetUp() override {
        tm = Norvan::CreateTaskManager("resolver test", nullptr);
        tm->Start();
        done.tm = tm;
        resolver = new Norvan::AsyncResolver(tm, &done);
        done.resolver = resolver;
    }
    // The resolver goes first, while the manager it was built on is still running; the manager is
    // stopped before it is deleted.
    void TearDown() override {
        delete resolver;
        tm->Stop();
        delete tm;
        Norvan::AsyncResolver::SetFallbackAddress(0);
        Norvan::AsyncResolver::SetLookup(nullptr);
    }
    // Waits up to 1000 * 5 ms = 5 s. The counter is not reset here, so a test that waits more than
    // once sets it to 0 before each start.
    bool WaitDone() {
        for (int i = 0; i < 1000 && !done.runs; ++i) std::this_thread::sleep_for(5ms);
        return done.runs > 0;
    }
    Norvan::tiTaskManager* tm = nullptr;
    Norvan::AsyncResolver* resolver = nullptr;
    Completion done;
};

TEST_F(AsyncResolverTest, ResolvesOnItsOwnThreadAndCompletesOnTheManagersThread) {
    EXPECT_EQ(0ul, resolver->ResolvedAddress());
    resolver->SetHostName("localhost");
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(resolver->Start());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms) << "Start must not wait for the look-up";
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(done.on_manager_thread);
    EXPECT_EQ(0x7F000001ul, done.address);
    // Leaves time for an unwanted second report to arrive before the count is checked.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(1, done.runs);
}

TEST_F(AsyncResolverTest, NameThatCannotResolveCompletesWithTheFallbackAddress) {
    for (unsigned long fallback : {0ul, 0x0A000001ul}) {
        done.runs = 0;
        Norvan::AsyncResolver::SetFallbackAddress(fallback);
        resolver->SetHostName("nonexistent.invalid");
        ASSERT_TRUE(resolver->Start());
        ASSERT_TRUE(WaitDone());
        EXPECT_EQ(fallback, done.address);
    }
}

TEST_F(AsyncResolverTest, AStandInLookupAnswersUntilItIsRemoved) {
  // A stand-in name server knows one name; removed, getaddrinfo answers again.
  Norvan::AsyncResolver::SetLookup([](const char* host, unsigned long& address) {
    if (std::strcmp(host, "stand-in.invalid") != 0) return false;
    address = 0x0A010203ul;
    return true;
  });
  const struct {
    bool standIn;
    const char* host;
    unsigned long address;
  } cases[] = {{true, "stand-in.invalid", 0x0A010203ul},
               {true, "localhost", 0},
               {false, "stand-in.invalid", 0},
               {false, "localhost", 0x7F000001ul}};
  for (const auto& c : cases) {
    if (!c.standIn) Norvan::AsyncResolver::SetLookup(nullptr);
    done.runs = 0;
    resolver->SetHostName(c.host);
    ASSERT_TRUE(resolver->Start());
    ASSERT_TRUE(WaitDone()) << c.host;
    EXPECT_EQ(c.address, done.address) << c.host << (c.standIn ? " with the stand-in" : "");
  }
}

TEST_F(AsyncResolverTest, ReportComesBackAsATaskNotDuringTheCallersTask) {
    resolver->SetHostName("localhost");
    // -1 tells a function that never reached its last line from a true count of 0.
    int runs_inside = -1;
    on_manager(tm, [&] {
        ASSERT_TRUE(resolver->Start());
        std::this_thread::sleep_for(100ms);  // the look-up is over by now
        // The manager's thread is still inside this task, so the finished look-up has to wait for
        // its turn and the count must still be 0.
        runs_inside = done.runs;
    });
    EXPECT_EQ(0, runs_inside);
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(0x7F000001ul, done.address);
}

// Start and Stop both run on the manager's thread, so no completion can run between them. In odd
// rounds the look-up may finish during the 5 ms sleep, and Stop then has to withdraw a report that
// is already waiting.
TEST_F(AsyncResolverTest, StoppedLookUpNeverReports) {
    resolver->SetHostName("localhost");
    on_manager(tm, [&] {
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(resolver->Start());
            if (i % 2) std::this_thread::sleep_for(5ms);  // let some finish before the stop
            resolver->Stop();
        }
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(0, done.runs);
}

// Both starts lie within one task, so the first look-up cannot report in between. Just the second
// may: one run, with the address of localhost.
TEST_F(AsyncResolverTest, RestartAbandonsThePreviousLookUp) {
    on_manager(tm, [&] {
        resolver->SetHostName("nonexistent.invalid");
        ASSERT_TRUE(resolver->Start());
        std::this_thread::sleep_for(20ms);
        resolver->SetHostName("localhost");
        ASSERT_TRUE(resolver->Start());
    });
    ASSERT_TRUE(WaitDone());
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(1, done.runs);
    EXPECT_EQ(0x7F000001ul, done.address);
}

TEST_F(AsyncResolverTest, StopFromAnotherThreadWhileLookUpsComeBackIsSafe) {
    resolver->SetHostName("localhost");
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(resolver->Start());
        if (i % 3 == 0) std::this_thread::sleep_for(1ms);
        resolver->Stop();
    }
    std::this_thread::sleep_for(100ms);
    // Stop is called from the test thread here, so a completion may get in before it. The limit is
    // therefore one report per start and not 0.
    EXPECT_LE(done.runs, 50);
}

}  // namespace
