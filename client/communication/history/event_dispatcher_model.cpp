#include "client/communication/history/event_dispatcher_model.h"

#include <initializer_list>

namespace {

bool any(const QString& name, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (name.contains(QLatin1String(w))) return true;
  return false;
}

}  // namespace

bool isCallEventOption(const gui::CallEvent& event) { return any(event.name, {"SetOption", "GetOption"}); }

EventDispatcherModel::EventDispatcherModel(QObject* parent) : QAbstractListModel(parent) {
  connect(this, &EventDispatcherModel::loginVisibleChanged, this, &EventDispatcherModel::updateVisibleList);
  connect(this, &EventDispatcherModel::callVisibleChanged, this, &EventDispatcherModel::updateVisibleList);
  connect(this, &EventDispatcherModel::optionVisibleChanged, this, &EventDispatcherModel::updateVisibleList);
  connect(this, &EventDispatcherModel::dataVisibleChanged, this, &EventDispatcherModel::updateVisibleList);
  connect(this, &EventDispatcherModel::errorVisibleChanged, this, &EventDispatcherModel::updateVisibleList);
  connect(this, &EventDispatcherModel::partyVisibleChanged, this, &EventDispatcherModel::updateVisibleList);
  connect(this, &EventDispatcherModel::mediaVisibleChanged, this, &EventDispatcherModel::updateVisibleList);
  connect(this, &EventDispatcherModel::vncVisibleChanged, this, &EventDispatcherModel::updateVisibleList);
  connect(this, &EventDispatcherModel::fileVisibleChanged, this, &EventDispatcherModel::updateVisibleList);
  connect(this, &EventDispatcherModel::channelACVisibleChanged, this, &EventDispatcherModel::updateVisibleList);
  connect(this, &EventDispatcherModel::cpuLCVisibleChanged, this, &EventDispatcherModel::updateVisibleList);
  connect(this, &EventDispatcherModel::messageVisibleChanged, this, &EventDispatcherModel::updateVisibleList);
  connect(this, &EventDispatcherModel::transportVisibleChanged, this, &EventDispatcherModel::updateVisibleList);
  connect(this, &EventDispatcherModel::vveVisibleChanged, this, &EventDispatcherModel::updateVisibleList);
  connect(this, &EventDispatcherModel::vveOtherVisibleChanged, this, &EventDispatcherModel::updateVisibleList);
  connect(this, &EventDispatcherModel::otherVisibleChanged, this, &EventDispatcherModel::updateVisibleList);
}

int EventDispatcherModel::rowCount(const QModelIndex&) const { return visibleEvents.size(); }

QVariant EventDispatcherModel::data(const QModelIndex& index, int role) const {
  if (index.row() < 0 || index.row() >= visibleEvents.size()) return QVariant();
  const gui::CallEvent& e = visibleEvents.at(index.row());
  switch (role) {
    case TimeRole: return e.time.toString(QStringLiteral("hh:mm:ss.zzz"));
    case NameRole: return e.name;
    case BodyRole: return e.text;
    default: return QVariant();
  }
}

QHash<int, QByteArray> EventDispatcherModel::roleNames() const {
  return {{TimeRole, "time"}, {NameRole, "name"}, {BodyRole, "body"}};
}

bool EventDispatcherModel::isLogin(const QString& n) const { return any(n, {"OnLogged", "Login", "Logout"}); }
bool EventDispatcherModel::isCall(const QString& n) const {
  return any(n, {"OnCalling", "OnIncoming", "OnCanceled", "OnFailed", "OnTalking", "OnTerminated", "::Call",
                 "::Accept", "::Close", "Hold", "Mute", "GetCallInfoById"});
}
bool EventDispatcherModel::isOption(const QString& n) const { return any(n, {"Option"}); }
bool EventDispatcherModel::isData(const QString& n) const { return any(n, {"Data"}); }
bool EventDispatcherModel::isError(const QString& n) const { return any(n, {"Error"}); }
bool EventDispatcherModel::isParty(const QString& n) const { return any(n, {"OnPart", "Participant"}); }
bool EventDispatcherModel::isMedia(const QString& n) const { return any(n, {"Video", "Audio"}); }
bool EventDispatcherModel::isVnc(const QString& n) const {
  return any(n, {"OnRemoteWindow", "OnChangeShareState", "OnVnc", "ShareWindow", "StopSharing", "ShowRemoteWindow",
                 "HideRemoteWindow"});
}
bool EventDispatcherModel::isFile(const QString& n) const { return any(n, {"File"}); }
bool EventDispatcherModel::isChannelAC(const QString& n) const { return any(n, {"ChannelAC"}); }
bool EventDispatcherModel::isCpuLC(const QString& n) const { return any(n, {"CpuLC"}); }
bool EventDispatcherModel::isMessage(const QString& n) const { return any(n, {"Message", "Chat", "ServiceEvent"}); }
bool EventDispatcherModel::isTransport(const QString& n) const { return any(n, {"Transport", "OnXmppPingTimeout"}); }
bool EventDispatcherModel::isVVE(const QString& n) const {
  return any(n, {"OnVVE"}) && !any(n, {"other", "ChannelAC", "CpuLC"});
}
bool EventDispatcherModel::isVVEOther(const QString& n) const { return any(n, {"OnVVE"}) && any(n, {"other"}); }
bool EventDispatcherModel::isOther(const QString& n) const {
  return !(isLogin(n) || isCall(n) || isOption(n) || isData(n) || isError(n) || isParty(n) || isMedia(n) ||
           isVnc(n) || isFile(n) || isChannelAC(n) || isCpuLC(n) || isMessage(n) || isTransport(n) || isVVE(n) ||
           isVVEOther(n));
}

