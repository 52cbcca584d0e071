// Each scene drawn with a test skin whose colours, font families and pictures
// differ from the defaults: the items the scene takes from the skin show the
// test skin's values, and for some scenes the picture shows them too.

#include <gtest/gtest.h>

#include <QFile>
#include <QFont>
#include <QQmlContext>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QUrl>
#include <QStandardItemModel>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "client/app/agent/fake_agent_api.h"
#include "client/app/agent/gui_metatypes.h"
#include "client/app/agent_loader.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/windows/shell_windows.h"
#include "client/communication/video/rectangle_widget.h"
#include "client/skin/skin.h"
#include "client/skin/skin_resources.h"
#include "tests/client/support/picture_checks.h"
#include "tests/client/support/qt_test_support.h"

namespace {

// Null until the environment's setUp has run, so nothing may use it during static initialisation.
FakeAgentApi* g_agent = nullptr;

// The bool exists only so that the call runs during static initialisation, which registers the
// environment before main starts the tests.
const bool g_environment = addQtTestEnvironment([] {
  QtTestSetup setup;
  setup.programName = "scene_skin_tests";
  setup.privateHome = true;
  setup.setUp = [] {
    gui::registerMetaTypes();
    initShellResources();
    initSkinResources();
    // The call and conference pages' video placeholders, as the program has them.
    registerRectangleWidget();
    g_agent = new FakeAgentApi;
    setAgentApi(g_agent);
  };
  return setup;
}());

// Colours and families of the test skin, none of them a default.
const QColor kAgent("#11aa22"), kHeader("#aa1122"), kSmall("#2211aa"), kLink("#ff8800");
// No two of these colours are equal, so an item that takes its colour from the wrong skin key
// fails its check instead of passing by chance.
const QColor kKey("#884400"), kValue("#008844"), kCallMessage("#aa00aa"), kPlaceholder("#00aaaa");
const QColor kPopUpJid("#663399"), kPopUpMessage("#336699"), kTab("#996633");
const QColor kUserName("#aa6600"), kSearchText("#0066aa"), kCallHistoryHeader("#66aa00");
// Shared by every font key, so a family check shows that the family came from the skin but not
// from which key. QFont::family() returns the requested name, so the font need not be installed
// for the check to hold.
const QString kFamily = QStringLiteral("DejaVu Serif");
// Solid colours of the test skin's pictures.
const QColor kLogo("#ff00ff"), kFrame("#00c8ff"), kPanel("#ffcc00"), kTip("#00ff66"), kBigLogo("#8800ff"),
    kSmallLogo("#ff0066");

// One property comparison. The property name selects the branch in the test and with it how
// expected is read: as a colour, a string or a bool. For "source" the expected value is a bare
// name such as "logo", which picture() turns into the full file URL. A name without a branch makes
// the test fail.
struct Check {
  const char* item;      // object name
  const char* property;  // "color", "family", "bold", "source" (a test picture's name) or "visible"
  QVariant expected;
};

// A pixel check, made on a screenshot after the property checks. It catches a picture whose URL is
// right but which is not drawn, or is covered by something else.
struct Region {
  const char* item;
  QColor colour;
  double share;  // at least this share of the item's pixels
};

// One scene with its inputs and expectations. The cases are filled by position, so the order of
// the members matters, and new ones belong at the end with a default. A case that leaves out the
// last two has no model.
struct Case {
  const char* scene;
  // Each pair becomes a property map set on the root context under the given name, before the
  // scene loads.
  std::vector<std::pair<const char*, QVariantMap>> objects;  // context objects the scene reads
  // Set one by one after loading, because the root item does not exist earlier.
  QVariantMap root;                                          // root item properties
  std::vector<Check> checks;
  std::vector<Region> regions;
  // A factory rather than a finished model: the cases are built before the tests run, while the
  // model is made inside the test, which also deletes it.
  std::function<QObject*()> model;  // a model, when the scene lists one
  const char* modelName = "communications";
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.scene; }

// Writes the test pictures and installs the skin before the test body builds a view. googletest
// makes a new fixture for each case, so each has its own picture folder, but the Skin singleton is
// shared and has to be put back in TearDown.
class SceneSkinTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // Name, colour, width and height of each picture. The names are the ones that picture() and
    // the "source" checks use.
    for (auto [name, colour, w, h] : {std::make_tuple("logo", kLogo, 32, 32), std::make_tuple("frame", kFrame, 40, 40),
                                      std::make_tuple("panel", kPanel, 40, 40), std::make_tuple("tip", kTip, 30, 30),
                                      std::make_tuple("biglogo", kBigLogo, 240, 64),
                                      std::make_tuple("smalllogo", kSmallLogo, 20, 20)}) {
      // The path must follow the same rule as picture(). The file is closed at the end of each
      // round, so its bytes are on disk before a scene loads it.
      QFile file(dir_.filePath(QString(name) + ".png"));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(pngBytes(w, h, colour));
    }
    // Several keys share a picture, so a source check cannot tell those keys apart: "frame" serves
    // url_chat_frame as well as url_input_focus. Keys that are alternatives for one item differ,
    // such as the active tab ("panel") and the original tab ("frame"), so taking the wrong one of
    // the pair shows. Colours go in as "#rrggbb" names, except the link colour, which is a QColor.
    gui::OptionsHash values{
        {"url_logo", picture("logo")},
        {"url.bigLogo", picture("biglogo")},
        {"url.smallLogo", picture("smalllogo")},
        {"url_chat_frame", picture("frame")},
        {"url_chat_fieldset_body", picture("panel")},
        {"url_chat_avatar_profile_frame", picture("frame")},
        {"url_tooltip", picture("tip")},
        {"link_color_normal", kLink},
        {"font_family_agent", kFamily},
        {"font_color_agent", kAgent.name()},
        {"font_family_header", kFamily},
        {"font_color_header", kHeader.name()},
        {"font_family_title", kFamily},
        {"font_family_small_text", kFamily},
        {"font_color_small_text", kSmall.name()},
        {"font_family_profile_field_key", kFamily},
        {"font_color__profile_field_key", kKey.name()},
        {"font_family_profile_field_value", kFamily},
        {"font_color__profile_field_value", kValue.name()},
        {"font_family_call_message", kFamily},
        {"font_color_call_message", kCallMessage.name()},
        {"font_bold_call_message", true},
        {"font_family_search_placeholder", kFamily},
        {"font_color_search_placeholder", kPlaceholder.name()},
        {"font_family_popup_jid", kFamily},
        {"font_color_popup_info_jid", kPopUpJid.name()},
        {"font_family_popup_message", kFamily},
        {"url_ico_call", picture("logo")},
        {"url_ico_chat", picture("smalllogo")},
        {"url_conf_tab_active", picture("panel")},
        {"url_conf_tab_original", picture("frame")},
        {"url_conf_tab_close", picture("tip")},
        {"url_left_normal", picture("tip")},
        {"url_right_normal", picture("tip")},
        {"url_roster_menu_bg", picture("panel")},
        {"font_family_conf_tab", kFamily},
        {"font_color_conf_tab", kTab.name()},
        {"font_color_popup_info_message", kPopUpMessage.name()},
        {"url_input_focus", picture("frame")},
        {"url_input_normal", picture("panel")},
        {"url_roster_status_online", picture("smalllogo")},
        {"font_family_roster_user_name", kFamily},
        {"font_color_roster_user_name", kUserName.name()},
        {"font_family_search_text", kFamily},
        {"font_color_search_text", kSearchText.name()},
        {"font_family_call_history_header", kFamily},
        {"font_color_call_history_header", kCallHistoryHeader.name()},
    };
    // Installed before any view exists, so the scene's first evaluation already reads the test
    // values.
    Skin::instance()->setSkin(values);
    Skin::instance()->setExtendedViewFlag(true);
  }
  // The view goes first, because its context holds plain pointers to the maps in objects_. The
  // skin is reset only after that, so no live scene has to follow the change to an empty skin.
  void TearDown() override {
    view_.reset();
    objects_.clear();
    Skin::instance()->setSkin({});
    Skin::instance()->setExtendedViewFlag(false);
  }
  // Both the skin values and the expected sources come from here, so the URLs can be compared for
  // equality.
  QUrl picture(const QString& name) const { return QUrl::fromLocalFile(dir_.filePath(name + ".png")); }

  // Removes the folder when destroyed. As the first member it is destroyed last, after anything
  // that may still read the pictures.
  QTemporaryDir dir_;
  // A QML context does not own the objects set on it, so they are kept here. Holding them by
  // pointer keeps their addresses fixed while the vector grows.
  std::vector<std::unique_ptr<QQmlPropertyMap>> objects_;
  // A member rather than a local, so that TearDown controls when it is destroyed, even after an
  // ASSERT has left the test body early.
  std::unique_ptr<BaseDeclarativeView> view_;
};

