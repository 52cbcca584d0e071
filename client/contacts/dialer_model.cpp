/*
 * Puts the code straight before the number ("12" and "345" give "12345") and notifies the Proxy;
 * the type is ignored.
 */
#include "client/contacts/dialer_model.h"

#include "client/app/shell/scene/proxy.h"
#include "client/contacts/meta_information.h"

void DialerModel::call(QString number, QString, QString code) {
  Proxy::instance()->notify_call(MetaInformation::instance()->getAccount(), code + number);
}
