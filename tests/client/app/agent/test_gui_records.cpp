// Record defaults, equality and metatype names.
#include <gtest/gtest.h>

#include <QMetaType>

#include "client/app/agent/gui_metatypes.h"
#include "client/app/agent/gui_records.h"

namespace {

TEST(GuiRecords, DefaultsThatDifferFromZero) {
  const gui::ContactInfo contact;
  EXPECT_EQ(contact.advanceStatus, 10);
  EXPECT_TRUE(contact.inList);
  EXPECT_EQ(contact.status, 0);
  const gui::ConferenceInfo conference;
  EXPECT_EQ(conference.videoQualityMode, 2);
  EXPECT_TRUE(conference.selfBroadcast);
  EXPECT_EQ(conference.broadcastUserCount, 1);
  EXPECT_FALSE(conference.broadcast);
  EXPECT_TRUE(conference.start.isNull());
  const gui::ConnectionSettingsInfo connection;
  EXPECT_EQ(connection.serverPort, 80);
  EXPECT_EQ(connection.proxyPort, 3128);
  EXPECT_TRUE(connection.compress && connection.reconnect && connection.encrypt && connection.cookies);
}

TEST(GuiRecords, MaterialsCompareByName) {
  gui::MaterialInfo a{"slides.pdf", "http://a/1", 10, false, 0};
  gui::MaterialInfo b{"slides.pdf", "http://b/2", 20, true, 1};
  gui::MaterialInfo c{"notes.txt", "http://a/1", 10, false, 0};
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_TRUE(gui::MaterialList{a}.contains(b));
}

TEST(GuiRecords, RegisteredUnderTheirFullNames) {
  gui::registerMetaTypes();
  gui::registerMetaTypes();  // twice is harmless
  for (const char* name :
       {"gui::AccountStatus", "gui::ContactType", "gui::ChatStatus", "gui::CallStatus",
        "gui::CallCloseStatus", "gui::LoginResult", "gui::AdvanceStatus", "gui::SharingStatus",
        "gui::tFileSharingId", "gui::ContactInfo", "gui::MaterialInfo", "gui::ConferenceInfo",
        "gui::CallInfo", "gui::ChatMessageInfo", "gui::FileSharingInfo", "gui::UserInfo",
        "gui::SearchContactInfo", "gui::LoginInfo", "gui::ConnectionSettingsInfo",
        "gui::UpdateInfo", "gui::WindowInfo", "gui::LayoutInfo", "gui::StatusPreset",
        "gui::CallEvent", "gui::RosterStruct", "gui::CallInfoList", "gui::ConferenceInfoList",
        "gui::SearchContactList", "gui::LoginList", "gui::WindowList", "gui::MaterialList",
        "gui::ModerationMap", "gui::OptionsHash", "gui::SkinPreviewHash", "gui::Layouts",
        "QList<gui::ChatMessageInfo>", "QList<QByteArray>"})
    EXPECT_NE(QMetaType::type(name), QMetaType::UnknownType) << name;
  EXPECT_EQ(QMetaType::type("gui::RosterStruct"), qMetaTypeId<QList<gui::ContactInfo>>());
}

TEST(GuiRecords, RecordsRoundTripThroughVariants) {
  gui::StatusPreset preset{"Lunch", "away", "back at two"};
  const QVariant v = QVariant::fromValue(preset);
  EXPECT_EQ(v.value<gui::StatusPreset>().message, "back at two");
}

TEST(GuiRecords, SearchContactTypeNames) {
  const struct {
    int type;
    const char* text;
  } rows[] = {{0, "Jabber"}, {3, "SoftPhone"}, {4, "Parlavo"}, {5, "VKontakte"},
              {6, "ZUV"},    {7, "GTalk"},     {1, "Unknown"}, {99, "Unknown"}};
  for (const auto& row : rows) EXPECT_EQ(gui::searchContactTypeName(row.type), row.text);
}

}  // namespace
