/*
 * Turns requests for notices into windows in two decks and keeps the visible ones stacked. The add
 * calls end in one of the two addWidget() functions that build a window, and addToDeck() then
 * hides the notice it covers and adjusts positions. removeWidget() is the counterpart, reached
 * from a notice's own close, from its remove signal and from removeAll(). Both treat the last
 * element of a deck as the visible one, so the lists must stay oldest first. The count signals go
 * out after a deck has changed, because the notices read the new count in answer.
 */
#include "client/communication/notifications/pop_up_controller.h"

#include <QCoreApplication>
#include <QPointer>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/shell/windows/notice_presenter.h"
#include "client/communication/notifications/pop_up_window.h"

namespace {

// Becomes null by itself when the controller is deleted, so instance() and the forwarders below
// never see a dangling pointer.
QPointer<PopUpController> g_instance;

// The shell's notices become pop-up notices.
class PopUpNotices : public NoticePresenter {
 public:
  // The third text takes the place of the contact address; with no controller alive the notice is
  // dropped.
  void addErrorWidget(const QString& text, const QString& title, const QString& third, const QTime& time) override {
    if (g_instance) g_instance->addErrorWidget(text, title, third, time);
  }
  void addInfoWidget(const QString& text, const QString& title, const QString& third, const QTime& time) override {
    if (g_instance) g_instance->addInfoWidget(text, title, third, time);
  }
};

PopUpNotices g_notices;

}  // namespace

PopUpController* PopUpController::instance() {
  // The application owns the controller as its parent, so the first call belongs after the
  // application object exists.
  if (!g_instance) g_instance = new PopUpController(QCoreApplication::instance());
  return g_instance;
}

PopUpController::PopUpController(QObject* parent) : QObject(parent) {
  NoticePresenter::install(&g_notices);
  // The agent is looked up once, here; without one at this moment, showPopup is not connected.
  if (AgentApi* agent = agentApi()) connect(agent, &AgentApi::showPopup, this, &PopUpController::showMessage);
}

PopUpController::~PopUpController() {
  // A different presenter installed in the meantime is left in place.
  if (NoticePresenter::current() == &g_notices) NoticePresenter::install(nullptr);
  // The notices have no QObject parent, so they are deleted here. The decks are emptied first, so
  // that nothing can find a half-deleted notice in them.
  const QVector<PopUpWindow*> all = errors_ + infos_;
  errors_.clear();
  infos_.clear();
  qDeleteAll(all);
}

NoButtonPopUpWindow* PopUpController::addWidget(const QString& message, const QString& subject, const QString& jid,
                                                const QTime& time, bool error) {
  // A null receiver and slot make a notice whose click only closes it.
  return addWidget(message, nullptr, nullptr, subject, jid, time, error);
}

NoButtonPopUpWindow* PopUpController::addWidget(const QString& message, const QObject* receiver, const char* slot,
                                                const QString& subject, const QString& jid, const QTime& time,
                                                bool error) {
  // The window places and shows itself at the top inside its constructor; addToDeck() corrects the
  // position afterwards.
  auto* notice = new NoButtonPopUpWindow(this, message, subject, jid, time, receiver, slot, error);
  addToDeck(notice);
  return notice;
}

WithButtonPopUpWindow* PopUpController::addWidget(const QString& message, const QStringList& buttons,
                                                  const QObject* receiver, const QStringList& slotList,
                                                  const QString& subject, const QString& jid, const QTime& time,
                                                  bool error) {
  auto* notice = new WithButtonPopUpWindow(this, message, subject, jid, time, buttons, receiver, slotList, error);
  addToDeck(notice);
  return notice;
}

