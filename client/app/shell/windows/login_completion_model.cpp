#include "client/app/shell/windows/login_completion_model.h"

void LoginCompletionModel::setModel(QStringList& logins) {
  logins_ = logins;
  if (!logins_.isEmpty()) {
    start_text_ = logins_.first();
    emit startTextChanged();
  }
}

void LoginCompletionModel::textChanged(QString text) {
  QStringList rows;
  for (const QString& login : qAsConst(logins_))
    if (login.startsWith(text)) rows << login;
  // Nothing to offer when the only candidate is what was typed.
  if (rows.size() == 1 && rows.first() == text) rows.clear();
  beginResetModel();
  rows_ = rows;
  endResetModel();
}

int LoginCompletionModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_.size();
}

QVariant LoginCompletionModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return QVariant();
  if (role == Qt::DisplayRole || role == Qt::UserRole + 1) return rows_.at(index.row());
  return QVariant();
}

QHash<int, QByteArray> LoginCompletionModel::roleNames() const {
  return {{Qt::UserRole + 1, "modelData"}, {Qt::DisplayRole, "display"}};
}
