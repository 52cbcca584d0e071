#pragma once
// The sound signals page: the master switch and, for each event that can
// sound, its sound file and switch. The agent plays the sounds.

#include "client/settings/pages/options_view_interface.h"

class OptionsSignals : public SimpleOptionsPage {
  Q_OBJECT

 public:
  explicit OptionsSignals(QQuickItem* parent = nullptr);

  // Asks the agent to play the sound that the key names.
  Q_INVOKABLE void playSound(const QString& option);
  // Lets the user choose a file for the key, pending until Apply.
  Q_INVOKABLE void editSound(const QString& option);
  // Stores the key's default file at once.
  Q_INVOKABLE void setDefault(const QString& option);

  // The default file of a sound key; empty for any other key.
  static QVariant getDefaultValue(const QString& option);

 protected:
  QStringList keys() const override;
  QList<QPair<QString, QVariant>> defaults() const override;
};
