#include "client/settings/pages/options_hot_keys.h"

#include <QKeySequence>
#include <QtQml>

namespace {

const char kPrefix[] = "options.hotkeys.";

struct HotKey {
  const char* stem;
  const char* keys;
};

// Renaming a contact and the previous chat tab share Ctrl+P.
const HotKey kHotKeys[] = {
    {"roster.rename-contact", "Ctrl+P"},      {"roster.send-msg-selected-contact", "Ctrl+M"},
    {"roster.accept-incoming-msg", "Ctrl+A"}, {"roster.delete-selected-contact", "Ctrl+D"},
    {"chat.send-msg", "Ctrl+S"},              {"chat.open-tab-next-contact", "Ctrl+N"},
    {"chat.open-tab-prev-contact", "Ctrl+P"}, {"chat.search-text", "Ctrl+F"},
    {"chat.close-current-tab", "Ctrl+W"},     {"chat.open-history", "Ctrl+H"},
    {"chat.show-contact-profile", "Ctrl+I"},
};

QString key(const char* stem, const char* suffix) {
  return QLatin1String(kPrefix) + QLatin1String(stem) + QLatin1String(suffix);
}

}  // namespace

OptionsHotKeys::OptionsHotKeys(QQuickItem* parent) : SimpleOptionsPage(parent) {
  qmlRegisterType<OptionsHotKeys>("OptionsHotKeys", 1, 0, "OptionsHotKeys");
}

QString OptionsHotKeys::keySequenceToString(int k1, int k2, int k3, int k4) const {
  return QKeySequence(k1, k2, k3, k4).toString(QKeySequence::PortableText).remove(QLatin1Char(','));
}

QStringList OptionsHotKeys::keys() const {
  QStringList out{key("enable-all", "")};
  for (const HotKey& h : kHotKeys) out << key(h.stem, "-enabled") << key(h.stem, "-keys");
  return out;
}

// Every action on, the previous-tab switch too; all shortcuts off.
QList<QPair<QString, QVariant>> OptionsHotKeys::defaults() const {
  QList<QPair<QString, QVariant>> out{{key("enable-all", ""), false}};
  for (const HotKey& h : kHotKeys) {
    out.append({key(h.stem, "-enabled"), true});
    out.append({key(h.stem, "-keys"), QString::fromLatin1(h.keys)});
  }
  return out;
}
