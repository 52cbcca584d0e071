/*
 * Runs the Crypt layer between a fake lower channel and a recording client, with callbacks that
 * shift each byte so that the two directions can be told apart. Sent data is checked in the fake
 * channel, received data in the client's events. A callback that answers false stops that one
 * block; with no callbacks set no data passes, while state reports still do.
 */
#include "engine/transport/tls/crypt_channel.h"

#include <gtest/gtest.h>

#include "engine/base/fake_task_manager.h"
#include "engine/base/log/memory_log.h"
#include "tests/engine/transport/fake_channel.h"
#include "tests/engine/transport/transport_test_util.h"

namespace {

using namespace Norvan;
using namespace transport_test;

// Send: each byte + 1 and one extra trailer byte. Receive: each byte - 1,
// dropping the trailer; "!" is refused; "" gives an empty output.
thread_local std::string gOut;
int gMaxPacket = 0;

// The result stays in gOut and the caller gets a pointer into it, good until the next Encrypt or
// Decrypt on the same thread. "abc" becomes "bcd#".
bool Encrypt(tiTransportChannel*, tiTransportChannel*, int maxPacket, const unsigned char* data, unsigned long length,
             const unsigned char** out, unsigned long* outLength) {
    gMaxPacket = maxPacket;
    if (length == 1 && data[0] == '!') return false;
    gOut.assign(reinterpret_cast<const char*>(data), length);
    for (char& c : gOut) c = char(c + 1);
    gOut += '#';
    *out = reinterpret_cast<const unsigned char*>(gOut.data());
    *outLength = gOut.size();
    return true;
}

bool Decrypt(tiTransportChannel*, tiTransportChannel*, int, const unsigned char* data, unsigned long length,
             const unsigned char** out, unsigned long* outLength) {
    if (length == 1 && data[0] == '!') return false;
    // length is unsigned, so without the test an empty block would wrap length - 1 round to a huge
    // number.
    gOut.assign(reinterpret_cast<const char*>(data), length ? length - 1 : 0);
    for (char& c : gOut) c = char(c - 1);
    *out = reinterpret_cast<const unsigned char*>(gOut.data());
    *outLength = gOut.size();
    return true;
}

struct CryptFixture {
    explicit CryptFixture(const tsCustomCryptSettings& settings)
        : lower(new FakeChannel), factory(CreateCryptTransportFactory(&dummy, settings, log)) {}
    // dummy and log are declared ahead of factory because members are initialised in declaration
    // order and factory is built from both.
    FakeTaskManager dummy{true};  // turns every task away
    kelvo::intrusive_ptr<tMemoryLog> log = tMemoryLog::Create();
    kelvo::intrusive_ptr<FakeChannel> lower;
    tTransportFactoryPtr factory;
    RecordingClient client;
};

TEST(CryptChannel, CallbacksTransformBothDirections) {
    tsCustomCryptSettings settings;
    settings.send = Encrypt;
    settings.receive = Decrypt;
    CryptFixture f(settings);
    // The layer needs a lower channel and answers to its own name, in upper or lower case.
    EXPECT_FALSE(f.factory->CreateChannel("Crypt", nullptr));
    EXPECT_FALSE(f.factory->CreateChannel("Pack", f.lower));
    tTransportChannelPtr c = f.factory->CreateChannel("crypt", f.lower);
    ASSERT_TRUE(c);
    c->SetClient(&f.client);
    const tsSockAddress to(0x0A000001u, 5060);

    // Output of another length goes down as it is.
    ASSERT_TRUE(c->Send(to, "abc", 3));
    ASSERT_EQ(1u, f.lower->sent.size());
    EXPECT_EQ("bcd#", f.lower->sent[0]);
    EXPECT_EQ(1272, gMaxPacket);
    EXPECT_FALSE(c->Send(to, "!", 1));
    EXPECT_EQ(1u, f.lower->sent.size());
    EXPECT_TRUE(f.log->Contains("Transport: mpCryptCallback returned false"));

    f.lower->Receive(to, "bcd#");
    f.lower->Receive(to, "!");
    f.lower->Receive(to, "#");  // decrypts to an empty buffer, still delivered
    std::vector<std::string> reads;
    for (const Event& e : f.client.Events())
        if (e.read) reads.push_back(e.data);
    // Three blocks came in but two reads are expected: the refused "!" leaves no event, and the
    // lone "#" leaves an empty one.
    EXPECT_EQ((std::vector<std::string>{"abc", ""}), reads);

    f.lower->Report(&to, CS_CONNECTED);
    EXPECT_TRUE(f.client.Has(CS_CONNECTED, true));
    EXPECT_FALSE(c->Connect(tsSockAddress(0, 5060)));
    EXPECT_TRUE(c->Connect(to));
    EXPECT_EQ(to, f.lower->connectedTo);
    c->SetClient(nullptr);
}

TEST(CryptChannel, WithoutCallbacksNothingPasses) {
    CryptFixture f(tsCustomCryptSettings{});
    tTransportChannelPtr c = f.factory->CreateChannel("Crypt", f.lower);
    c->SetClient(&f.client);
    const tsSockAddress to(0x0A000001u, 5060);
    EXPECT_FALSE(c->Send(to, "abc", 3));
    EXPECT_TRUE(f.lower->sent.empty());
    f.lower->Receive(to, "abc");
    f.lower->Report(nullptr, CS_CLOSED);
    // The one event is the close report, so the "abc" received before it was dropped without a
    // word to the client.
    ASSERT_EQ(1u, f.client.Events().size());
    EXPECT_FALSE(f.client.Events()[0].read);
    EXPECT_FALSE(f.log->Contains("mpCryptCallback"));
    c->SetClient(nullptr);
}

}  // namespace
