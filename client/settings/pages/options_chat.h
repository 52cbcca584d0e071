#pragma once
// The chat page: sending on Enter, the input field, the character counter,
// emoticons, message order, history and where received files go.

#include "client/settings/pages/options_view_interface.h"

class OptionsChat : public SimpleOptionsPage {
  Q_OBJECT

 public:
  explicit OptionsChat(QQuickItem* parent = nullptr);

  // A folder the user chooses for received files; empty when cancelled.
  Q_INVOKABLE QString getFolderName();
  Q_INVOKABLE void clearHistory(const QVariant& period);

 protected:
  QStringList keys() const override;
  QList<QPair<QString, QVariant>> defaults() const override;
};
