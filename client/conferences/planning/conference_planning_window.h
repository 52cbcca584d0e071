#pragma once
// Where the user plans a new conference: date, start, length, topic and
// options, the invitees and the materials, collected into a new conference
// that goes to the agent; confirmed, it joins the conference list.

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include "client/app/shell/scene/base_declarative_view.h"

class CalendarWidget;
class Conference;
class InvitedUsersModel;
class MaterialProxyModel;

class ConferencePlanningWindow : public QObject {
  Q_OBJECT

 public:
  // roster: the contact-list window that owns this one (not owned).
  explicit ConferencePlanningWindow(QObject* roster = nullptr);
  ~ConferencePlanningWindow() override;

  void show();
  void close();
  BaseDeclarativeView* view() const { return view_; }
  Conference* planned() const { return planned_; }
  InvitedUsersModel* invitedUsers() const { return invited_; }
  MaterialProxyModel* materials() const { return materials_; }
  CalendarWidget* calendarWidget() const { return calendar_; }

 signals:
  void closeAndDelete();

 public slots:
  void createConference();
  void cancelCreation() { emit closeAndDelete(); }
  void saveAsDraft();
  void onShowBaseWidget();
  void onHideBaseWidget();
  void setDate(QVariant date);
  void setTimeHours(QVariant hours);
  void setTimeMins(QVariant mins);
  void setTopic(QVariant topic);
  void setTarget(QVariant target);
  void setDuration(QVariant duration);
  void setWaitOwnerFlag(bool flag);
  void setRecordFlag(bool flag);
  void setMode(int mode);
  void setVideoQualityMode(int mode);
  void setSipMode(int sipMode);
  void setSip(QString sip);
  void setSipProxy(QString sipProxy);
  void setBroadcastFlag(bool flag);
  void setSelfBroadcastFlag(bool flag);
  void setBroadcastPassword(QString password);
  void setBroadcastRtmpUrl(QString url);
  void setBroadcastUserCount(int count);
  void setBitrateLimit(int limit);
  void setSendMailAfterCreateFlag(bool flag);
  void setParticipants(QStringList& participants);
  void setDraftFlag(bool isDraft);
  void emptyRtmpUrl();
  void setCalendarDate(QDate date);
  void onConferenceCreated(bool ok, QString confJid, QString text);
  // "Conference recording" checked: with "custom_set" "RQX" the
  // administrator's confirmation is asked first.
  void onRecordingOn();
  void onRecordingOnAccept();
  void onRecordingOnReject();
  // A whole number from 1000 to 9999 for the broadcast password field.
  Q_INVOKABLE QString newBroadcastPassword() const;

 private slots:
  void onLanguageChanged();

 private:
  void setRecordingChecked(bool checked);

  QPointer<QObject> roster_;
  QPointer<BaseDeclarativeView> view_;
  InvitedUsersModel* invited_;
  Conference* planned_ = nullptr;
  MaterialProxyModel* materials_ = nullptr;
  CalendarWidget* calendar_;
};