TEST_P(SceneSkinTest, NamedItemsTakeTheSkinsValues) {
  const Case& c = GetParam();
  view_ = std::make_unique<BaseDeclarativeView>();
  // Context objects have to be in place before setSource, or the scene's bindings would first be
  // evaluated against undefined names.
  for (const auto& [name, values] : c.objects) {
    objects_.push_back(std::make_unique<QQmlPropertyMap>());
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) objects_.back()->insert(it.key(), it.value());
    view_->rootContext()->setContextProperty(name, objects_.back().get());
  }
  // An empty factory gives a null model, and then no model name is set on the context.
  std::unique_ptr<QObject> model(c.model ? c.model() : nullptr);
  if (model) view_->rootContext()->setContextProperty(c.modelName, model.get());
  view_->setSource(QUrl(QStringLiteral("qrc:/qml/") + c.scene));
  // A null root means the scene did not load; the following lines dereference it, so the test has
  // to stop here.
  ASSERT_NE(view_->rootObject(), nullptr) << c.scene;
  for (auto it = c.root.constBegin(); it != c.root.constEnd(); ++it)
    view_->rootObject()->setProperty(it.key().toUtf8(), it.value());
  view_->show();
  // The window may take a while to be exposed, hence the long limit with an early exit. The fixed
  // 100 ms after it lets bindings and pending events settle before values are read.
  spin(5000, [&] { return view_->isExposed(); });
  spin(100);

  for (const Check& check : c.checks) {
    QQuickItem* item = find(view_.get(), check.item);
    ASSERT_NE(item, nullptr) << c.scene << ": " << check.item;
    // Held as a QString so that the comparisons below compare text and not the addresses of two
    // char arrays.
    const QString property = check.property;
    // Labels a failure, for example "about.qml: versionText.color".
    const std::string where = std::string(c.scene) + ": " + check.item + "." + check.property;
    if (property == "color")
      EXPECT_EQ(item->property("color").value<QColor>(), check.expected.value<QColor>()) << where;
    else if (property == "family")
      EXPECT_EQ(item->property("font").value<QFont>().family(), check.expected.toString()) << where;
    else if (property == "bold")
      EXPECT_EQ(item->property("font").value<QFont>().bold(), check.expected.toBool()) << where;
    else if (property == "source")
      EXPECT_EQ(item->property("source").toUrl(), picture(check.expected.toString())) << where;
    else if (property == "visible")
      EXPECT_EQ(item->isVisible(), check.expected.toBool()) << where;
    else
      ADD_FAILURE() << "unknown check " << where;
  }
  // Cases without regions end here and take no screenshot.
  if (c.regions.empty()) return;
  // Only the bare file name goes into the picture's name: "contacts/roster.qml" gives
  // "scene_skin_roster".
  const QImage shot = grab(view_.get(), QStringLiteral("scene_skin_") + QString(c.scene).section('/', -1).section('.', 0, 0));
  for (const Region& region : c.regions) {
    QQuickItem* item = find(view_.get(), region.item);
    ASSERT_NE(item, nullptr) << c.scene << ": " << region.item;
    // The share is counted within the item's own rectangle, so 0.3 for loginLogo asks that at
    // least 30% of that rectangle, not of the window, shows kBigLogo.
    EXPECT_GE(picture_checks::shareOf(shot, picture_checks::regionOf(item, shot), region.colour, 12), region.share)
        << c.scene << ": " << region.item << " drawn in " << region.colour.name().toStdString();
  }
}

