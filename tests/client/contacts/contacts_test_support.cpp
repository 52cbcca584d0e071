#include "contacts_test_support.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QEventLoop>
#include <ostream>

#include "client/app/agent/gui_metatypes.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/agent_proxy_options.h"
#include "client/app/shell/agent_window.h"
#include "client/app/shell/shell_windows.h"
#include "client/app/shell/windows_controller.h"
#include "client/contacts/contact_windows.h"
#include "client/contacts/meta_information.h"
#include "client/contacts/roster_model.h"
#include "client/skin/skin_resources.h"

namespace {

QStringList g_qml_warnings;
QStringList g_warnings;
QtMessageHandler g_previous = nullptr;
ContactsAgent* g_agent = nullptr;

void recordMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const bool fromQml = message.contains(QLatin1String(".qml")) ||
                       message.contains(QLatin1String("qrc:/")) ||
                       QByteArray(context.category ? context.category : "").startsWith("qml");
  if (type != QtDebugMsg && type != QtInfoMsg) {
    g_warnings << message;
    if (fromQml) g_qml_warnings << message;
  }
  if (g_previous && type != QtDebugMsg) g_previous(type, context, message);
}

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    home_.reset(new QTemporaryDir);
    qputenv("HOME", home_->path().toUtf8());
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    static int argc = 1;
    static char name[] = "contacts_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    gui::registerMetaTypes();
    g_previous = qInstallMessageHandler(recordMessages);
    initShellResources();
    initSkinResources();
    // One agent for the whole run: the shell's singletons keep their
    // connections to it.
    g_agent = new ContactsAgent(qApp);
    setAgentApi(g_agent);
  }
  void TearDown() override { qInstallMessageHandler(g_previous); }

 private:
  std::unique_ptr<QTemporaryDir> home_;
};

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

QString boolText(bool b) { return b ? "true" : "false"; }

}  // namespace

QStringList qmlWarnings() { return g_qml_warnings; }
QStringList warningLines() { return g_warnings; }

void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

void PrintTo(const AgentCall& call, std::ostream* os) {
  *os << call.name.toStdString() << "(" << call.args.join(", ").toStdString() << ")";
}

QList<AgentCall> ContactsAgent::named(const QString& name) const {
  QList<AgentCall> out;
  for (const AgentCall& c : log)
    if (c.name == name) out << c;
  return out;
}

void ContactsAgent::renameContact(const QString& jid, const QString& nick) {
  calls << "renameContact";
  log << AgentCall{"renameContact", {jid, nick}};
}
void ContactsAgent::removeContact(const QString& jid) {
  calls << "removeContact";
  log << AgentCall{"removeContact", {jid}}; }
void ContactsAgent::addContact(const QString& jid, const QString& group) {
  calls << "addContact";
  log << AgentCall{"addContact", {jid, group}};
}
void ContactsAgent::addContactsToGroup(const QString& group, const QStringList& jids) {
  calls << "addContactsToGroup";
  log << AgentCall{"addContactsToGroup", QStringList{group} + jids};
}
void ContactsAgent::answerSubscription(const QString& jid, bool allow) {
  calls << "answerSubscription";
  log << AgentCall{"answerSubscription", {jid, boolText(allow)}};
}
void ContactsAgent::setStatus(const QString& login, gui::AccountStatus status) {
  calls << "setStatus";
  log << AgentCall{"setStatus", {login, QString::number(status)}};
}
void ContactsAgent::startCall(const QString& account, const gui::ContactInfo& callee) {
  calls << "startCall";
  log << AgentCall{"startCall", {account, callee.jid, QString::number(callee.contactType)}};
}
void ContactsAgent::answerCall(const QString& jid, int answer) {
  calls << "answerCall";
  log << AgentCall{"answerCall", {jid, QString::number(answer)}};
}
void ContactsAgent::searchContacts(const QString& account, const gui::SearchContactInfo& query) {
  calls << "searchContacts";
  log << AgentCall{"searchContacts", {account, query.fullName, boolText(query.fromSearchWindow)}};
  searches << query;
}
void ContactsAgent::setOption(const QString& key, const QVariant& value) {
  calls << "setOption";
  log << AgentCall{"setOption", {key, value.toString()}};
}
void ContactsAgent::requestUserInfo(const QString& jid) {
  calls << "requestUserInfo";
  log << AgentCall{"requestUserInfo", {jid}}; }
