/*
 * Runs a small fixed-size QML dialog that ends once, as 0 for accepted or 1 for canceled, with
 * result_ at -1 until then. The timer and hiding the window lead to onAccepted and onCanceled,
 * where the first outcome wins. Callers either block in exec for the number, or get a window that
 * reports by signals and is deleted once hidden.
 */
#include "client/communication/notifications/message_window.h"

#include <QCoreApplication>
#include <QDebug>
#include <QQmlContext>
#include <QQuickItem>
#include <QTimer>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/helpers.h"

namespace {
constexpr Qt::WindowFlags kDialogFlags =
    Qt::Tool | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint;
}

MessageWindow::MessageWindow(MESSAGE_TYPE type, const QString& title, const QString& message,
                             const QString& checkBoxText, const QString& optionKey)
    : type_(type), check_box_text_(checkBoxText), option_key_(optionKey), title_(title), message_(message) {
  setWindowFlags(kDialogFlags);
  // Both names must be in the context before setSource loads the QML, or its first bindings would
  // not find them.
  rootContext()->setContextProperty("widget", this);
  rootContext()->setContextProperty("messageWindow", this);
  setSource(QUrl(getResourceUrl("/communication/MessageWindow.qml")));
  const QSize size = isQuestion() ? QSize(320, 190) : QSize(250, 160);
  setMinimumSize(size.width(), size.height());
  setMaximumSize(size.width(), size.height());
  setGeometry(getCentralRect(size.width(), size.height()));
  setResizeMode(QQuickView::SizeRootObjectToView);
  setResizeFlag(false);
  connect(this, &BaseDeclarativeView::isShown, this, &MessageWindow::onShow);
  // Hiding by whatever route counts as cancel, unless an outcome is already set.
  connect(this, &BaseDeclarativeView::isHidden, this, &MessageWindow::onCanceled);
  connect(qApp, &QCoreApplication::aboutToQuit, this, &QObject::deleteLater);
  connect(agentApi(), &AgentApi::optionChanged, this, &MessageWindow::optionChanged);
}

MessageWindow::~MessageWindow() {
  qDebug() << "GUI: Message Window destrcutor called";
  // Unloads the scene while this object is still whole, since the context properties point to it.
  setSource(QUrl());
}

bool MessageWindow::checkBoxChecked() const {
  if (option_key_.isEmpty()) return false;
  return AgentOptions::instance()->getOption(option_key_).toBool();
}

void MessageWindow::onShow() {
  // The timer_ test keeps a second show from restarting the countdown.
  if (type_ != Information || timer_) return;
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  timer_->setInterval(3000);
  connect(timer_, &QTimer::timeout, this, &MessageWindow::onAccepted);
  timer_->start();
}

void MessageWindow::onAccepted() {
  if (result_ != -1) return;
  // Set before the signal and hide(), because hiding can lead to onCanceled, which must then find
  // the outcome taken.
  result_ = 0;
  emit accepted();
  hide();
}

void MessageWindow::onCanceled() {
  if (result_ != -1) return;
  result_ = 1;
  emit canceled();
  hide();
}

// Blocks the caller but keeps handling events, so other slots can run before it returns; the wait
// sleeps between events instead of spinning.
int MessageWindow::exec() {
  show();
  if (isQuestion()) {
    setWindowFlags(Qt::WindowStaysOnTopHint);
    show();
  }
  while (result_ == -1) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  close();
  return result_;
}

void MessageWindow::onToggleCheckBox(bool checked) {
  if (option_key_.isEmpty()) return;
  gui::OptionsHash options;
  options.insert(option_key_, checked);
  agentApi()->setOptions(options);
}

void MessageWindow::optionChanged(const QString& option, const QVariant&) {
  if (option == option_key_) emit checkBoxChanged();
}

int MessageWindowPresenter::ask(int type, const QString& text, const QString& secondText,
                                const QString& checkText, const QString& optionKey) {
  // A type other than 1 becomes Information, which accepts itself, so ask then returns 0 after
  // about 3 s.
  MessageWindow window(type == 1 ? MessageWindow::Question : MessageWindow::Information, text, secondText,
                       checkText, optionKey);
  return window.exec();
}

QObject* MessageWindowPresenter::askLater(int type, const QString& text,
                                          std::function<void(int)> answered) {
  auto* window = new MessageWindow(type == 1 ? MessageWindow::Question : MessageWindow::Information,
                                   text, QString(), QString(), QString());
  QObject::connect(window, &MessageWindow::accepted, window,
                   [answered] { answered(QuestionPresenter::Accepted); });
  QObject::connect(window, &MessageWindow::canceled, window,
                   [answered] { answered(QuestionPresenter::Cancelled); });
  // Deletion is deferred because the window is still inside its own signal here; accepted or
  // canceled has already been emitted.
  QObject::connect(window, &BaseDeclarativeView::isHidden, window, &QObject::deleteLater);
  window->showActivate();
  return window;
}

MessageWindow* showInformation(const QString& title, const QSize& fixedSize) {
  auto* window = new MessageWindow(MessageWindow::Information, title, QString(), QString(), QString());
  // A default QSize is -1 by -1 and so invalid, which leaves the constructor's 250 by 160.
  if (fixedSize.isValid()) {
    window->setMinimumSize(fixedSize.width(), fixedSize.height());
    window->setMaximumSize(fixedSize.width(), fixedSize.height());
    window->setGeometry(getCentralRect(fixedSize.width(), fixedSize.height()));
  }
  QObject::connect(window, &BaseDeclarativeView::isHidden, window, &QObject::deleteLater);
  window->show();
  return window;
}
