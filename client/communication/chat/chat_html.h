#pragma once
// Turns chat text from the network into HTML that can only show it: the
// text is escaped, emoticon codes become pictures of the skin, and only
// http, https and mailto addresses become links.

#include <QString>
#include <QStringList>
#include <functional>

namespace chat_html {

struct Emoticons {
  QStringList codes;                          // tried in this order
  std::function<QString(const QString&)> url; // picture of a code
};

// Drops bidirectional embedding, override and isolate controls and the
// control characters other than line feed and tab.
QString clean(const QString& text);

// clean() then HTML escaping; line feeds stay as they are.
QString escape(const QString& text);

// One message's HTML fragment.
QString render(const QString& text, int fontSize, const Emoticons* emoticons);

}  // namespace chat_html
