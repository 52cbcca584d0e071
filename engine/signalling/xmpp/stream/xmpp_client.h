#pragma once

// The task that owns the socket and the stream engine for one login, moves
// bytes and socket events into the engine and its output and state out.

#include <memory>
#include <string>

#include "engine/base/kelvo.h"
#include "engine/base/norvan_log.h"
#include "engine/signalling/xmpp/stream/async_socket.h"
#include "engine/signalling/xmpp/base/critical_section.h"
#include "engine/signalling/xmpp/base/sigs.h"
#include "engine/signalling/xmpp/base/task.h"
#include "engine/signalling/xmpp/stream/xmpp_client_settings.h"
#include "engine/signalling/xmpp/stream/xmpp_engine_core.h"
#include "engine/signalling/xmpp/stream/xmpp_thread.h"

namespace xmpp {

class XmppTask;

struct StateStruct {
  int state;
  int error;
};

class XmppClient : public xbase::Task,
                   public sigs::has_slots,
                   public XmppSessionHandler,
                   public XmppOutputHandler,
                   public AsyncSocket::Client,
                   public xbase::MessageHandler {
 public:
  enum { STATE_START_XMPP_LOGIN = STATE_NEXT + 1 };
  enum { MSG_SOCKET_STATE = 0, MSG_SOCKET_READ = 1, MSG_LOGIN_TIMEOUT = 2 };

  XmppClient(xbase::Task* parent, kelvo::intrusive_ptr<Norvan::tNorvanLog> log, xbase::Thread* thread);
  ~XmppClient() override;

  sigs::signal1<XmppEngine::State> SignalEngineState;
  // Emitted once when the stream closes; XMPP tasks end with it.
  sigs::signal0 SignalDisconnected;
  // Emitted from the destructor, so holders of the client can let go of it.
  sigs::signal1<XmppClient*> SignalClientGone;

  XmppStatus Connect(const XmppClientSettings& settings, const std::string& lang, AsyncSocket* socket,
                     xbase::Thread* thread);
  XmppStatus Disconnect();
  XmppEngine::State GetState() const;
  XmppEngine::Error GetError(int* subcode) const;
  const Jid& jid() const;
  std::string NextId();
  XmppStatus SendStanza(const XmlElement* stanza);
  XmppStatus SendStanzaError(const XmlElement* original, XmppStanzaError code, const std::string& text);
  void AddXmppTask(XmppTask* task, XmppEngine::HandlerLevel level);
  void RemoveXmppTask(XmppTask* task);
  XmppEngineCore* engine() const { return engine_.get(); }
  xbase::Thread* thread() const { return thread_; }

  xbase::Task* GetParent(int code) override;
  std::string GetStateName(int state) const override;

  // XmppSessionHandler
  void OnStateChange(int state) override;
  // XmppOutputHandler
  void WriteOutput(const char* bytes, size_t len) override;
  bool StartTls(const std::string& domain) override;
  void CloseConnection() override;
  // AsyncSocket::Client
  void OnSocketState(int state, int error) override;
  void OnSocketRead(const char* bytes, size_t len) override;
  // MessageHandler
  void OnMessage(xbase::Message* message) override;

 protected:
  int Process(int state) override;
  int ProcessStart() override;
  int ProcessResponse() override;

 private:
  int ProcessStartXmppLogin();
  void SignalClosedOnce();

  std::unique_ptr<AsyncSocket> socket_;
  std::unique_ptr<XmppEngineCore> engine_;
  xbase::SecretText pass_;
  Norvan::tsSockAddress server_;
  int early_error_ = 0;
  int early_subcode_ = 0;
  bool signal_closed_ = false;
  bool allow_plain_ = false;
  uint32_t login_timeout_ms_ = 0;
  kelvo::intrusive_ptr<Norvan::tNorvanLog> log_;
  xbase::Thread* thread_;
  xbase::CriticalSection input_lock_;
  std::string input_;
  bool delivering_signal_ = false;
};

}  // namespace xmpp
