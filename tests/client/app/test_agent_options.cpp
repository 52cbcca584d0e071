// The option cache: start-up fill, pending edits, applying and announcing.
#include <gtest/gtest.h>

#include <QSet>

#include "client/app/agent/fake_agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/agent_proxy_options.h"
#include "client/app/option_keys.h"
#include "tests/client/support/qt_test_support.h"

namespace {

// One optionChanged signal as it was heard, kept so that tests can count and compare signals.
struct Announcement {
  QString key;
  QVariant value;
};

// Records every announcement of the option cache from the start of the test. Tests that care only
// about later signals clear heard_ after load(). The connection is tied to context_, so it ends
// with that object.
class OptionCache : public FakeAgentTest {
 protected:
  void SetUp() override {
    FakeAgentTest::SetUp();
    options_ = AgentOptions::instance();
    QObject::connect(options_, &AgentOptions::optionChanged, &context_,
                     [this](const QString& k, const QVariant& v) { heard_.push_back({k, v}); });
  }
  AgentOptions* options_ = nullptr;
  std::vector<Announcement> heard_;
};

TEST(OptionKeys, RegistrationsAndDistinctKeys) {
  const QStringList& keys = clientOptionKeys();
  // One key is registered twice, which is why 159 entries make 158 distinct keys.
  EXPECT_EQ(keys.size(), 159);
  EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), 158);
  EXPECT_EQ(keys.count("options.ui.look.contactlist.big-button"), 2);
  for (const char* key : {"options.status.presets", "connection.sip.encodePassword",
                          "options.ui.notifications.sounds.test", "xmpp.sasl.auth.mechanism",
                          "options.hotkeys.chat.show-contact-profile-keys", "call.video_max_kbps"})
    EXPECT_TRUE(keys.contains(key)) << key;
}

TEST_F(OptionCache, LoadRegistersEveryKeyAndFillsThemInOneCall) {
  agent_.values = {{"agent.version", "7.1"}, {"options.ui.chat.direction", false}};
  // This key is not among the client's own, so it adds an entry to the cache instead of filling a
  // registered one.
  agent_.extraValues = {{"options.status.presets.a.key", "Lunch"}};
  options_->load();

  EXPECT_EQ(agent_.calls, QStringList{"getOptions"});
  const gui::OptionsHash& loaded = options_->loadedOptions();
  EXPECT_EQ(loaded.size(), 159);  // 158 client keys plus the agent's own
  for (const QString& key : clientOptionKeys()) EXPECT_TRUE(loaded.contains(key)) << key.toStdString();

  EXPECT_EQ(options_->getOption("agent.version"), QVariant("7.1"));
  EXPECT_EQ(options_->getOption("options.ui.chat.direction"), QVariant(false));
  EXPECT_EQ(options_->getOption("options.status.presets.a.key"), QVariant("Lunch"));
  // A key the agent did not fill is invalid, not an empty text.
  EXPECT_FALSE(options_->getOption("connection.domain").isValid());

  // Every filled value is announced once; invalid ones are not.
  ASSERT_EQ(heard_.size(), 3u);
  for (const Announcement& a : heard_) EXPECT_TRUE(a.value.isValid());
}

TEST_F(OptionCache, AgentReportsAreStoredSilently) {
  options_->load();
  // Drops the announcements of load(), so that the final check sees only what the two reports
  // cause.
  heard_.clear();
  agent_.reportOption("custom.key", 5);
  agent_.reportOption("agent.version", "8");
  EXPECT_EQ(options_->getOption("custom.key"), QVariant(5));
  EXPECT_EQ(options_->getOption("agent.version"), QVariant("8"));
  EXPECT_TRUE(heard_.empty());
}

// getOption() prefers a pending edit as long as it is valid and otherwise falls back to the loaded
// value. Here 80 is loaded: pending 50 gives 50, an invalid pending value gives 80 again, and
// after pending 20 is cleared away the answer is 80 once more.
TEST_F(OptionCache, PendingEditShadowsLoadedValue) {
  agent_.values = {{"options.ui.roster.opacity", 80}};
  options_->load();
  options_->insertChangedOption("options.ui.roster.opacity", 50);
  EXPECT_EQ(options_->getOption("options.ui.roster.opacity"), QVariant(50));
  options_->insertChangedOption("options.ui.roster.opacity", QVariant());
  EXPECT_EQ(options_->getOption("options.ui.roster.opacity"), QVariant(80))
      << "an invalid pending value must not hide the loaded one";
  options_->insertChangedOption("options.ui.roster.opacity", 20);
  // changedOptions() gives access to the cache's own hash, so clearing it here discards the
  // pending edits themselves.
  options_->changedOptions().clear();
  EXPECT_EQ(options_->getOption("options.ui.roster.opacity"), QVariant(80));
}

TEST_F(OptionCache, ApplyChangedWithInvalidPendingValueClearsTheKey) {
  agent_.values = {{"gui.language", "English"}, {"agent.version", "7"}};
  options_->load();
  heard_.clear();
  options_->insertChangedOption("gui.language", QVariant());
  options_->insertChangedOption("agent.version", "9");
  // The argument is the cache's own pending hash, so applyChanged() has to cope with entries
  // leaving it during the call. The invalid entry is removed from it, the valid one stays.
  options_->applyChanged(options_->changedOptions());

  EXPECT_FALSE(options_->loadedOptions().value("gui.language").isValid());
  EXPECT_FALSE(options_->changedOptions().contains("gui.language"));
  EXPECT_TRUE(options_->changedOptions().contains("agent.version"));
  EXPECT_EQ(options_->loadedOptions().value("agent.version"), QVariant("9"));
  // Unlike at loading, an invalid value is announced here too, so that listeners learn that the
  // key was cleared.
  ASSERT_EQ(heard_.size(), 2u);
  // Announcements are told apart by key, so the test does not depend on the order in which the
  // hash is walked.
  for (const Announcement& a : heard_) {
    if (a.key == "gui.language") EXPECT_FALSE(a.value.isValid());
    else EXPECT_EQ(a.value, QVariant("9"));
  }
}

