#pragma once
// The small window shown while an outgoing call rings at the peer or while
// the user waits to be let into a conference: whom the user calls, and
// Cancel. The call object shows it, ends it and decides what Cancel does.

#include "client/app/agent/gui_records.h"
#include "client/app/shell/scene/base_declarative_view.h"

class CallingWindow : public BaseDeclarativeView {
  Q_OBJECT
  Q_PROPERTY(QString contactName READ getContactName NOTIFY contactNameChanged)

 public:
  explicit CallingWindow(const gui::ContactInfo& callee);

  bool isConference() const { return conference_; }

 signals:
  void cancel();
  void contactNameChanged();

 public slots:
  // Every show or hide puts the view in its waiting state first.
  void setVisible(bool visible);
  QString getContactName() const;

 private slots:
  void onLanguageChanged();

 private:
  void createView();

  bool conference_ = false;
  QString suffix_;
  gui::ContactInfo callee_;
};
