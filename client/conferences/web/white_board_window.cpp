/*
 * Loads the whiteboard of the running conference into a framed web view, links its scripts to the
 * chat and saves the pictures it offers. newCall() builds the address and starts the load; when
 * the script window is cleared or a load succeeds, joinPage() renews the drawing and installs the
 * bridge. A change in the page travels through the bridge to update(), which sends the marker and
 * makes the next successful load() skip its renewal. createView() sets the frame, view and page
 * together and release() drops them together, so a hidden board is built anew next time.
 */
#include "client/conferences/web/white_board_window.h"

#include <QDebug>
#include <QDesktopServices>
#include <QSaveFile>
#include <QTime>
#include <QUrlQuery>
#include <QWebFrame>
#include <QWindow>

#include "client/app/agent_options.h"
#include "client/app/helpers.h"
#include "client/app/shell/scene/proxy.h"
#include "client/app/shell/windows/communication_window_base.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/notifications/pop_up_controller.h"
#include "client/conferences/conference/conference.h"
#include "client/conferences/web/service_origin.h"
#include "client/conferences/web/web_frame.h"
#include "client/contacts/meta_information.h"

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 610;
const QString kBoardPath = QStringLiteral("/service/svg");

}  // namespace

const char WhiteBoardWindow::kChangeMarker[] = "\xC2\xA4\xC2\xA6";

// Scripts can call the public slots of an object they are given, so the page gets this one instead
// of the window, whose load() and updatePresenter() stay out of its reach.
WhiteBoardBridge::WhiteBoardBridge(WhiteBoardWindow* window) : QObject(window), window_(window) {}

void WhiteBoardBridge::update() { window_->update(); }

WhiteBoardWindow::WhiteBoardWindow() : bridge_(new WhiteBoardBridge(this)) {}

WhiteBoardWindow::~WhiteBoardWindow() { delete frame_; }

Conference* WhiteBoardWindow::currentConference() {
  auto* comm = qobject_cast<CommunicationWindowBase*>(
      WindowsController::instance()->window(WindowsController::Communication));
  return comm ? qobject_cast<Conference*>(comm->getConference()) : nullptr;
}

QUrl WhiteBoardWindow::boardAddress(Conference* conf) {
  if (!conf) return QUrl();
  const ServiceOrigin origin = ServiceOrigin::configured();
  // The conference's password goes only to the service itself.
  if (!origin.isValid() || conf->getDomain() != origin.host) return QUrl();
  QUrlQuery query;
  auto add = [&query](const char* key, const QString& value) {
    // Encoded before it joins the query, so that reserved characters stay inside the value: "a&b"
    // goes out as "a%26b" and does not start a new item.
    query.addQueryItem(QLatin1String(key), QString::fromLatin1(QUrl::toPercentEncoding(value)));
  };
  add("confid", conf->getId());
  add("confpass", conf->getPassword());
  add("username", MetaInformation::instance()->getNickName());
  return origin.address(kBoardPath, query);
}

// Guards the script calls, since the main frame may have moved on to another page. The path has to
// match exactly: "/service/svg/x" is no board.
bool WhiteBoardWindow::onBoard() const {
  if (!page_) return false;
  const QUrl url = page_->mainFrame()->url();
  return page_->network()->origin().holds(url) && url.path() == kBoardPath;
}

void WhiteBoardWindow::createView() {
  if (frame_) return;
  frame_ = new WebFrame;
  frame_->setObjectName(QStringLiteral("whiteBoardWindow"));
  frame_->setWindowFlags(frame_->windowFlags() | Qt::WindowFullscreenButtonHint);
  // WebFrame starts with its waiting animation on.
  frame_->setProgressVisible(false);
  web_ = new ServiceWebView;
  page_ = new WhiteBoardPage(web_, web_);
  page_->network()->setOrigin(ServiceOrigin::configured());
  web_->setPage(page_);
  connect(page_, &QWebPage::unsupportedContent, this, &WhiteBoardWindow::unsupportedContent);
  frame_->setContent(web_);
  connect(web_, &QWebView::loadFinished, this, &WhiteBoardWindow::load);
  connect(page_->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this, &WhiteBoardWindow::attach);
  updatePresenter(presenter_);
  frame_->setMinimumSize(kWidth, kHeight);
  connect(frame_, &WebFrame::languageChanged, this, &WhiteBoardWindow::onLanguageChanged);
  onLanguageChanged();
}

WebFrame* WhiteBoardWindow::getOldWidget() {
  createView();
  return frame_;
}

void WhiteBoardWindow::onLanguageChanged() {
  if (frame_) frame_->setWindowTitle(tr("Whiteboard - Parlavo Desk"));
}

void WhiteBoardWindow::newCall() {
  Conference* conf = currentConference();
  if (!conf) return;
  const QUrl address = boardAddress(conf);
  if (address.isEmpty()) {
    qDebug().noquote() << "GUI: no whiteboard for" << conf->getJid() << "outside the service's domain";
    return;
  }
  // An earlier update() may have left this false, and a freshly loaded board has to be joined in
  // any case.
  renew_ = true;
  createView();
  page_->network()->setOrigin(ServiceOrigin::configured());
  page_->network()->expectLoad(address);
  qDebug().noquote() << "GUI: whiteboard loads" << loggedAddress(address);
  web_->load(address);
}

