/*
 * Drives an XmppSocket over a fake transport channel and checks when bytes reach the channel and
 * which states reach the client. The fake keeps the client pointer the socket registers, so a test
 * plays the network by calling Report or OnTransportRead through it. CS_CONNECTED is reported
 * twice in a full run: first for the plain connection, then for the finished TLS handshake. Bytes
 * written before either report are expected to wait for it.
 */
#include "engine/signalling/xmpp/stream/xmpp_socket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Norvan;

namespace {

// A channel that records what it is asked to do.
class FakeChannel : public tiTransportChannel, public tiTlsChannelControl {
 public:
  tTransportChannelPtr Clone() override { return nullptr; }
  void SetClient(tiTransportClient* c) override { client = c; }
  bool Bind(int) override { return true; }
  bool Connect(const tsSockAddress& to) override {
    connected_to = to;
    return connect_ok;
  }
  bool CheckConnection(const tsSockAddress&) override { return true; }
  bool Send(const tsSockAddress& to, const void* data, unsigned long length) override {
    if (!send_ok) return false;
    sent_to = to;
    sent.append(static_cast<const char*>(data), length);
    return true;
  }
  bool Close() override {
    ++closes;
    return true;
  }
  bool CloseConnection(const tsSockAddress&) override { return true; }
  bool TryNextRoute() override { return false; }
  void* GetTransportControl(int id) override {
    // The cast picks the TLS base before the pointer becomes void*. With two base classes the
    // subobjects have different addresses, so passing plain this would hand the caller a wrong
    // pointer.
    return id == kControlTls && has_tls ? static_cast<tiTlsChannelControl*>(this) : nullptr;
  }
  const tsSockAddress* GetAddress() override { return &dummyAddress; }
  const char* GetProtocolName() override { return "Tcp"; }
  tiTaskManager* GetTaskManager() override { return nullptr; }
  void AddRef() override { ++refs; }
  // Only counts and never deletes, because the tests keep the channel on the stack. A final count
  // of zero shows that references taken and dropped balance.
  void Release() override { --refs; }
  bool StartSSL(const char* host, bool restartable) override {
    tls_host = host;
    tls_restartable = restartable;
    return tls_ok;
  }

  // Needs a registered client: call it only after a socket has been built on this channel and
  // before that socket is gone.
  void Report(teConnState s) { client->OnTransportConnect(tTransportChannelPtr(this), nullptr, s); }

  tiTransportClient* client = nullptr;
  tsSockAddress connected_to, sent_to;
  std::string sent, tls_host;
  bool connect_ok = true, send_ok = true, has_tls = true, tls_ok = true, tls_restartable = true;
  int closes = 0, refs = 0;
};

struct Client : xmpp::AsyncSocket::Client {
  void OnSocketState(int state, int error) override { states.push_back({state, error}); }
  void OnSocketRead(const char* bytes, size_t len) override { read.append(bytes, len); }
  std::vector<std::pair<int, int>> states;
  std::string read;
};

}  // namespace

TEST(XmppSocket, HoldsBytesUntilConnectedAndAcrossTheTlsHandshake) {
  FakeChannel channel;
  Client client;
  {
    // The inner scope ends the socket's life before the channel and client, so the effects of its
    // destructor can be checked below.
    xmpp::XmppSocket socket(tTransportChannelPtr(&channel), true, nullptr);
    socket.SetClient(&client);
    EXPECT_EQ(&socket, static_cast<xmpp::XmppSocket*>(channel.client));
    tsSockAddress server(0x7F000001, 5222);
    ASSERT_TRUE(socket.Connect(server));
    EXPECT_EQ(server, channel.connected_to);
    socket.Write("early", 5);
    EXPECT_EQ("", channel.sent);
    channel.Report(CS_CONNECTED);
    EXPECT_EQ("early", channel.sent);
    EXPECT_EQ(server, channel.sent_to);
    EXPECT_EQ(xmpp::AsyncSocket::STATE_OPEN, client.states.back().first);

    channel.send_ok = false;  // the channel cannot take bytes now: kept
    socket.Write("-kept", 5);
    channel.send_ok = true;
    // At this point "-kept" is still unsent, so the handshake starts with bytes already waiting.
    // They must come out ahead of "-header", which is written later.
    ASSERT_TRUE(socket.StartTls("example.com"));
    EXPECT_EQ("example.com", channel.tls_host);
    EXPECT_FALSE(channel.tls_restartable);
    socket.Write("-header", 7);
    EXPECT_EQ("early", channel.sent);  // nothing in the clear during the handshake
    channel.Report(CS_CONNECTED);
    EXPECT_EQ("early-kept-header", channel.sent);
    EXPECT_EQ(xmpp::AsyncSocket::STATE_TLS_OPEN, client.states.back().first);

    const char data[] = "<x/>";
    // The length is 4, not sizeof data, which would also pass on the terminating zero.
    channel.client->OnTransportRead(tTransportChannelPtr(&channel), nullptr, data, 4);
    EXPECT_EQ("<x/>", client.read);
  }
  // Destroying the socket closes the channel once, unregisters the client pointer and still
  // reports STATE_CLOSED to its own client.
  EXPECT_EQ(1, channel.closes);
  EXPECT_EQ(nullptr, channel.client);
  EXPECT_EQ(0, channel.refs);
  EXPECT_EQ(xmpp::AsyncSocket::STATE_CLOSED, client.states.back().first);
}

TEST(XmppSocket, ClosedDuringTheHandshakeIsReportedAsTlsFailure) {
  FakeChannel channel;
  Client client;
  xmpp::XmppSocket socket(tTransportChannelPtr(&channel), true, nullptr);
  socket.SetClient(&client);
  socket.Connect(tsSockAddress(1, 2));
  channel.Report(CS_CONNECTED);
  ASSERT_TRUE(socket.StartTls("example.com"));
  channel.Report(CS_CLOSED);
  // The pair is state and error. The first report opened the connection, so a close after StartTls
  // carries the handshake error.
  EXPECT_EQ(std::make_pair(0, xmpp::kSocketErrorTlsHandshake), client.states.back());
  EXPECT_FALSE(socket.Close());  // already closed
}

TEST(XmppSocket, TlsStartRefusals) {
  // Each row switches off one condition: TLS allowed by the socket's constructor, a TLS control
  // offered by the channel, and StartSSL succeeding. Any one of them missing must make StartTls
  // fail without entering the connecting state.
  struct Case {
    bool allowed, has_tls, tls_ok;
  } cases[] = {{false, true, true}, {true, false, true}, {true, true, false}};
  for (const auto& c : cases) {
    FakeChannel channel;
    channel.has_tls = c.has_tls;
    channel.tls_ok = c.tls_ok;
    xmpp::XmppSocket socket(tTransportChannelPtr(&channel), c.allowed, nullptr);
    EXPECT_FALSE(socket.StartTls("example.com"));
    EXPECT_NE(xmpp::AsyncSocket::STATE_TLS_CONNECTING, socket.state());
  }
}
