/*
 * Moves option values between the shared AgentOptions cache and the pages. An edit is recorded
 * both in its page and in the cache, whose pending set spans all pages; defaults bypass that set,
 * go out at once and then empty it.
 */
#include "client/settings/pages/options_view_interface.h"

#include "client/app/agent_options.h"

OptionsViewInterface::OptionsViewInterface(QQuickItem* parent) : QQuickItem(parent) {}

QVariant OptionsViewInterface::getOption(const QString& name) const {
  const QVariant value = AgentOptions::instance()->getOption(name);
  // These names are read as bytes up to the first zero byte: "Mic" followed by zeros gives "Mic".
  if (name == QLatin1String("speaker") || name == QLatin1String("camera") || name == QLatin1String("microphone")) {
    const QByteArray bytes = value.toByteArray();
    const int end = bytes.indexOf('\0');
    return QString::fromUtf8(end < 0 ? bytes : bytes.left(end));
  }
  return value;
}

// Converts through text: "30" gives 30, while a boolean true becomes "true" and gives 0, as does
// an empty value.
QVariant OptionsViewInterface::getOptionInt(const QString& name) const { return getOption(name).toString().toInt(); }

void OptionsViewInterface::applyDefault(gui::OptionsHash& defaults) {
  AgentOptions* cache = AgentOptions::instance();
  cache->setOptions(defaults);
  cache->applyChanged(defaults);
  cache->changedOptions().clear();
}

void OptionsViewInterface::record(gui::OptionsHash& own, const QString& key, const QVariant& value) {
  own.insert(key, value);
  AgentOptions::instance()->insertChangedOption(key, value);
}

bool OptionsViewInterface::isMe(const QString& className) const {
  // metaObject() is virtual, so the name compared is the concrete page's, not this base's.
  return className == QLatin1String(metaObject()->className());
}

void SimpleOptionsPage::getOptionsName(gui::OptionsHash& names) {
  for (const QString& key : keys()) names.insert(key, QVariant());
}

void SimpleOptionsPage::restoreDefault() {
  gui::OptionsHash table;
  for (const auto& pair : defaults()) table.insert(pair.first, pair.second);
  applyDefault(table);
}
