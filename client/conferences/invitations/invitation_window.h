#pragma once
// One conference invitation: the inviter, the topic and the times, and the
// answers Accept (enter now), Save (keep it listed for later) and Refuse.
// The scene reads the window as "model".

#include <QPointer>
#include <QTimer>

#include "client/app/agent/gui_records.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/windows/agent_window.h"
#include "client/conferences/conference/conference.h"

class InvitationWindow : public AgentWindow {
  Q_OBJECT
  Q_PROPERTY(QString invitorJid READ getInvitorJid NOTIFY contactInfoChanged)
  Q_PROPERTY(int status READ getStatus NOTIFY contactInfoChanged)
  Q_PROPERTY(QString creator READ getCreator NOTIFY contactInfoChanged)
  Q_PROPERTY(QString start READ getStart NOTIFY contactInfoChanged)
  Q_PROPERTY(QString finish READ getFinish NOTIFY contactInfoChanged)
  Q_PROPERTY(QString topic READ getTopic NOTIFY contactInfoChanged)
  Q_PROPERTY(bool online READ isOnline NOTIFY onlineChanged)

 public:
  explicit InvitationWindow(const gui::ConferenceInfo& info);
  ~InvitationWindow() override;

  QWindow* getWidget() override { return view_; }
  bool isWidgetCreated() override { return view_; }
  BaseDeclarativeView* view() const { return view_; }
  Conference* conference() const { return conference_; }

  // Takes the (repeated) invitation: its conference, its inviter, a new view.
  void proceedConfInvitation(const gui::ConferenceInfo& info);

  QString getInvitorJid() const { return invitor_.jid; }
  int getStatus() const { return invitor_.status; }
  QString getCreator() const;
  QString getStart() const;
  QString getFinish() const;
  QString getTopic() const;
  bool isOnline() const { return online_; }

 signals:
  // Answered (or closed): the controller lets the window go.
  void finished();
  void contactInfoChanged();
  void onlineChanged();

 public slots:
  void onAccept();
  void onSave();
  void onCancel();

 private slots:
  void onLanguageChanged();
  void onlineTimeout();

 private:
  void createView();
  void setOnline(bool online);
  // Lets go of the conference; one made here and never listed is deleted.
  Conference* takeConference();
  // Hands the conference to the list, which then owns it.
  Conference* listConference();
  void finish();

  QPointer<BaseDeclarativeView> view_;
  QPointer<Conference> conference_;
  bool own_ = false;  // made here, not (yet) the list's
  QTimer online_timer_;
  gui::ContactInfo invitor_;
  bool online_ = false;
};
