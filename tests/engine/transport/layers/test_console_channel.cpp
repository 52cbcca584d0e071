#include "engine/transport/layers/console_channel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/base/log/memory_log.h"
#include "engine/transport/layers/console_render.h"
#include "tests/engine/transport/fake_channel.h"
#include "tests/engine/transport/transport_test_util.h"

namespace {

using namespace Norvan;
using namespace transport_test;

std::string Render(const std::string& s, bool hex, bool xml) {
    tsTransportConsoleSettings settings;
    settings.hex = hex;
    settings.xml = xml;
    tConsoleTransportFactory factory(nullptr, settings, nullptr);
    return factory.PrepareData(s.data(), s.size());
}

std::string ReadFile(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(ConsoleRender, LayoutsOfTheThreeModes) {
    std::string seventeen;
    for (int i = 0; i < 17; ++i) seventeen += char(i + 0x41);
    struct Case {
        const char* name;
        std::string data;
        bool hex, xml;
        std::string want;
    } cases[] = {
        {"hex, 17 bytes", seventeen, true, false,
         "41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 \n51 \n"},
        {"hex wins over xml", "<a/>", true, true, "3c 61 2f 3e \n"},
        {"plain stops at a zero byte", std::string("abc\0def", 7), false, false, "abc"},
        {"xml nests", "<iq type='get'><query/><x>t</x></iq>", false, true,
         "   <iq type='get'>\n     <query/>\n     <x>\n       t\n     </x>\n   </iq>\n"},
        {"xml drops trailing text", "<a>b</a>tail", false, true, "   <a>\n     b\n   </a>\n"},
        {"sasl auth content removed",
         "<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='PLAIN'>AGFsaWNlAHNlY3JldA==</auth>", false, true,
         "   <auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='PLAIN'>\n     ## TEXT REMOVED ##\n   </auth>\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.want, Render(c.data, c.hex, c.xml)) << c.name;
}

TEST(ConsoleRender, CredentialsNeverAppearInAnyMode) {
    const std::string secrets[] = {
        "<auth mechanism='PLAIN'>AGFsaWNlAHNlY3JldA==</auth>",
        "<response xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>AGFsaWNlAHNlY3JldA==</response>",
        "CONNECT host:443 HTTP/1.1\r\nProxy-Authorization: Basic AGFsaWNlAHNlY3JldA==\r\n\r\n",
        "REGISTER sip:x SIP/2.0\r\nAuthorization: Digest username=\"a\", response=\"AGFsaWNlAHNlY3JldA==\"\r\n",
    };
    for (const std::string& s : secrets) {
        for (int mode = 0; mode < 3; ++mode) {
            std::string out = Render(s, mode == 1, mode == 2);
            EXPECT_EQ(std::string::npos, out.find("AGFsaWNlAHNlY3JldA")) << s << " mode " << mode;
            if (mode == 1) {
                EXPECT_EQ(std::string::npos, out.find("41 47 46 73")) << "hex of the secret";
            } else if (mode == 0 || s[0] == '<') {
                EXPECT_NE(std::string::npos, out.find(kTextRemoved)) << s << " mode " << mode;
            }
        }
    }
    // Other traffic is shown as it is.
    EXPECT_EQ("<message>hi</message>", Render("<message>hi</message>", false, false));
}

TEST(ConsoleRender, SecretSplitBetweenTwoReadsIsBlankedAtEveryByte) {
    const std::string secret = "AGFsaWNlAHNlY3JldA==";
    const std::string streams[] = {
        "<iq/><auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='PLAIN'>" + secret + "</auth><presence/>",
        "<response xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" + secret + "</response>",
        "CONNECT host:443 HTTP/1.1\r\nProxy-Authorization: Basic " + secret + "\r\nHost: x\r\n\r\n",
        "REGISTER sip:x SIP/2.0\r\nauthorization: Digest response=\"" + secret + "\"\r\nAccept: a\r\n",
    };
    for (const std::string& s : streams) {
        const std::string whole = RedactCredentials(reinterpret_cast<const unsigned char*>(s.data()), s.size());
        ASSERT_EQ(std::string::npos, whole.find(secret.substr(0, 6)));
        for (size_t cut = 0; cut <= s.size(); ++cut) {
            tCredentialRedactor r;
            const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
            std::string first = r.Feed(bytes, cut);
            std::string second = r.Feed(bytes + cut, s.size() - cut);
            std::string rest = r.Flush();
            for (size_t n = 3; n <= secret.size(); ++n)
                for (size_t at = 0; at + n <= secret.size(); at += n) {
                    const std::string piece = secret.substr(at, n);
                    if (n >= 4) {
                        EXPECT_EQ(std::string::npos, first.find(piece)) << s << " cut " << cut;
                        EXPECT_EQ(std::string::npos, second.find(piece)) << s << " cut " << cut;
                    }
                }
            // Held-back bytes only move to the next piece.
            EXPECT_EQ(whole, first + second + rest) << s << " cut " << cut;
        }
    }
}

class ConsoleChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/lc-console-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
    std::string dir;
    kelvo::intrusive_ptr<tMemoryLog> log = tMemoryLog::Create();
};

TEST_F(ConsoleChannelTest, TracesCallsAndEventsIntoTheNextFreeFile) {
    std::ofstream(dir + "/trace_000.txt") << "taken";
    tsTransportConsoleSettings settings;
    settings.quiet = true;
    std::snprintf(settings.file, sizeof settings.file, "%s/trace", dir.c_str());
    tTransportFactoryPtr factory = CreateConsoleTransportFactory(nullptr, settings, log);
    kelvo::intrusive_ptr<FakeChannel> lower(new FakeChannel);
    EXPECT_FALSE(factory->CreateChannel("Console", nullptr));
    tTransportChannelPtr c = factory->CreateChannel("console", lower);
    ASSERT_TRUE(c);
    RecordingClient client;
    c->SetClient(&client);
    std::string file = static_cast<tConsoleTransportChannel*>(c.get())->FileName();
    EXPECT_EQ(dir + "/trace_001.txt", file);
    EXPECT_TRUE(log->Contains("Transport: console log to file: [" + file + "] created"));

    const tsSockAddress peer(0x0A000002u, 5222);
    EXPECT_TRUE(c->Connect(peer));
    lower->Report(&peer, CS_CONNECTED);
    EXPECT_TRUE(c->Send(peer, "<presence/>", 11));
    lower->Receive(peer, std::string("ab\0cd", 5));
    EXPECT_TRUE(c->Close());
    lower->Report(nullptr, CS_CLOSED);
    lower->Report(nullptr, CS_CLOSED);

    // Everything reaches the client unchanged.
    ASSERT_EQ(4u, client.Events().size());
    EXPECT_EQ(std::string("ab\0cd", 5), client.Events()[1].data);
    EXPECT_EQ("<presence/>", lower->sent.at(0));
    c->SetClient(nullptr);
    c.reset();

    std::string text = ReadFile(file);
    for (const char* piece : {"Connecting to [10.0.0.2:5222]", "Connected to local->remote [10.0.0.1:4000->10.0.0.2:5222]",
                              "-> Send 11 bytes to [10.0.0.2:5222]:\n<presence/>\n", "<- Recv 5 bytes from[10.0.0.2:5222]:\nab\n",
                              "Closing", "Channel closed fine", "Channel destroyed"})
        EXPECT_NE(std::string::npos, text.find(piece)) << piece << "\n" << text;
    // Once a close was asked for, every later close counts as fine.
    EXPECT_EQ(std::string::npos, text.find("Unexpected channel close"));
    EXPECT_TRUE(log->Contains("Transport: console Send 11 bytes to [10.0.0.2:5222]"));
    EXPECT_TRUE(log->Contains("Transport: console destroyed"));
}

TEST_F(ConsoleChannelTest, SecretSplitAcrossReadsNeverReachesTheFile) {
    tsTransportConsoleSettings settings;
    settings.quiet = true;
    std::snprintf(settings.file, sizeof settings.file, "%s/trace", dir.c_str());
    tTransportFactoryPtr factory = CreateConsoleTransportFactory(nullptr, settings, log);
    kelvo::intrusive_ptr<FakeChannel> lower(new FakeChannel);
    tTransportChannelPtr c = factory->CreateChannel("Console", lower);
    RecordingClient client;
    c->SetClient(&client);
    std::string file = static_cast<tConsoleTransportChannel*>(c.get())->FileName();
    const tsSockAddress peer(0x0A000002u, 5222);
    lower->Receive(peer, "<success/><auth mechanism='PLAIN'>AGFsaWNl");
    lower->Receive(peer, "AHNlY3JldA==</auth>");
    EXPECT_TRUE(c->Send(peer, "<response>c2VjcmV0", 18));
    EXPECT_TRUE(c->Send(peer, "LXBhcnQ=</response>", 19));
    EXPECT_EQ("<success/><auth mechanism='PLAIN'>AGFsaWNlAHNlY3JldA==</auth>", client.Received());
    c->SetClient(nullptr);
    c.reset();
    std::string text = ReadFile(file);
    for (const char* secret : {"AGFsaWNl", "AHNlY3JldA", "c2VjcmV0", "LXBhcnQ"})
        EXPECT_EQ(std::string::npos, text.find(secret)) << secret << "\n" << text;
    EXPECT_NE(std::string::npos, text.find(kTextRemoved));
}

TEST_F(ConsoleChannelTest, CloseWithoutAskingIsUnexpected) {
    tsTransportConsoleSettings settings;
    settings.quiet = true;
    std::snprintf(settings.file, sizeof settings.file, "%s/t", dir.c_str());
    tTransportFactoryPtr factory = CreateConsoleTransportFactory(nullptr, settings, log);
    kelvo::intrusive_ptr<FakeChannel> lower(new FakeChannel);
    tTransportChannelPtr c = factory->CreateChannel("Console", lower);
    std::string file = static_cast<tConsoleTransportChannel*>(c.get())->FileName();
    const tsSockAddress peer(0x0A000002u, 1);
    lower->Report(&peer, CS_CONNECTED);
    lower->Report(nullptr, CS_CLOSED);
    EXPECT_FALSE(c->TryNextRoute());
    c.reset();
    std::string text = ReadFile(file);
    EXPECT_NE(std::string::npos, text.find("Unexpected channel close"));
    EXPECT_NE(std::string::npos, text.find("Try next route..\nNo more routes\n"));
}

}  // namespace
