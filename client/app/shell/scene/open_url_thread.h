#pragma once
// Opens a web page with the desktop's default handler without holding up the
// caller; the owner's view leaves its waiting state when it is done. The
// desktop services are only safe on the main thread here, so the opening
// runs there on the next turn of the event loop.

#include <QObject>
#include <QUrl>
#include <functional>

class BaseDeclarativeView;

class OpenUrlThread : public QObject {
  Q_OBJECT

 public:
  using Opener = std::function<bool(const QUrl&)>;

  explicit OpenUrlThread(QObject* parent = nullptr);

  void setUrl(const QUrl& url) { url_ = url; }
  QUrl url() const { return url_; }
  void setView(BaseDeclarativeView* view) { view_ = view; }
  // Null restores QDesktopServices::openUrl.
  void setOpener(Opener opener);

  void start();

 signals:
  void finished();

 public slots:
  void slotFinish();

 private:
  QUrl url_;
  BaseDeclarativeView* view_ = nullptr;
  Opener opener_;
};
