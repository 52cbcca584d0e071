/*
 * Connects the communication window with the share menu and the shared-screen window through one
 * hooks object, and registers the factory that makes that window. Menus travel through the hooks
 * as plain QObject pointers and are cast back on each call, so an object of another type is
 * ignored. Opening a menu asks for the window list, which comes back through setWindowList.
 */
#include "client/conferences/sharing/sharing_windows.h"

#include "client/app/shell/scene/proxy.h"
#include "client/app/shell/windows/communications.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/windows/communication_window.h"
#include "client/communication/windows/sharing_hooks.h"
#include "client/conferences/participants/conference_users_list_model.h"
#include "client/conferences/sharing/share_menu.h"
#include "client/conferences/sharing/sharing_window.h"

namespace {

// clearSharingWidget passes false, so that clearing does not bring a window into being just to
// empty it.
SharingWindow* sharingWindow(bool make) {
  WindowsController* windows = WindowsController::instance();
  return qobject_cast<SharingWindow*>(make ? windows->getWindow(WindowsController::Sharing)
                                           : windows->window(WindowsController::Sharing));
}

class Sharing : public SharingHooks {
 public:
  QObject* makeShareMenu(QObject* window) override {
    auto* menu = new ShareMenu(window);
    if (auto* comm = qobject_cast<CommunicationWindow*>(window))
      if (comm->view())
        QObject::connect(comm->view(), &BaseDeclarativeView::languageChanged, menu, &ShareMenu::onLanguageChanged);
    return menu;
  }
  void openShareMenu(QObject* m, Communications* communication, QObject* participants, const QPoint& pos) override {
    auto* menu = qobject_cast<ShareMenu*>(m);
    if (!menu || !communication) return;
    menu->setCommunication(communication);
    menu->setUsersListModel(qobject_cast<ConferenceUsersListModel*>(participants));
    // Asked for before the menu opens, so that the answer can fill its lists. A communication
    // without a jid has nobody to list windows for, and its menu opens all the same.
    if (!communication->getJid().isEmpty()) Proxy::instance()->showWindowList(communication->getJid());
    menu->exec(pos);
  }
  void setWindowList(QObject* m, const QString& jid, const gui::WindowList& windows) override {
    if (auto* menu = qobject_cast<ShareMenu*>(m)) menu->setWindowList(jid, windows);
  }
  WId sharingWidget() override {
    SharingWindow* w = sharingWindow(true);
    return w ? w->winId() : WId(0);
  }
  void clearSharingWidget() override {
    if (SharingWindow* w = sharingWindow(false)) w->clearWidget();
  }
};

}  // namespace

void registerSharingWindows() {
  // Static, because install is given its address and the hooks are called long after this function
  // has returned.
  static Sharing hooks;
  SharingHooks::install(&hooks);
  WindowsController::setFactory(WindowsController::Sharing, [] { return new SharingWindow; });
}