NoButtonPopUpWindow* PopUpController::addInfoWidget(const QString& message, const QString& subject,
                                                    const QString& jid, const QTime& time) {
  return addWidget(message, subject, jid, time, false);
}
NoButtonPopUpWindow* PopUpController::addErrorWidget(const QString& message, const QString& subject,
                                                     const QString& jid, const QTime& time) {
  return addWidget(message, subject, jid, time, true);
}
NoButtonPopUpWindow* PopUpController::addInfoWidget(const QString& message, const QObject* receiver,
                                                    const char* slot, const QString& subject, const QString& jid,
                                                    const QTime& time) {
  return addWidget(message, receiver, slot, subject, jid, time, false);
}
NoButtonPopUpWindow* PopUpController::addErrorWidget(const QString& message, const QObject* receiver,
                                                     const char* slot, const QString& subject, const QString& jid,
                                                     const QTime& time) {
  return addWidget(message, receiver, slot, subject, jid, time, true);
}
WithButtonPopUpWindow* PopUpController::addInfoWidget(const QString& message, const QStringList& buttons,
                                                      const QObject* receiver, const QStringList& slotList,
                                                      const QString& subject, const QString& jid,
                                                      const QTime& time) {
  return addWidget(message, buttons, receiver, slotList, subject, jid, time, false);
}
WithButtonPopUpWindow* PopUpController::addErrorWidget(const QString& message, const QStringList& buttons,
                                                       const QObject* receiver, const QStringList& slotList,
                                                       const QString& subject, const QString& jid,
                                                       const QTime& time) {
  return addWidget(message, buttons, receiver, slotList, subject, jid, time, true);
}

void PopUpController::addToDeck(PopUpWindow* notice) {
  NoticePresenter::log(notice->isError(), notice->subject(), notice->message());
  if (notice->isError()) {
    if (!errors_.isEmpty()) errors_.last()->hide();
    // A new window starts at y 40; below a visible information notice 100 high, the error moves to
    // 140.
    if (!infos_.isEmpty()) notice->move(notice->x(), notice->y() + infos_.last()->height());
    errors_.append(notice);
    emit errorCountChanged();
  } else {
    // h is how far the errors must shift: the full height for the first information notice,
    // otherwise the difference from the one being covered. Going from 100 to 130 high gives 30, so
    // errors at 140 move to 170.
    int h = notice->height();
    if (!infos_.isEmpty()) {
      infos_.last()->hide();
      h -= infos_.last()->height();
    }
    if (!errors_.isEmpty()) moveAll(h);
    infos_.append(notice);
    emit warningCountChanged();
  }
  connect(notice, &PopUpWindow::remove, this, &PopUpController::remove);
}

void PopUpController::moveAll(int dy) {
  // Hidden errors move too, so whichever becomes visible later is already in the right place.
  for (PopUpWindow* notice : errors_) notice->move(notice->x(), notice->y() + dy);
}

// Takes a notice out of its deck and brings up the newest one left. A notice found in neither
// deck, such as one closed twice, changes nothing and only repeats the count signals.
void PopUpController::removeWidget(PopUpWindow* notice) {
  if (errors_.contains(notice)) {
    errors_.removeOne(notice);
    notice->hide();
    // Deletion waits for the event loop, because the call can come from one of the notice's own
    // slots, which still has to return.
    notice->deleteLater();
    if (!errors_.isEmpty()) errors_.last()->show();
  } else if (infos_.contains(notice)) {
    // Asked before the removal, since last() names another notice afterwards. Closing a hidden
    // information notice must not move the errors.
    const bool visible = infos_.last() == notice;
    const int height = notice->height();
    infos_.removeOne(notice);
    notice->hide();
    notice->deleteLater();
    if (visible) {
      // Reverses the shift made in addToDeck(): closing a notice 130 high over one 100 high gives
      // 30 and brings errors from 170 back to 140. Closing the last one, 100 high, brings them up
      // to 40.
      const int d = height - (infos_.isEmpty() ? 0 : infos_.last()->height());
      if (d != 0) moveAll(-d);
      if (!infos_.isEmpty()) infos_.last()->show();
    }
  }
  emit errorCountChanged();
  emit warningCountChanged();
}

void PopUpController::removeAll(bool error) {
  // A reference, because removeWidget() shortens the deck itself and so ends the loop. Taking the
  // oldest first keeps the newest on screen until the end, so older ones do not flash up in turn.
  QVector<PopUpWindow*>& deck = error ? errors_ : infos_;
  while (!deck.isEmpty()) removeWidget(deck.first());
}

void PopUpController::remove() {
  // Depends on sender(), so it has to be reached through a notice's signal; otherwise the cast
  // gives null and nothing is removed.
  if (auto* notice = qobject_cast<PopUpWindow*>(sender())) removeWidget(notice);
}

void PopUpController::showMessage(const QString& message, const QString& subject) {
  const QString lower = subject.toLower();
  // The subject alone decides, in any letter case and in English or the current language: "Login
  // Error" goes to the error deck whatever the message says.
  const bool error = lower.contains(QLatin1String("error")) || lower.contains(tr("error").toLower());
  addWidget(message, subject, QString(), QTime::currentTime(), error);
}
