#pragma once
// The service's scheduling page. It tells the client of two things: a
// scheduling form it posted to the service and the service accepted (the
// conference joins the list once the service lists it), and a "parlavo://"
// link the user clicked on the service's own page (the conference is
// entered once the user confirms it).

#include <QNetworkReply>
#include <QPointer>
#include <QStringList>
#include <QUrlQuery>
#include <functional>
#include <memory>

#include "client/app/agent/gui_records.h"
#include "client/conferences/web/service_page.h"

class AppointmentPage : public ServicePage {
  Q_OBJECT

 public:
  // Answers whether to enter the conference named by the text.
  using Confirm = std::function<bool(const QString& conference)>;

  explicit AppointmentPage(QWebView* view, QObject* parent = nullptr);
  ~AppointmentPage() override;

  void setConfirm(Confirm confirm) { confirm_ = std::move(confirm); }
  bool hasPendingForm() const { return pending_ != nullptr; }
  // Accepted by the service, not listed by it yet.
  QStringList awaitedConferences() const { return awaited_; }
  // The jid a form's confid stands for.
  static QString conferenceJid(const QString& confid);

 signals:
  void confSelected();

 public slots:
  void OnFormSubmitted(const QNetworkRequest& request, QNetworkReply* reply, const QByteArray& body);
  void submited();
  void submitError(QNetworkReply::NetworkError error);
  void onLoadFinished(bool) {}
  void replyfinished(QNetworkReply*) {}

 protected:
  bool acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request, NavigationType type) override;

 private:
  void takeListed(const gui::ConferenceInfoList& conferences);
  void askToEnter(const QString& conf, const QString& password);

  QWebView* view_;
  std::unique_ptr<QUrlQuery> pending_;
  QPointer<QNetworkReply> watched_;
  QStringList awaited_;
  Confirm confirm_;
  bool asking_ = false;
};