// A gateway standing for the settings window object.
struct RecordingGateway : OptionsGateway {
  void setOptions(const gui::OptionsHash& options) override { sent << options; }
  // Adds to the hash it is given and leaves the entries already there alone.
  void getOptions(gui::OptionsHash& options) override { options.insert("from.gateway", 1); }
  QList<gui::OptionsHash> sent;
};

TEST_F(OptionCache, SetOptionSendsAndStoresWithoutAnnouncing) {
  options_->load();
  heard_.clear();
  options_->setOption("options.ui.roster.always-on-top", true);
  ASSERT_EQ(agent_.setOptionsCalls.size(), 1);
  // Only the changed key is sent, not the whole cache.
  EXPECT_EQ(agent_.setOptionsCalls[0], (gui::OptionsHash{{"options.ui.roster.always-on-top", true}}));
  EXPECT_EQ(options_->getOption("options.ui.roster.always-on-top"), QVariant(true));
  EXPECT_TRUE(heard_.empty());

  RecordingGateway gateway;
  options_->setGateway(&gateway);
  // With a gateway set, the values go there in one call. A caller that wants them in the cache has
  // to store them separately, as setOption() does for its single key.
  options_->setOptions({{"a", 1}, {"b", 2}});
  EXPECT_EQ(gateway.sent.size(), 1);
  EXPECT_FALSE(options_->loadedOptions().contains("a")) << "setOptions leaves the cache alone";
  // Reading goes through the gateway as well, and what it inserts ends up in the cache.
  options_->loadOptions();
  EXPECT_EQ(options_->getOption("from.gateway"), QVariant(1));
  // The gateway is a local object and the cache is reached through a shared instance, so the
  // pointer is taken back before the object dies.
  options_->setGateway(nullptr);
}

TEST_F(OptionCache, ApplyAndSingleLoadsAnnounceOnlyValidValues) {
  gui::OptionsHash values{{"x", 1}, {"y", QVariant()}};
  // The invalid y is skipped entirely: it is not even stored as an empty entry.
  options_->apply(values);
  options_->proceedLoadOneOption("z", "t");
  options_->updateOption("w", 3);
  // x, z and w are all valid, yet two signals are heard, so not every one of these three ways into
  // the cache announces its value.
  ASSERT_EQ(heard_.size(), 2u);
  EXPECT_FALSE(options_->loadedOptions().contains("y"));
  EXPECT_EQ(options_->getOption("w"), QVariant(3));

  options_->insertChangedOption("w", QVariant());
  // Moves the pending edits into the loaded values and empties the pending hash. An invalid edit
  // clears its key as in applyChanged(), but without a signal: the count stays at 2.
  options_->integrateLoadedAndChanged();
  EXPECT_TRUE(options_->changedOptions().isEmpty());
  EXPECT_FALSE(options_->getOption("w").isValid());
  EXPECT_EQ(heard_.size(), 2u);
}

TEST_F(OptionCache, OptionListAndNameByValue) {
  agent_.extraValues = {{"options.status.presets.a.key", "Lunch"},
                        {"options.status.presets.a.status", "away"},
                        {"options.status.presets.b.key", "Call"},
                        {"options.status.presets.c.key", "Lunch"},
                        {"options.status.presetskey", "edge"}};
  agent_.values = {{"options.ui.roster.opacity", 1}};
  options_->load();
  // A key counts when it starts with the first text and ends with the second, with nothing
  // required in between. So "options.status.presetskey" is taken and
  // "options.status.presets.a.status" is not, and the value Lunch, found under a and c, is listed
  // once.
  const QVariantList names = options_->getOptionList("options.status.presets", "key").toList();
  EXPECT_EQ(names.size(), 3);  // Lunch once, Call, edge
  EXPECT_TRUE(names.contains("Lunch"));
  EXPECT_TRUE(names.contains("Call"));
  EXPECT_TRUE(names.contains("edge"));
  EXPECT_TRUE(options_->getOptionList("nothing.", "key").toList().isEmpty());

  // The option holds the number 1 and the search is for the text "1", so values must match across
  // types. With no match the name is empty.
  QVariant text("1");
  EXPECT_EQ(options_->getOptionNameByValue(text), "options.ui.roster.opacity");
  QVariant none("no such value");
  EXPECT_EQ(options_->getOptionNameByValue(none), "");
}

TEST_F(OptionCache, AgentChangeReachesOptionProperties) {
  options_->load();
  AgentProxyOptions* props = AgentProxyOptions::instance();
  int changes = 0;
  QObject::connect(props, &AgentProxyOptions::alwaysOnTopFlagChanged, &context_, [&] { ++changes; });
  spin(50);  // initial answers
  // The start-up answers may raise the same signal, so counting begins only after them.
  changes = 0;
  agent_.reportOption("options.ui.roster.always-on-top", true);
  // One report updates the property and the cache, and the property signals it exactly once.
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(props->getAlwaysOnTopFlag());
  EXPECT_EQ(options_->getOption("options.ui.roster.always-on-top"), QVariant(true));
}

}  // namespace
