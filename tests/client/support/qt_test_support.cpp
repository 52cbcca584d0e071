/*
 * Gives client tests one Qt application, a record of warnings, and helpers that find, click and
 * grab items in a scene. The registered environment prepares the process before the tests run:
 * environment variables first, then the application, then the message handler that fills the
 * shared warning lists. Those lists keep growing until a test clears them. Waiting goes through
 * spin, which keeps events flowing on the calling thread.
 */
#include "tests/client/support/qt_test_support.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "client/app/agent_loader.h"
#include "client/app/singletons.h"

namespace {

QStringList g_warnings;
QStringList g_qml_warnings;
QtMessageHandler g_previous = nullptr;
bool g_print_debug = false;

// A message counts as QML if its text mentions a .qml file or qrc path, or its category starts
// with "qml". Critical and fatal messages are recorded along with warnings.
void recordMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const bool fromQml = message.contains(QLatin1String(".qml")) || message.contains(QLatin1String("qrc:/")) ||
                       QByteArray(context.category ? context.category : "").startsWith("qml");
  if (type != QtDebugMsg && type != QtInfoMsg) {
    g_warnings << message;
    if (fromQml) g_qml_warnings << message;
  }
  // Info messages are still passed on; only debug ones depend on the flag.
  if (g_previous && (type != QtDebugMsg || g_print_debug)) g_previous(type, context, message);
}

QCoreApplication* makeApp(const char* programName, bool widgets) {
  // Qt keeps references to argc and argv for the application's whole life, so they are static, and
  // the name is copied into static storage as well.
  static int argc = 1;
  static QByteArray name;
  static char* argv[] = {nullptr, nullptr};
  name = programName;
  argv[0] = name.data();
  if (widgets) return new QApplication(argc, argv);
  return new QGuiApplication(argc, argv);
}

class QtTestEnvironment : public ::testing::Environment {
 public:
  explicit QtTestEnvironment(QtTestSetup setup) : setup_(std::move(setup)) {}

  void SetUp() override {
    // Both variables point to the same folder when both are asked for, and they are set before the
    // application exists, so it starts with them.
    if (setup_.privateHome || setup_.privateTmp) {
      home_ = std::make_unique<QTemporaryDir>();
      if (setup_.privateHome) qputenv("HOME", home_->path().toUtf8());
      if (setup_.privateTmp) qputenv("TMPDIR", home_->path().toUtf8());
    }
    // Headless runs: no display and no OpenGL.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The backend has to be chosen before the first Quick window is created.
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    app_ = makeApp(setup_.programName, setup_.widgets);
    g_print_debug = setup_.printDebug;
    g_previous = qInstallMessageHandler(recordMessages);
    if (setup_.setUp) setup_.setUp();
  }

  void TearDown() override {
    if (setup_.tearDown) setup_.tearDown();
    // Restored before the application may be deleted, so messages from its destruction are not
    // recorded.
    qInstallMessageHandler(g_previous);
    if (setup_.deleteApplication) delete app_;
    // Otherwise the singletons parented to the application live until the
    // process ends, or, on an X display of the test's own, until that
    // display's tear-down deletes the application.
  }

 private:
  QtTestSetup setup_;
  std::unique_ptr<QTemporaryDir> home_;
  QCoreApplication* app_ = nullptr;
};

// Walks depth first, parents before children. The match is by prefix, so "picture" also finds
// "picture2".
void collect(QQuickItem* item, const QString& prefix, QList<QQuickItem*>* out) {
  if (!item) return;
  if (item->objectName().startsWith(prefix)) out->append(item);
  for (QQuickItem* child : item->childItems()) collect(child, prefix, out);
}

}  // namespace

bool addQtTestEnvironment(QtTestSetup setup) {
  ::testing::AddGlobalTestEnvironment(new QtTestEnvironment(std::move(setup)));
  // A return value lets the call initialise a static variable, which registers the environment
  // before main runs.
  return true;
}

QCoreApplication* testApp() {
  if (!QCoreApplication::instance()) makeApp("client_shell_test", true);
  return QCoreApplication::instance();
}

QStringList warningLines() { return g_warnings; }
QStringList qmlWarnings() { return g_qml_warnings; }
void clearWarningLines() { g_warnings.clear(); }
void clearQmlWarnings() { g_qml_warnings.clear(); }
void expectNoQmlWarnings() { EXPECT_TRUE(g_qml_warnings.isEmpty()) << g_qml_warnings.join("\n").toStdString(); }

