#pragma once
// The service's whiteboard page. Its download addresses ("task=getimg",
// "task=getsvgfile") ask where to save the picture.

#include <QString>
#include <functional>

#include "client/conferences/web/service_page.h"

class WhiteBoardPage : public ServicePage {
  Q_OBJECT

 public:
  // The file chosen for a proposed one (with its filter); empty when cancelled.
  using ChooseFile = std::function<QString(const QString& proposed, const QString& filter)>;

  explicit WhiteBoardPage(QWebView* view, QObject* parent = nullptr);

  bool isDownload() const { return download_; }
  QString fileName() const { return file_name_; }
  void setChooseFile(ChooseFile choose) { choose_ = std::move(choose); }

 protected:
  bool acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request, NavigationType type) override;

 private:
  QWebView* view_;
  bool download_ = false;
  QString file_name_;
  ChooseFile choose_;
};
