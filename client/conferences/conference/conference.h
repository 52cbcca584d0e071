/*
 * Holds one conference as a QObject that QML can bind to and that the communication code can run
 * as a call. Agent records go in through setConferenceInfo and come out through getConferenceInfo,
 * while scenes write single properties whose change signals make bindings read again. The same
 * object is passed by pointer between the conference list, the invitation window and the
 * running-conference hooks, so who may delete it is settled outside this class. Answers that
 * depend on the time, such as allowEnter, are plain calls without a signal and have to be asked
 * again as time passes.
 */
#pragma once
// One planned, scheduled or running conference as the scenes bind it: the
// agent's record in properties with change signals, the texts the scenes
// show, the time rules on the conference clock and the mail invitation.

#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include "client/app/agent/gui_records.h"
#include "client/communication/calls/p2p_call_communication.h"

#include "client/conferences/materials/material_model.h"

class Conference : public P2PCallCommunication {
  Q_OBJECT
  Q_PROPERTY(QString jid READ getJid WRITE setJid NOTIFY jidChanged)
  Q_PROPERTY(QStringList participants READ getParticipants WRITE setParticipants)
  Q_PROPERTY(QString topic READ getTopic WRITE setTopic NOTIFY topicChanged)
  Q_PROPERTY(QString id READ getId NOTIFY jidChanged)
  Q_PROPERTY(QString password READ getPassword NOTIFY passwordChanged)
  Q_PROPERTY(QString domain READ getDomain NOTIFY jidChanged)
  Q_PROPERTY(int duration READ getDuration NOTIFY jidChanged)
  Q_PROPERTY(QString link READ getLink NOTIFY linkChanged)
  Q_PROPERTY(QObject* materialModel READ getMaterialModel NOTIFY materialChanged)
  Q_PROPERTY(bool sendMailAfterCreate READ getSendMailAfterCreateFlag WRITE setSendMailAfterCreateFlag NOTIFY
                 sendMailAfterCreateChanged)
  Q_PROPERTY(QString dateString READ getDateYearString NOTIFY dateTimeStartChanged)
  Q_PROPERTY(QString hourString READ getTimeStartHH NOTIFY dateTimeStartChanged)
  Q_PROPERTY(QString minString READ getTimeStartMM NOTIFY dateTimeStartChanged)
  Q_PROPERTY(QString durationString READ getDurationStr NOTIFY durationChanged)
  Q_PROPERTY(QDateTime dateTimeStop READ getTimeStop NOTIFY dateTimeStopChanged)
  Q_PROPERTY(bool waitOwnerFlag READ getWaitOwnerFlag WRITE setWaitOwnerFlag NOTIFY waitOwnerFlagChanged)
  Q_PROPERTY(bool recordFlag READ getRecordFlag WRITE setRecordFlag NOTIFY recordFlagChanged)
  Q_PROPERTY(int videoQualityMode READ getVideoQualityMode WRITE setVideoQualityMode NOTIFY videoQualityModeChanged)
  Q_PROPERTY(int mode READ getMode WRITE setMode NOTIFY modeChanged)
  Q_PROPERTY(int sipMode READ getSipMode WRITE setSipMode NOTIFY sipModeChanged)
  Q_PROPERTY(QString sip READ getSip WRITE setSip NOTIFY sipChanged)
  Q_PROPERTY(QString sipProxy READ getSipProxy WRITE setSipProxy NOTIFY sipProxyChanged)
  Q_PROPERTY(bool broadcastFlag READ getBroadcastFlag WRITE setBroadcastFlag NOTIFY broadcastFlagChanged)
  Q_PROPERTY(bool selfBroadcastFlag READ getSelfBroadcastFlag WRITE setSelfBroadcastFlag NOTIFY
                 selfBroadcastFlagChanged)
  Q_PROPERTY(QString broadcastPassword READ getBroadcastPassword WRITE setBroadcastPassword NOTIFY
                 broadcastPasswordChanged)
  Q_PROPERTY(QString broadcastRtmpUrl READ getBroadcastRtmpUrl WRITE setBroadcastRtmpUrl NOTIFY
                 broadcastRtmpUrlChanged)
  Q_PROPERTY(int broadcastUserCount READ getBroadcastUserCount WRITE setBroadcastUserCount NOTIFY
                 broadcastUserCountChanged)
  Q_PROPERTY(int bitrateLimit READ getBitrateLimit WRITE setBitrateLimit NOTIFY bitrateLimitChanged)
  Q_PROPERTY(bool isMine READ isMine NOTIFY jidChanged)