void ContactsAgent::setUserInfo(const QString& jid, const gui::UserInfo& info) {
  calls << "setUserInfo";
  log << AgentCall{"setUserInfo", {jid}};
  storedInfos << info;
}
void ContactsAgent::sendFile(const QString& jid, const QString& path) {
  calls << "sendFile";
  log << AgentCall{"sendFile", {jid, path}};
}

namespace feed {

QByteArray pngBytes(int w, int h, const QColor& color) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(color);
  QPainter p(&image);
  p.setPen(QPen(Qt::white, 3));
  p.drawEllipse(QRect(w / 4, h / 6, w / 2, h / 2));
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

gui::ContactInfo contact(const QString& jid, const QString& name, const QString& group, int status) {
  gui::ContactInfo c;
  c.jid = jid;
  c.name = name;
  c.group = group;
  c.status = status;
  return c;
}

gui::RosterStruct roster(int count, int groups) {
  static const int statuses[] = {1, 2, 0, 4, 0, 3, 6, 7, 1, 0};
  static const char* first[] = {"Anna", "Boris", "Clara", "Dmitri", "Elena", "Felix", "Galina",
                                "Hugo", "Irina", "Jonas", "Katya", "Lev"};
  gui::RosterStruct out;
  for (int i = 0; i < count; ++i) {
    const QString group = QString("Group %1").arg(i % groups + 1, 2, 10, QChar('0'));
    const QString name = QString("%1 %2").arg(first[i % 12]).arg(i, 3, 10, QChar('0'));
    out << contact(QString("user%1@example.org").arg(i), name, group, statuses[(i + i / groups) % 10]);
  }
  return out;
}

}  // namespace feed

void ContactsTest::SetUp() {
  agent = g_agent;
  agent->clearLog();
  agent->searches.clear();
  agent->storedInfos.clear();
  NoticePresenter::install(&notices);
  QuestionPresenter::install(&question);
  ContactNotifications::install(&notifications);
  ContactCommunications::install(&communications);
  registerContactWindows();
  g_warnings.clear();
}

void ContactsTest::TearDown() {
  WindowsController* windows = WindowsController::instance();
  for (int type : {WindowsController::UserProfile, WindowsController::AddContactToGroup,
                   WindowsController::SearchContactResult, WindowsController::SearchContact,
                   WindowsController::Roster, WindowsController::Login})
    delete windows->window(type);
  delete windows;
  // A real loop turn deletes what the scenes scheduled for deletion.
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
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(g_qml_warnings.isEmpty()) << g_qml_warnings.join("\n").toStdString();
  g_qml_warnings.clear();
}

void ContactsTest::spin(int ms, const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    if (done && done()) return;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

QImage ContactsTest::grab(QQuickWindow* view, const QString& name) {
  if (!view->isVisible()) view->show();
  spin(2000, [view] { return view->isExposed(); });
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

namespace {
void collect(QQuickItem* item, const QString& name, bool prefix, QList<QQuickItem*>* out) {
  if (!item) return;
  const QString n = item->objectName();
  if (prefix ? n.startsWith(name) : n == name) out->append(item);
  for (QQuickItem* child : item->childItems()) collect(child, name, prefix, out);
}
}  // namespace

QQuickItem* ContactsTest::find(QQuickWindow* view, const QString& objectName) {
  QList<QQuickItem*> out;
  collect(view->contentItem(), objectName, false, &out);
  return out.value(0, nullptr);
}

QList<QQuickItem*> ContactsTest::findAll(QQuickWindow* view, const QString& prefix) {
  QList<QQuickItem*> out;
  collect(view->contentItem(), prefix, true, &out);
  return out;
}

void ContactsTest::click(QQuickWindow* view, QQuickItem* item, Qt::MouseButton button, bool twice) {
  const QPointF center = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  if (twice)
    QTest::mouseDClick(view, button, Qt::NoModifier, center.toPoint());
  else
    QTest::mouseClick(view, button, Qt::NoModifier, center.toPoint());
}
