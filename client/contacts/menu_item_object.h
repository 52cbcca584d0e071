/*
 * Carries a menu entry's label, action id and visibility as properties that QML can bind to. Each
 * setter returns early on an equal value, which keeps mutual bindings from looping, and stores
 * before it signals so that handlers read the new value.
 */
#pragma once
// One entry of a menu built at run time for a scene.

#include <QObject>
#include <QString>

class MenuItemObject : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool visible READ isVisible WRITE setVisible NOTIFY visibleChanged)
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
  Q_PROPERTY(QString action_id READ actionId WRITE setActionId NOTIFY actionIdChanged)

 public:
  // No parent is passed to QObject, so nothing deletes the entry through the object tree unless a
  // parent is set later.
  MenuItemObject(const QString& name, const QString& actionId) : name_(name), action_id_(actionId) {}

  bool isVisible() const { return visible_; }
  QString name() const { return name_; }
  QString actionId() const { return action_id_; }
  void setVisible(bool v) {
    if (v == visible_) return;
    visible_ = v;
    emit visibleChanged();
  }
  void setName(const QString& v) {
    if (v == name_) return;
    name_ = v;
    emit nameChanged();
  }
  void setActionId(const QString& v) {
    if (v == action_id_) return;
    action_id_ = v;
    emit actionIdChanged();
  }

 signals:
  void visibleChanged();
  void nameChanged();
  void actionIdChanged();

 private:
  QString name_;
  QString action_id_;
  // An entry shows until it is told otherwise.
  bool visible_ = true;
};
