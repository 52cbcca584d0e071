/*
 * Sorts navigations into ordinary ones, left to QWebPage, and picture downloads, whose target file
 * is asked for before the request goes on, so that the window can later treat the reply by
 * isDownload() and fileName().
 */
#include "client/conferences/web/white_board_page.h"

#include <QDir>
#include <QFileDialog>
#include <QNetworkRequest>

WhiteBoardPage::WhiteBoardPage(QWebView* view, QObject* parent)
    : ServicePage(QStringLiteral("WhiteBoard"), false, parent), view_(view) {
  // Without this QtWebKit does not emit unsupportedContent, the signal that brings a download's
  // reply to the window.
  setForwardUnsupportedContent(true);
}

bool WhiteBoardPage::acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request,
                                             NavigationType type) {
  const QString address = request.url().toString();
  const bool image = address.contains(QLatin1String("task=getimg"));
  download_ = image || address.contains(QLatin1String("task=getsvgfile"));
  bool accepted = true;
  if (!download_) {
    accepted = QWebPage::acceptNavigationRequest(frame, request, type);
  } else {
    // The navigation stays accepted even when the dialog is cancelled: the window finds the empty
    // name and aborts the reply.
    const QString proposed = QDir::toNativeSeparators(
        QDir::tempPath() + (image ? QStringLiteral("/whiteboard.png") : QStringLiteral("/whiteboard.svg")));
    const QString filter = image ? QStringLiteral("*.png") : QStringLiteral("*.svg");
    file_name_ = choose_ ? choose_(proposed, filter) : QFileDialog::getSaveFileName(view_, QString(), proposed, filter);
  }
  logNavigation(frame, request, type, QStringLiteral(" retval: ") + (accepted ? "true" : "false"));
  return accepted;
}
