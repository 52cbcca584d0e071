#pragma once
// What the appointment page and the whiteboard page share: their own
// network and settings, log lines of script dialogs and messages, and
// whether the user's own mouse or key event is being handled.

#include <QWebPage>
#include <QWebView>

#include "client/conferences/web/service_network.h"

// A web view that knows when it is handling the user's input.
class ServiceWebView : public QWebView {
  Q_OBJECT

 public:
  using QWebView::QWebView;
  bool inUserInput() const { return user_input_ > 0; }

 protected:
  bool event(QEvent* event) override;

 private:
  int user_input_ = 0;
};

class ServicePage : public QWebPage {
  Q_OBJECT

 public:
  // tag begins each log line ("WhiteBoard"); consoleToStandardError also
  // writes script console messages to standard error.
  ServicePage(const QString& tag, bool consoleToStandardError, QObject* parent);

  ServiceNetworkManager* network() const { return network_; }
  bool inUserInput() const;
  bool isServicePage(QWebFrame* frame) const;

  static QString navigationTypeName(NavigationType type);

 protected:
  QString chooseFile(QWebFrame* frame, const QString& suggestedFile) override;
  void javaScriptAlert(QWebFrame* frame, const QString& msg) override;
  bool javaScriptConfirm(QWebFrame* frame, const QString& msg) override;
  bool javaScriptPrompt(QWebFrame* frame, const QString& msg, const QString& defaultValue, QString* result) override;
  void javaScriptConsoleMessage(const QString& message, int lineNumber, const QString& sourceID) override;
  QString userAgentForUrl(const QUrl& url) const override;
  // A download ends the frame's load; no error page replaces the page.
  bool extension(Extension extension, const ExtensionOption* option, ExtensionReturn* output) override;

  void logNavigation(QWebFrame* frame, const QNetworkRequest& request, NavigationType type, const QString& tail);
  const QString tag_;

 private:
  const bool console_to_stderr_;
  ServiceNetworkManager* network_;
};
