// The share menu on a real X server with a window manager: resting the
// pointer on a submenu's entry opens the submenu, as menus do, whether the
// window list was there when the menu opened or came while it was open.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QQmlContext>
#include <QTest>
#include <QTimer>
#include <functional>

#include "client/app/shell/scene/base_declarative_view.h"
#include "client/communication/calls/p2p_call_communication.h"
#include "client/communication/windows/communication_window.h"
#include "client/conferences/sharing/share_menu.h"
#include "client/skin/skin.h"
#include "tests/client/conferences/sharing/sharing_test_support.h"
#include "tests/client/support/qt_test_support.h"
#include "tests/client/support/x_display.h"

namespace {

// Linked first: the X server is registered before the fixture's Qt one.
const bool g_display = XDisplay::Register(true);

gui::WindowInfo shareable(const QString& name, quint64 id) {
  gui::WindowInfo w;
  w.name = name;
  w.windowId = id;
  return w;
}

void xdotool(const QString& args) { XDisplay::x_.Run("xdotool " + args.toStdString()); }

}  // namespace

class ShareMenuOnX : public SharingTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(XDisplay::started_) << XDisplay::x_.why();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    SharingTest::SetUp();
    call.setContactInfo(contactRecord("anna@x", "Anna Berg", "Work", 1));
    call.setSharingJid("anna@x");
    call.setSharingStatus(gui::SharingFinished);
    menu = new ShareMenu(window());
  }
  void TearDown() override {
    delete button;
    delete menu;
    SharingTest::TearDown();
  }
  // Opens the menu from a scene's click as the communication window does
  // (its own loop) and, inside it, rests the pointer on submenu's entry;
  // whether the submenu opened with its two entries. The user then leaves
  // the menu with a click outside it.
  bool hoverOpens(QMenu* submenu, const std::function<void()>& whileOpen) {
    bool opened = false;
    if (!button) {
      button = new BaseDeclarativeView;
      button->rootContext()->setContextProperty("opener", &opener);
      button->setSource(
          QUrl("data:,import QtQuick 2.15; Rectangle { width: 120; height: 40; color: 'grey';"
               " MouseArea { anchors.fill: parent; hoverEnabled: true; onClicked: opener.trigger() "
               "} }"));
      button->setPosition(100, 100);
      button->show();
      QTest::qWaitForWindowExposed(button, 5000);
      QObject::connect(&opener, &QAction::triggered, [this] {
        QTimer::singleShot(0, driver);
        menu->exec(QPoint(300, 200));
      });
    }
    driver = [&] {
      QMenu* m = menu->menu();
      if (!QTest::qWaitForWindowExposed(m, 5000)) return;
      if (whileOpen) whileOpen();
      const QPoint at = m->mapToGlobal(m->actionGeometry(submenu->menuAction()).center());
      xdotool(QString("mousemove %1 %2").arg(at.x() - 10).arg(at.y()));
      QTest::qWait(50);
      xdotool(QString("mousemove %1 %2").arg(at.x()).arg(at.y()));
      opened = spin(3000, [&] { return submenu->isVisible() && submenu->actions().size() == 2; });
      xdotool("mousemove 5 5 click 1");
    };
    const QPoint click = button->mapToGlobal(QPoint(60, 20));
    xdotool(QString("mousemove %1 %2 click 1").arg(click.x()).arg(click.y()));
    spin(8000, [&] { return opened; });
    return opened;
  }

  P2PCallCommunication call;
  ShareMenu* menu = nullptr;
  BaseDeclarativeView* button = nullptr;
  QAction opener;
  std::function<void()> driver;
};

TEST_F(ShareMenuOnX, RestingOnASubmenuEntryOpensIt) {
  Skin::instance()->setExtendedViewFlag(true);
  const QList<gui::WindowInfo> windows{shareable("Editor", 11), shareable("Terminal", 12)};
  const struct {
    const char* name;
    bool control;
    bool listFirst;  // the list is there before the menu opens
  } rows[] = {{"control list", true, true},
              {"share list after the control list", false, true},
              {"share list, its entries coming while the pointer rests", false, false},
              {"control list again", true, true}};
  for (const auto& row : rows) {
    menu->setCommunication(&call);
    menu->setUsersListModel(participants(true));
    menu->setWindowList("anna@x", row.listFirst ? windows : QList<gui::WindowInfo>());
    QMenu* submenu = (row.control ? menu->controlList() : menu->shareList())->getMenu();
    // Otherwise the agent's answer comes while the menu is open.
    const auto answer = [&] {
      if (!row.listFirst) QTimer::singleShot(400, [&] { menu->setWindowList("anna@x", windows); });
    };
    EXPECT_TRUE(hoverOpens(submenu, answer))
        << row.name << ": the submenu did not open under the pointer";
  }
}
