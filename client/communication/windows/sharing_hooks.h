#pragma once
// What the communication window asks of the sharing menus and the
// shared-screen window, which live in the conferences above it. Until the
// conferences install theirs there is no share menu of theirs and no
// sharing widget.

#include <QObject>
#include <QPoint>
#include <QWindow>

#include "client/app/agent/gui_records.h"

class Communications;

class SharingHooks {
 public:
  virtual ~SharingHooks() = default;

  // The window's share menu, parented to window.
  virtual QObject* makeShareMenu(QObject* window) = 0;
  // Opens menu for communication at pos (global), with the participants model.
  virtual void openShareMenu(QObject* menu, Communications* communication, QObject* participants,
                             const QPoint& pos) = 0;
  virtual void setWindowList(QObject* menu, const QString& jid, const gui::WindowList& windows) = 0;
  // The sharing widget's native id, the widget made when missing.
  virtual WId sharingWidget() = 0;
  // The shared-screen window lets its sharing widget go.
  virtual void clearSharingWidget() = 0;

  // Null until the conferences install theirs.
  static SharingHooks* current();
  // Not owned; null removes them.
  static void install(SharingHooks* hooks);
};
