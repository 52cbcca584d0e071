#include "client/app/shell/scene/open_url_thread.h"

#include <QDesktopServices>
#include <QTimer>

#include "client/app/shell/scene/base_declarative_view.h"

namespace {
bool desktopOpen(const QUrl& url) { return QDesktopServices::openUrl(url); }
}  // namespace

OpenUrlThread::OpenUrlThread(QObject* parent) : QObject(parent), opener_(desktopOpen) {
  connect(this, &OpenUrlThread::finished, this, &OpenUrlThread::slotFinish);
}

void OpenUrlThread::setOpener(Opener opener) { opener_ = opener ? std::move(opener) : desktopOpen; }

void OpenUrlThread::start() {
  const QUrl url = url_;
  QTimer::singleShot(0, this, [this, url]() {
    opener_(url);
    emit finished();
  });
}

void OpenUrlThread::slotFinish() {
  if (view_) view_->setWaiting(false);
}
