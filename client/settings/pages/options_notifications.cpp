#include "client/settings/pages/options_notifications.h"

#include <QtQml>

OptionsNotifications::OptionsNotifications(QQuickItem* parent) : SimpleOptionsPage(parent) {
  qmlRegisterType<OptionsNotifications>("OptionsNotifications", 1, 0, "OptionsNotifications");
}

QStringList OptionsNotifications::keys() const {
  QStringList out;
  for (const auto& pair : defaults()) out << pair.first;
  return out;
}

// "options.ui.quit.auto-popup", edited on the page too, keeps its value.
QList<QPair<QString, QVariant>> OptionsNotifications::defaults() const {
  return {{"options.ui.notifications.passive-popups.enabled", false},
          {"options.ui.notifications.passive-popups.incoming-message", true},
          {"options.ui.notifications.passive-popups.incoming-file-transfer", true},
          {"options.ui.notifications.passive-popups.status.online", true},
          {"options.ui.notifications.passive-popups.status.offline", true},
          {"options.ui.notifications.passive-popups.status.other-changes", false},
          {"options.ui.notifications.passive-popups.mail-received", true},
          {"options.messages.ignore-non-roster-contacts", false},
          {"options.ui.message.auto-popup", false},
          {"options.ui.file-transfer.auto-popup", false},
          {"options.ui.sharing.auto-popup", false},
          {"options.ui.incoming-call.auto-popup", false},
          {"options.ui.incoming-conference.auto-popup", false},
          {"options.ui.notifications.popup-dialogs.suppress-while-away", false},
          {"options.ui.notifications.popup-dialogs.suppress-when-not-on-roster", false},
          {"options.subscriptions.automatically-allow-authorization", true},
          {"options.ui.notifications.successful-subscription", false},
          {"agent.alert.visible", true},
          {"agent.layout.visible", false},
          {"options.ui.notifications.taskbar.blinking", true}};
}
