/*
 * Small helpers for presence words, addresses, resource paths and window placement. Most work from
 * their arguments alone; the exceptions are the conference test, which is kept for the whole
 * process, the folder paths, which are cached on first use, and the placement functions, which ask
 * Qt for the screens. stackWindows gathers the real geometry and leaves the arithmetic to
 * stackedRect.
 */
#include "client/app/helpers.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <utility>

QString statusToString(gui::AccountStatus status) {
  switch (status) {
    // The English word is both the lookup key in the "QObject" context and the text shown when no
    // translation is loaded.
    case gui::StatusOnline: return QCoreApplication::translate("QObject", "online");
    case gui::StatusAway: return QCoreApplication::translate("QObject", "away");
    case gui::StatusXa: return QCoreApplication::translate("QObject", "xa");
    case gui::StatusDnd: return QCoreApplication::translate("QObject", "dnd");
    case gui::StatusInvisible: return QCoreApplication::translate("QObject", "invisible");
    case gui::StatusChatty: return QCoreApplication::translate("QObject", "chatty");
    case gui::StatusAsk: return QCoreApplication::translate("QObject", "ask");
    default: return QCoreApplication::translate("QObject", "offline");
  }
}

QString getConferenceSuffix() { return QStringLiteral("conf.plv"); }

namespace {

std::function<bool(const QString&)>& addressTest() {
  static std::function<bool(const QString&)> test;
  return test;
}

}  // namespace

bool isJidForConf(const QString& jid) {
  if (jid.contains(getConferenceSuffix())) return true;
  const auto& test = addressTest();
  // The installed test is never asked about an empty address.
  return test && !jid.isEmpty() && test(jid);
}

void setConferenceAddressTest(std::function<bool(const QString&)> test) { addressTest() = std::move(test); }

QString getResourceUrl(const QString& path) { return QStringLiteral("qrc:/qml") + path; }

namespace {

const QString& programFolder() {
  // Kept from the first call on, so that call must come after the application object exists.
  static const QString folder = QCoreApplication::applicationDirPath();
  return folder;
}

QRect availableArea() {
  QScreen* screen = QGuiApplication::primaryScreen();
  // Without a screen the area is empty, and the placements below come out at negative coordinates.
  return screen ? screen->availableGeometry() : QRect();
}

}  // namespace

QString getPathForIcons() {
  static const QString path = programFolder() + "/qml/icons";
  return path;
}

QString getPathForImages() {
  static const QString path = programFolder() + "/qml/images";
  return path;
}

QString getPathForQML() {
  static const QString path = programFolder() + "/qml";
  return path;
}

QRect getCentralRect(int w, int h) {
  const QRect area = availableArea();
  return QRect((area.width() - w) / 2, (area.height() - h) / 2, w, h);
}

QRect getBottomRightRect(int w, int h) {
  // On an area of 1920 by 1040 at the origin, right() is 1919 and bottom() 1039, so a 300 by 100
  // window lands at 1614, 919.
  const QRect area = availableArea();
  return QRect(area.right() - 5 - w, area.bottom() - 20 - h, w, h);
}

QRect getLastPosition() {
  const QRect area = availableArea();
  return QRect(area.right() - 320, area.bottom() - 640, 320, 600);
}

gui::ContactInfo createContactInfo(const QString& address, gui::ContactType type) {
  gui::ContactInfo info;
  if (type == gui::ContactXmpp) {
    info.jid = address;
    info.name = address;
    info.contactType = gui::ContactXmpp;
  } else if (type == gui::ContactSip) {
    info.sip = address;
    info.name = address;
    info.contactType = gui::ContactSip;
  }
  // Any other contact type returns the default record, without the address.
  return info;
}

gui::ContactType getContactType(const QString& text) {
  return text == QLatin1String("sip") ? gui::ContactSip : gui::ContactXmpp;
}

QString getNick(const QString& address) {
  const int at = address.indexOf('@');
  return at < 0 ? address : address.left(at);
}

QRect stackedRect(const QRect& screen, const QRect& view, int m, int w, int h) {
  // A view wider than half the screen leaves too little room beside it, so the second window is
  // centred instead.
  if (view.width() > screen.width() / 2) return getCentralRect(w, h);

  int x = 0;
  int width = w;
  if (view.left() > screen.left() + screen.width() / 2) {
    x = view.left() - w - 2 * m;
    // If the wished width fits, the window takes all the room on the left. With screen left 0,
    // view left 1400, w 400 and m 8, x starts at 984, then becomes 8 with width 1376, ending 16
    // short of the view.
    if (x > screen.left()) {
      x = screen.left() + m;
      width = view.left() - screen.left() - 3 * m;
    }
  } else {
    x = view.left() + view.width() + 2 * m;
    // The same on the right: a view from 100 to 500 gives x 516, and on a 1920 screen the width
    // grows to 1388.
    width = (x + w < screen.left() + screen.width()) ? screen.left() + screen.width() - 2 * m - x
                                                     : w;
  }
  const int y = m;
  // Starting at m, this height ends level with the view's bottom edge: a bottom at 800 with m 8
  // gives 792. A view ending at or above h gets plain h.
  const int height = (view.top() + view.height() > h) ? view.top() + view.height() - m : h;
  return QRect(x, y, width, height);
}

namespace {

QRect placementFor(QWindow* view, int w, int h) {
  QScreen* screen = QGuiApplication::screenAt(view->geometry().topLeft());
  // screenAt finds nothing when the view's corner lies outside all screens.
  if (!screen) screen = view->screen();
  const QRect s = screen ? screen->geometry() : QRect();
  // Width of the left window frame, 0 for a frameless view.
  const int margin = view->geometry().left() - view->frameGeometry().left();
  return stackedRect(s, view->geometry(), margin, w, h);
}

}  // namespace

void stackWindows(QWindow* view, QWindow* other, int w, int h) {
  if (!view || !other) return;
  other->setGeometry(placementFor(view, w, h));
}

void stackWindows(QWindow* view, QWidget* other, int w, int h) {
  if (!view || !other) return;
  other->setGeometry(placementFor(view, w, h));
}
