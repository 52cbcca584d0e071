/*
 * Builds a notice's window from a QML scene and turns clicks, button presses and timeouts into a
 * signal to the receiver and a removal request to the controller. Each derived constructor calls
 * buildView() first, because the later steps need the view. Buttons reach the scene through a
 * string list model and come back as label text, so the handlers compare labels. Closing does not
 * delete directly: it goes to removeWidget(), which hides the notice and deletes it later.
 */
#include "client/communication/notifications/pop_up_window.h"

#include <QGuiApplication>
#include <QQmlContext>
#include <QQuickItem>
#include <QScreen>
#include <QStringListModel>
#include <QTimer>
#include <QVariant>

#include "client/app/helpers.h"
#include "client/app/shell/actions/action.h"
#include "client/app/shell/actions/agent_actions.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/communication/notifications/pop_up_controller.h"
#include "client/skin/skin.h"

namespace {

// Absolute y of a fresh notice; the controller adds to it when an error has to sit below an
// information notice.
constexpr int kTop = 40;
constexpr int kButtonWidth = 380;
constexpr int kButtonHeight = 200;

QRect primaryScreenRect(bool available) {
  QScreen* screen = QGuiApplication::primaryScreen();
  // Without a screen, a fixed rectangle still gives coordinates to place the view by.
  if (!screen) return QRect(0, 0, 1024, 768);
  return available ? screen->availableGeometry() : screen->geometry();
}

}  // namespace

// The model is a child of the notice and goes with it; the notice itself gets no parent and
// belongs to the controller.
PopUpWindow::PopUpWindow(PopUpController* controller, const QString& jid, bool error)
    : controller_(controller), jid_(jid), error_(error), buttons_(new QStringListModel(this)) {}

PopUpWindow::~PopUpWindow() {
  // The view has no parent, so it is released here; hiding it first takes it off the screen before
  // the deferred deletion runs.
  if (view_) {
    view_->hide();
    view_->deleteLater();
  }
}

// Must be called from the body of a derived constructor, not the base one, so that the virtual
// countChanged() reaches the override.
void PopUpWindow::buildView(const QString& message, const QString& subject, const QTime& time, bool withController,
                            bool availableGeometry) {
  subject_ = subject;
  message_ = message;
  view_ = new BaseDeclarativeView;
  view_->setSaveGeometryFlag(false);
  view_->setWindowFlags(Qt::FramelessWindowHint);
  // Context properties are set before setSource(), so the scene's bindings find them while it
  // loads.
  if (withController) view_->rootContext()->setContextProperty("controller", controller_);
  view_->rootContext()->setContextProperty("skin", Skin::instance());
  view_->rootContext()->setContextProperty("widget", view_.data());
  // Fills in the button labels before the scene exists. This notice is not in its deck yet and
  // gets counted when addToDeck() sends the count signal.
  if (withController) countChanged();
  view_->setResizeMode(QQuickView::SizeViewToRootObject);
  view_->setSource(QUrl(getResourceUrl("/communication/PopUp.qml")));
  // Null when the scene could not be loaded; the view is then still placed and shown, but without
  // the notice's data.
  if (QQuickItem* root = view_->rootObject()) {
    root->setProperty("errorStyle", error_);
    root->setProperty("time", time.toString("(hh:mm)"));
    root->setProperty("message", message);
    root->setProperty("jid", jid_);
    root->setProperty("buttonModel", QVariant::fromValue<QObject*>(buttons_));
    root->setProperty("window", QVariant::fromValue<QObject*>(this));
    // An empty subject leaves the scene's own value in place.
    if (!subject.isEmpty()) root->setProperty("subject", subject);
    view_->resize(int(root->width()), int(root->height()));
  }
  const QRect screen = primaryScreenRect(availableGeometry);
  // right() is the last column inside the screen: with a width of 1920 starting at 0 it is 1919,
  // so a view 380 wide starts at x 1539.
  view_->move(screen.right() - view_->frameGeometry().width(), kTop);
  view_->show();
}

void PopUpWindow::moveView(int x, int y) {
  if (view_) view_->move(x, y);
}
// Position and size read as 0 once the view is gone.
int PopUpWindow::viewX() const { return view_ ? view_->position().x() : 0; }
int PopUpWindow::viewY() const { return view_ ? view_->position().y() : 0; }
int PopUpWindow::viewHeight() const { return view_ ? view_->height() : 0; }
int PopUpWindow::viewWidth() const { return view_ ? view_->width() : 0; }

void PopUpWindow::setTitleByKind() {
  if (view_) view_->setWindowTitle(error_ ? tr("Error - Parlavo Desk") : tr("Information - Parlavo Desk"));
}

