#pragma once
// The pop-up menu behind the communication window's sharing button: for the
// communication of the current tab, what fits its sharing state (share the
// desktop or a window, stop the own sharing, hide or show again another
// party's screen) and, in a conference, the whiteboard.

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QSharedPointer>

#include "client/app/agent/gui_records.h"
#include "client/conferences/sharing/sharing_list_menu.h"

class Communications;
class ConferenceUsersListModel;

class ShareMenu : public QObject {
  Q_OBJECT

 public:
  explicit ShareMenu(QObject* parent);
  ~ShareMenu() override;

  void setStatus(gui::SharingStatus status);
  gui::SharingStatus getStatus() const { return status_; }
  void setCommunication(Communications* communication);
  void setUsersListModel(ConferenceUsersListModel* model);
  void setWindowList(const QString& jid, const QList<gui::WindowInfo>& windows);

  void setJidTo(const QString& jid) { jid_to_ = jid; }
  void setJidFrom(const QString& jid) { jid_from_ = jid; }
  QString getJidTo() const { return jid_to_; }
  QString getJidFrom() const { return jid_from_; }

  QMenu* menu() const { return menu_.data(); }
  SharingListMenu* shareList() const { return share_list_.data(); }
  SharingListMenu* controlList() const { return control_list_.data(); }
  QAction* sendFileAction() const { return send_file_.data(); }
  QAction* shareDesktopAction() const { return share_desktop_.data(); }
  QAction* stopAction() const { return stop_.data(); }
  QAction* hideAction() const { return hide_.data(); }
  QAction* showAction() const { return show_.data(); }
  QAction* whiteboardAction() const { return whiteboard_.data(); }

  void exec(const QPoint& pos);

 public slots:
  void onLanguageChanged();

 private slots:
  void sendFile();
  void showScreen();
  void showWhiteboard();
  void stopSharing();
  void showWindow();
  void hideWindow();

 private:
  void withdrawRemoteAccess();

  QString jid_to_;
  QString jid_from_;
  gui::SharingStatus status_ = gui::SharingFinished;
  QSharedPointer<QMenu> menu_;
  QSharedPointer<QAction> send_file_;
  QSharedPointer<QAction> share_desktop_;
  QSharedPointer<QAction> stop_;
  QSharedPointer<QAction> hide_;
  QSharedPointer<QAction> show_;
  QSharedPointer<QAction> whiteboard_;
  QSharedPointer<SharingListMenu> share_list_;
  QSharedPointer<SharingListMenu> control_list_;
  ConferenceUsersListModel* model_ = nullptr;
};

// Withdraws (empty jid) or gives remote access through the model's
// moderation when the share goes to a conference (target); nothing without
// a model or in a call or chat, which no conference holds the access for.
void setSharingRemoteAccess(ConferenceUsersListModel* model, const QString& jid, const QString& target);
// Whether jid holds the option text that marks a conference's jid (an
// empty option marks none).
bool isConferenceJid(const QString& jid);
