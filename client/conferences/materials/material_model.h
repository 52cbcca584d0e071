#pragma once
// A conference's materials as the service lists them (files first, then
// recordings, each by name), and the planning and scheduled windows' view
// of them with the files added and removed there still pending.

#include <QAbstractListModel>
#include <QPointer>
#include <functional>

#include "client/app/agent/gui_records.h"

class BaseDeclarativeView;

namespace materials {
enum Role { ShortNameRole = 256, FullNameRole, FileLinkRole, SizeRole, RecordRole, RecordStatusRole };
QHash<int, QByteArray> roleNames();
}  // namespace materials

class MaterialModel : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit MaterialModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  void setMaterialList(const QList<gui::MaterialInfo>& materials);
  void clear();
  const QList<gui::MaterialInfo>& materialList() const { return list_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override { return materials::roleNames(); }

 signals:
  void modelChanged();

 private:
  QList<gui::MaterialInfo> list_;
};

class MaterialProxyModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Mode { Planning = 0, Scheduled = 1 };
  // Asks for files to add: (caption, folder, filter) -> chosen paths.
  using OpenFiles = std::function<QStringList(const QString&, const QString&, const QString&)>;
  // Opens a local file with the desktop's application.
  using OpenLocal = std::function<void(const QString& path)>;

  MaterialProxyModel(BaseDeclarativeView* view, Mode mode);

  void setMaterialModel(MaterialModel* model);
  void setConferenceJid(const QString& jid) { jid_ = jid; }
  QString conferenceJid() const { return jid_; }
  // Tests put fakes here; null puts the desktop's back.
  void setOpenFiles(OpenFiles openFiles) { open_files_ = std::move(openFiles); }
  void setOpenLocal(OpenLocal openLocal) { open_local_ = std::move(openLocal); }
  const QList<gui::MaterialInfo>& pendingUploads() const { return uploads_; }
  const QList<gui::MaterialInfo>& pendingDeletions() const { return deletions_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override { return materials::roleNames(); }

 public slots:
  void apply();
  void cancel();
  void addMaterial();
  void removeMaterial(QString link);
  void downloadMaterial(QString link);
  void updateProxyList();

 private:
  void bringViewBack();
  int uploadIndex(const QString& path) const;

  QPointer<BaseDeclarativeView> view_;
  QList<gui::MaterialInfo> uploads_;
  QList<gui::MaterialInfo> deletions_;
  QPointer<MaterialModel> source_;
  QString jid_;
  QList<gui::MaterialInfo> shown_;
  Mode mode_;
  OpenFiles open_files_;
  OpenLocal open_local_;
};
