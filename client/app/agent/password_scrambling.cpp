#include "client/app/agent/password_scrambling.h"

#include <QSettings>

namespace {

const char kDefaultProxyKey[] = "Vq3LmZ8rTc2XwK7pNf5HbJ9sDg4YeR6uAk1QzM0oWi8EtPv3GxLn7CsUh2BjFd5a";
const char kDefaultSipKey[] = "Rk7WpZ2mQx9TbN4vLc6HsJ1fGd8YeU3oAi5KzP0qMw7EtVr2XnS6CuB9jFh4Dg";

static_assert(sizeof(kDefaultProxyKey) - 1 == 64, "proxy password key is 64 characters");
static_assert(sizeof(kDefaultSipKey) - 1 == 62, "SIP password key is 62 characters");

QString settingOr(const char* key, const char* fallback) {
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Parlavo", "Parlavo Desk");
  const QString value = settings.value(QStringLiteral("security/") + key).toString();
  return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

int hexDigit(QChar c) {
  const ushort u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return 0;
}

}  // namespace

QString encodePassword(const QString& text, const QString& key) {
  if (key.isEmpty()) return text;
  static const char digits[] = "0123456789abcdef";
  QString out;
  out.reserve(text.size() * 4);
  for (int i = 0; i < text.size(); ++i) {
    const ushort v = text.at(i).unicode() ^ key.at(i % key.size()).unicode();
    out.append(QChar(digits[(v >> 12) & 0xf]));
    out.append(QChar(digits[(v >> 8) & 0xf]));
    out.append(QChar(digits[(v >> 4) & 0xf]));
    out.append(QChar(digits[v & 0xf]));
  }
  return out;
}

QString decodePassword(const QString& text, const QString& key) {
  if (key.isEmpty()) return text;
  QString out;
  const int groups = text.size() / 4;
  out.reserve(groups);
  for (int g = 0; g < groups; ++g) {
    ushort v = 0;
    for (int d = 0; d < 4; ++d) v = static_cast<ushort>((v << 4) | hexDigit(text.at(g * 4 + d)));
    out.append(QChar(static_cast<ushort>(v ^ key.at(g % key.size()).unicode())));
  }
  return out;
}

QString proxyPasswordKey() { return settingOr("proxyPasswordKey", kDefaultProxyKey); }

QString sipPasswordKey() { return settingOr("sipPasswordKey", kDefaultSipKey); }
