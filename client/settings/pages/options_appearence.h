#pragma once
// The appearance page: the contact list's transparency, visual effects for
// events, the main action button, document viewing and what the contact
// list shows; its defaults are restored.

#include "client/settings/pages/options_view_interface.h"

class OptionsAppearence : public SimpleOptionsPage {
  Q_OBJECT

 public:
  explicit OptionsAppearence(QQuickItem* parent = nullptr);

  // The system font dialog, starting on family fontStr at the default size
  // and weight: the font chosen, or the starting one when cancelled.
  Q_INVOKABLE QVariant getFont(const QString& fontStr);

 protected:
  QStringList keys() const override;
  QList<QPair<QString, QVariant>> defaults() const override;
};