NoButtonPopUpWindow::NoButtonPopUpWindow(PopUpController* controller, const QString& message, const QString& subject,
                                         const QString& jid, const QTime& time, const QObject* receiver,
                                         const char* slot, bool error)
    : PopUpWindow(controller, jid, error) {
  buildView(message, subject, time, true, false);
  connect(view_, &BaseDeclarativeView::languageChanged, this, &NoButtonPopUpWindow::countChanged);
  connect(view_, &BaseDeclarativeView::languageChanged, this, &NoButtonPopUpWindow::onLanguageChanged);
  onLanguageChanged();
  // Only information notices close by themselves; an error stays until it is closed.
  if (!error) {
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    // A message of 39 characters still gets 7 s, one of 40 gets 14 s.
    timer_->setInterval(message.size() > 39 ? 14000 : 7000);
    connect(timer_, &QTimer::timeout, this, &NoButtonPopUpWindow::popUpClose);
    timer_->start();
  }
  if (receiver && slot) {
    // Also false when Qt cannot match the slot string; a click then only closes the notice.
    hasReceiver_ = connect(this, SIGNAL(clicked(const QString&)), receiver, slot);
    if (Action* accept = AgentActions::instance()->getAction(QStringLiteral("acceptIncomingMsgID")))
      connect(accept, SIGNAL(triggered()), this, SLOT(popUpClick()));
  }
  if (error)
    connect(controller_, &PopUpController::errorCountChanged, this, &NoButtonPopUpWindow::countChanged);
  else
    connect(controller_, &PopUpController::warningCountChanged, this, &NoButtonPopUpWindow::countChanged);
}

NoButtonPopUpWindow::~NoButtonPopUpWindow() {
  if (timer_) timer_->deleteLater();
}

void NoButtonPopUpWindow::popUpClick() {
  if (hasReceiver_) emit clicked(jid_);
  popUpClose();
}

void NoButtonPopUpWindow::popUpClose() {
  // The notice lives on until the event loop deletes it, and a timeout in that gap must not close
  // it again.
  if (timer_) disconnect(timer_, &QTimer::timeout, this, &NoButtonPopUpWindow::popUpClose);
  controller_->removeWidget(this);
}

void NoButtonPopUpWindow::popUpButtonClick(const QString& text) {
  const QStringList list = buttons_->stringList();
  // The second label exists only while the deck holds more than one notice; any other text closes
  // just this one.
  if (list.size() > 1 && text == list.at(1))
    controller_->removeAll(error_);
  else
    popUpClose();
}

void NoButtonPopUpWindow::countChanged() {
  // A deck of one gives "Close"; a deck of three gives "Close" and "Close all (3)".
  const int deck = error_ ? controller_->getErrorCount() : controller_->getWarningCount();
  QStringList list{tr("Close")};
  if (deck > 1) list << tr("Close all (%1)").arg(deck);
  // Setting the list resets the model even for equal content, and a removal also signals notices
  // whose count did not change.
  if (buttons_->stringList() != list) buttons_->setStringList(list);
}

void NoButtonPopUpWindow::onLanguageChanged() { setTitleByKind(); }
void NoButtonPopUpWindow::show() {
  if (view_) view_->show();
}
void NoButtonPopUpWindow::hide() {
  if (view_) view_->hide();
}

WithButtonPopUpWindow::WithButtonPopUpWindow(PopUpController* controller, const QString& message,
                                             const QString& subject, const QString& jid, const QTime& time,
                                             const QStringList& buttons, const QObject* receiver,
                                             const QStringList& slotList, bool error)
    : PopUpWindow(controller, jid, error), receiver_(const_cast<QObject*>(receiver)), slotList_(slotList) {
  // The scene gets no controller here, because the caller's buttons replace the count-dependent
  // ones.
  buildView(message, subject, time, false, true);
  buttons_->setStringList(buttons);
  view_->setMinimumSize(kButtonWidth, kButtonHeight);
  // A scene 150 high is raised to 200, one 260 high keeps its height.
  view_->resize(kButtonWidth, std::max(kButtonHeight, view_->height()));
  const QRect screen = primaryScreenRect(true);
  // Placed again, because the resize may have changed the width buildView() used.
  view_->move(screen.right() - view_->frameGeometry().width(), kTop);
  connect(view_, &BaseDeclarativeView::languageChanged, this, &WithButtonPopUpWindow::onLanguageChanged);
  onLanguageChanged();
}

void WithButtonPopUpWindow::popUpButtonClick(const QString& text) {
  // Null as well when the receiver was destroyed while the notice was open; a button press then
  // leaves the notice in place.
  if (!receiver_) return;
  // Equal labels resolve to the index of the first one.
  const int index = buttons_->stringList().indexOf(text);
  if (index < 0) return;
  // Connected only now, so that clicked reaches the slot of the pressed button alone: the second
  // of two buttons gives index 1 and so the second slot.
  if (index < slotList_.size())
    connect(this, SIGNAL(clicked(const QString&)), receiver_, slotList_.at(index).toLatin1().constData());
  emit clicked(jid_);
  controller_->removeWidget(this);
}

void WithButtonPopUpWindow::popUpClose() { controller_->removeWidget(this); }
void WithButtonPopUpWindow::onLanguageChanged() { setTitleByKind(); }
void WithButtonPopUpWindow::show() {
  if (view_) view_->show();
}
void WithButtonPopUpWindow::hide() {
  if (view_) view_->hide();
}
