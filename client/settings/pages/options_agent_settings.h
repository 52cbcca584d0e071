#pragma once
// The general page: the main window, start-up, tray and interface
// language options. No extra work on Apply or Cancel.

#include "client/settings/pages/options_view_interface.h"

class OptionsAgentSettings : public SimpleOptionsPage {
  Q_OBJECT

 public:
  explicit OptionsAgentSettings(QQuickItem* parent = nullptr);

 protected:
  QStringList keys() const override;
  QList<QPair<QString, QVariant>> defaults() const override;
};