// Tests the condition before the clock, so it is checked at least once, even with 0 ms, and again
// after the last batch of events. On timeout the result is false; with no condition, this is a
// plain wait that returns true.
bool spin(int ms, const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    if (done && done()) return true;
    if (timer.elapsed() >= ms) return !done;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // processEvents alone does not carry out deleteLater() requests made at this level, so they
    // are delivered explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

QString artifactsDir() {
  return qEnvironmentVariable("LC_BINARY_DIR", QStringLiteral(LC_TEST_BINARY_DIR)) + QStringLiteral("/artifacts");
}

QImage grab(QQuickWindow* view, const QString& name) {
  if (!view->isVisible()) view->show();
  spin(5000, [view] { return view->isExposed(); });
  // Leaves time for further frames after exposure, so that loading and short animations can
  // settle.
  spin(300);
  QImage image = view->grabWindow();
  // The software renderer draws into the window's backing store; take it from there.
  if (image.isNull() && view->screen()) image = view->screen()->grabWindow(view->winId()).toImage();
  const QString dir = artifactsDir();
  QDir().mkpath(dir);
  EXPECT_FALSE(image.isNull()) << name.toStdString();
  EXPECT_TRUE(image.save(dir + "/" + name + ".png")) << (dir + "/" + name).toStdString();
  return image;
}

// Needs the exact name, unlike findAll, and returns the first match depth first.
QQuickItem* find(QQuickItem* root, const QString& objectName) {
  if (!root) return nullptr;
  if (root->objectName() == objectName) return root;
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* hit = find(child, objectName)) return hit;
  return nullptr;
}

QQuickItem* find(QQuickWindow* view, const QString& objectName) { return find(view->contentItem(), objectName); }

QList<QQuickItem*> findAll(QQuickItem* root, const QString& prefix) {
  QList<QQuickItem*> out;
  collect(root, prefix, &out);
  return out;
}

QList<QQuickItem*> findAll(QQuickWindow* view, const QString& prefix) { return findAll(view->contentItem(), prefix); }

namespace {
void collectMarkup(QQuickItem* item, const QStringList& allowed, QStringList* out) {
  // Types are compared by class name, as these Qt classes are private. Any format but plain is
  // reported, including automatic detection, which can turn text into markup.
  if ((item->inherits("QQuickText") || item->inherits("QQuickTextEdit")) &&
      item->property("textFormat").toInt() != 0 /* PlainText */ &&
      !allowed.contains(item->objectName()))
    *out << item->objectName() + ": " + item->property("text").toString().left(60);
  for (QQuickItem* child : item->childItems()) collectMarkup(child, allowed, out);
}
}  // namespace

QStringList markupTexts(QQuickWindow* view, const QStringList& allowed) {
  QStringList out;
  collectMarkup(view->contentItem(), allowed, &out);
  return out;
}

void click(QQuickWindow* view, QQuickItem* item, Qt::MouseButton button, bool twice) {
  // The click goes to the item's centre in window coordinates: a 40 by 20 item at (100, 50) is hit
  // at (120, 60).
  const QPointF center = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  if (twice)
    QTest::mouseDClick(view, button, Qt::NoModifier, center.toPoint());
  else
    QTest::mouseClick(view, button, Qt::NoModifier, center.toPoint());
}

QByteArray pngBytes(int w, int h, const QColor& color, int ringPen) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(color);
  if (ringPen > 0) {
    QPainter p(&image);
    p.setPen(QPen(Qt::white, ringPen));
    // For a 48 by 48 image the ring's box starts at (12, 8) and is 24 by 24.
    p.drawEllipse(QRect(w / 4, h / 6, w / 2, h / 2));
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

gui::ContactInfo contactRecord(const QString& jid, const QString& name, const QString& group, int status) {
  gui::ContactInfo c;
  c.jid = jid;
  c.name = name;
  c.group = group;
  c.status = status;
  return c;
}

QString readFile(const QString& path) {
  QFile file(path);
  // A file that cannot be opened reads as an empty text, so callers can poll for one not yet
  // written.
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll());
}

void dropClientState() {
  // The singletons go first, while the agent API is still set.
  dropSingletons();
  setAgentApi(nullptr);
}

void FakeAgentTest::SetUp() {
  testApp();
  // agent_ belongs to the fixture, so TearDown must clear this pointer before the fixture is
  // destroyed.
  setAgentApi(&agent_);
}

void FakeAgentTest::TearDown() { dropClientState(); }
