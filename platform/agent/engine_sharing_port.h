#pragma once
// The engine port's window sharing: the windows that can be shared, a
// call's own share (over VNC, or as video through the call's option), and
// the peer's shared window shown in or taken out of a native window; the
// engine's sharing reports.

#include <QList>
#include <QString>
#include <QtGlobal>

struct EngineWindow {
  quint64 id = 0;  // 0 the whole desktop
  QString name;
};

class EngineSharingEvents {
 public:
  virtual ~EngineSharingEvents() = default;
  // `peer` offers a window; `kind` "vnc" or "video".
  virtual void onRemoteWindowReceived(const QString& /*peer*/, const QString& /*kind*/) {}
  // `peer` no longer shares.
  virtual void onRemoteWindowClosed(const QString& /*peer*/) {}
  // The engine's sharing state (0 begin, 1 ready, 2 failed, 3 stopping,
  // 4 stopped, 5 rejected, 6 timed out); it names no call and no peer.
  virtual void onSharingState(int /*state*/) {}
};

class EngineSharingPort {
 public:
  virtual ~EngineSharingPort() = default;
  // The windows as the engine's enumerator lists them.
  virtual int windowList(QList<EngineWindow>& /*out*/) { return 1; }
  // Shares `window` (0 the desktop) with the call's other side.
  virtual int shareWindow(unsigned /*call*/, quint64 /*window*/) { return 1; }
  virtual int stopSharing(unsigned /*call*/) { return 1; }
  // The peer's shared window drawn in the native window `window`.
  virtual int showRemoteWindow(const QString& /*peer*/, quint64 /*window*/) { return 1; }
  virtual int hideRemoteWindow(const QString& /*peer*/) { return 1; }
  // An option of one call (the call manager's per-call keys).
  virtual int setCallOption(unsigned /*call*/, const QString& /*key*/, const QString& /*value*/) { return 1; }
};
