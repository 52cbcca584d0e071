/*
 * Keeps two layers of a conference's materials: a sorted copy of the service's list, and a view of
 * it that adds the pending uploads and leaves out the pending deletions. Adding and removing touch
 * only the pending lists; apply() hands them to the agent and cancel() drops them. Whenever the
 * source or a pending list changes, updateProxyList() rebuilds the shown rows in a full model
 * reset, so a row number must not be kept across a change.
 */
#include "client/conferences/materials/material_model.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/scene/proxy.h"

namespace materials {

QHash<int, QByteArray> roleNames() {
  return {{ShortNameRole, "shortName"}, {FullNameRole, "fullName"}, {FileLinkRole, "fileLink"},
          {SizeRole, "size"},           {RecordRole, "record"},     {RecordStatusRole, "recordStatus"}};
}

}  // namespace materials

namespace {

// Files before recordings; by name in code-unit order within each.
bool lessMaterial(const gui::MaterialInfo& a, const gui::MaterialInfo& b) {
  // A file and a recording never get as far as the names: "z.pdf" comes before the recording
  // "a.mp4".
  if (a.record != b.record) return !a.record;
  return a.name < b.name;
}

}  // namespace

void MaterialModel::setMaterialList(const QList<gui::MaterialInfo>& materials) {
  beginResetModel();
  list_ = materials;
  // A stable sort leaves entries of the same kind and name in the order they came in.
  std::stable_sort(list_.begin(), list_.end(), lessMaterial);
  endResetModel();
  emit modelChanged();
}

void MaterialModel::clear() {
  // An already empty list causes no reset and no signal.
  if (!list_.isEmpty()) setMaterialList({});
}

int MaterialModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : list_.size(); }

QVariant MaterialModel::data(const QModelIndex& index, int role) const {
  // An invalid index has row -1 and ends here too, before list_.at() could be reached with it.
  if (index.row() < 0 || index.row() >= list_.size()) return QVariant();
  const gui::MaterialInfo& m = list_.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case materials::ShortNameRole:
    case materials::FullNameRole: return m.name;
    case materials::FileLinkRole: return m.fileLink;
    case materials::SizeRole: return m.size;
    case materials::RecordRole: return m.record;
    case materials::RecordStatusRole: return m.recordStatus;
    default: return QVariant();
  }
}

MaterialProxyModel::MaterialProxyModel(BaseDeclarativeView* view, Mode mode)
    : QAbstractListModel(view), view_(view), mode_(mode) {}

void MaterialProxyModel::setMaterialModel(MaterialModel* model) {
  // Without this the previous source would go on triggering rebuilds. The pointer is guarded, so a
  // source deleted meanwhile reads as null, and passing null leaves only the pending uploads
  // shown.
  if (source_) disconnect(source_, nullptr, this, nullptr);
  source_ = model;
  if (source_) {
    connect(source_, &MaterialModel::modelChanged, this, &MaterialProxyModel::updateProxyList);
    connect(source_, &QAbstractItemModel::modelReset, this, &MaterialProxyModel::updateProxyList);
  }
  updateProxyList();
}

void MaterialProxyModel::updateProxyList() {
  beginResetModel();
  shown_.clear();
  if (source_) shown_ = source_->materialList();
  shown_ += uploads_;
  // removeAll() compares whole records, which is why removeMaterial() stores a copy of the listed
  // record and not just its link.
  for (const gui::MaterialInfo& gone : qAsConst(deletions_)) shown_.removeAll(gone);
  endResetModel();
}

int MaterialProxyModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_.size(); }

