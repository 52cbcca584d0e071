/*
 * Keeps two tables, loaded_ for the values in force and changed_ for edits still pending, and lets
 * a read prefer the edit. load() seeds loaded_ with the client keys, subscribes to the agent and
 * has it fill the table, so the agent object has to be installed before that. Later writes and
 * bulk reads pass through a replaceable gateway, while the agent's own changes arrive in
 * onOptionsChanged(). Methods that store a value differ in whether they emit optionChanged, which
 * decides if listeners hear of it.
 */
#include "client/app/agent_options.h"

#include <QCoreApplication>
#include <QDebug>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/option_keys.h"
#include "client/app/singletons.h"

namespace {

// Asks agentApi() on each call instead of keeping the pointer, so an agent installed later is
// picked up. With no agent a write is dropped and a read leaves the table as it was.
class DirectGateway : public OptionsGateway {
 public:
  void setOptions(const gui::OptionsHash& options) override {
    if (AgentApi* agent = agentApi()) agent->setOptions(options);
  }
  void getOptions(gui::OptionsHash& options) override {
    if (AgentApi* agent = agentApi()) agent->getOptions(options);
  }
};

}  // namespace

static AgentOptions* g_instance = nullptr;

AgentOptions* AgentOptions::instance() {
  if (!g_instance) {
    g_instance = new AgentOptions;
    registerSingleton(g_instance);
  }
  return g_instance;
}

AgentOptions::AgentOptions() : QObject(QCoreApplication::instance()) {}

AgentOptions::~AgentOptions() {
  // Lets a later instance() build a new object instead of returning a dangling pointer.
  if (g_instance == this) g_instance = nullptr;
}

OptionsGateway* AgentOptions::gateway() const {
  static DirectGateway direct;
  return gateway_ ? gateway_ : &direct;
}

void AgentOptions::setGateway(OptionsGateway* gateway) { gateway_ = gateway; }

void AgentOptions::load() {
  qDebug() << "GUI: loading options ";
  for (const QString& key : clientOptionKeys()) loaded_.insert(key, QVariant());

  AgentApi* agent = agentApi();
  if (agent) {
    connect(agent, SIGNAL(optionChanged(QString, QVariant)), this,
            SLOT(onOptionsChanged(QString, QVariant)));
    agent->getOptions(loaded_);
  }
  applyChanged(loaded_);
  // The hot-key registry and the status presets are set up from the loaded
  // table right after this, by the shell's createActions().
}

QVariant AgentOptions::getOption(const QString& key) const {
  const QVariant pending = changed_.value(key);
  if (pending.isValid()) return pending;
  const QVariant loaded = loaded_.value(key);
  if (loaded.isValid()) return loaded;
  return QVariant();
}

void AgentOptions::setOption(const QString& key, const QVariant& value) {
  gui::OptionsHash one;
  one.insert(key, value);
  gateway()->setOptions(one);
  loaded_.insert(key, value);
}

void AgentOptions::setOptions(const gui::OptionsHash& options) { gateway()->setOptions(options); }

void AgentOptions::loadOptions(gui::OptionsHash& options) { gateway()->getOptions(options); }

void AgentOptions::loadOptions() { gateway()->getOptions(loaded_); }

void AgentOptions::insertChangedOption(const QString& key, const QVariant& value) {
  changed_.insert(key, value);
}

gui::OptionsHash& AgentOptions::changedOptions() { return changed_; }
gui::OptionsHash& AgentOptions::loadedOptions() { return loaded_; }
gui::OptionsHash& AgentOptions::getOptions() { return loaded_; }

void AgentOptions::applyChanged(gui::OptionsHash& changes) {
  // The copy is needed because load() passes loaded_ itself, which the loop writes to and which
  // slots may change during an emit. With changes {a: 5, b: invalid} and pending {a: 1, b: 2},
  // loaded_ gets a = 5 and b = 2; only b leaves changed_, so getOption("a") still gives 1.
  const gui::OptionsHash copy = changes;
  for (auto it = copy.cbegin(); it != copy.cend(); ++it) {
    if (it.value().isValid()) {
      loaded_.insert(it.key(), it.value());
      emit optionChanged(it.key(), it.value());
    } else if (changed_.contains(it.key())) {
      const QVariant pending = changed_.take(it.key());
      loaded_.insert(it.key(), pending);
      emit optionChanged(it.key(), pending);
    }
  }
}

void AgentOptions::apply(gui::OptionsHash& values) {
  const gui::OptionsHash copy = values;
  for (auto it = copy.cbegin(); it != copy.cend(); ++it) {
    if (!it.value().isValid()) continue;
    loaded_.insert(it.key(), it.value());
    emit optionChanged(it.key(), it.value());
  }
}

void AgentOptions::updateOption(const QString& key, const QVariant& value) {
  loaded_.insert(key, value);
}

void AgentOptions::proceedLoadOneOption(const QString& key, const QVariant& value) {
  loaded_.insert(key, value);
  emit optionChanged(key, value);
}

void AgentOptions::integrateLoadedAndChanged() {
  for (auto it = changed_.cbegin(); it != changed_.cend(); ++it) loaded_.insert(it.key(), it.value());
  changed_.clear();
}

QVariant AgentOptions::getOptionList(const QString& prefix, const QString& part) const {
  QVariantList list;
  const gui::OptionsHash copy = loaded_;
  for (auto it = copy.cbegin(); it != copy.cend(); ++it) {
    const QString& key = it.key();
    if (!key.contains(prefix)) continue;
    // The cut is by length from the start of the key: prefix "ab." and key "ab.c.d" leave "c.d".
    // An empty part accepts every key that passed the check above.
    if (!key.mid(prefix.size()).contains(part)) continue;
    if (!list.contains(it.value())) list << it.value();
  }
  return QVariant(list);
}

QString AgentOptions::getOptionNameByValue(QVariant& value) const {
  // Compared as text, so the boolean true matches the string "true", and an empty value also
  // matches a key that has no value yet.
  const QString text = value.toString();
  for (auto it = loaded_.cbegin(); it != loaded_.cend(); ++it) {
    if (it.value().toString() == text) return it.key();
  }
  return QString();
}

// Emits nothing and leaves changed_ alone, so a pending edit still wins in getOption().
void AgentOptions::onOptionsChanged(const QString& name, const QVariant& value) {
  loaded_.insert(name, value);
}
