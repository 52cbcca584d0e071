/*
 * Writes and reads join links by plain text matching, and builds a conference's address from its
 * id. read() drops the scheme, takes the text before the join path as the host, and looks for an
 * id and password only when that host equals the given domain.
 */
#include "client/conferences/join/join_link.h"

#include <QStringList>

namespace join_link {

namespace {
const QString kJoinPath = QStringLiteral("/service/join/?");
}

QString write(const QString& domain, const QString& id, const QString& password, const QString& language) {
  return domain + kJoinPath + "confid=" + id + "&confpass=" + password + "&lng=" + language;
}

Parsed read(const QString& link, const QString& domain) {
  Parsed parsed;
  QString copy = link;
  if (copy.contains(QLatin1String("http://"))) copy.remove(QStringLiteral("http://"));
  if (copy.contains(QLatin1String("https://"))) copy.remove(QStringLiteral("https://"));
  const int at = copy.indexOf(kJoinPath);
  // The error is still the default NotALink here.
  if (at < 0) return parsed;
  parsed.host = copy.left(at);
  if (parsed.host != domain) {
    parsed.error = Error::OtherServer;
    return parsed;
  }
  // The query is what follows the first join path; the host's text is not
  // cut out of it, an identifier may hold it.
  QString query = link.mid(link.indexOf(kJoinPath) + kJoinPath.size());
  query.remove(kJoinPath);
  // "confid=12&confpass=ab&lng=en" gives id 12 and password ab; the language item is skipped, and
  // a repeated key overwrites the earlier value.
  for (QString item : query.split('&', Qt::KeepEmptyParts)) {
    if (item.contains(QLatin1String("confid=")))
      parsed.id = item.remove(QStringLiteral("confid="));
    else if (item.contains(QLatin1String("confpass=")))
      parsed.password = item.remove(QStringLiteral("confpass="));
  }
  // The id is checked first, so a link lacking both reports NoId.
  if (parsed.id.isEmpty())
    parsed.error = Error::NoId;
  else if (parsed.password.isEmpty())
    parsed.error = Error::NoPassword;
  else
    parsed.error = Error::None;
  return parsed;
}

QString conferenceJid(const QString& id, const QString& suffix, const QString& domain) {
  return id + suffix + QLatin1Char('@') + domain;
}

}  // namespace join_link