 public:
  // Builds the object from an agent record. The invitation window uses it for an invitation whose
  // jid the list does not hold, and owns the result until it is listed.
  explicit Conference(const gui::ConferenceInfo& info);
  Conference(const QString& jid, const QString& password);
  Conference();
  // Takes a pointer because a QObject cannot be copied; explicit keeps a Conference* from turning
  // silently into a new Conference.
  explicit Conference(Conference* other);
  ~Conference() override;

  Type type() override { return Communications::TypeConference; }
  QString name() override;
  QString getJid() override { return jid_; }
  void close() override;
  void shortcutActivated(QShortcut*) override {}

  // Refreshes the object in place, so pointers held by the list, a window or a scene stay valid
  // when a newer record arrives. The invitation window calls it for a conference that is already
  // listed.
  void setConferenceInfo(const gui::ConferenceInfo& info);
  gui::ConferenceInfo getConferenceInfo() const;

  void setJid(const QString& jid);
  QString getId() const;
  void setId(const QString& id);
  QString getDomain() const;
  QString getPassword() const { return password_; }
  void setPassword(const QString& password);
  QString getPlan() const { return plan_; }

  void removeSeconds();
  bool isOnline() const;
  // Has no change signal; the invitation window polls it once a second and passes a changed answer
  // on to its scene.
  bool allowEnter() const;
  bool isFinished() const;
  bool isOver() const;
  // When an invitation is declined, a conference for which this is true stays in the list; others
  // are taken out.
  bool isMine() const;
  // Whole seconds from now (the conference clock) to the planned end.
  Q_INVOKABLE int secondsToStop() const;
  bool wasReminded() const;
  // Takes no argument, so a caller can set the mark but not clear it. Accepting an invitation and
  // taking in the running conference both set it.
  void setReminded() { reminded_ = true; }
  bool draft() const { return draftFlag; }
  void setDraft(bool draft) { draftFlag = draft; }

  QStringList getParticipants() const { return participants_; }
  // Replaces the whole list without a signal. The participants property has no NOTIFY either, so a
  // binding does not follow the change and a scene has to read it again.
  void setParticipants(const QStringList& participants) { participants_ = participants; }
  void addParticipants(const QStringList& participants);
  void setMaterialList(const QList<gui::MaterialInfo>& materials);
  QObject* getMaterialModel() const;
  MaterialModel* materialModel() const { return materials_; }
  bool getSendMailAfterCreateFlag() const { return send_mail_after_create_; }
  void setSendMailAfterCreateFlag(bool flag);

  QString getSip() const { return sip_; }
  QString getSipProxy() const { return sip_proxy_; }
  QString getBroadcastPassword() const { return broadcast_password_; }
  QString getBroadcastRtmpUrl() const { return broadcast_rtmp_url_; }

  // The join link and the mail's texts, as sendMailInvitations builds them.
  QString mailSubject() const;
  QString mailBody() const;
  QString mailtoUrl() const;

 signals:
  void passwordChanged();
  // Also announces id, domain and isMine to bindings, so those are read again together with the
  // address.
  void jidChanged();
  void linkChanged();
  void materialChanged();
  void sendMailAfterCreateChanged();
  void topicChanged();
  // One signal serves three texts, dateString, hourString and minString: when the start moves from
  // 09:59 to 10:00, a single emission refreshes hour and minute together.
  void dateTimeStartChanged();
  void dateTimeStopChanged();
  void durationChanged();
  void waitOwnerFlagChanged();
  void recordFlagChanged();
  void modeChanged();
  void videoQualityModeChanged();
  void sipModeChanged();
  void sipChanged();
  void sipProxyChanged();
  void broadcastFlagChanged();
  void selfBroadcastFlagChanged();
  void broadcastPasswordChanged();
  void broadcastRtmpUrlChanged();
  void broadcastUserCountChanged();
  void bitrateLimitChanged();

