#pragma once
// The client's icon in the system tray: shows the presence, draws attention
// to notifications by blinking or a slow colour change, carries the tray
// menu and reports clicks.

#include <QIcon>
#include <QObject>
#include <QRect>
#include <QString>
#include <QSystemTrayIcon>

#include "client/app/agent/gui_records.h"

class QMenu;
class QTimer;

class SystemTrayControl : public QObject {
  Q_OBJECT

 public:
  static SystemTrayControl* instance();
  // Deletes the instance, if any. The icon and its menu are widgets: they
  // must go while the application object still stands.
  static void release();
  ~SystemTrayControl() override;

  void stopIndication();
  void showLoginMenu();
  void showRosterMenu();
  void hide();
  QRect geometry() const;
  void noVisualEffects();
  void blink();
  void slowColorChange();

  // Sets the tool tip again (the dock badge is shown in it).
  void refreshToolTip();

  // For tests and the notification side.
  QSystemTrayIcon* trayIcon() const { return tray_; }
  QMenu* contextMenu() const { return menu_; }
  QMenu* statusMenu() const { return status_menu_; }
  QTimer* animationTimer() const { return timer_; }
  int colorLevel() const { return color_level_; }
  int status() const { return status_; }
  int notification() const { return notification_; }
  QString toolTipText() const { return tool_tip_; }

 signals:
  void trayIconClicked();
  void trayIconDoubleClicked();

 public slots:
  void showMessage(QString title, QString message);
  void setIconByStatus(gui::AccountStatus status);
  void setIconByStatus(int status);
  void setIconByNotification(int status);
  void startAnimation();
  void stopAnimation();
  void onAnimationTimeout();
  void trayActivated(QSystemTrayIcon::ActivationReason reason);
  void onLanguageChanged();

 private:
  explicit SystemTrayControl(QObject* parent);
  void setToolTip(const QString& text);
  void setInterval(int ms);

  QSystemTrayIcon* tray_ = nullptr;
  QMenu* menu_ = nullptr;
  QMenu* status_menu_ = nullptr;
  QTimer* timer_ = nullptr;
  int status_ = 0;
  int notification_ = 0;
  QIcon status_icon_;
  int color_level_ = 0;
  int color_step_ = 20;
  bool blink_phase_ = true;
  QString tool_tip_;
};
