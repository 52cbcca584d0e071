// A conference's materials: the delivered list's order, and the windows'
// pending uploads and deletions laid over it until Apply or Cancel.
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "client/conferences/materials/material_model.h"
#include "tests/client/conferences/conference_test_support.h"

namespace {

gui::MaterialInfo material(const QString& name, bool record = false, int status = 0) {
  gui::MaterialInfo m;
  m.name = name;
  m.fileLink = "link:" + name;
  m.size = 10;
  m.record = record;
  m.recordStatus = status;
  return m;
}

QStringList column(const QAbstractItemModel& model, int role) {
  QStringList out;
  for (int r = 0; r < model.rowCount(); ++r) out << model.index(r, 0).data(role).toString();
  return out;
}

class MaterialTest : public ConferenceTest {};

TEST_F(MaterialTest, FilesBeforeRecordingsEachByCodeUnits) {
  MaterialModel model;
  QSignalSpy changed(&model, &MaterialModel::modelChanged);
  model.setMaterialList({material("rec.mp4", true, 1), material("b.txt"), material("A.txt"), material("a.txt")});
  EXPECT_EQ((QStringList{"A.txt", "a.txt", "b.txt", "rec.mp4"}), column(model, materials::ShortNameRole));
  EXPECT_EQ("link:rec.mp4", model.index(3, 0).data(materials::FileLinkRole).toString());
  EXPECT_TRUE(model.index(3, 0).data(materials::RecordRole).toBool());
  EXPECT_EQ(1, model.index(3, 0).data(materials::RecordStatusRole).toInt());
  EXPECT_FALSE(model.index(4, 0).data(materials::ShortNameRole).isValid());
  EXPECT_FALSE(model.index(0, 0).data(Qt::UserRole + 99).isValid());
  EXPECT_EQ(1, changed.count());
  model.clear();
  model.clear();  // an empty list is left alone
  EXPECT_EQ(2, changed.count());
}

TEST_F(MaterialTest, PendingChangesShowAtOnceAndApplySendsThemOnce) {
  QTemporaryDir dir;
  const QString one = dir.filePath("one.pdf"), two = dir.filePath("two.txt");
  for (const QString& path : {one, two}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("12345");
  }
  MaterialModel listed;
  listed.setMaterialList({material("old.doc"), material("keep.doc")});
  struct {
    MaterialProxyModel::Mode mode;
    const char* mark;
  } modes[] = {{MaterialProxyModel::Planning, ""}, {MaterialProxyModel::Scheduled, "*"}};
  for (const auto& m : modes) {
    conferenceAgent()->log.clear();
    MaterialProxyModel proxy(nullptr, m.mode);
    proxy.setMaterialModel(&listed);
    QStringList asked;
    proxy.setOpenFiles([&](const QString& caption, const QString&, const QString&) {
      asked << caption;
      return QStringList{one, two, one};
    });
    proxy.addMaterial();
    proxy.addMaterial();  // the same files again add nothing
    EXPECT_EQ((QStringList{"Send file", "Send file"}), asked);
    ASSERT_EQ(2, proxy.pendingUploads().size());
    EXPECT_EQ(5, proxy.pendingUploads().first().size);
    EXPECT_EQ((QStringList{"keep.doc", "old.doc", QString("one.pdf") + m.mark, QString("two.txt") + m.mark}),
              column(proxy, materials::ShortNameRole));
    EXPECT_EQ(one, proxy.index(2, 0).data(materials::FileLinkRole).toString());

    // A pending upload removed is only dropped; a listed file hides at once.
    proxy.removeMaterial(two);
    proxy.removeMaterial("link:old.doc");
    proxy.removeMaterial("old.doc");  // already marked
    proxy.removeMaterial("");
    EXPECT_EQ((QStringList{"keep.doc", QString("one.pdf") + m.mark}), column(proxy, materials::ShortNameRole));
    ASSERT_EQ(1, proxy.pendingDeletions().size());

    // Without a conference jid nothing is sent and the changes wait.
    proxy.apply();
    EXPECT_TRUE(conferenceAgent()->log.isEmpty());
    proxy.setConferenceJid("c@x");
    proxy.apply();
    EXPECT_EQ((QStringList{"upload:c@x:" + one, "delete:c@x:link:old.doc"}), conferenceAgent()->log);
    EXPECT_EQ((QStringList{"keep.doc", "old.doc"}), column(proxy, materials::ShortNameRole));
    proxy.apply();
    EXPECT_EQ(2, conferenceAgent()->log.size());
  }
}

TEST_F(MaterialTest, CancelBringsRemovedFilesBackAndANewListKeepsPendingOnes) {
  MaterialModel listed;
  listed.setMaterialList({material("a.doc")});
  MaterialProxyModel proxy(nullptr, MaterialProxyModel::Scheduled);
  proxy.setMaterialModel(&listed);
  proxy.setOpenFiles([](const QString&, const QString&, const QString&) { return QStringList{"/tmp/new.bin"}; });
  QStringList opened;
  proxy.setOpenLocal([&](const QString& path) { opened << path; });
  proxy.addMaterial();
  proxy.removeMaterial("unknown-link");  // still recorded as a deletion
  EXPECT_EQ(1, proxy.pendingDeletions().size());
  proxy.removeMaterial("link:a.doc");
  EXPECT_EQ(QStringList{"new.bin*"}, column(proxy, materials::ShortNameRole));
  // The service's new list arrives: the pending changes stay laid over it.
  listed.setMaterialList({material("a.doc"), material("b.doc")});
  EXPECT_EQ((QStringList{"b.doc", "new.bin*"}), column(proxy, materials::ShortNameRole));
  // A pending upload opens locally; nothing goes to the agent.
  proxy.downloadMaterial("/tmp/new.bin");
  EXPECT_EQ(QStringList{"/tmp/new.bin"}, opened);
  proxy.cancel();
  EXPECT_EQ((QStringList{"a.doc", "b.doc"}), column(proxy, materials::ShortNameRole));
  EXPECT_TRUE(conferenceAgent()->log.isEmpty());
}

}  // namespace