// A call tab and a chat tab, as the communications list model gives them.
QObject* twoTabs() {
  // Created without a parent; the test takes ownership through its unique_ptr.
  auto* model = new QStandardItemModel;
  // QML delegates reach model data by role name, so these strings have to match what the scene
  // reads.
  model->setItemRoleNames({{Qt::UserRole + 1, "type"}, {Qt::UserRole + 2, "name"}});
  for (auto [type, name] : {std::make_pair(1, "Anna"), std::make_pair(2, "Bob")}) {
    auto* item = new QStandardItem;
    item->setData(type, Qt::UserRole + 1);
    item->setData(QString(name), Qt::UserRole + 2);
    // The model takes ownership of the item.
    model->appendRow(item);
  }
  return model;
}

// One person found by a contact search.
QObject* oneHit() {
  auto* model = new QStandardItemModel;
  // Other role names than in twoTabs, because another scene reads them; its case also replaces the
  // default model name with "searchContactResultModel".
  model->setItemRoleNames({{Qt::UserRole + 1, "fullName"}, {Qt::UserRole + 2, "jid"}});
  auto* item = new QStandardItem;
  item->setData(QStringLiteral("Anna Smith"), Qt::UserRole + 1);
  item->setData(QStringLiteral("anna@example.org"), Qt::UserRole + 2);
  model->appendRow(item);
  return model;
}

