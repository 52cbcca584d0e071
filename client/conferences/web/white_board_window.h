#pragma once
// The running conference's whiteboard beside the contact list. The page
// learns whether the user may draw; its changes go to the others as the
// change marker in the conference chat, and a marker from the others
// renews it. Only the service's whiteboard page sees "whiteBoardWindow".

#include <QPointer>
#include <QUrl>
#include <functional>

#include "client/app/shell/windows/agent_window.h"
#include "client/conferences/web/service_page.h"
#include "client/conferences/web/web_frame.h"
#include "client/conferences/web/white_board_page.h"

class Conference;
class QNetworkReply;
class WhiteBoardWindow;

// What the page's scripts reach: its change report only.
class WhiteBoardBridge : public QObject {
  Q_OBJECT

 public:
  explicit WhiteBoardBridge(WhiteBoardWindow* window);

 public slots:
  void update();

 private:
  WhiteBoardWindow* window_;
};

class WhiteBoardWindow : public AgentWindow {
  Q_OBJECT

 public:
  static const char kChangeMarker[];  // U+00A4 U+00A6 in UTF-8

  WhiteBoardWindow();
  ~WhiteBoardWindow() override;

  QWindow* getWidget() override { return nullptr; }
  bool isWidgetCreated() override { return frame_ != nullptr; }
  WebFrame* getOldWidget();
  ServiceWebView* webView() const { return web_; }
  WhiteBoardPage* page() const { return page_; }
  bool isPresenter() const { return presenter_; }
  bool renews() const { return renew_; }

  void createView();
  void newCall();
  void show();
  void hide();
  // The board of a conference on the service's domain, else empty.
  static QUrl boardAddress(Conference* conf);
  // Opens a saved picture; the desktop's default application unless set.
  void setOpenFile(std::function<void(const QString&)> open) { open_file_ = std::move(open); }
  // Whether the main frame shows the service's whiteboard page.
  bool onBoard() const;

 public slots:
  void load(bool ok = true);
  void attach();
  void update();
  void updatePresenter(bool presenter);

 private slots:
  void unsupportedContent(QNetworkReply* reply);
  void onLanguageChanged();

 private:
  void joinPage();
  void release();
  void save(QNetworkReply* reply, const QString& fileName, const QByteArray& data);
  static Conference* currentConference();

  QPointer<WebFrame> frame_;
  QPointer<ServiceWebView> web_;
  QPointer<WhiteBoardPage> page_;
  WhiteBoardBridge* bridge_;
  bool renew_ = true;
  bool presenter_ = true;
  std::function<void(const QString&)> open_file_;
};
