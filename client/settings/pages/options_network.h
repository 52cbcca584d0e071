#pragma once
// The network page: server, proxy and SIP gate with their logins, the
// connection flags and the server-to-client bit-rate limit. Its passwords
// are held scrambled with the install's keys, never in the clear.

#include "client/settings/pages/options_view_interface.h"

class OptionsNetwork : public SimpleOptionsPage {
  Q_OBJECT

 public:
  explicit OptionsNetwork(QQuickItem* parent = nullptr);

  Q_INVOKABLE QString getProxyPassword() const;
  Q_INVOKABLE QString getSipPassword() const;
  Q_INVOKABLE void setProxyPassword(const QString& password);
  Q_INVOKABLE void setSipPassword(const QString& password);

 public slots:
  void apply(const QString& className) override;
  void cancel() override;

 protected:
  QStringList keys() const override;
  QList<QPair<QString, QVariant>> defaults() const override;
};
