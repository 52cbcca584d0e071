#pragma once
// The web page tests' process: an agent that keeps chat messages and list
// requests, a contact list with a placed view, a communication window with
// a running conference, the windows of types 18 and 19, and two loopback
// HTTPS servers: the service's origin and another one.

#include <gtest/gtest.h>

#include <QPointer>
#include <QStringList>
#include <QWebFrame>
#include <QWindow>
#include <functional>
#include <memory>

#include "client/app/agent/fake_agent_api.h"
#include "client/app/shell/windows/communication_window_base.h"
#include "tests/client/conferences/web/https_fixture.h"

class QWebPage;
class QWebView;

class WebAgent : public FakeAgentApi {
  Q_OBJECT

 public:
  using FakeAgentApi::FakeAgentApi;
  QList<QPair<QString, QString>> messages;  // (jid, text)
  int listRequests = 0;
  void sendChatMessage(const QString& jid, const gui::ChatMessageInfo& message) override;
  void requestConferenceList() override { ++listRequests; }
  QString session = QStringLiteral("s3cr3t-sid");
  void getSessionId(QString& sid) override { sid = session; }
};

class PlacedRoster : public AgentWindow {
  Q_OBJECT

 public:
  QWindow view;
  QWindow* getWidget() override { return &view; }
};

class ConferenceCommunication : public CommunicationWindowBase {
  Q_OBJECT

 public:
  QPointer<QObject> running;
  QWindow* getWidget() override { return nullptr; }
  bool closeAllCommunications() override { return true; }
  QObject* getConference() override { return running; }
  void setSharingWindowInfo(const gui::WindowInfo&) override {}
};

WebAgent* webAgent();
PlacedRoster* placedRoster();
ConferenceCommunication* communication();

class WebPageTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs start and waits for the page's next loadFinished; its argument.
  static bool loads(QWebPage* page, const std::function<void()>& start, int ms = 10000);
  static QVariant js(QWebFrame* frame, const QString& script) { return frame->evaluateJavaScript(script); }
  // A left click at the centre of the element, through the view.
  static void userClick(QWebView* view, QWebFrame* frame, const QString& elementId);

  std::unique_ptr<LoopbackHttpsServer> service;
  std::unique_ptr<LoopbackHttpsServer> other;
};