bool EventDispatcherModel::isVisible(const gui::CallEvent& event) const {
  const QString& n = event.name;
  if (login_ && isLogin(n)) return true;
  if (call_ && isCall(n)) return true;
  if (option_ && isOption(n)) return true;
  if (data_ && isData(n)) return true;
  if (error_ && isError(n)) return true;
  if (party_ && isParty(n)) return true;
  if (media_ && isMedia(n)) return true;
  if (vnc_ && isVnc(n)) return true;
  if (file_ && isFile(n)) return true;
  if (channelAC_ && isChannelAC(n)) return true;
  if (cpuLC_ && isCpuLC(n)) return true;
  if (message_ && isMessage(n)) return true;
  if (transport_ && isTransport(n)) return true;
  if (vve_ && isVVE(n)) return true;
  if (vveOther_ && isVVEOther(n)) return true;
  if (other_ && isOther(n)) return true;
  return false;
}

void EventDispatcherModel::addEvent(const gui::CallEvent& event) {
  if (any(event.name, {"GetActiveCallsCount", "OnTransportRead", "GetCallInfoByIndex", "GetLoginName",
                       "OnVVENotification(other)"}))
    return;
  events_.append(event);
  if (isVisible(event)) {
    beginInsertRows(QModelIndex(), visibleEvents.size(), visibleEvents.size());
    visibleEvents.append(event);
    endInsertRows();
  }
  if (events_.size() <= kMaxEvents) return;
  QList<gui::CallEvent> kept;
  for (const gui::CallEvent& e : events_)
    if (!isCallEventOption(e)) kept.append(e);
  if (kept.size() == events_.size()) kept = events_.mid(500);
  events_ = kept;
  updateVisibleList();
}

void EventDispatcherModel::updateVisibleList() {
  beginResetModel();
  visibleEvents.clear();
  for (const gui::CallEvent& e : events_)
    if (isVisible(e)) visibleEvents.append(e);
  endResetModel();
}

void EventDispatcherModel::setLoginVisible(bool on) {
  if (on == login_) return;
  login_ = on;
  emit loginVisibleChanged();
}

void EventDispatcherModel::setCallVisible(bool on) {
  if (on == call_) return;
  call_ = on;
  emit callVisibleChanged();
}

void EventDispatcherModel::setOptionVisible(bool on) {
  if (on == option_) return;
  option_ = on;
  emit optionVisibleChanged();
}

void EventDispatcherModel::setDataVisible(bool on) {
  if (on == data_) return;
  data_ = on;
  emit dataVisibleChanged();
}

void EventDispatcherModel::setErrorVisible(bool on) {
  if (on == error_) return;
  error_ = on;
  emit errorVisibleChanged();
}

void EventDispatcherModel::setPartyVisible(bool on) {
  if (on == party_) return;
  party_ = on;
  emit partyVisibleChanged();
}

void EventDispatcherModel::setMediaVisible(bool on) {
  if (on == media_) return;
  media_ = on;
  emit mediaVisibleChanged();
}

void EventDispatcherModel::setVncVisible(bool on) {
  if (on == vnc_) return;
  vnc_ = on;
  emit vncVisibleChanged();
}

void EventDispatcherModel::setFileVisible(bool on) {
  if (on == file_) return;
  file_ = on;
  emit fileVisibleChanged();
}

void EventDispatcherModel::setChannelACVisible(bool on) {
  if (on == channelAC_) return;
  channelAC_ = on;
  emit channelACVisibleChanged();
}

void EventDispatcherModel::setCpuLCVisible(bool on) {
  if (on == cpuLC_) return;
  cpuLC_ = on;
  emit cpuLCVisibleChanged();
}

void EventDispatcherModel::setMessageVisible(bool on) {
  if (on == message_) return;
  message_ = on;
  emit messageVisibleChanged();
}

void EventDispatcherModel::setTransportVisible(bool on) {
  if (on == transport_) return;
  transport_ = on;
  emit transportVisibleChanged();
}

void EventDispatcherModel::setVVEVisible(bool on) {
  if (on == vve_) return;
  vve_ = on;
  emit vveVisibleChanged();
}

void EventDispatcherModel::setVVEOtherVisible(bool on) {
  if (on == vveOther_) return;
  vveOther_ = on;
  emit vveOtherVisibleChanged();
}

void EventDispatcherModel::setOtherVisible(bool on) {
  if (on == other_) return;
  other_ = on;
  emit otherVisibleChanged();
}
