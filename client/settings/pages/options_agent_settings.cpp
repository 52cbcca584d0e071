#include "client/settings/pages/options_agent_settings.h"

#include <QtQml>

OptionsAgentSettings::OptionsAgentSettings(QQuickItem* parent) : SimpleOptionsPage(parent) {
  qmlRegisterType<OptionsAgentSettings>("OptionsAgentSettings", 1, 0, "OptionsAgentSettings");
}

QStringList OptionsAgentSettings::keys() const {
  return {"options.ui.roster.always-on-top",        "options.ui.remember-window-sizes",
          "options.auto-start.load-on-startup",     "options.ui.systemtray.use-double-click",
          "options.contactlist.hide-on-start",      "gui.language",
          "gui.language-list",                      "agent.login.auto"};
}

// The language keys keep their values.
QList<QPair<QString, QVariant>> OptionsAgentSettings::defaults() const {
  return {{"options.ui.roster.always-on-top", false},      {"options.ui.remember-window-sizes", true},
          {"options.auto-start.load-on-startup", true},    {"options.ui.systemtray.use-double-click", true},
          {"options.contactlist.hide-on-start", false},    {"agent.login.auto", true}};
}
