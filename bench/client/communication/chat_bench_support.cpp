/*
 * Prepares the process for the chat benchmarks and builds their test messages. setUp does its work
 * on the first call only and must run before a view is made, as it creates the application and
 * picks the renderer.
 */
#include "chat_bench_support.h"

#include <QApplication>
#include <QQuickWindow>

#include "client/app/agent/fake_agent_api.h"
#include "client/app/agent/gui_metatypes.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/shell/windows/shell_windows.h"
#include "client/skin/skin_resources.h"

namespace chat_bench {

void setUp() {
  static bool done = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    // QApplication keeps references to argc and argv for as long as it lives, so they are static.
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    gui::registerMetaTypes();
    initSkinResources();
    initShellResources();
    setAgentApi(new FakeAgentApi(qApp));
    AgentOptions::instance()->updateOption("options.appearance.chat-font-size", 12);
    AgentOptions::instance()->updateOption("options.ui.emoticons.use-emoticons", true);
    return true;
  }();
  (void)done;
}

gui::ChatMessageInfo message(int n) {
  static const QDateTime start(QDate(2026, 1, 1), QTime(9, 0));
  gui::ChatMessageInfo m;
  // The sender follows from n alone: message 3 is Bob's, sent at 09:00:03.
  m.from = n % 2 ? "bob@example.org" : "ann@example.org";
  m.senderName = n % 2 ? "Bob" : "Ann";
  m.text = QString("message %1 :) see http://example.org/%1 <b>not bold</b>").arg(n);
  m.time = start.addSecs(n);
  m.chatStatus = gui::ChatNotComposing;
  return m;
}

}  // namespace chat_bench
