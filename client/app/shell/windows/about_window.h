#pragma once
// The about window (window type 1): the program's version, release notes,
// and the client's side of updating (compare the offered version, start an
// automatic update, show its progress, offer a restart).

#include <QString>
#include <QUrl>
#include <functional>

#include "client/app/agent/gui_records.h"
#include "client/app/shell/windows/agent_window.h"

class BaseDeclarativeView;

// True when a, read as a decimal integer, is less than b (non-numbers read 0).
bool compInt(const QString& a, const QString& b);
// The folder "../share" next to the program's folder (the program's folder
// when there is none), found once.
QString resourcesDirPath();

class AboutWindow : public AgentWindow {
  Q_OBJECT
  Q_PROPERTY(int state READ state NOTIFY changed)
  Q_PROPERTY(QString checkText READ checkText NOTIFY changed)

 public:
  using Opener = std::function<bool(const QUrl&)>;

  AboutWindow();
  ~AboutWindow() override;

  QWindow* getWidget() override;
  bool isWidgetCreated() override { return view_ != nullptr; }

  int state() const { return state_; }
  QString checkText() const;
  BaseDeclarativeView* progressView() const { return progress_; }

  // Whether running is older than offered. An unknown running version
  // ("is not defined" or empty) is taken as the program's own version.
  static bool less(const QString& running, const QString& offered);

  // Null restores QDesktopServices::openUrl.
  void setOpener(Opener opener);

 signals:
  void changed();

 public slots:
  void show();
  void setUpdateInfo(gui::UpdateInfo updateInfo);
  void setUpdateProgress(int percent);
  void viewReleaseNotes();
  void onBaseShown();
  void onBaseHidden();
  void onLanguageChanged();

 private:
  void setState(int state);

  BaseDeclarativeView* view_ = nullptr;
  BaseDeclarativeView* progress_ = nullptr;
  gui::UpdateInfo info_;
  int state_ = 0;
  Opener opener_;
};
