#include "client/app/shell/windows/notice_presenter.h"

#include <QDebug>

namespace {

class LoggedNotices : public NoticePresenter {
 public:
  void addErrorWidget(const QString& text, const QString& title, const QString&,
                      const QTime&) override {
    log(true, title, text);
  }
  void addInfoWidget(const QString& text, const QString& title, const QString&,
                     const QTime&) override {
    log(false, title, text);
  }
};

LoggedNotices g_builtin;
NoticePresenter* g_current = nullptr;

}  // namespace

void NoticePresenter::log(bool error, const QString& title, const QString& text) {
  if (error)
    qWarning().noquote() << "GUI: error notice:" << title << "-" << text;
  else
    qInfo().noquote() << "GUI: notice:" << title << "-" << text;
}

NoticePresenter* NoticePresenter::current() { return g_current ? g_current : &g_builtin; }

void NoticePresenter::install(NoticePresenter* presenter) { g_current = presenter; }
