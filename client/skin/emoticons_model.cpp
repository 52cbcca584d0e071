/*
 * Presents the image controller's emoticons as list rows. updateData() fills a hash from image URL
 * to text, and data() walks that hash to the requested row. The single instance fills itself when
 * first asked for and changes only with another updateData().
 */
#include "client/skin/emoticons_model.h"

#include <QCoreApplication>
#include <iterator>

#include "client/skin/image_controller.h"
#include "client/app/singletons.h"

EmoticonsModel* EmoticonsModel::instance_ = nullptr;

EmoticonsModel* EmoticonsModel::instance() {
  if (!instance_) {
    instance_ = new EmoticonsModel;
    registerSingleton(instance_);
  }
  return instance_;
}

EmoticonsModel::EmoticonsModel() : QAbstractListModel(QCoreApplication::instance()) { updateData(); }

// Clearing the pointer lets a later instance() build a new model instead of returning a deleted
// one.
EmoticonsModel::~EmoticonsModel() {
  if (instance_ == this) instance_ = nullptr;
}

void EmoticonsModel::updateData() {
  ImageController* images = ImageController::instance();
  const QStringList texts = images->getEmoticonsList();
  beginResetModel();
  emoticons.clear();
  // The URL is the key, so texts that share a picture make one row, holding the last text.
  for (const QString& text : texts) emoticons.insert(images->getEmoticonsUrl(text), text);
  endResetModel();
}

int EmoticonsModel::rowCount(const QModelIndex&) const { return emoticons.size(); }

QVariant EmoticonsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= emoticons.size()) return QVariant();
  // Rows follow the hash's own order.
  auto it = emoticons.constBegin();
  std::advance(it, index.row());
  switch (role) {
    case ImageRole:
    case Qt::DecorationRole:
      return QVariant(it.key());
    case KeyRole:
      return QVariant(it.value());
    default:
      return QVariant();
  }
}

QHash<int, QByteArray> EmoticonsModel::roleNames() const {
  return {{ImageRole, "image"}, {KeyRole, "key"}};
}
