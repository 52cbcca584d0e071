#pragma once
// The appearance page: the contact list's transparency, visual effects for
// events, the main action button, document viewing and what the contact
// list shows. Its scene is not built yet; its defaults are restored.

#include "client/settings/pages/options_view_interface.h"

class OptionsAppearence : public SimpleOptionsPage {
  Q_OBJECT

 public:
  explicit OptionsAppearence(QQuickItem* parent = nullptr);

 protected:
  QStringList keys() const override;
  QList<QPair<QString, QVariant>> defaults() const override;
};