void WhiteBoardWindow::show() {
  newCall();
  // newCall() builds the frame only for a conference with a board address, so there may be nothing
  // to show.
  if (!currentConference() || !frame_) return;
  AgentWindow* roster = WindowsController::instance()->window(WindowsController::Roster);
  if (QWindow* rosterView = roster ? roster->getWidget() : nullptr)
    stackWindows(rosterView, frame_.data(), kWidth, kHeight);
  else
    frame_->resize(kWidth, kHeight);
  frame_->showActivate();
}

void WhiteBoardWindow::release() {
  if (!frame_) return;
  frame_->hide();
  // Deletion waits for the event loop because load() can get here from a signal of the view
  // itself. The pointers are cleared at once, so createView() makes a new frame even while the old
  // one is still pending.
  frame_->deleteLater();
  frame_ = nullptr;
  web_ = nullptr;
  page_ = nullptr;
}

void WhiteBoardWindow::hide() { release(); }

// Brings the page's script up to date, on the service's board only.
void WhiteBoardWindow::joinPage() {
  createView();
  if (!onBoard()) return;
  QWebFrame* frame = page_->mainFrame();
  frame->evaluateJavaScript(QStringLiteral(";WB.renewsvgedit();"));
  // QtWebKit drops added objects when the script window is cleared, which is why attach() leads
  // back here for a new document. The handler set next finds the bridge under this name.
  frame->addToJavaScriptWindowObject(QStringLiteral("whiteBoardWindow"), bridge_);
  frame->evaluateJavaScript(QStringLiteral(";WB.onSVGChange = function() { whiteBoardWindow.update(); };"));
  updatePresenter(presenter_);
}

void WhiteBoardWindow::load(bool ok) {
  if (ok) {
    // After update() the flag is false, so the first successful load() only sets it back and the
    // second one joins the page. A change made here thus does not renew the very drawing it came
    // from.
    if (renew_) joinPage();
    renew_ = true;
    return;
  }
  // A navigation that became a download must not close the board, and a board that is already
  // hidden fails without a message.
  if (frame_ && frame_->isVisible() && page_ && !page_->isDownload()) {
    release();
    PopUpController::instance()->addErrorWidget(tr("A whiteboard cannot be opened"), QString(), QString(),
                                                QTime::currentTime());
  }
}

void WhiteBoardWindow::attach() { joinPage(); }

void WhiteBoardWindow::update() {
  Conference* conf = currentConference();
  if (!conf) return;
  renew_ = false;
  Proxy::instance()->sendMessage(conf->getJid(), QString::fromUtf8(kChangeMarker));
}

void WhiteBoardWindow::updatePresenter(bool presenter) {
  // Kept even when no board is shown, so that joinPage() can apply it later. The script's switch
  // has the opposite sense: presenter true becomes readonlySwitch(false).
  presenter_ = presenter;
  if (!onBoard()) return;
  page_->mainFrame()->evaluateJavaScript(presenter ? QStringLiteral(";WB.readonlySwitch(false);")
                                                   : QStringLiteral(";WB.readonlySwitch(true);"));
}

void WhiteBoardWindow::unsupportedContent(QNetworkReply* reply) {
  if (!reply || !page_) return;
  // Copied now and captured below, as a later download replaces the page's file name.
  const QString fileName = page_->fileName();
  if (fileName.isEmpty()) {
    reply->abort();
    reply->deleteLater();
    return;
  }
  // Written once the whole picture has come.
  auto* data = new QByteArray(reply->readAll());
  // Both handlers share the buffer, which lives until finish() deletes it. By then save() has cut
  // the reply's connections to this object, so no late readyRead can append to freed memory.
  connect(reply, &QNetworkReply::readyRead, this, [reply, data] { data->append(reply->readAll()); });
  auto finish = [this, reply, fileName, data] {
    data->append(reply->readAll());
    save(reply, fileName, *data);
    delete data;
  };
  // A reply that has already finished does not emit the signal again, so it is handled at once.
  if (reply->isFinished())
    finish();
  else
    connect(reply, &QNetworkReply::finished, this, finish);
}

void WhiteBoardWindow::save(QNetworkReply* reply, const QString& fileName, const QByteArray& data) {
  reply->disconnect(this);
  reply->deleteLater();
  if (reply->error() != QNetworkReply::NoError) {
    qDebug().noquote() << "GUI: whiteboard download failed:" << reply->errorString();
    return;
  }
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly)) {
    PopUpController::instance()->addErrorWidget(tr("Can't open file for write: %1").arg(fileName), QString(),
                                                QString(), QTime::currentTime());
    return;
  }
  // The result of write needs no test here: QSaveFile remembers a write error and commit() then
  // returns false. Until commit() succeeds, an existing file of that name stays as it was.
  file.write(data);
  if (!file.commit()) {
    PopUpController::instance()->addErrorWidget(tr("Can't open file for write: %1").arg(fileName), QString(),
                                                QString(), QTime::currentTime());
    return;
  }
  if (open_file_)
    open_file_(fileName);
  else
    QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));
}
