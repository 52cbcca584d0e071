/*
 * Presents the source's rows that pass a text and a day filter, without keeping a row map:
 * rowCount() and data() both walk the source and ask accepted() about each row. Each change that
 * affects the result is therefore wrapped in a model reset, which makes views read everything
 * again. modelChanged() follows the reset, so bindings see the new state.
 */
#include "client/contacts/history_proxy_model.h"

// Both ends start as today, so switching the date filter on without setting a range leaves today's
// messages.
HistoryProxyModel::HistoryProxyModel(QObject* parent)
    : QAbstractListModel(parent), start_(QDate::currentDate()), finish_(QDate::currentDate()) {}

void HistoryProxyModel::setModel(QAbstractItemModel* model) {
  const bool changed = model != model_;
  beginResetModel();
  // Drops the relay from the previous source, which would otherwise go on firing modelChanged()
  // here.
  disconnect(changed_);
  model_ = model;
  // The source may be any model class, so the signal is looked up by name at run time and
  // connected only if it exists.
  if (model && model->metaObject()->indexOfSignal("modelChanged()") >= 0)
    changed_ = connect(model, SIGNAL(modelChanged()), this, SIGNAL(modelChanged()));
  endResetModel();
  emit modelChanged();
  // modelChanged() goes out on every call, sourceChanged() only when the pointer differs.
  if (changed) emit sourceChanged();
}

void HistoryProxyModel::setSearchFilter(const QString& text) {
  beginResetModel();
  search_ = text;
  endResetModel();
  emit modelChanged();
}

void HistoryProxyModel::setDateFilter(bool on) {
  beginResetModel();
  date_filter_ = on;
  endResetModel();
  emit modelChanged();
}

void HistoryProxyModel::setDateStart(const QDate& date) {
  // While the filter is off the date has no effect on the rows, so it is stored without a reset.
  if (!date_filter_) {
    start_ = date;
    return;
  }
  beginResetModel();
  start_ = date;
  endResetModel();
  emit modelChanged();
}

void HistoryProxyModel::setDateFinish(const QDate& date) {
  if (!date_filter_) {
    finish_ = date;
    return;
  }
  beginResetModel();
  finish_ = date;
  endResetModel();
  emit modelChanged();
}

QString HistoryProxyModel::historyText() const {
  return model_ ? model_->property("historyText").toString() : QString();
}

QString HistoryProxyModel::jid() const { return model_ ? model_->property("jid").toString() : QString(); }

int HistoryProxyModel::roleOf(const QByteArray& name) const {
  // Reverse lookup from role name to number; -1 when the source has no such role.
  return model_ ? model_->roleNames().key(name, -1) : -1;
}

// The day comes before the month in both forms: 05/11 is the fifth of November.
QDate HistoryProxyModel::readDay(const QString& text) {
  return QDate::fromString(text, text.contains('.') ? QStringLiteral("dd.MM.yyyy")
                                                    : QStringLiteral("dd/MM/yyyy"));
}

bool HistoryProxyModel::accepted(int row) const {
  const QModelIndex at = model_->index(row, 0);
  // Plain substring match in which case counts: "hello" does not find "Hello".
  if (!search_.isEmpty() && !at.data(roleOf("message")).toString().contains(search_)) return false;
  if (date_filter_) {
    const QDate day = readDay(at.data(roleOf("day")).toString());
    // An unreadable day lies before every valid date.
    if (!day.isValid()) return !start_.isValid();
    if (start_.isValid() && day < start_) return false;
    if (!finish_.isValid() || day > finish_) return false;
  }
  return true;
}

int HistoryProxyModel::rowCount(const QModelIndex&) const {
  if (!model_) return 0;
  int n = 0;
  for (int i = 0, rows = model_->rowCount(); i < rows; ++i)
    if (accepted(i)) ++n;
  return n;
}

QVariant HistoryProxyModel::data(const QModelIndex& index, int role) const {
  if (!model_ || !index.isValid()) return QVariant();
  int n = 0;
  for (int i = 0, rows = model_->rowCount(); i < rows; ++i) {
    if (!accepted(i)) continue;
    // Maps a filtered row to its source row by counting accepted ones: if source rows 0 and 3
    // pass, row 1 here is source row 3. Every read starts again from the top, so its cost grows
    // with the transcript.
    if (n == index.row()) return model_->index(i, 0).data(role);
    ++n;
  }
  return QVariant();
}

QHash<int, QByteArray> HistoryProxyModel::roleNames() const {
  return model_ ? model_->roleNames() : QHash<int, QByteArray>();
}
