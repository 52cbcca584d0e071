#include "client/app/shell/windows/windows_controller.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>

#include "client/app/shell/windows/agent_window.h"
#include "client/app/singletons.h"

namespace {

WindowsController* g_instance = nullptr;

QHash<int, WindowsController::Factory>& factories() {
  static QHash<int, WindowsController::Factory> table;
  return table;
}

bool makesWindow(int type) { return type >= 1 && type <= 19 && type != 6 && type != 7; }

}  // namespace

WindowsController* WindowsController::instance() {
  if (!g_instance) {
    g_instance = new WindowsController(qApp);
    registerSingleton(g_instance);
  }
  return g_instance;
}

WindowsController::WindowsController(QObject* parent) : QObject(parent) {}

WindowsController::~WindowsController() {
  if (g_instance == this) {
    // The window classes' factories go with the registry.
    g_instance = nullptr;
    factories().clear();
  }
}

bool WindowsController::setFactory(int type, Factory factory) {
  if (!makesWindow(type)) return false;
  factories().insert(type, std::move(factory));
  return true;
}

bool WindowsController::hasFactory(int type) { return factories().contains(type); }

QList<int> WindowsController::startUpTypes() {
  return {About, ConnectionSetup, Roster, Login, P2P, NoWindow6, SearchContact,
          SearchContactResult, AddContactToGroup, Setup, UserProfile, HardwareWizard,
          EventDispatcher, Sharing, WhiteBoardSecond};
}

void WindowsController::buildWindows() {
  for (int type : startUpTypes()) createWindow(static_cast<Type>(type));
}

void WindowsController::createWindow(Type type) {
  if (closed_ || !makesWindow(type) || windows_.contains(type)) return;
  const Factory factory = factories().value(type);
  if (!factory) {
    qDebug().noquote() << "GUI: no window class for type" << int(type);
    return;
  }
  // A constructor may ask for other windows; it may not ask for its own type.
  AgentWindow* made = factory();
  if (made && !windows_.contains(type)) {
    windows_.insert(type, made);
    made_.append(type);
  }
}

void WindowsController::deleteWindows() {
  closed_ = true;
  while (!made_.isEmpty()) {
    const int type = made_.takeLast();
    // Taken out first: a destructor that asks for its own window gets none.
    delete windows_.take(type);
  }
  windows_.clear();
  // Scenes handed to deleteLater go now, not after the objects they read.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

AgentWindow* WindowsController::getWindow(Type type) {
  if (!windows_.contains(type)) createWindow(type);
  return windows_.value(type, nullptr);
}

void WindowsController::hideWindows() {
  for (AgentWindow* w : qAsConst(windows_)) {
    if (w) w->hide();
  }
}
