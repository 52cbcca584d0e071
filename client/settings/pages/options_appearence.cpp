#include "client/settings/pages/options_appearence.h"

#include <QFontDialog>
#include <QtQml>

OptionsAppearence::OptionsAppearence(QQuickItem* parent) : SimpleOptionsPage(parent) {
  qmlRegisterType<OptionsAppearence>("OptionsAppearence", 1, 0, "OptionsAppearence");
}

QVariant OptionsAppearence::getFont(const QString& fontStr) {
  bool chosen = false;
  return QVariant::fromValue(QFontDialog::getFont(&chosen, QFont(fontStr), nullptr));
}

QStringList OptionsAppearence::keys() const {
  return {"options.ui.roster.use-opacity",
          "options.ui.roster.opacity",
          "options.appearance.visual-effects.turn-on",
          "options.appearance.visual-effects.blinking",
          "options.appearance.visual-effects.slow-color-change",
          "options.appearance.chat-font-size",
          "options.appearance.basic-font",
          "options.appearance.skin-name",
          "options.appearance.show-avatars-roster",
          "options.appearance.show-server-roster"};
}

// The big button, scaling, offline contacts and groups keep their values.
QList<QPair<QString, QVariant>> OptionsAppearence::defaults() const {
  return {{"options.ui.roster.use-opacity", false},
          {"options.ui.roster.opacity", 0},
          {"options.appearance.visual-effects.turn-on", true},
          {"options.appearance.visual-effects.blinking", true},
          {"options.appearance.visual-effects.slow-color-change", false},
          {"options.appearance.chat-font-size", 12},
          {"options.appearance.basic-font", QString("Calibri")},
          {"options.appearance.skin-name", QString("Parlavo")},
          {"options.appearance.show-avatars-roster", true},
          {"options.appearance.show-server-roster", false},
          {"options.appearance.extended-view", false},
          {"agent.layout.visible", false}};
}
