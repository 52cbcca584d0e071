/*
 * Sets up the Qt environment for the skin tests and supplies their shared helpers. Static
 * initialisers register the set-up, the tear-down and a listener that drops the singletons after
 * each test. Log capture works through file-level pointers that the message handler reads, while
 * the picture and directory helpers keep no shared state.
 */
#include "skin_test_support.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <gtest/gtest.h>

#include "client/app/agent_loader.h"
#include "client/app/singletons.h"
#include "client/skin/skin_resources.h"

namespace {

SkinTestAgent* g_agent = nullptr;
LogCapture* g_capture = nullptr;
QtMessageHandler g_previous = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (g_capture) {
    if (type == QtDebugMsg) g_capture->debugs << message;
    else if (type == QtWarningMsg) g_capture->warnings << message;
  }
  // Messages are passed on even while captured, so the normal test output stays complete.
  if (g_previous) g_previous(type, context, message);
}

const bool g_environment = addQtTestEnvironment([] {
  QtTestSetup setup;
  setup.programName = "skin_tests";
  setup.widgets = false;
  setup.deleteApplication = true;
  setup.printDebug = true;
  setup.setUp = [] {
    initSkinResources();
    installSkinFontSubstitutes();
    g_agent = new SkinTestAgent;
    setAgentApi(g_agent);
  };
  setup.tearDown = [] {
    // The agent is unregistered before it is deleted, so the registered pointer does not outlive
    // the object.
    setAgentApi(nullptr);
    delete g_agent;
    g_agent = nullptr;
  };
  return setup;
}());

// Every case starts without the skin, images and emoticons an earlier one
// made or changed.
class DropSingletonsAfterEachCase : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override { dropSingletons(); }
};

// The initialiser exists for its side effect before main() runs. GoogleTest's listener list takes
// ownership of the appended object.
const bool g_dropAfterEachCase = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new DropSingletonsAfterEachCase);
  return true;
}();

}  // namespace

SkinTestAgent* testAgent() { return g_agent; }

// Keep one capture alive at a time: the active capture and the previous handler each have a single
// slot.
LogCapture::LogCapture() {
  g_capture = this;
  g_previous = qInstallMessageHandler(captureMessage);
}

LogCapture::~LogCapture() {
  qInstallMessageHandler(g_previous);
  g_capture = nullptr;
}

bool LogCapture::anyContains(const QString& text) const {
  for (const QString& line : warnings + debugs) {
    if (line.contains(text)) return true;
  }
  return false;
}

// Hue steps of 17 degrees keep neighbouring frames apart and wrap at 360: frame 2 has hue 34,
// frame 22 has 374 % 360 = 14.
QColor stripColor(int i) { return QColor::fromHsv((i * 17) % 360, 200, 220); }

QByteArray stripBytes(int n, int h) {
  QImage img(n * h, h, QImage::Format_ARGB32);
  QPainter p(&img);
  for (int i = 0; i < n; ++i) p.fillRect(i * h, 0, h, h, stripColor(i));
  // Painting has to end before the image is encoded.
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "PNG");
  return bytes;
}

IconSetDir::IconSetDir() { EXPECT_TRUE(dir_.isValid()); }

void IconSetDir::write(const QString& name, const QByteArray& bytes) const {
  QFile f(dir_.path() + "/" + name);
  // A failed ASSERT returns from this helper alone; the calling test carries on.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}
