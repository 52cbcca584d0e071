#pragma once
// The window of the service's scheduling page, beside the contact list.

#include <QPointer>
#include <QRect>
#include <QUrl>

#include "client/app/shell/windows/agent_window.h"
#include "client/conferences/web/service_page.h"
#include "client/conferences/web/web_frame.h"

class AppointmentPage;
class QNetworkReply;

class ConferenceAppointmentWindow : public AgentWindow {
  Q_OBJECT

 public:
  ConferenceAppointmentWindow();
  ~ConferenceAppointmentWindow() override;

  QWindow* getWidget() override { return nullptr; }
  bool isWidgetCreated() override { return frame_ != nullptr; }
  WebFrame* getOldWidget();
  ServiceWebView* webView() const { return web_; }
  AppointmentPage* page() const { return page_; }

  // Loads the page and shows the window; only raises it when shown.
  void show();
  void hide();
  // The page's address: https on the service's origin, with the session.
  static QUrl pageAddress();
  // Left of the contact list, aligned with its top; empty without views.
  QRect placement() const;

 private slots:
  void close();
  void onPageLoadFinished(bool ok);
  void onLanguageChanged() {}
  void onShowBaseWidget() {}
  void onHideBaseWidget() {}
  void unsupportedContent(QNetworkReply*) {}

 private:
  void createView();

  QPointer<WebFrame> frame_;
  AgentWindow* roster_ = nullptr;
  QPointer<ServiceWebView> web_;
  AppointmentPage* page_ = nullptr;
};
