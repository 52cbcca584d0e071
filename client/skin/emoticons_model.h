// The list behind the chat's emoticon picker: one row per emoticon image,
// with the text that a click inserts.
#pragma once

#include <QAbstractListModel>
#include <QHash>

class EmoticonsModel : public QAbstractListModel {
 public:
  enum Roles { ImageRole = 256, KeyRole = 257 };

  static EmoticonsModel* instance();
  ~EmoticonsModel() override;

  // Rebuilds the rows from the image controller, as one model reset.
  void updateData();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  EmoticonsModel();

  QHash<QString, QString> emoticons;  // image URL -> text shown for it
  static EmoticonsModel* instance_;
};