QVariant MaterialProxyModel::data(const QModelIndex& index, int role) const {
  if (index.row() < 0 || index.row() >= shown_.size()) return QVariant();
  const gui::MaterialInfo& m = shown_.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case materials::ShortNameRole: {
      // A pending upload carries its full path as name, so only the file name is shown, with a
      // star in the scheduled window: "/home/u/plan.pdf" becomes "plan.pdf*". Relative names are
      // shown unchanged.
      if (QFileInfo(m.name).isRelative()) return m.name;
      return QFileInfo(m.name).fileName() + (mode_ == Scheduled ? QStringLiteral("*") : QString());
    }
    case materials::FullNameRole: return m.name;
    // A pending upload has no link yet, so its path stands in. The scene hands this value back to
    // removeMaterial() and downloadMaterial(), where uploadIndex() recognises it.
    case materials::FileLinkRole: return m.fileLink.isEmpty() ? m.name : m.fileLink;
    case materials::SizeRole: return m.size;
    case materials::RecordRole: return m.record;
    case materials::RecordStatusRole: return m.recordStatus;
    default: return QVariant();
  }
}

void MaterialProxyModel::bringViewBack() {
  if (view_) view_->showActivate();
}

int MaterialProxyModel::uploadIndex(const QString& path) const {
  for (int i = 0; i < uploads_.size(); ++i)
    if (uploads_.at(i).name == path) return i;
  return -1;
}

void MaterialProxyModel::addMaterial() {
  const QString caption = tr("Send file");
  // A cancelled dialog gives no paths: nothing is added, but the view is still brought back.
  const QStringList paths = open_files_ ? open_files_(caption, QDir::homePath(), QString())
                                        : QFileDialog::getOpenFileNames(nullptr, caption, QDir::homePath());
  for (const QString& path : paths) {
    // The path identifies an upload, so choosing the same file twice keeps one entry.
    if (uploadIndex(path) >= 0) continue;
    gui::MaterialInfo upload;
    upload.name = path;
    // The record holds the size as an int, so larger files are capped: 3221225472 bytes are listed
    // as 2147483647.
    upload.size = int(qMin<qint64>(QFileInfo(path).size(), INT_MAX));
    uploads_.append(upload);
    updateProxyList();
  }
  bringViewBack();
}

void MaterialProxyModel::removeMaterial(QString link) {
  if (link.isEmpty()) return;
  const int pending = uploadIndex(link);
  // A file not yet sent is just dropped from the list; the agent never hears of it.
  if (pending >= 0) {
    uploads_.removeAt(pending);
    updateProxyList();
    bringViewBack();
    return;
  }
  // A second removal of the same entry is ignored, so apply() asks for each deletion once.
  for (const gui::MaterialInfo& d : qAsConst(deletions_))
    if (d.name == link || d.fileLink == link) return;
  // When the source doesn't list the link, it serves as both name and link, so apply() still has a
  // link to send.
  gui::MaterialInfo deletion;
  deletion.name = link;
  deletion.fileLink = link;
  if (source_) {
    for (const gui::MaterialInfo& m : source_->materialList()) {
      if (m.name == link || m.fileLink == link) {
        deletion = m;
        break;
      }
    }
  }
  deletions_.append(deletion);
  updateProxyList();
  bringViewBack();
}

void MaterialProxyModel::downloadMaterial(QString link) {
  if (link.isEmpty()) return;
  // A pending upload exists only on this computer, so it is opened from disk and needs no
  // conference jid.
  if (uploadIndex(link) >= 0) {
    const QString path = QDir::toNativeSeparators(link);
    if (open_local_)
      open_local_(path);
    else
      QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    return;
  }
  if (jid_.isEmpty()) return;
  Proxy::instance()->downloadMaterial(jid_, link);
  bringViewBack();
}

void MaterialProxyModel::apply() {
  // Without a jid nothing is sent and the pending lists stay as they are.
  if (jid_.isEmpty()) return;
  AgentApi* agent = agentApi();
  for (const gui::MaterialInfo& u : qAsConst(uploads_)) agent->uploadMaterial(jid_, u.name);
  for (const gui::MaterialInfo& d : qAsConst(deletions_)) agent->deleteMaterial(jid_, d.fileLink);
  // Once handed over, the entries are no longer pending. An uploaded file leaves the list here and
  // shows again when the source lists it.
  cancel();
}

void MaterialProxyModel::cancel() {
  uploads_.clear();
  deletions_.clear();
  updateProxyList();
}
