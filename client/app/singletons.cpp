#include "client/app/singletons.h"

#include <QList>
#include <QObject>
#include <QPointer>

namespace {

QList<QPointer<QObject>>& registered() {
  static QList<QPointer<QObject>> objects;
  return objects;
}

}  // namespace

void registerSingleton(QObject* object) {
  if (object) registered().append(object);
}

void dropSingletons() {
  // A destructor may make or drop another singleton: take one at a time.
  while (!registered().isEmpty()) {
    QPointer<QObject> object = registered().takeLast();
    delete object.data();
  }
}
