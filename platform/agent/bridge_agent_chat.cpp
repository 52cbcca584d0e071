#include "platform/agent/bridge_agent.h"

#include <QDateTime>

void BridgeAgent::requestHistory(const QString& jid) {
  if (!accountStore_) {
    StandInAgent::requestHistory(jid);
    return;
  }
  // Read when the answer goes out: it holds every message that came in
  // before it, and each later one comes after it.
  later([this, jid] { emit notifyHistory(jid, accountStore_->messages(bareAddress(jid))); });
}

// Messages.

void BridgeAgent::sendChatMessage(const QString& jid, const gui::ChatMessageInfo& message) {
  if (!port_) {
    StandInAgent::sendChatMessage(jid, message);
    return;
  }
  const QString peer = bareAddress(jid);
  if (message.text.isEmpty()) {
    // Typing states are for one-to-one chats, not for the conference's account.
    if (!isRunningConference(peer)) sendChatState(peer, message.chatStatus);
    return;
  }
  // A running conference's chat goes to its room, which gives it back to
  // every member, this one too.
  if (isRunningConference(peer)) {
    const int sent = link_ == Link::Online ? port_->sendRoomText(runningRoom(), message.text) : 6;
    if (sent != 0) {
      later([this] {
        emit showPopup(tr("The message was not sent: you are not signed in."), "Error");
      });
      return;
    }
    note(QString("message to the room of %1: %2 characters").arg(peer).arg(message.text.size()));
    return;
  }
  const int result = link_ == Link::Online ? port_->sendText(peer, message.text) : 6;
  if (result != 0) {
    const QString text = result == 3
                             ? tr("The message is too long and was not sent: at most 10,000 bytes.")
                             : tr("The message was not sent: you are not signed in.");
    later([this, text] { emit showPopup(text, "Error"); });
    return;
  }
  gui::ChatMessageInfo sent = message;
  if (sent.from.isEmpty()) sent.from = account_;
  if (!sent.time.isValid()) sent.time = QDateTime::currentDateTime();
  sent.chatStatus = gui::ChatNotComposing;
  if (accountStore_) {
    accountStore_->addMessage(peer, sent);
    saveAccount();
  }
  note(QString("message to %1: %2 characters").arg(peer).arg(sent.text.size()));
  later([this, jid, sent] { emit notifyMessage(jid, sent); });
}

void BridgeAgent::onTextMessageResult(const QString& peer, const QString&, int result) {
  if (result == 0) return;
  post([this, peer] {
    emit showPopup(tr("The message to %1 was not delivered.").arg(bareAddress(peer)), "Error");
  });
}

// A record from jid as the chat shows it: the contact's name, else the
// address's user part.
gui::ChatMessageInfo BridgeAgent::fromContact(const QString& jid, const QDateTime& time, int chatStatus) const {
  gui::ChatMessageInfo m;
  m.from = jid;
  const gui::ContactInfo c = contactFor(jid);
  m.senderName = c.name.isEmpty() ? jid.section('@', 0, 0) : c.name;
  m.time = time;
  m.chatStatus = chatStatus;
  return m;
}

void BridgeAgent::onMessageReceived(const QString& from, const QString& text) {
  const QDateTime now = QDateTime::currentDateTime();
  post([this, from, text, now] {
    const QString jid = bareAddress(from);
    if (jid.isEmpty()) return;
    gui::ChatMessageInfo m = fromContact(jid, now, gui::ChatNotComposing);
    m.text = text;
    if (accountStore_) {
      accountStore_->addMessage(jid, m);
      saveAccount();
    }
    note(QString("message from %1: %2 characters").arg(jid).arg(text.size()));
    emit notifyMessage(jid, m);
  });
}

namespace {

// What the whiteboard sends when its page changed.
const char kWhiteboardMarker[] = "\xC2\xA4\xC2\xA6";

// A delay stamp (XEP-0203, or the older XEP-0091 form) as local time.
QDateTime stampTime(const QString& stamp) {
  QDateTime t = QDateTime::fromString(stamp, Qt::ISODateWithMs);
  if (!t.isValid()) t = QDateTime::fromString(stamp, Qt::ISODate);
  if (!t.isValid()) {
    t = QDateTime::fromString(stamp, "yyyyMMddTHH:mm:ss");
    t.setTimeSpec(Qt::UTC);
  }
  return t.isValid() ? t.toLocalTime() : QDateTime();
}

}  // namespace

void RoomReplay::clear() {
  given_.clear();
  before_.clear();
  starts_.clear();
  step_ = 0;
  replaying_ = false;
  seen_ = QDateTime::currentDateTimeUtc();
}

void RoomReplay::reenter() {
  before_ = given_;
  starts_.clear();
  for (int p = 0; p <= before_.size(); ++p) starts_ << p;
  step_ = 0;
  replaying_ = true;
}

