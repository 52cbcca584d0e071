#include "platform/agent/call_manager_port_private.h"

namespace call_manager_port {

int CallManagerPort::sendData(const QString& peer, const QString& name, const QByteArray& data) {
  if (!manager_) return kStopped;
  return manager_->SendData(peer.toUtf8().constData(), name.toUtf8().constData(), data.constData(),
                            static_cast<unsigned long>(data.size()));
}

}  // namespace call_manager_port
