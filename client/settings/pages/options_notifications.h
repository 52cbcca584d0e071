#pragma once
// The notifications page: pop-up notices, automatic acceptance of calls,
// conferences, sharing and files, automatic opening and alert flags.

#include "client/settings/pages/options_view_interface.h"

class OptionsNotifications : public SimpleOptionsPage {
  Q_OBJECT

 public:
  explicit OptionsNotifications(QQuickItem* parent = nullptr);

 protected:
  QStringList keys() const override;
  QList<QPair<QString, QVariant>> defaults() const override;
};
