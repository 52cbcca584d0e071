#pragma once
// A chat transcript's messages filtered by a text and a date range. The
// source is any list model with the roles "message" and "day" and the
// properties historyText and jid (and a modelChanged() signal).

#include <QAbstractListModel>
#include <QDate>
#include <QMetaObject>
#include <QPointer>

class HistoryProxyModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(QString searchFilter READ searchFilter WRITE setSearchFilter)
  Q_PROPERTY(QString historyText READ historyText NOTIFY modelChanged)
  Q_PROPERTY(QString jid READ jid NOTIFY modelChanged)
  // The transcript model itself, for views that follow its rows.
  Q_PROPERTY(QObject* source READ getHistoryModel NOTIFY sourceChanged)

 public:
  explicit HistoryProxyModel(QObject* parent = nullptr);

  void setModel(QAbstractItemModel* model);
  QAbstractItemModel* getHistoryModel() const { return model_; }
  QString searchFilter() const { return search_; }
  void setSearchFilter(const QString& text);
  void setDateFilter(bool on);
  bool isDateFilter() const { return date_filter_; }
  void setDateStart(const QDate& date);
  void setDateFinish(const QDate& date);
  QDate dateStart() const { return start_; }
  QDate dateFinish() const { return finish_; }
  QString historyText() const;
  QString jid() const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // "dd.MM.yyyy" when the text holds a dot, else "dd/MM/yyyy".
  static QDate readDay(const QString& text);

 signals:
  void modelChanged();
  void sourceChanged();

 private:
  bool accepted(int sourceRow) const;
  int roleOf(const QByteArray& name) const;

  QDate start_, finish_;
  bool date_filter_ = false;
  QString search_;
  QPointer<QAbstractItemModel> model_;
  QMetaObject::Connection changed_;
};
