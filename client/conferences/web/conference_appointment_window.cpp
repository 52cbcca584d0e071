/*
 * Builds and drives the window that shows the service's scheduling page. The frame, web view and
 * page are made together in createView, which needs the roster window and runs again on a later
 * call while frame_ is null. Showing a hidden window builds a fresh address and, if that is valid,
 * hands the page's network the current origin and the load to expect, then starts the load and
 * raises the frame. The web view stays hidden under the progress animation until the page reports
 * that loading has finished.
 */
#include "client/conferences/web/conference_appointment_window.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QUrlQuery>
#include <QWindow>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/conferences/web/appointment_page.h"
#include "client/conferences/web/service_origin.h"
#include "client/conferences/web/web_frame.h"

// A macro because __FILE__ and __LINE__ must expand where the message is written; kind is the bare
// name, qDebug or qCritical, without parentheses.
#define WINDOW_LOG(kind) kind().noquote() << QStringLiteral("[%1:%2]").arg(QFileInfo(__FILE__).fileName()).arg(__LINE__)

namespace {

QString lastLanguage() {
  QSettings settings(QDir::homePath() + QStringLiteral("/.parlavo/parlavorc"), QSettings::IniFormat);
  const QString lang = settings.value(QStringLiteral("last_lang")).toString();
  return lang.isEmpty() ? QStringLiteral("en") : lang;
}

}  // namespace

ConferenceAppointmentWindow::ConferenceAppointmentWindow() {
  WINDOW_LOG(qDebug) << "ConferenceAppointmentWindow created.";
  createView();
}

ConferenceAppointmentWindow::~ConferenceAppointmentWindow() {
  WINDOW_LOG(qDebug) << "ConferenceAppointmentWindow deleted.";
  // The frame holding the web view is deleted later, from the event loop, so the view has to let
  // go of the page before the page is destroyed.
  if (web_) web_->setPage(nullptr);
  delete page_;
  if (frame_) frame_->deleteLater();
}

void ConferenceAppointmentWindow::createView() {
  if (!roster_) roster_ = WindowsController::instance()->getWindow(WindowsController::Roster);
  // Tested before anything is built: frame_ stays null, so show() and getOldWidget() try again,
  // and both must allow for a null frame afterwards.
  if (!roster_) {
    WINDOW_LOG(qCritical) << "Fail to createView. Roster cannot be null.";
    return;
  }
  frame_ = new WebFrame;
  frame_->setObjectName(QStringLiteral("conferenceAppointmentWindow"));
  frame_->setWindowTitle(tr("Conference appointment - Parlavo Desk"));
  web_ = new ServiceWebView;
  delete page_;
  page_ = new AppointmentPage(web_, this);
  web_->setPage(page_);
  web_->hide();
  connect(frame_, &WebFrame::isShown, this, &ConferenceAppointmentWindow::onShowBaseWidget);
  connect(frame_, &WebFrame::isHidden, this, &ConferenceAppointmentWindow::onHideBaseWidget);
  connect(frame_, &WebFrame::languageChanged, this, &ConferenceAppointmentWindow::onLanguageChanged);
  connect(page_, &QWebPage::unsupportedContent, this, &ConferenceAppointmentWindow::unsupportedContent);
  connect(page_, &AppointmentPage::confSelected, this, &ConferenceAppointmentWindow::close);
  connect(page_, &QWebPage::loadFinished, this, &ConferenceAppointmentWindow::onPageLoadFinished);
  QWindow* rosterView = roster_->getWidget();
  const QSize rosterSize = rosterView ? rosterView->size() : QSize(360, 610);
  // Twice the roster's width at the same height: the fallback 360 x 610 gives a fixed 720 x 610.
  frame_->setFixedSize(2 * rosterSize.width(), rosterSize.height());
  frame_->setContent(web_);
}

WebFrame* ConferenceAppointmentWindow::getOldWidget() {
  if (!frame_) createView();
  return frame_;
}

QUrl ConferenceAppointmentWindow::pageAddress() {
  const ServiceOrigin origin = ServiceOrigin::configured();
  if (!origin.isValid()) return QUrl();
  QString sid;
  if (AgentApi* agent = agentApi()) agent->getSessionId(sid);
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("view"), QStringLiteral("mobile"));
  // QUrlQuery takes values in encoded form, so a sid "a&b" goes in as "a%26b" and cannot split
  // into two items.
  query.addQueryItem(QStringLiteral("sid"), QString::fromLatin1(QUrl::toPercentEncoding(sid)));
  query.addQueryItem(QStringLiteral("lang"), QString::fromLatin1(QUrl::toPercentEncoding(lastLanguage())));
  return origin.address(QStringLiteral("/service/appointment"), query);
}

void ConferenceAppointmentWindow::show() {
  if (!frame_) createView();
  if (!frame_) {
    WINDOW_LOG(qCritical) << " Fail to show appointment window.";
    return;
  }
  if (frame_->isVisible()) {
    frame_->showActivate();
    return;
  }
  const QUrl address = pageAddress();
  if (!address.isValid()) {
    WINDOW_LOG(qCritical) << "No conference service domain: the appointment page is not loaded.";
    return;
  }
  frame_->setProgressVisible(true);
  web_->hide();
  page_->network()->setOrigin(ServiceOrigin::configured());
  // Must come before load(): a new page has no network address yet, and its first request would
  // otherwise be refused by createRequest.
  page_->network()->expectLoad(address);
  web_->setPage(page_);
  web_->load(address);
  const QRect place = placement();
  if (!place.isEmpty()) frame_->move(place.topLeft());
  frame_->showActivate();
}

void ConferenceAppointmentWindow::hide() {
  if (frame_) frame_->hide();
}

void ConferenceAppointmentWindow::close() {
  if (frame_) frame_->close();
}

QRect ConferenceAppointmentWindow::placement() const {
  QWindow* rosterView = roster_ ? roster_->getWidget() : nullptr;
  if (!rosterView || !frame_) {
    WINDOW_LOG(qCritical) << "Get geometry fail. Views not created.";
    return QRect();
  }
  const QRect l = rosterView->geometry();
  // QRect's corners are inclusive, hence the -1: with the roster at x 1000 and a frame 720 wide,
  // it spans 280 to 999.
  return QRect(QPoint(l.left() - frame_->width(), l.top()), QPoint(l.left() - 1, l.bottom()));
}

// The result is ignored, so a failed load also ends the animation and reveals the view.
void ConferenceAppointmentWindow::onPageLoadFinished(bool) {
  if (!frame_) return;
  web_->show();
  frame_->setProgressVisible(false);
}
