/*
 * Presents the conference named by the constructor's jid to a QML view through properties. Values
 * that depend on the clock are announced by timeChanged, which a one-second timer emits, and
 * values from the stored conference by changed. Hiding the view emits wasHidden, and the
 * controller then disposes of the window.
 */
#pragma once
// One conference of the list before, during and after its time: the topic,
// the state line over a live count, the enter button, the invitees, and the
// parameters its owner may change and apply.

#include <QPointer>
#include <QTimer>
#include <QVariant>

#include "client/app/agent/gui_records.h"
#include "client/conferences/scheduled/conference_scheduled_controller.h"

#include "client/app/shell/scene/base_declarative_view.h"
class CalendarWidget;
class Conference;
class ConferenceUsersListModel;
class HistoryProxyModel;
class MaterialProxyModel;

// A new property should name the signal that matches its source: one bound to changed would not
// follow the clock, and one bound to timeChanged is read again every second.
class ConferenceScheduledWindow : public ScheduledWindowBase {
  Q_OBJECT
  Q_PROPERTY(QString topicText READ getTopicText NOTIFY changed)
  Q_PROPERTY(QString invitedUsersText READ getInvitedUsersText NOTIFY changed)
  Q_PROPERTY(QString timeText READ getTimeText NOTIFY timeChanged)
  Q_PROPERTY(QString infoText READ getInfoText NOTIFY timeChanged)
  Q_PROPERTY(QString buttonText READ getButtonText NOTIFY timeChanged)
  Q_PROPERTY(QString duration READ getDuration NOTIFY changed)
  Q_PROPERTY(int durationInt READ getDurationInt NOTIFY changed)
  Q_PROPERTY(QString dateYear READ getDateYear NOTIFY changed)
  Q_PROPERTY(QString timeStartHours READ getTimeStartHours NOTIFY changed)
  Q_PROPERTY(QString timeStartMins READ getTimeStartMins NOTIFY changed)
  Q_PROPERTY(QVariant participants READ getParticipants NOTIFY changed)
  Q_PROPERTY(bool buttonDisable READ getButtonDisable NOTIFY timeChanged)
  Q_PROPERTY(QObject* materialModel READ getMaterialModel NOTIFY changed)
  Q_PROPERTY(bool isEditable READ isEditable NOTIFY changed)
  Q_PROPERTY(bool waitUpdate READ wasUpdated WRITE setWaitUpdate NOTIFY waitUpdateChanged)

 public:
  explicit ConferenceScheduledWindow(const QString& jid);
  ~ConferenceScheduledWindow() override;

  QWindow* getWidget() override;
  // Turns false if the view is destroyed; getWidget then builds another.
  bool isWidgetCreated() override { return !view_.isNull(); }
  BaseDeclarativeView* view() const { return view_; }
  HistoryProxyModel* chatModel() const { return chat_; }
  QString jid() const { return jid_; }

  void showActivate() override;
  void closeView() override;

  // The count before the start, or after the end: "1 day 02 hours 05 minutes
  // 30 seconds ", "03 minutes ago".
  static QString timeCountText(qint64 secondsToReference);

  bool wasUpdated() const { return wait_update_; }
  void setWaitUpdate(bool wait) { wait_update_ = wait; }

 signals:
  // Also makes QML read participants and materialModel again, whose getters refill or rebind their
  // models, so it costs more than timeChanged.
  void changed();
  void timeChanged();
  void waitUpdateChanged();

 public slots:
  void startConferenceClicked();
  void update() override;
  void onBaseHidden();
  void onBaseShown();
  void emitTimeChangedSignal() { emit timeChanged(); }
  void emitChangedSignal();
  QString getTopicText() const;
  QString getInvitedUsersText() const;
  QString getTimeText() const;
  QString getInfoText() const;
  QString getButtonText() const;
  QString getDuration() const;
  int getDurationInt() const;
  QString getDateYear() const;
  QString getTimeStartHours() const;
  QString getTimeStartMins() const;
  QVariant getParticipants();
  bool getButtonDisable() const;
  QObject* getMaterialModel();
  bool isEditable() const;
  void emptyRtmpUrl();
  bool timeIsCorrect(QString dateStr, QString hours, QString mins, QString duration);
  void onConferenceUpdated(bool updated, QString jid, gui::ConferenceInfo info);

 private slots:
  void onLanguageChanged();

 private:
  Conference* conference() const;
  void buildView();

  QString jid_;
  QPointer<BaseDeclarativeView> view_;
  // Set at the first show and not reset, so hiding and showing again sends no second request.
  bool materials_asked_ = false;
  QTimer tick_;
  // Set from QML through waitUpdate and cleared by the successful update it was waiting for.
  bool wait_update_ = false;
  // Null when the conference was not in the list at construction.
  ConferenceUsersListModel* participants_ = nullptr;
  // Null until materialModel is first read.
  MaterialProxyModel* materials_ = nullptr;
  // Created by buildView without a parent and deleted in the destructor.
  CalendarWidget* calendar_ = nullptr;
  HistoryProxyModel* chat_ = nullptr;
};