bool RoomReplay::repeated(const QString& from, const QString& text) {
  if (!replaying_) return false;
  const int n = before_.size();
  const Text t{from, text};
  // A start stays while the history so far matches what was given from it;
  // n (nothing given before is in the history) always stays.
  QList<int> kept;
  for (int p : starts_)
    if (p + step_ >= n || before_[p + step_] == t) kept << p;
  starts_ = kept;
  return starts_.front() + step_++ < n;
}

void RoomReplay::given(const QString& from, const QString& text, bool history,
                       const QDateTime& written) {
  if (!history) replaying_ = false;  // the history is over
  seen_ = qMax(seen_, written.isValid() ? written.toUTC() : QDateTime::currentDateTimeUtc());
  given_.append({from, text});
  while (given_.size() > kKept) given_.removeFirst();
}

// The running conference's room: each member's text (its own included, as
// the room gives it back) to the conference's chat, from the member's real
// address as the room gives it, never from a nickname, which anyone entering
// may choose; a history message keeps the time it was written. Another
// room's text (a call's own room) is not the conference's.
void BridgeAgent::onRoomMessage(const QString& room, const QString& from, const QString& stamp,
                                const QString& text) {
  const QDateTime now = QDateTime::currentDateTime();
  post([this, room, from, stamp, text, now] {
    const QString sender = bareAddress(from).toLower();
    if (text.isEmpty() || !sender.contains(QLatin1Char('@')) || runningRoom().isEmpty()) return;
    if (bareAddress(room).compare(runningRoom(), Qt::CaseInsensitive) != 0) {
      note(QString("room message from %1 in %2 left out: not the running conference's room").arg(sender, room));
      return;
    }
    const QString jid = running_.jid;
    // Entered again after a dropped sign-in: the history's part given
    // before the drop is not given twice.
    if (!stamp.isEmpty() && roomTexts_.repeated(sender, text)) {
      note(QString("room message %1 from %2 left out: given before the room was entered again")
               .arg(runningRoom(), sender));
      return;
    }
    // What the history gives on entering again that was not given before
    // was written since the drop, whatever an earlier stay kept.
    const bool sinceDrop = !stamp.isEmpty() && roomTexts_.replaying();
    const QDateTime written = stamp.isEmpty() ? now : stampTime(stamp);
    roomTexts_.given(sender, text, !stamp.isEmpty(), written);
    if (text == QString::fromUtf8(kWhiteboardMarker)) {
      // The whiteboard's change: the others' boards reload; it is no chat
      // text, and an old one means nothing to a board loaded now, unless it
      // came while the user was away from the room.
      if ((!stamp.isEmpty() && !sinceDrop) || sender == bareAddress(account_)) return;
      gui::ChatMessageInfo marker = fromContact(sender, now, gui::ChatNotComposing);
      marker.text = text;
      emit notifyMessage(jid, marker);
      return;
    }
    gui::ChatMessageInfo m =
        fromContact(sender, written.isValid() ? written : now, gui::ChatNotComposing);
    m.text = text;
    if (accountStore_) {
      // A history message already kept (an earlier stay in the room) is not
      // kept twice.
      bool kept = false;
      if (!stamp.isEmpty() && !sinceDrop)
        for (const gui::ChatMessageInfo& old : accountStore_->messages(bareAddress(jid)))
          kept = kept ||
                 (old.from == m.from && old.text == m.text && qAbs(old.time.secsTo(m.time)) <= 1);
      if (kept) return;
      accountStore_->addMessage(bareAddress(jid), m);
      saveAccount();
    }
    note(QString("room message %1 from %2: %3 characters")
             .arg(runningRoom(), sender)
             .arg(text.size()));
    emit notifyMessage(jid, m);
  });
}

// The chat panel's states: composing, and not composing (typing stopped),
// which goes as "paused". Sent only while signed in and while the chat page's
// "send composing events" is on; a state that fails to go is not worth a
// word to the user.
void BridgeAgent::sendChatState(const QString& peer, int chatStatus) {
  if (link_ != Link::Online || peer.isEmpty()) return;
  const QVariant allowed = store_.value("options.messages.send-composing-events");
  if (allowed.isValid() && !allowed.toBool()) return;
  const int state = chatStatus == gui::ChatComposing      ? 2
                    : chatStatus == gui::ChatNotComposing ? 3
                                                          : 0;
  if (state) port_->sendChatState(peer, state);
}

// A contact's state as the client's chat shows it: composing, or not
// composing for every other state. A message that arrived takes the place of
// the states sent before it.
void BridgeAgent::onChatState(const QString& from, int state) {
  post([this, from, state] {
    const QString jid = bareAddress(from);
    if (jid.isEmpty()) return;
    const gui::ChatMessageInfo m =
        fromContact(jid, QDateTime::currentDateTime(), state == 2 ? gui::ChatComposing : gui::ChatNotComposing);
    emit notifyMessage(jid, m);
  });
}

void BridgeAgent::stopMessageNotification(const QString&) {}
