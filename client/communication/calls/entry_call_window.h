/*
 * Holds one caller's record together with the jid of the call and exposes the record to the
 * window's page as read-only properties. The properties share the entryCall signal, so a single
 * emission makes bindings read them all again.
 */
#pragma once
// The window that announces one incoming one-to-one call and answers or
// refuses it.

#include <QPointer>
#include <QUrl>

#include "client/app/agent/gui_records.h"
#include "client/app/shell/windows/agent_window.h"

#include "client/app/shell/scene/base_declarative_view.h"

class EntryCallWindow : public AgentWindow {
  Q_OBJECT
  Q_PROPERTY(QString incomingJid READ getIncomingJid NOTIFY entryCall)
  Q_PROPERTY(int status READ status NOTIFY entryCall)
  Q_PROPERTY(QUrl imageForIncomeService READ imageForIncomeService NOTIFY entryCall)
  Q_PROPERTY(QString labelForInfo READ labelForInfo NOTIFY entryCall)
  Q_PROPERTY(QString labelPhone READ labelPhone NOTIFY entryCall)

 public:
  EntryCallWindow(const QString& jid, const gui::ContactInfo& caller);
  ~EntryCallWindow() override;

  QWindow* getWidget() override;
  BaseDeclarativeView* view() const { return view_; }

  QString getIncomingJid() const { return caller_.jid; }
  // The jid of the call, kept apart from the caller's own jid in caller_, which getIncomingJid
  // returns.
  QString callJid() const { return jid_; }
  int status() const { return caller_.status; }
  QUrl imageForIncomeService() const;
  // Falls back to the jid, so a caller without a name still gets a label.
  QString labelForInfo() const { return caller_.name.isEmpty() ? caller_.jid : caller_.name; }
  QString labelPhone() const { return caller_.extraText; }

  void showEntryCall();
  void hideEntryCall();

 signals:
  void entryCall();

 public slots:
  void onBtAnswerClicked();
  void onBtRefuseClicked();

 private slots:
  void onLanguageChanged();

 private:
  // Becomes null by itself when the view is destroyed, so view() can return null.
  QPointer<BaseDeclarativeView> view_;
  QString jid_;
  gui::ContactInfo caller_;
};
