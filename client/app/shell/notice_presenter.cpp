#include "client/app/shell/notice_presenter.h"

#include <QDebug>

namespace {

class LoggedNotices : public NoticePresenter {
 public:
  void addErrorWidget(const QString& text, const QString& title, const QString&,
                      const QTime&) override {
    qWarning().noquote() << "GUI: error notice:" << title << "-" << text;
  }
  void addInfoWidget(const QString& text, const QString& title, const QString&,
                     const QTime&) override {
    qInfo().noquote() << "GUI: notice:" << title << "-" << text;
  }
};

LoggedNotices g_builtin;
NoticePresenter* g_current = nullptr;

}  // namespace

NoticePresenter* NoticePresenter::current() { return g_current ? g_current : &g_builtin; }

void NoticePresenter::install(NoticePresenter* presenter) { g_current = presenter; }
