#include "client/conferences/conference/conference.h"

#include <QDebug>
#include <QLocale>
#include <QProcess>
#include <QTime>
#include <QUrl>
#include <QWindow>

#include "client/app/agent/agent_api.h"
#include "client/app/agent/password_scrambling.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/windows/agent_window.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/notifications/notification_controller.h"
#include "client/communication/notifications/pop_up_controller.h"
#include "client/conferences/credentials/credentials_controller.h"
#include "client/conferences/list/conference_list_model.h"
#include "client/conferences/materials/material_model.h"
#include "client/conferences/time/conference_clock.h"
#include "client/conferences/time/conference_time_rules.h"
#include "client/contacts/meta_information.h"
#include "client/contacts/roster_model.h"

namespace {

QDateTime now() { return ConferenceClock::current()->now(); }

QDateTime withoutSeconds(const QDateTime& t) {
  if (!t.isValid()) return t;
  QDateTime r = t;
  r.setTime(QTime(t.time().hour(), t.time().minute(), 0, 0));
  return r;
}

QString option(const char* key) { return AgentOptions::instance()->getOption(key).toString(); }

QString languageCode() { return QObject::tr("en"); }

QString encoded(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

QString todayTopic() {
  return QObject::tr("Conference %1").arg(now().date().toString(QObject::tr("dd/MM/yyyy")));
}

template <typename T>
bool store(T& field, const T& value) {
  if (field == value) return false;
  field = value;
  return true;
}

}  // namespace

Conference::Conference(const gui::ConferenceInfo& info) {
  materials_ = new MaterialModel(this);
  qDebug() << "GUI: Conference constructor from ConferenceInfo jid=" << jid_;
  setUp();
  setConferenceInfo(info);
}

Conference::Conference(const QString& jid, const QString& password) : jid_(jid), password_(password) {
  materials_ = new MaterialModel(this);
  topic_ = todayTopic();
  creator_jid_ = MetaInformation::instance()->getAccount();
  creator_ = MetaInformation::instance()->getFullName();
  timeStart = withoutSeconds(now());
  timeStop = timeStart.addSecs(3600);
  video_quality_ = 3;
  qDebug() << "GUI: Conference constructor: (jid and pass) jid=" << jid_;
  setUp();
}

Conference::Conference() {
  materials_ = new MaterialModel(this);
  CredentialsController* credentials = CredentialsController::instance();
  jid_ = credentials->getCredential(CredentialsController::CONFERENCE_JID);
  password_ = credentials->getCredential(CredentialsController::CONFERENCE_PASSWORD);
  topic_ = todayTopic();
  target_ = tr("No target");
  plan_ = tr("No plan");
  creator_jid_ = MetaInformation::instance()->getAccount();
  creator_ = MetaInformation::instance()->getFullName();
  timeStart = withoutSeconds(now());
  timeStop = timeStart.addSecs(3600);
  broadcast_password_ = credentials->getCredential(CredentialsController::CONFERENCE_PASSWORD);
  qDebug() << "GUI: Conference constructor default";
  qDebug() << "GUI: Conference jid=" << jid_;
  setUp();
}

Conference::Conference(Conference* other) : P2PCallCommunication(*other) {
  jid_ = other->getJid();
  password_ = other->password_;
  topic_ = other->topic_;
  target_ = other->target_;
  plan_ = other->plan_;
  creator_jid_ = other->creator_jid_;
  timeStart = other->timeStart;
  timeStop = other->timeStop;
  participants_ = other->participants_;
  draftFlag = other->draftFlag;
  wait_owner_ = other->wait_owner_;
  record_ = other->record_;
  mode_ = other->mode_;
  video_quality_ = other->video_quality_;
  sip_mode_ = other->sip_mode_;
  sip_ = other->sip_;
  sip_proxy_ = other->sip_proxy_;
  broadcast_ = other->broadcast_;
  self_broadcast_ = other->self_broadcast_;
  broadcast_password_ = other->broadcast_password_;
  broadcast_rtmp_url_ = other->broadcast_rtmp_url_;
  broadcast_users_ = other->broadcast_users_;
  bitrate_limit_ = other->bitrate_limit_;
  creator_ = other->getCreator();
  reminded_ = other->wasReminded();
  online_at_update_ = isOnline();
  materials_ = new MaterialModel(this);
  if (other->materials_) materials_->setMaterialList(other->materials_->materialList());
  emit materialChanged();
  qDebug() << "GUI: Conference copy constructor jid=" << jid_;
  setUp();
}

Conference::~Conference() {
  qDebug() << "GUI: Conference destructor jid=" << jid_;
  // The list never deletes the conference the communication window runs
  // (it closes its tab first), so nothing is put back from here; only this
  // object leaves the list, never another of the same address.
  if (ConferenceListModel* list = ConferenceListModel::existing()) list->forget(this);
}

void Conference::setUp() {
  connect(this, &Conference::jidChanged, this, &Conference::linkChanged);
  connect(this, &Conference::passwordChanged, this, &Conference::linkChanged);
  connect(this, &Conference::dateTimeStartChanged, this, &Conference::durationChanged);
  connect(this, &Conference::dateTimeStopChanged, this, &Conference::durationChanged);
  if (AgentWindow* window = WindowsController::instance()->window(WindowsController::Communication)) {
    if (auto* view = qobject_cast<BaseDeclarativeView*>(window->getWidget())) {
      connect(view, &BaseDeclarativeView::languageChanged, this, &Conference::linkChanged);
      connect(view, &BaseDeclarativeView::languageChanged, this, &Conference::durationChanged);
    }
  }
  removeSeconds();
}

QString Conference::name() {
  if (topic_.isEmpty() || topic_ == tr("No topic") || topic_ == QLatin1String("No topic")) return tr("Discussion");
  return topic_;
}

void Conference::close() {
  reminded_ = true;
  P2PCallCommunication::close();
  NotificationController::instance()->stopNotificateAboutMsg(jid_);
  if (!jid_.contains(QLatin1String("@conference."))) {
    const int at = jid_.indexOf(QLatin1Char('@'));
    if (at >= 0) {
      QString room = jid_;
      room.insert(at + 1, QLatin1String("conference."));
      NotificationController::instance()->stopNotificateAboutMsg(room);
    }
  }
}

void Conference::setConferenceInfo(const gui::ConferenceInfo& info) {
  qDebug() << "Conference::setConferenceInfo jid=" << jid_ << " newJid=" << info.jid;
  setJid(info.jid);
  setTopic(info.topic);
  target_ = info.target;
  plan_ = info.extraText;
  creator_jid_ = info.creatorJid;
  creator_ = info.creatorName;
  participants_ = info.participants;
  draftFlag = false;
  if (store(password_, decodePassword(info.password, info.jid))) emit passwordChanged();
  if (store(timeStart, withoutSeconds(info.start))) emit dateTimeStartChanged();
  if (store(timeStop, withoutSeconds(info.stop))) emit dateTimeStopChanged();
  removeSeconds();
  setWaitOwnerFlag(info.waitOwner);
  setRecordFlag(info.record);
  setMode(info.mode);
  setVideoQualityMode(info.videoQualityMode);
  setSipMode(info.sipMode);
  setSip(info.sipAddress);
  setSipProxy(info.sipProxy);
  setBroadcastFlag(info.broadcast);
  setSelfBroadcastFlag(info.selfBroadcast);
  setBroadcastRtmpUrl(info.broadcastRtmpUrl);
  setBroadcastPassword(info.broadcastPassword);
  setBroadcastUserCount(info.broadcastUserCount);
  setBitrateLimit(info.bitrateLimit);
  online_at_update_ = isOnline();
  qDebug() << "Conference::setConferenceInfo finished jid=" << jid_ << " newJid=" << info.jid;
}

gui::ConferenceInfo Conference::getConferenceInfo() const {
  gui::ConferenceInfo info;
  info.jid = jid_;
  info.password = encodePassword(password_, jid_);
  info.start = timeStart;
  info.stop = timeStop;
  info.topic = topic_;
  info.target = target_;
  info.participants = participants_;
  info.waitOwner = wait_owner_;
  info.record = record_;
  info.mode = mode_;
  info.videoQualityMode = video_quality_;
  info.sipMode = sip_mode_;
  info.sipAddress = sip_;
  info.sipProxy = sip_proxy_;
  info.broadcast = broadcast_;
  info.selfBroadcast = self_broadcast_;
  info.broadcastPassword = broadcast_password_;
  info.broadcastRtmpUrl = broadcast_rtmp_url_;
  info.broadcastUserCount = broadcast_users_;
  info.bitrateLimit = bitrate_limit_;
  info.creatorJid = creator_jid_;
  info.creatorName = creator_;
  if (materials_) info.materials = materials_->materialList();
  return info;
}

QString Conference::idSuffix() const { return option("options.conference.jid_suffix"); }

void Conference::setJid(const QString& jid) {
  if (jid == jid_) return;
  jid_ = jid.toLower();
  emit jidChanged();
}

void Conference::setId(const QString& id) { setJid(id + idSuffix() + "@" + option("connection.domain")); }

QString Conference::getId() const {
  const QString suffix = idSuffix();
  // Without a suffix the identifier is the address's local part.
  const int end = suffix.isEmpty() ? jid_.indexOf(QLatin1Char('@')) : jid_.indexOf(suffix);
  return end < 0 ? jid_ : jid_.left(end);
}

QString Conference::getDomain() const {
  const QStringList parts = jid_.split(QLatin1Char('@'));
  if (parts.size() < 2) return option("connection.domain");
  return parts.at(1);
}

void Conference::setPassword(const QString& password) {
  if (store(password_, password)) emit passwordChanged();
}

QString Conference::servicePath() const {
  const QString path = option("options.conference.service-path");
  return path.isEmpty() ? QStringLiteral("/service/") : path;
}

QString Conference::getLink() const {
  return QStringLiteral("https://") + getDomain() + servicePath() + "join/?confid=" + encoded(getId()) +
         "&confpass=" + encoded(password_) + "&lng=" + encoded(languageCode());
}

bool Conference::isOnline() const { return conference_time::isOnline(timeStart, timeStop, now()); }
bool Conference::isFinished() const { return conference_time::isFinished(timeStop, now()); }
bool Conference::allowEnter() const {
  return conference_time::allowEnter(timeStart, timeStop, now(), online_at_update_, isMine());
}
bool Conference::isOver() const { return conference_time::isOver(timeStop, now(), online_at_update_); }
bool Conference::isMine() const { return creator_jid_ == MetaInformation::instance()->getAccount(); }
int Conference::secondsToStop() const { return int(now().secsTo(timeStop)); }
bool Conference::wasReminded() const { return conference_time::wasReminded(reminded_, timeStart, timeStop); }
int Conference::getDuration() const { return conference_time::duration(timeStart, timeStop); }
QString Conference::getDurationStr() const { return conference_time::durationText(getDuration()); }

void Conference::setStartKeepingSignal(const QDateTime& start) {
  if (store(timeStart, start)) emit dateTimeStartChanged();
}
void Conference::setStopKeepingSignal(const QDateTime& stop) {
  if (store(timeStop, stop)) emit dateTimeStopChanged();
}

void Conference::setTimeStart(QDateTime start) { setStartKeepingSignal(start); }
void Conference::setTimeStop(QDateTime stop) { setStopKeepingSignal(stop); }

void Conference::setDate(QDate date) {
  QDateTime start = timeStart;
  start.setDate(date);
  setStartKeepingSignal(start);
}

void Conference::setTimeStartHours(int hours) {
  qDebug() << "Hours = " << hours;
  QDateTime start = timeStart;
  start.setTime(QTime(hours, timeStart.time().minute(), 0, 0));
  setStartKeepingSignal(start);
}

void Conference::setTimeStartMins(int mins) {
  qDebug() << "Mins = " << mins;
  QDateTime start = timeStart;
  start.setTime(QTime(timeStart.time().hour(), mins, 0, 0));
  setStartKeepingSignal(start);
}

void Conference::removeSeconds() {
  setStartKeepingSignal(withoutSeconds(timeStart));
  setStopKeepingSignal(withoutSeconds(timeStop));
}

QString Conference::getDateYearString() const { return timeStart.toString(tr("dd/MM/yyyy")); }
QString Conference::getTimeStartHH() const { return timeStart.toString(QStringLiteral("hh")); }
QString Conference::getTimeStartMM() const { return timeStart.toString(QStringLiteral("mm")); }

void Conference::setDuration(int duration) {
  qDebug() << "CONFERENCE: SET DURATION BEFORE " << duration;
  setStopKeepingSignal(timeStart.addSecs(duration));
  qDebug() << "Gui: CalcDateParams = " << timeStart.toString("dd.MM hh:mm") << " Stop = "
           << timeStop.toString("dd.MM hh:mm");
}

void Conference::setTopic(QString topic) {
  if (store(topic_, topic)) emit topicChanged();
}

#define CONFERENCE_SETTER(name, type, field, signal) \
  void Conference::name(type value) {                 \
    if (store(field, value)) emit signal();           \
  }
CONFERENCE_SETTER(setWaitOwnerFlag, bool, wait_owner_, waitOwnerFlagChanged)
CONFERENCE_SETTER(setRecordFlag, bool, record_, recordFlagChanged)
CONFERENCE_SETTER(setMode, int, mode_, modeChanged)
CONFERENCE_SETTER(setVideoQualityMode, int, video_quality_, videoQualityModeChanged)
CONFERENCE_SETTER(setSipMode, int, sip_mode_, sipModeChanged)
CONFERENCE_SETTER(setSip, QString, sip_, sipChanged)
CONFERENCE_SETTER(setSipProxy, QString, sip_proxy_, sipProxyChanged)
CONFERENCE_SETTER(setBroadcastFlag, bool, broadcast_, broadcastFlagChanged)
CONFERENCE_SETTER(setSelfBroadcastFlag, bool, self_broadcast_, selfBroadcastFlagChanged)
CONFERENCE_SETTER(setBroadcastPassword, QString, broadcast_password_, broadcastPasswordChanged)
CONFERENCE_SETTER(setBroadcastRtmpUrl, QString, broadcast_rtmp_url_, broadcastRtmpUrlChanged)
CONFERENCE_SETTER(setBroadcastUserCount, int, broadcast_users_, broadcastUserCountChanged)
CONFERENCE_SETTER(setBitrateLimit, int, bitrate_limit_, bitrateLimitChanged)
CONFERENCE_SETTER(setSendMailAfterCreateFlag, bool, send_mail_after_create_, sendMailAfterCreateChanged)
#undef CONFERENCE_SETTER

void Conference::setActiveSpeaker(QString jid) { agentApi()->setActiveSpeaker(jid_, jid); }

QString Conference::getCreator() {
  MetaInformation* me = MetaInformation::instance();
  if (creator_jid_ == me->getAccount())
    creator_ = me->getFullName();
  else if (creator_.isEmpty() && !creator_jid_.isEmpty())
    creator_ = RosterModel::instance()->getContactInfo(creator_jid_).name;
  return creator_;
}

void Conference::addParticipants(const QStringList& participants) {
  for (const QString& jid : participants)
    if (!participants_.contains(jid)) participants_.append(jid);
}

void Conference::setMaterialList(const QList<gui::MaterialInfo>& materials) {
  if (materials_) materials_->setMaterialList(materials);
  emit materialChanged();
}

QObject* Conference::getMaterialModel() const { return materials_.data(); }

QString Conference::mailSubject() const { return tr("Video conference invitation"); }

QString Conference::mailBody() const {
  const QLocale locale = QLocale::system();
  QString body = tr("You have been invited to join the following online conference:");
  body += "\n" + topic_;
  body += "\n" + tr("The videoconference will be held:");
  body += "\n" + locale.toString(timeStart, QLocale::ShortFormat) + tr(" UTC %1").arg(conference_time::utcOffsetString(timeStart));
  body += "\n" + locale.toString(timeStop, QLocale::ShortFormat) + tr(" UTC %1").arg(conference_time::utcOffsetString(timeStop));
  body += "\n" + tr("To join the conference, please follow this link");
  body += "\n" + getLink();
  body += "\n\n" + tr("To participate, follow the instructions");
  body += "\n" + QStringLiteral("https://") + getDomain() + servicePath() + "download/Parlavo-system_requirements-" +
          languageCode() + ".pdf";
  return body;
}

QString Conference::mailtoUrl() const {
  return QStringLiteral("mailto:?subject=") + encoded(mailSubject()) + "&body=" + encoded(mailBody());
}

void Conference::sendMailInvitations() {
  // The desktop's mail handler, given the URL as one argument (no shell).
  if (QProcess::startDetached(QStringLiteral("xdg-email"), {mailtoUrl()})) return;
  PopUpController::instance()->addErrorWidget(tr("Can't open default email-client"), tr("Error"), QString(),
                                              now().time());
}

void Conference::setParams(QString topic, QString, QString date, QString hours, QString mins, int duration,
                           QVariant participants, bool waitOwnerFlag, bool recordFlag, int mode,
                           int videoQualityMode, int sipMode, QString sip, QString sipProxy, bool broadcastFlag,
                           bool selfBroadcastFlag, QString broadcastPassword, QString broadcastRtmpUrl,
                           int broadcastUserCount, int bitrateLimit) {
  setTopic(topic);
  const QDate day = QDate::fromString(date, date.contains('.') ? "dd.MM.yyyy" : "dd/MM/yyyy");
  setStartKeepingSignal(QDateTime(day, QTime(hours.toInt(), mins.toInt(), 0, 0)));
  setDuration(duration);
  qDebug() << "CONFERENCE SET_PARAMS: Start = " << timeStart.toString("dd/MM/yyyy");
  participants_ = participants.toStringList();
  setWaitOwnerFlag(waitOwnerFlag);
  setRecordFlag(recordFlag);
  setMode(mode);
  setVideoQualityMode(videoQualityMode);
  setSipMode(sipMode);
  setSip(sip);
  setSipProxy(sipProxy);
  setBroadcastFlag(broadcastFlag);
  setSelfBroadcastFlag(selfBroadcastFlag);
  setBroadcastPassword(broadcastPassword);
  setBroadcastRtmpUrl(broadcastRtmpUrl);
  setBroadcastUserCount(broadcastUserCount);
  setBitrateLimit(bitrateLimit);
  agentApi()->updateConference(getConferenceInfo());
}
