/*
 * Draws the digits of new conference identifiers and passwords and joins the identifier with the
 * configured suffix and domain; nothing drawn is stored, so each call gives a new value.
 */
#include "client/conferences/credentials/credentials_controller.h"

#include <QRandomGenerator>

#include "client/app/agent_options.h"

namespace {

// `digits` decimal digits, the first from 1 to 9, uniformly.
QString digits(int count) {
  // For a count of 3, low becomes 100 and bounded(900) adds 0 to 899, giving 100 to 999. For a
  // count of 9 the bound is 900000000, which fits a quint32; a count of 10 would need 9000000000
  // and overflow.
  quint32 low = 1;  // at most 10^9 - 1 fits
  for (int i = 1; i < count; ++i) low *= 10;
  return QString::number(low + QRandomGenerator::system()->bounded(quint32(low * 9)));
}

}  // namespace

CredentialsController* CredentialsController::instance() {
  static CredentialsController* controller = new CredentialsController;
  return controller;
}

QString CredentialsController::conferenceJid(const QString& suffix, const QString& domain) {
  return QStringLiteral("agnt") + digits(kIdDigits) + suffix + "@" + domain;
}

QString CredentialsController::conferencePassword() { return digits(kPasswordDigits); }

QString CredentialsController::getCredential(int kind) const {
  if (kind == CONFERENCE_JID) {
    AgentOptions* options = AgentOptions::instance();
    return conferenceJid(options->getOption("options.conference.jid_suffix").toString(),
                         options->getOption("connection.domain").toString());
  }
  if (kind == CONFERENCE_PASSWORD) return conferencePassword();
  return QString();
}
