/*
 * Lists the desktop's windows and forwards requests to share or view one. The listing asks an
 * enumerator found in the engine's library at run time, while the other requests go to the manager
 * and return its code unchanged.
 */
#include "platform/agent/call_manager_port_private.h"

#include <dlfcn.h>

#include <memory>
#include <vector>

#include "components/call_manager/sharing/windows_enumerator.h"

namespace call_manager_port {

namespace {

// The enumerator's factory as the C++ compiler exports it.
const char kEnumeratorFactory[] = "_ZN6Norvan29CreateNorvanWindowsEnumeratorEPv";
using EnumeratorFactory = Norvan::tiWindowsEnumerator* (*)(void*);

// The shared window's handle as the call manager takes it.
void* handle(quint64 window) { return reinterpret_cast<void*>(quintptr(window)); }

}  // namespace

int CallManagerPort::windowList(QList<EngineWindow>& out) {
  if (!manager_ || !library_) return kStopped;
  // Resolved at run time, so a library that lacks the symbol makes only this request fail, with
  // CM_FAIL.
  auto factory = reinterpret_cast<EnumeratorFactory>(dlsym(library_, kEnumeratorFactory));
  if (!factory) return Tandemo::CM_FAIL;
  // Owned here and destroyed on return, so each call builds its own enumerator.
  std::unique_ptr<Norvan::tiWindowsEnumerator> windows(factory(nullptr));
  if (!windows) return Tandemo::CM_FAIL;
  windows->CheckListUpdate();
  // Cleared only once the enumerator exists: a failed call leaves the caller's list as it was.
  out.clear();
  const unsigned count = windows->GetWindowsCount();
  for (unsigned i = 0; i < count; ++i) {
    std::vector<char> name(1024, 0);
    // Passed by pointer, so it is set to the capacity, 1024, again for each window. A window whose
    // name cannot be read is still listed, with an empty name.
    unsigned length = unsigned(name.size());
    EngineWindow w;
    w.id = windows->GetWindow(i);
    if (windows->GetWindowName(i, name.data(), &length)) w.name = QString::fromUtf8(name.data());
    out << w;
  }
  return 0;
}

int CallManagerPort::shareWindow(unsigned call, quint64 window) {
  return manager_ ? manager_->ShareWindow(call, handle(window)) : kStopped;
}

int CallManagerPort::stopSharing(unsigned call) { return manager_ ? manager_->StopSharing(call) : kStopped; }

// The viewer is drawn as a child of `window`.
int CallManagerPort::showRemoteWindow(const QString& peer, quint64 window) {
  if (!manager_) return kStopped;
  Tandemo::tWndShared into;
  into.window = handle(window);
  into.kind = 0;
  // The temporary UTF-8 array lives until this call returns, so the pointer is valid no longer
  // than that.
  return manager_->ShowRemoteWindow(peer.toUtf8().constData(), into);
}

int CallManagerPort::hideRemoteWindow(const QString& peer) {
  return manager_ ? manager_->HideRemoteWindow(peer.toUtf8().constData()) : kStopped;
}

int CallManagerPort::setCallOption(unsigned call, const QString& key, const QString& value) {
  if (!manager_) return kStopped;
  return manager_->SetOption(key.toUtf8().constData(), call, value.toUtf8().constData());
}

}  // namespace call_manager_port
