#include "windows_test_support.h"

#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "client/app/shell/question_presenter.h"
#include "client/app/shell/windows_controller.h"
#include "client/app/singletons.h"
#include "client/communication/communication_window.h"
#include "client/communication/communication_windows.h"
#include "client/communication/message_window.h"
#include "client/communication/p2p_window.h"
#include "client/contacts/contact_hooks.h"
#include "client/contacts/contact_windows.h"
#include "client/contacts/meta_information.h"
#include "client/contacts/roster_model.h"
#include "tests/client/app/qt_test_support.h"

gui::ContactInfo contactRecord(const QString& jid, const QString& name, int status) {
  gui::ContactInfo c;
  c.jid = jid;
  c.name = name;
  c.group = QStringLiteral("Work");
  c.status = status;
  return c;
}

QByteArray pictureBytes(int w, int h, const QColor& color) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(color);
  QPainter p(&image);
  p.setPen(QPen(Qt::white, 4));
  p.drawEllipse(QRect(w / 4, h / 6, w / 2, h / 2));
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

void WindowsTest::SetUp() {
  CommunicationTest::SetUp();
  registerContactWindows();
  registerCommunicationWindows();
  // After the pop-up controller, which presents notices in the program.
  NoticePresenter::install(&notices);
  // The router is a start-up window; the program builds it first.
  router();
}

void WindowsTest::TearDown() {
  WindowsController* windows = WindowsController::instance();
  for (int type : {WindowsController::Communication, WindowsController::P2P, WindowsController::History,
                   WindowsController::EventDispatcher, WindowsController::Roster, WindowsController::Login})
    delete windows->window(type);
  delete windows;
  for (MessageWindow* w : messageWindows()) delete w;
  for (int i = 0; i < 3; ++i) {
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  RosterModel::instance()->reset();
  MetaInformation::instance()->setAccount(QString());
  MetaInformation::instance()->setUserInfo(gui::UserInfo());
  NoticePresenter::install(nullptr);
  QuestionPresenter::install(nullptr);
  ContactNotifications::install(nullptr);
  ContactCommunications::install(nullptr);
  dropSingletons();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  CommunicationTest::TearDown();
}

void WindowsTest::signIn() {
  WindowsController::instance()->getWindow(WindowsController::Roster);
  gui::ContactInfo anna = contactRecord("anna@x", "Anna Berg", 1);
  anna.avatar = pictureBytes(100, 100, QColor("#4a7fb5"));
  emit testAgent()->notifyRoster("me@example.org", {anna, contactRecord("ben@x", "Ben Ott", 2),
                                                    contactRecord("me@example.org", "Mia Sol", 1)});
  emit testAgent()->notifyStatusChanged("me@example.org", gui::StatusOnline);
  testAgent()->log.clear();
}

CommunicationWindow* WindowsTest::communicationWindow() {
  return qobject_cast<CommunicationWindow*>(
      WindowsController::instance()->getWindow(WindowsController::Communication));
}

P2PWindow* WindowsTest::router() {
  return qobject_cast<P2PWindow*>(WindowsController::instance()->getWindow(WindowsController::P2P));
}

QList<MessageWindow*> WindowsTest::messageWindows() {
  QList<MessageWindow*> out;
  for (QWindow* w : QGuiApplication::topLevelWindows())
    if (auto* m = qobject_cast<MessageWindow*>(w)) out << m;
  return out;
}

bool WindowsTest::spin(int ms, const std::function<bool()>& done) {
  if (!done) {
    QTest::qWait(ms);
    return true;
  }
  return waitUntil(done, ms);
}

QImage WindowsTest::grab(QQuickWindow* view, const QString& name) {
  if (!view->isVisible()) view->show();
  spin(5000, [view] { return view->isExposed(); });
  spin(300);
  QImage image = view->grabWindow();
  // The software renderer draws into the window's backing store; take it from there.
  if (image.isNull() && view->screen()) image = view->screen()->grabWindow(view->winId()).toImage();
  const QString dir = qEnvironmentVariable("LC_BINARY_DIR") + "/artifacts";
  QDir().mkpath(dir);
  EXPECT_FALSE(image.isNull()) << name.toStdString();
  EXPECT_TRUE(image.save(dir + "/" + name + ".png")) << (dir + "/" + name).toStdString();
  return image;
}

QQuickItem* WindowsTest::find(QQuickItem* root, const QString& objectName) {
  if (!root) return nullptr;
  if (root->objectName() == objectName) return root;
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* hit = find(child, objectName)) return hit;
  return nullptr;
}

void WindowsTest::click(QQuickWindow* view, QQuickItem* item) {
  const QPointF center = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, center.toPoint());
}