// Serves both profile scenes as their userInfo object.
const QVariantMap kUser{{"jid", "anna@example.org"}, {"familyName", "Smith"}, {"givenName", "Anna"},
                        {"email", "anna@example.org"}, {"name", "Anna Smith"}, {"status", 1}};

// Stands in for the agentOptions object in the roster and dialer scenes: a property map answers
// reads by name just as an object with properties does.
const QVariantMap kContactOptions{
    {"sipFlag", false},         {"showContactsGroup", true}, {"showOfflineContacts", true},
    {"showAvatarFlag", true},   {"showServerFlag", false},   {"visualEffectsTurnOn", false},
    {"alwaysOnTopFlag", false}, {"advertisementFlag", false}};

// To cover another scene, add a Case. An empty last list means that only properties are checked.
// Each expected value traces back to the skin set in SetUp: versionText must be #11aa22 because
// font_color_agent is set to kAgent.
INSTANTIATE_TEST_SUITE_P(
    Scenes, SceneSkinTest,
    ::testing::Values(
        Case{"login.qml",
             {},
             {},
             {{"loginLogo", "source", "biglogo"}, {"loginFieldFrame", "source", "frame"}},
             {{"loginLogo", kBigLogo, 0.3}, {"loginFieldFrame", kFrame, 0.3}}},
        Case{"connectionSetup.qml", {}, {}, {{"cookiesCheck", "visible", true}}, {}},
        Case{"about.qml",
             {},
             {},
             {{"versionText", "color", kAgent}, {"versionText", "family", kFamily}},
             {}},
        Case{"contacts/UserProfile.qml",
             {{"userInfo", kUser}},
             {},
             {{"titleLogo", "source", "logo"},
              {"profilePanel", "source", "panel"},
              {"profilePictureFrame", "source", "frame"},
              {"profileLoadPicture", "color", kLink},
              {"profileKey_0", "color", kKey},
              {"profileKey_0", "family", kFamily},
              {"profileValue_0", "color", kValue},
              {"profileValue_0", "family", kFamily}},
             {{"titleLogo", kLogo, 0.5}, {"profilePanel", kPanel, 0.3}}},
        Case{"contacts/PersonProfile.qml",
             {{"userInfo", kUser}},
             {},
             {{"personName", "family", kFamily},
              {"profileKey_0", "color", kKey},
              {"profileValue_0", "color", kValue}},
             {}},
        Case{"contacts/roster.qml",
             {{"rosterWindow",
               {{"statusInt", 1}, {"notificationCount", 0}, {"bigButton", "conference"}}},
              {"rosterModel", {{"search", ""}}},
              {"agentOptions", kContactOptions}},
             {},
             {{"rosterOwnNick", "color", kUserName},
              {"rosterOwnNick", "family", kFamily},
              {"rosterOwnStatus", "source", "smalllogo"},
              {"searchText", "color", kSearchText},
              {"searchText", "family", kFamily},
              {"searchPlaceholder", "color", kPlaceholder},
              {"searchPlaceholder", "family", kFamily}},
             {{"rosterOwnStatus", kSmallLogo, 0.3}}},
        Case{"contacts/DialerView.qml",
             {{"agentOptions", kContactOptions}},
             {},
             {{"dialerHistoryTitle", "color", kCallHistoryHeader},
              {"dialerHistoryTitle", "family", kFamily},
              {"dialerHistoryTitle", "bold", true}},
             {}},
        Case{"contacts/searchContactResult.qml",
             {{"searchContactResultWindow", {{"resultText", "Search results: 1"}}}},
             {{"width", 520}, {"height", 300}},
             {{"searchResultTitle", "color", kHeader},
              {"searchResultTitle", "family", kFamily},
              {"searchCardFrame", "source", "frame"}},
             {{"searchCardFrame", kFrame, 0.2}},
             oneHit,
             "searchContactResultModel"},
        Case{"contacts/addContactToGroup.qml",
             {},
             {},
             {{"titleLogo", "source", "logo"},
              {"newGroupHint", "color", kSmall},
              {"newGroupHint", "family", kFamily}},
             {}},
        Case{"communication/ChatHistory.qml",
             {{"chatModel", {{"historyText", ""}}}},
             {},
             {{"titleLogo", "source", "logo"}, {"historyFrame", "source", "frame"}},
             {{"historyFrame", kFrame, 0.3}}},
        Case{"communication/EventDispatcher.qml", {}, {}, {{"titleLogo", "source", "logo"}}, {}},
        Case{"communication/entry_call.qml", {}, {}, {{"titleLogo", "source", "logo"}}, {}},
        Case{"communication/SelectUser.qml", {}, {}, {{"titleLogo", "source", "logo"}}, {}},
        Case{"communication/MessageWindow.qml",
             {{"messageWindow",
               {{"title", "A question"}, {"message", "Go on?"}, {"isQuestion", true}}}},
             {},
             {{"titleLogo", "source", "logo"},
              {"messageTitle", "color", kCallMessage},
              {"messageTitle", "family", kFamily},
              {"messageTitle", "bold", true}},
             {{"titleLogo", kLogo, 0.5}}},
        Case{"communication/PopUp.qml",
             {},
             {{"jid", "anna@example.org"}, {"message", "A notice"}, {"errorStyle", false}},
             {{"popUpLogo", "source", "smalllogo"},
              {"popUpJid", "color", kPopUpJid},
              {"popUpJid", "family", kFamily},
              {"popUpMessage", "color", kPopUpMessage},
              {"popUpMessage", "family", kFamily}},
             {{"popUpLogo", kSmallLogo, 0.5}}},
        Case{"communication/CommunicationWindow.qml",
             {{"communicationWindow", {{"currentPage", 0}}}},
             {},
             {{"titleLogo", "source", "logo"},
              {"tabIcon", "source", "logo"},
              {"tabBackground", "source", "panel"},
              {"tabName", "color", kTab},
              {"tabName", "family", kFamily},
              {"tabClose", "source", "tip"},
              {"emoticonPanel", "source", "panel"}},
             {},
             twoTabs},
        Case{"communication/Tooltip.qml",
             {},
             {{"text", "A hint"}},
             {{"toolTipBackground", "source", "tip"},
              {"toolTipText", "color", kPlaceholder},
              {"toolTipText", "family", kFamily}},
             {{"toolTipRoot", kTip, 0.3}}}),
    [](const ::testing::TestParamInfo<Case>& info) {
      // Builds the test's name: "communication/entry_call.qml" becomes "entrycall". googletest
      // needs these names to be unique, and the folder is dropped, so two scenes with the same
      // file name in different folders would clash.
      QString name = QString(info.param.scene).section('/', -1).section('.', 0, 0);
      name.remove('_');
      return name.toStdString();
    });

}  // namespace
