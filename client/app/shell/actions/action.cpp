/*
 * Stores a value as the action's data and logs it.
 */
#include "client/app/shell/actions/action.h"

#include <QDebug>

void Action::setInfo(const QVariant& var) {
  qDebug().noquote() << "Action set INFO = " + var.toString();
  setData(var);
}
