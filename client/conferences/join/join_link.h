#pragma once
// Join links of the conferencing service's join page: the link written for
// an identifier and password, and what a pasted link names.

#include <QString>

namespace join_link {

enum class Error { None, NotALink, OtherServer, NoId, NoPassword };

struct Parsed {
  Error error = Error::NotALink;
  QString host;  // the text before the join path, scheme removed
  QString id;
  QString password;
};

// "DOMAIN/service/join/?confid=ID&confpass=PASS&lng=LANG", as typed.
QString write(const QString& domain, const QString& id, const QString& password, const QString& language);

// Reads a pasted link; only a link to exactly `domain` names a conference.
Parsed read(const QString& link, const QString& domain);

// The address the agent and the conference list know the conference by.
QString conferenceJid(const QString& id, const QString& suffix, const QString& domain);

}  // namespace join_link
