#pragma once
// The stored logins for the sign-in scene. Passwords are kept scrambled
// (keyed with their login) and unscrambled only when the scene asks.

#include <QAbstractListModel>

#include "client/app/agent/gui_records.h"

class LoginModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Roles { LoginRole = 256, ModelDataRole = 257, PasswordRole = 258 };

  explicit LoginModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  void setModel(const gui::LoginList& list);
  const gui::LoginList& logins() const { return list_; }
  int count() const { return list_.size(); }

  // The plain password stored for login, or for a stored "login@domain"
  // whose user name equals login; empty when none matches.
  Q_INVOKABLE QString getPassword(const QString& login) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 signals:
  void countChanged();

 private:
  gui::LoginList list_;
};
