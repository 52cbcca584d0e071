/*
 * Passes the participant and the bit rate to the scene as context properties and takes the entered
 * value back through the apply signal. The rate reads 0 until the agent's answer replaces it.
 */
#include "client/conferences/moderation/conference_user_dialog.h"

#include <QQmlContext>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/helpers.h"

ConferenceUserDialog::ConferenceUserDialog(const QString& jid, const QString& name)
    : InputDialog(QStringLiteral("/conferences/ConferenceUserDialog.qml")), jid_(jid), name_(name) {
  QQmlContext* context = rootContext();
  context->setContextProperty("jid", jid_);
  context->setContextProperty("name", name_);
  context->setContextProperty("bitrate", 0);
  AgentApi* agent = agentApi();
  if (agent)
    connect(agent, &AgentApi::notifyUserBitrate, this, &ConferenceUserDialog::updateUserBitrate);
  connect(this, &InputDialog::apply, this, &ConferenceUserDialog::setUserBitrate);
  // Asked only after the answer's signal is connected, so even an immediate answer is received.
  if (agent) agent->requestUserBitrate(jid_);
  setMinimumSize(300, 120);
  setGeometry(getCentralRect(300, 120));
  connect(this, &BaseDeclarativeView::focusOut, this, &QObject::deleteLater);
  show();
  requestActivate();
}

void ConferenceUserDialog::updateUserBitrate(const QString& jid, int bitrate) {
  // The signal names its user, and answers about others are ignored.
  if (jid == jid_) rootContext()->setContextProperty("bitrate", bitrate);
}

void ConferenceUserDialog::setUserBitrate(const QStringList& values) {
  if (!values.isEmpty()) {
    bool decimal = false;
    int kbps = values.first().toInt(&decimal, 10);
    // Text that is no decimal int, such as "abc", counts as 0, which is in range and is sent. A
    // parsed -5 or 1000001 is out of range and is not.
    if (!decimal) kbps = 0;
    if (kbps >= kMinimum && kbps <= kMaximum && agentApi()) agentApi()->setUserBitrate(jid_, kbps);
  }
  hide();
}
