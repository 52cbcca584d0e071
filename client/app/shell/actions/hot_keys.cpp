#include "client/app/shell/actions/hot_keys.h"

#include <QKeySequence>
#include <QShortcut>

namespace {
Shortcuts* g_current = nullptr;
const QString kHotKeys = QStringLiteral("options.hotkeys");
const QString kEnabled = QStringLiteral("-enabled");
const QString kKeys = QStringLiteral("-keys");
}  // namespace

Shortcuts* Shortcuts::current() { return g_current; }
void Shortcuts::setCurrent(Shortcuts* shortcuts) { g_current = shortcuts; }

void Shortcuts::readFromOptions(gui::OptionsHash&) {}

QString Shortcuts::shortName(const QString& actionKey) {
  return actionKey.mid(actionKey.lastIndexOf(QLatin1Char('.')) + 1);
}

void Shortcuts::registerShortcut(const QString& actionKey, QShortcut* shortcut, QObject* receiver,
                                 const gui::OptionsHash& options) {
  if (!shortcut) return;
  shortcut->setProperty("option", shortName(actionKey));
  const QVariant all = options.value(QStringLiteral("options.hotkeys.enable-all"));
  const QVariant enabled = options.value(actionKey + kEnabled);
  shortcut->setEnabled((!all.isValid() || all.toBool()) && (!enabled.isValid() || enabled.toBool()));
  const QVariant keys = options.value(actionKey + kKeys);
  if (keys.isValid())
    shortcut->setKey(QKeySequence(keys.toString(), QKeySequence::NativeText));
  if (receiver) connect(shortcut, SIGNAL(activated()), receiver, SLOT(shortcutActivated()));
  table_.insert(actionKey, shortcut);
}

void Shortcuts::onOptionsChanged(const QString& key, const QVariant& value) {
  if (!key.contains(kHotKeys)) return;
  if (key.contains(kEnabled)) {
    QString action = key;
    action.remove(kEnabled);
    if (QShortcut* s = table_.value(action)) s->setEnabled(value.toBool());
  } else if (key.contains(kKeys)) {
    QString action = key;
    action.remove(kKeys);
    if (QShortcut* s = table_.value(action))
      s->setKey(QKeySequence(value.toString(), QKeySequence::NativeText));
  }
}
