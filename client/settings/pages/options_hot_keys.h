#pragma once
// The hot-key page: one switch for all shortcuts of the contact list and
// the chat window, and a switch and key combination for each action. The
// navigation offers no entry for it; its defaults are restored with all.

#include "client/settings/pages/options_view_interface.h"

class OptionsHotKeys : public SimpleOptionsPage {
  Q_OBJECT

 public:
  explicit OptionsHotKeys(QQuickItem* parent = nullptr);

  // Up to four Qt key codes with their modifiers, a 0 ending the sequence,
  // as portable text with the keys separated by a blank.
  Q_INVOKABLE QString keySequenceToString(int k1, int k2 = 0, int k3 = 0, int k4 = 0) const;

 protected:
  QStringList keys() const override;
  QList<QPair<QString, QVariant>> defaults() const override;
};
