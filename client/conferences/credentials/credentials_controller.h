#pragma once
// Identifier and password of a new conference, drawn from the system's
// random source: "agnt" and nine digits (the first not 0), the server's
// conference suffix, "@" and the domain; a password of eight digits.

#include <QObject>
#include <QString>

class CredentialsController : public QObject {
  Q_OBJECT

 public:
  enum CREDENTIALS_NAMES { CONFERENCE_JID = 0, CONFERENCE_PASSWORD = 1 };

  static CredentialsController* instance();

  // A fresh credential of that kind; empty for any other value. The
  // options "options.conference.jid_suffix" and "connection.domain" are
  // read at the call.
  QString getCredential(int kind) const;

  static QString conferenceJid(const QString& suffix, const QString& domain);
  static QString conferencePassword();
  static constexpr int kIdDigits = 9;
  static constexpr int kPasswordDigits = 8;

 private:
  CredentialsController() = default;
};
