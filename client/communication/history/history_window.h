#pragma once
// The chat history window (window type 14): the contacts on the left, the
// chosen contact's transcript on the right, with date and text filters.

#include <QDate>
#include <QPointer>

#include "client/app/shell/windows/agent_window.h"
#include "client/app/shell/scene/base_declarative_view.h"

class HistoryProxyModel;
class QSortFilterProxyModel;

class HistoryWindow : public AgentWindow {
  Q_OBJECT

 public:
  HistoryWindow();
  ~HistoryWindow() override;

  QWindow* getWidget() override;
  bool isWidgetCreated() override { return !view_.isNull(); }
  BaseDeclarativeView* view() const { return view_; }
  // The date fields' pop-up, made and released with the view; null without one.
  QObject* calendar() const { return calendar_; }
  HistoryProxyModel* proxy() const { return proxy_; }
  // The calls with the shown contact.
  QSortFilterProxyModel* calls() const { return calls_; }

 public slots:
  void show();
  void setJid(QString jid);
  void setDateFilter(bool on);
  void setDateStart(QDate start);
  void setDateFinish(QDate finish);
  void setSearchFilter(QString search);
  void setDateStart(QString start);
  void setDateFinish(QString finish);

 private slots:
  void onLanguageChanged();
  void onBaseHidden();

 private:
  void createView();

  HistoryProxyModel* proxy_;
  QSortFilterProxyModel* calls_;
  QPointer<BaseDeclarativeView> view_;
  QPointer<QObject> calendar_;
};
