#pragma once
// Completion of the sign-in scene's login field: the stored logins that
// begin with the typed text. The first stored login is the field's start text.

#include <QAbstractListModel>
#include <QStringList>

class LoginCompletionModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(QString startText READ startText NOTIFY startTextChanged)

 public:
  explicit LoginCompletionModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  void setModel(QStringList& logins);
  QString startText() const { return start_text_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 public slots:
  void textChanged(QString text);

 signals:
  void startTextChanged();

 private:
  QStringList logins_;
  QStringList rows_;
  QString start_text_;
};
