// Contact pictures: from the agent, the default picture, corrupt bytes,
// scaling and addresses that change only with the picture.
#include "contacts_test_support.h"
#include "client/contacts/avatar_provider.h"
#include "client/contacts/roster_list_model.h"

// Puts generated PNGs and broken bytes into the picture table and reads them back through provider
// requests, static getters and a roster model. The table is reached through static calls and
// outlives a provider object, so the tests use different addresses to keep out of each other's
// way.
TEST_F(ContactsTest, PicturesComeFromTheTableOrAreTheDefault) {
  AvatarProvider provider;
  const QImage fallback = AvatarProvider::getDefaultAvatar();
  ASSERT_FALSE(fallback.isNull()) << "the default picture is compiled in";
  EXPECT_EQ(provider.requestImage("never@x", nullptr, QSize(40, 40)), fallback);

  ASSERT_TRUE(AvatarProvider::insertImage("pic@x", pngBytes(100, 50, Qt::red, 3)));
  // The suffix after the address does not stop the lookup from finding pic@x. Scaling keeps the
  // ratio: 100 by 50 fitted into 40 by 40 gives 40 by 20.
  EXPECT_EQ(provider.requestImage("pic@x@-@-@7", nullptr, QSize(40, 40)).size(), QSize(40, 20));
  // A size with a negative side asks for no scaling, so the picture comes back at its full 100 by
  // 50. The default QSize() below has two negative sides and does the same.
  EXPECT_EQ(provider.requestImage("pic@x", nullptr, QSize(40, -1)).size(), QSize(100, 50));
  // mid(16) cuts the fixed front part of the address and leaves the id that a provider is asked
  // for.
  EXPECT_EQ(provider.requestImage(AvatarProvider::url("pic@x").mid(16), nullptr, QSize()).size(),
            QSize(100, 50));

  // Bytes that are no image keep the old picture, and say so once.
  const int before = warningLines().size();
  EXPECT_FALSE(AvatarProvider::insertImage("pic@x", QByteArray("not a picture")));
  EXPECT_FALSE(AvatarProvider::insertImage("pic@x", QByteArray("still not")));
  EXPECT_EQ(warningLines().size(), before + 1);
  EXPECT_EQ(AvatarProvider::getImage("pic@x").size(), QSize(100, 50));

  AvatarProvider::clear();
  // clear() leaves the entry for pic@x in the table; it takes removeImageForId to bring the
  // default picture back.
  EXPECT_TRUE(AvatarProvider::getImageHash().contains("pic@x"));
  AvatarProvider::removeImageForId("pic@x");
  EXPECT_EQ(provider.requestImage("pic@x", nullptr, QSize(40, 40)), fallback);
}

TEST_F(ContactsTest, AddressesChangeOnlyWithThePicture) {
  const QString first = AvatarProvider::url("rev@x");
  // QML caches pictures by their source address, so an unchanged address avoids a reload and a new
  // one forces it.
  EXPECT_EQ(AvatarProvider::url("rev@x"), first);
  AvatarProvider::insertImage("rev@x", pngBytes(8, 8, Qt::blue, 3));
  const QString second = AvatarProvider::url("rev@x");
  EXPECT_NE(second, first);
  EXPECT_EQ(AvatarProvider::url("rev@x"), second);
  // Odd characters survive the address.
  for (const QString jid : {QString("a#b?c%d@x"), QString("sp ace@x"), QString("\u00e9t\u00e9@x")})
    EXPECT_EQ(AvatarProvider::jidOfId(AvatarProvider::url(jid).mid(16)), jid);
}

TEST_F(ContactsTest, RosterPicturesGoToTheTableAndCorruptOnesFallBack) {
  AvatarProvider provider;
  gui::ContactInfo good = feed::contact("good@x", "Good", "G", 1);
  good.avatar = pngBytes(30, 30, Qt::green, 3);
  gui::ContactInfo corrupt = feed::contact("corrupt@x", "Corrupt", "G", 1);
  // Eleven bytes: 0x89, the letters PNG, a space and the word broken. They begin like a PNG but
  // break off within its signature, so decoding fails.
  corrupt.avatar = QByteArray("\x89PNG broken", 11);
  gui::ContactInfo none = feed::contact("none@x", "None", "G", 1);
  RosterListModel m;
  const int before = warningLines().size();
  m.setContactList({good, corrupt, none});
  EXPECT_EQ(provider.requestImage("good@x", nullptr, QSize()).size(), QSize(30, 30));
  EXPECT_EQ(provider.requestImage("corrupt@x", nullptr, QSize()), AvatarProvider::getDefaultAvatar());
  EXPECT_EQ(provider.requestImage("none@x", nullptr, QSize()), AvatarProvider::getDefaultAvatar());
  // The same roster again: the corrupt picture arrives a second time but must not add a second
  // warning.
  m.setContactList({good, corrupt, none});
  EXPECT_EQ(warningLines().size(), before + 1) << warningLines().join("\n").toStdString();

  // A changed picture through an update changes the row's address.
  const QString url = m.data(m.index(0, 0), RosterListModel::AvatarUrlRole).toString();
  gui::ContactInfo changed = good;
  changed.avatar = pngBytes(20, 20, Qt::yellow, 3);
  m.updateContact(changed);
  // The row is looked up by address, and the search relies on good@x being in the model.
  int row = 0;
  while (m.data(m.index(row, 0), RosterListModel::JidRole).toString() != "good@x") ++row;
  EXPECT_NE(m.data(m.index(row, 0), RosterListModel::AvatarUrlRole).toString(), url);
  EXPECT_EQ(provider.requestImage("good@x", nullptr, QSize()).size(), QSize(20, 20));
}
