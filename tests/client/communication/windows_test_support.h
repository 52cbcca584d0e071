#pragma once
// Fixture of the window tests: a signed-in contact list, the call router
// and the communication window as the program registers them, scene
// helpers and screenshots under $LC_BINARY_DIR/artifacts.

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <functional>

#include "communication_test_support.h"
#include "client/app/shell/notice_presenter.h"

class CommunicationWindow;
class MessageWindow;
class P2PWindow;
class RosterWindow;

class RecordingNotices : public NoticePresenter {
 public:
  QStringList texts;
  void addErrorWidget(const QString& text, const QString&, const QString&, const QTime&) override { texts << text; }
  void addInfoWidget(const QString& text, const QString&, const QString&, const QTime&) override { texts << text; }
};

class WindowsTest : public CommunicationTest {
 public:
  void SetUp() override;
  void TearDown() override;

  // The contact list of me@example.org with anna@x (online) and ben@x (away).
  void signIn();
  CommunicationWindow* communicationWindow();
  P2PWindow* router();
  // Every shown message window, newest last.
  static QList<MessageWindow*> messageWindows();

  static bool spin(int ms, const std::function<bool()>& done = nullptr);
  static QImage grab(QQuickWindow* view, const QString& name);
  static QQuickItem* find(QQuickItem* root, const QString& objectName);
  static QQuickItem* find(QQuickWindow* view, const QString& objectName) { return find(view->contentItem(), objectName); }
  static void click(QQuickWindow* view, QQuickItem* item);

  RecordingNotices notices;
};

gui::ContactInfo contactRecord(const QString& jid, const QString& name, int status);
QByteArray pictureBytes(int w, int h, const QColor& color);
