/*
 * Gives the web pages a common base: a view that tracks the input events it is handling, and a
 * page that owns its network manager and logs script dialogs, console messages and navigations.
 * The page asks its view whether user input is in progress, and its network's origin whether a
 * frame belongs to the service. Dialogs are still run by QWebPage; the overrides add the log lines
 * around them.
 */
#include "client/conferences/web/service_page.h"

#include <QDebug>
#include <QEvent>
#include <QTextStream>
#include <QWebFrame>
#include <cstdio>

#include "client/conferences/web/web_storage.h"

bool ServiceWebView::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchEnd: {
      // A counter, not a flag, because handling can nest: a script dialog opened by a click runs
      // its own event loop, and a further input event then raises the count from 1 to 2 and back
      // to 1, leaving the outer one still marked.
      ++user_input_;
      const bool done = QWebView::event(event);
      --user_input_;
      return done;
    }
    default:
      return QWebView::event(event);
  }
}

ServicePage::ServicePage(const QString& tag, bool consoleToStandardError, QObject* parent)
    : QWebPage(parent), tag_(tag), console_to_stderr_(consoleToStandardError),
      network_(new ServiceNetworkManager(this)) {
  // The manager is a child of the page and goes away with it.
  setNetworkAccessManager(network_);
  applyServicePageSettings(this);
}

bool ServicePage::inUserInput() const {
  // In a view of another class the answer is false, as if no input were being handled.
  auto* webView = qobject_cast<ServiceWebView*>(view());
  return webView && webView->inUserInput();
}

bool ServicePage::isServicePage(QWebFrame* frame) const {
  return frame && network_->origin().holds(frame->url());
}

QString ServicePage::navigationTypeName(NavigationType type) {
  switch (type) {
    case NavigationTypeLinkClicked: return QStringLiteral("NavigationTypeLinkClicked");
    case NavigationTypeFormSubmitted: return QStringLiteral("NavigationTypeFormSubmitted");
    case NavigationTypeBackOrForward: return QStringLiteral("NavigationTypeBackOrForward");
    case NavigationTypeReload: return QStringLiteral("NavigationTypeReload");
    case NavigationTypeFormResubmitted: return QStringLiteral("NavigationTypeFormResubmitted");
    default: return QStringLiteral("NavigationTypeOther");
  }
}

void ServicePage::logNavigation(QWebFrame* frame, const QNetworkRequest& request, NavigationType type,
                                const QString& tail) {
  // The address is logged without its query, which can hold the session identifier.
  qDebug().noquote() << tag_ + "(acceptNavigationRequest):" << (frame ? frame->frameName() : QString())
                     << "RequestUrl:" << loggedAddress(request.url()) << "type:" << navigationTypeName(type) + tail;
}

QString ServicePage::chooseFile(QWebFrame* frame, const QString& suggestedFile) {
  const QString chosen = QWebPage::chooseFile(frame, suggestedFile);
  qDebug().noquote() << tag_ + "(chooseFile):" << (frame ? frame->frameName() : QString()) << "OldFile:"
                     << suggestedFile << "retval:" << chosen;
  return chosen;
}

void ServicePage::javaScriptAlert(QWebFrame* frame, const QString& msg) {
  // Logged before the call, since the base class returns only after the dialog is closed; confirm
  // and prompt log afterwards because they include the answer.
  qDebug().noquote() << tag_ + "(javaScriptAlert):" << (frame ? frame->frameName() : QString()) << "msg:" << msg;
  QWebPage::javaScriptAlert(frame, msg);
}

bool ServicePage::javaScriptConfirm(QWebFrame* frame, const QString& msg) {
  const bool answer = QWebPage::javaScriptConfirm(frame, msg);
  qDebug().noquote() << tag_ + "(javaScriptConfirm):" << (frame ? frame->frameName() : QString()) << "msg:" << msg
                     << "retval:" << (answer ? "true" : "false");
  return answer;
}

bool ServicePage::javaScriptPrompt(QWebFrame* frame, const QString& msg, const QString& defaultValue,
                                   QString* result) {
  const bool answer = QWebPage::javaScriptPrompt(frame, msg, defaultValue, result);
  // The log tells whether the prompt was accepted, not the text the user entered in result.
  qDebug().noquote() << tag_ + "(javaScriptPrompt):" << (frame ? frame->frameName() : QString()) << "msg:" << msg
                     << "defaultValue:" << defaultValue << "retval:" << (answer ? "true" : "false");
  return answer;
}

void ServicePage::javaScriptConsoleMessage(const QString& message, int lineNumber, const QString& sourceID) {
  const QString line = QStringLiteral("%1(javaScriptConsoleMessage): %2 on line: %3 Source: %4")
                           .arg(tag_, message)
                           .arg(lineNumber)
                           .arg(loggedAddress(QUrl(sourceID)));
  qDebug().noquote() << line;
  if (console_to_stderr_) {
    // The stream flushes when it goes out of scope, so the line is written out on each message.
    QTextStream err(stderr);
    err << line << '\n';
  }
}

QString ServicePage::userAgentForUrl(const QUrl& url) const { return QWebPage::userAgentForUrl(url); }

bool ServicePage::extension(Extension extension, const ExtensionOption* option, ExtensionReturn* output) {
  constexpr int kInterruptedByPolicyChange = 102;
  if (extension == ErrorPageExtension) {
    const auto* error = static_cast<const ErrorPageExtensionOption*>(option);
    // The domain is tested with the code because numbers from the network or HTTP domains have
    // their own meaning. Returning false supplies no error page, so the current content stays.
    if (error && error->domain == WebKit && error->error == kInterruptedByPolicyChange) return false;
  }
  return QWebPage::extension(extension, option, output);
}
