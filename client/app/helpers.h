#pragma once
// Free helper functions shared by the client's windows.

#include <functional>

#include <QRect>
#include <QString>

#include "client/app/agent/gui_records.h"
#include "client/app/agent/password_scrambling.h"

class QWidget;
class QWindow;

// Translated presence word; every value outside 1-7 reads "offline".
QString statusToString(gui::AccountStatus status);

// Marker contained in every conference address: "conf.plv".
QString getConferenceSuffix();
// The marker, or the installed test for addresses it does not name (the
// service's conferences are ID@domain).
bool isJidForConf(const QString& jid);
// Installed by the conferences; an empty function removes it.
void setConferenceAddressTest(std::function<bool(const QString&)> test);

// "qrc:/qml" followed by path (which begins with "/").
QString getResourceUrl(const QString& path);

// Folders beside the program: "/qml/icons", "/qml/images", "/qml".
QString getPathForIcons();
QString getPathForImages();
QString getPathForQML();

// Placement of new windows on the primary screen's available area.
QRect getCentralRect(int w, int h);
QRect getBottomRightRect(int w, int h);
QRect getLastPosition();

// A default contact record filled for the address and contact type.
gui::ContactInfo createContactInfo(const QString& address, gui::ContactType type);
// 1 (SIP) for exactly "sip", 0 (XMPP) otherwise.
gui::ContactType getContactType(const QString& text);
// The part of the address before its first "@".
QString getNick(const QString& address);

// Rectangle for a second window (wished size w by h) placed beside an open
// window with geometry `view` and left frame margin `margin` on `screen`.
QRect stackedRect(const QRect& screen, const QRect& view, int margin, int w, int h);
// Place `other` beside the open window `view` (scene views are QWindows;
// widget-based views are QWidgets).
void stackWindows(QWindow* view, QWindow* other, int w, int h);
void stackWindows(QWindow* view, QWidget* other, int w, int h);
