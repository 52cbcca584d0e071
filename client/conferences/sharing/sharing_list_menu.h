#pragma once
// A submenu of the shareable windows as the agent last listed them for a
// jid. The share list shares the chosen window; the control list shares it
// view-only with a chosen participant (in a conference) or the peer.

#include <QList>
#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSharedPointer>
#include <QVector>

#include "client/app/agent/gui_records.h"

class ConferenceUsersListModel;
class QAction;

// Moves target's enabled state from the presenter right of held to that of
// model (none: enabled) and stores model in held.
void followPresenterRight(ConferenceUsersListModel*& held, ConferenceUsersListModel* model, QObject* target);

class SharingListMenu : public QObject {
  Q_OBJECT

 public:
  SharingListMenu();
  ~SharingListMenu() override;

  void setWindowList(const QString& jid, const QList<gui::WindowInfo>& windows);
  void setModel(ConferenceUsersListModel* model);
  void setControl(bool control);
  bool isControl() const { return control_; }
  QMenu* getMenu() const { return menu_.data(); }
  QString jid() const { return jid_; }
  int selectedIndex() const { return selected_; }
  const QVector<QAction*>& entries() const { return actions_; }
  // The participant choice a control entry opened in a conference, if open.
  QObject* userDialog() const { return user_dialog_; }

  void exec();
  void exec(const QPoint& pos);

 public slots:
  void onLanguageChanged();

 private slots:
  void action();
  void selectWindow(int index);
  void selectedUser(const QString& jid);

 private:
  QString entryText(int index) const;
  void clearEntries();
  void share();

  QString jid_;
  QList<gui::WindowInfo> windows_;
  QList<int> numbers_;  // an entry's place among windows of the same name, 0: the only one
  QSharedPointer<QMenu> menu_;
  QVector<QAction*> actions_;
  ConferenceUsersListModel* model_ = nullptr;
  bool control_ = false;
  int selected_ = -1;
  QPointer<QObject> user_dialog_;
};
