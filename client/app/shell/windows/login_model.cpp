#include "client/app/shell/windows/login_model.h"

#include <QRegularExpression>

#include "client/app/agent/password_scrambling.h"

void LoginModel::setModel(const gui::LoginList& list) {
  beginResetModel();
  list_ = list;
  endResetModel();
  emit countChanged();
}

QString LoginModel::getPassword(const QString& login) const {
  static const QRegularExpression domain(QStringLiteral("@.*"));
  for (const gui::LoginInfo& info : list_) {
    QString user = info.login;
    user.remove(domain);
    if (info.login == login || user == login) return decodePassword(info.password, info.login);
  }
  return QString();
}

int LoginModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : list_.size();
}

QVariant LoginModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= list_.size()) return QVariant();
  const gui::LoginInfo& info = list_.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case LoginRole:
    case ModelDataRole:
      return info.login;
    case PasswordRole:
      return decodePassword(info.password, info.login);
    default:
      return QVariant();
  }
}

QHash<int, QByteArray> LoginModel::roleNames() const {
  return {{LoginRole, "login"}, {ModelDataRole, "modelData"}, {Qt::DisplayRole, "display"},
          {PasswordRole, "password"}};
}