 public slots:
  // As slots, these methods can be called from QML by name, plain getters included. After a rename
  // the C++ still compiles, but a scene using the old name fails at run time.
  void setActiveSpeaker(QString jid);
  void setDuration(int duration);
  int getDuration() const;
  QString getDurationStr() const;
  QString getDateYearString() const;
  void setTimeStartHours(int hours);
  void setTimeStartMins(int mins);
  QString getTimeStartHH() const;
  QString getTimeStartMM() const;
  void setDate(QDate date);
  QDateTime getTimeStart() const { return timeStart; }
  void setTimeStart(QDateTime start);
  QDateTime getTimeStop() const { return timeStop; }
  void setTimeStop(QDateTime stop);
  QString getTopic() const { return topic_; }
  void setTopic(QString topic);
  QString getTarget() const { return target_; }
  void setTarget(QString target) { target_ = target; }
  bool getWaitOwnerFlag() const { return wait_owner_; }
  void setWaitOwnerFlag(bool flag);
  bool getRecordFlag() const { return record_; }
  void setRecordFlag(bool flag);
  int getMode() const { return mode_; }
  void setMode(int mode);
  int getVideoQualityMode() const { return video_quality_; }
  void setVideoQualityMode(int mode);
  int getSipMode() const { return sip_mode_; }
  void setSipMode(int sipMode);
  void setSip(QString sip);
  void setSipProxy(QString sipProxy);
  bool getBroadcastFlag() const { return broadcast_; }
  void setBroadcastFlag(bool broadcastFlag);
  bool getSelfBroadcastFlag() const { return self_broadcast_; }
  void setSelfBroadcastFlag(bool selfBroadcastFlag);
  void setBroadcastPassword(QString broadcastPassword);
  void setBroadcastRtmpUrl(QString broadcastRtmpUrl);
  int getBroadcastUserCount() const { return broadcast_users_; }
  void setBroadcastUserCount(int userCount);
  int getBitrateLimit() const { return bitrate_limit_; }
  void setBitrateLimit(int limit);
  QString getCreator();
  // The address may lack its domain part: the invitation window appends the configured domain
  // before it looks the creator up in the roster.
  QString getCreatorJid() const { return creator_jid_; }
  void sendMailInvitations();
  QString getLink() const;
  // Takes the planning fields in one call, with date, hours and minutes as text. Five QString
  // arguments stand in a row at the front and more follow further on, so two swapped ones still
  // compile; callers have to keep this exact order.
  void setParams(QString topic, QString target, QString date, QString hours, QString mins, int duration,
                 QVariant participants, bool waitOwnerFlag, bool recordFlag, int mode, int videoQualityMode,
                 int sipMode, QString sip, QString sipProxy, bool broadcastFlag, bool selfBroadcastFlag,
                 QString broadcastPassword, QString broadcastRtmpUrl, int broadcastUserCount, int bitrateLimit);

 private:
  void setUp();
  void setStartKeepingSignal(const QDateTime& start);
  void setStopKeepingSignal(const QDateTime& stop);
  QString servicePath() const;
  QString idSuffix() const;

  QString jid_;
  QString password_;
  QString topic_;
  QString target_;
  QString plan_;
  QString creator_jid_;
  QString creator_;
  QDateTime timeStart;
  QDateTime timeStop;
  QStringList participants_;
  bool online_at_update_ = false;
  bool draftFlag = false;
  bool reminded_ = false;
  bool wait_owner_ = false;
  bool record_ = false;
  int mode_ = 0;
  int video_quality_ = 0;
  int sip_mode_ = 0;
  QString sip_;
  QString sip_proxy_;
  bool broadcast_ = false;
  // True from the start although broadcast_ is false, so this flag alone does not mean that a
  // broadcast is on.
  bool self_broadcast_ = true;
  QString broadcast_password_;
  QString broadcast_rtmp_url_;
  int broadcast_users_ = 1;
  int bitrate_limit_ = 0;
  bool send_mail_after_create_ = false;
  // A QPointer turns null by itself when the model is destroyed elsewhere, so materialModel() can
  // return null and its result needs a check.
  QPointer<MaterialModel> materials_;
};
