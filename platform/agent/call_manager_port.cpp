#include "platform/agent/call_manager_port.h"
#include "platform/agent/call_manager_port_private.h"
#include "platform/agent/json_file.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <QFileInfo>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace call_manager_port {

namespace {

// The factory's name as the C++ compiler exports it.
const char kFactory[] = "_ZN7Tandemo23CreateNorvanCallManagerEPNS_12tiCallEventsEsPKc";
// Tandemo::ChatStatesOf(Tandemo::tiCallManager*).
const char kChatStates[] = "_ZN7Tandemo12ChatStatesOfEPNS_13tiCallManagerE";
// Tandemo::ProfilesOf(Tandemo::tiCallManager*).
const char kProfiles[] = "_ZN7Tandemo10ProfilesOfEPNS_13tiCallManagerE";
// The agent serves one call at a time, as the client does.
const short kMaxCalls = 1;

void copy(char (&to)[128], const QString& from) { Tandemo::tClientInfo::CopyText(to, from.toUtf8().constData()); }

// The main thread's share of the engine's work (a call's renderer is
// destroyed there) while this thread waits for the engine.
void serveMainThread() {
  if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

}  // namespace

CallManagerPort::~CallManagerPort() {
  stop();
  if (library_) dlclose(library_);
}

// The engine's threads may wait for the main thread while they end its
// calls: the manager is deleted on a thread of its own while this one serves
// them. Requests made meanwhile find the port stopped.
void CallManagerPort::stop() {
  if (!manager_) return;
  Tandemo::tiCallManager* manager = manager_;
  if (manager->IsLoggedIn() && manager->Logout("", Tandemo::elr_NORMAL) == 0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (manager->IsLoggedIn() && std::chrono::steady_clock::now() < until) serveMainThread();
  }
  if (chatStates_) chatStates_->SetEventsHandler(nullptr);
  chatStates_ = nullptr;
  if (profiles_) profiles_->SetEventsHandler(nullptr);
  profiles_ = nullptr;
  events_.manager_ = nullptr;
  manager_ = nullptr;
  std::atomic<bool> deleted{false};
  std::thread end([manager, &deleted] {
    delete manager;
    deleted = true;
  });
  while (!deleted) serveMainThread();
  end.join();
}

bool CallManagerPort::create(Factory factory, const QString& logFile) {
  manager_ = factory(&events_, kMaxCalls, logFile.toUtf8().constData());
  events_.manager_ = manager_;
  return manager_ != nullptr;
}

void CallManagerPort::attachChatStates(ChatStatesEntry entry) {
  chatStates_ = entry && manager_ ? entry(manager_) : nullptr;
  if (chatStates_) chatStates_->SetEventsHandler(&events_);
}

void CallManagerPort::attachProfiles(ProfilesEntry entry) {
  profiles_ = entry && manager_ ? entry(manager_) : nullptr;
  if (profiles_) profiles_->SetEventsHandler(&events_);
}

int CallManagerPort::login(const EngineSignIn& p, const QString& statusText) {
  if (!manager_) return kStopped;
  Tandemo::tSignParams params;
  params.signType = p.type == EngineSignIn::Sip ? Tandemo::est_SIP : Tandemo::est_XMPP;
  copy(params.user, p.user);
  copy(params.displayName, p.displayName);
  copy(params.password, p.password);
  copy(params.domain, p.domain);
  copy(params.proxyUser, p.proxyUser);
  copy(params.proxyPassword, p.proxyPassword);
  params.port = p.port;
  copy(params.client.client, QStringLiteral("Parlavo Desk"));
  copy(params.client.version, QStringLiteral("7.0.0"));
  copy(params.client.os, QStringLiteral("Linux"));
  params.useRegistrar = p.type == EngineSignIn::Sip;
  if (p.type == EngineSignIn::Sip && !p.route.isEmpty())
    manager_->SetOption("transport.route.sip", 0, p.route.toUtf8().constData());
  const int result = manager_->Login(params, statusText.toUtf8().constData());
  // The record held the password: it does not outlive the request.
  std::memset(params.password, 0, sizeof params.password);
  std::memset(params.proxyPassword, 0, sizeof params.proxyPassword);
  return result;
}

int CallManagerPort::logout() { return manager_ ? manager_->Logout("", Tandemo::elr_NORMAL) : kStopped; }

int CallManagerPort::setSelfStatus(const QString& status) {
  return manager_ ? manager_->SetSelfStatus(status.toUtf8().constData()) : kStopped;
}

}  // namespace call_manager_port

using call_manager_port::CallManagerPort;
using call_manager_port::Factory;
using call_manager_port::kFactory;
using call_manager_port::text;

std::unique_ptr<EnginePort> openCallManagerPort(EngineEvents* events, const QStringList& folders,
                                                const QString& logFolder, QString* error) {
  QString tried;
  for (const QString& folder : folders) {
    for (const char* name : {"liblinkcore.so", "liblinkcore.so.7"}) {
      const QString path = QDir(folder).filePath(QString::fromLatin1(name));
      if (!QFileInfo::exists(path)) continue;
      // Never unloaded: engine threads (timers, device pumps) may outlive the
      // call manager, and code that vanished under them would crash.
      void* library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
      if (!library) {
        tried += QString("%1: %2; ").arg(path, text(dlerror()));
        continue;
      }
      auto factory = reinterpret_cast<Factory>(dlsym(library, kFactory));
      if (!factory) {
        if (error) *error = path + ": no call-manager factory";
        dlclose(library);
        return nullptr;
      }
      auto port = std::make_unique<CallManagerPort>(library, events);
      makePrivateFolders(logFolder);
      if (!port->create(factory, logFolder + "/linkcore.log")) {
        if (error) *error = path + ": the call manager did not start";
        return nullptr;
      }
      port->attachChatStates(reinterpret_cast<CallManagerPort::ChatStatesEntry>(
          dlsym(library, call_manager_port::kChatStates)));
      port->attachProfiles(reinterpret_cast<CallManagerPort::ProfilesEntry>(
          dlsym(library, call_manager_port::kProfiles)));
      return port;
    }
  }
  if (error) *error = tried.isEmpty() ? QStringLiteral("liblinkcore.so not found in ") + folders.join(", ") : tried;
  return nullptr;
}
