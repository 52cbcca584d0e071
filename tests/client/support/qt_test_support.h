#pragma once
// The Qt side of every client test program: the application object and its
// environment, a record of logged warnings, event spinning, scene helpers
// (grab, find, click) and the fixture of tests that talk to a fake agent.

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QList>
#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

#include "client/app/agent/fake_agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/singletons.h"

// How a program's one test environment sets up its process.
struct QtTestSetup {
  const char* programName = "client_tests";
  bool widgets = true;             // a QApplication, else a QGuiApplication
  bool privateHome = false;        // HOME in a folder of the run
  bool privateTmp = false;         // TMPDIR there too
  bool printDebug = false;         // debug lines still reach the terminal
  bool deleteApplication = false;  // at the end of the run
  std::function<void()> setUp;     // after the application and the log record
  std::function<void()> tearDown;  // before the log record ends
};
// Registers the environment; a program calls it once, at static initialisation.
bool addQtTestEnvironment(QtTestSetup setup);

// The application object; programs without an environment get one on first use.
QCoreApplication* testApp();

// Warnings logged under an environment; QML ones (from .qml files, qrc: or a
// qml category) are also kept apart.
QStringList warningLines();
QStringList qmlWarnings();
void clearWarningLines();
void clearQmlWarnings();
void expectNoQmlWarnings();

// Runs the event loop for ms, or until done() holds; false if it never did.
bool spin(int ms, const std::function<bool()>& done = nullptr);

// Where tests leave files for a person to look at: $LC_BINARY_DIR/artifacts.
QString artifactsDir();
// Shows the window, lets it settle and saves its picture as artifacts/<name>.png.
QImage grab(QQuickWindow* view, const QString& name);

// The first item at or below root, depth first, with that object name.
QQuickItem* find(QQuickItem* root, const QString& objectName);
QQuickItem* find(QQuickWindow* view, const QString& objectName);
// Every item whose object name starts with prefix, depth first.
QList<QQuickItem*> findAll(QQuickItem* root, const QString& prefix);
QList<QQuickItem*> findAll(QQuickWindow* view, const QString& prefix);
// Text and text-edit items below the window's content that would read their
// text as markup (textFormat not plain), as "objectName: text"; items named
// in allowed are skipped.
QStringList markupTexts(QQuickWindow* view, const QStringList& allowed = {});
// A click (or double click) at the item's centre.
void click(QQuickWindow* view, QQuickItem* item, Qt::MouseButton button = Qt::LeftButton, bool twice = false);

// PNG bytes of a w x h picture of one colour, with a white ring of that pen
// width when ringPen > 0.
QByteArray pngBytes(int w, int h, const QColor& color = Qt::red, int ringPen = 0);

// A contact record as the agent sends it.
gui::ContactInfo contactRecord(const QString& jid, const QString& name, const QString& group, int status);

QString readFile(const QString& path);

// Ends a test case: the process-wide objects go, and with them every
// connection to the agent, which is unset.
void dropClientState();

// A case with its own fake agent, installed for the case only.
class FakeAgentTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  QObject context_;  // the fixture's connections end with it
  FakeAgentApi agent_;
};
