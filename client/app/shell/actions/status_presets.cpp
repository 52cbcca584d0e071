/*
 * Keeps the user's status presets and collects edits to them until they are applied or rolled
 * back. init() fills the two list models and presets_ from the options. After that, added_,
 * changed_ and deleted_ record what is pending, with deleted_backup_ holding the removed values.
 * apply() hands the three records to the agent, rollback() takes additions and deletions back, and
 * both end by emptying them.
 */
#include "client/app/shell/actions/status_presets.h"

#include <QCoreApplication>
#include <QDebug>
#include <mutex>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/shell/scene/string_list_model.h"
#include "client/app/singletons.h"

namespace {
const QString kPrefix = QStringLiteral("options.status.presets");
const QString kKey = QStringLiteral("key");
StatusControl* g_instance = nullptr;
}  // namespace

StatusControl* StatusControl::instance() {
  if (!g_instance) {
    g_instance = new StatusControl(qApp);
    registerSingleton(g_instance);
  }
  return g_instance;
}

StatusControl::StatusControl(QObject* parent)
    : QObject(parent),
      presets_model_(new StringListModel(this)),
      statuses_model_(new StringListModel(this)) {}

// Lets instance() build a new object after this one is gone.
StatusControl::~StatusControl() {
  if (g_instance == this) g_instance = nullptr;
}

// The models are set first, as the loop runs over the names in the presets model.
void StatusControl::init() {
  AgentOptions* options = AgentOptions::instance();
  presets_model_->setStringList(options->getOptionList(kPrefix, kKey).toStringList());
  statuses_model_->setStringList(options->getOptionList(kPrefix, "status").toStringList());
  for (const QString& name : presets_model_->stringList()) {
    QVariant value(name);
    // The name key is prefix + middle + "key"; status and message keys are
    // prefix + middle + "status" / "message".
    QString middle = options->getOptionNameByValue(value);
    // For "options.status.presets.3.key" this leaves ".3.", from which
    // "options.status.presets.3.status" is built. remove() takes out every occurrence, so the
    // middle part must not itself contain "key".
    middle.remove(kPrefix);
    middle.remove(kKey);
    const QString status = options->getOption(kPrefix + middle + "status").toString();
    const QString message = options->getOption(kPrefix + middle + "message").toString();
    qDebug().noquote() << " GUI: INIT NAME = " + name + " STATUS = " + status +
                              " MESSAGE = " + message;
    presets_.insert(name, gui::StatusPreset{name, status, message});
  }
}

// Cast to QObject* so that the variant holds that type and not the model's own pointer type.
QVariant StatusControl::getPresetsModel() {
  return QVariant::fromValue(static_cast<QObject*>(presets_model_));
}

QVariant StatusControl::getStatusesModel() {
  return QVariant::fromValue(static_cast<QObject*>(statuses_model_));
}

// An unknown name gives an empty text, as value() then returns a default preset.
QString StatusControl::statusForPreset(const QString& name) const {
  return name.isEmpty() ? QString() : presets_.value(name).status;
}

QString StatusControl::messageForPreset(const QString& name) const {
  return name.isEmpty() ? QString() : presets_.value(name).message;
}

QString StatusControl::currentStatus() { return current_status_; }
void StatusControl::setCurrentStatus(QString status) { current_status_ = status; }
QString StatusControl::currentPreset() { return current_preset_; }
QString StatusControl::currentMessage() { return current_message_; }
void StatusControl::setCurrentMessage(QString message) { current_message_ = message; }

// Emits even when the name is unchanged. The setters for status and message emit nothing.
void StatusControl::setCurrentPreset(QString preset) {
  current_preset_ = preset;
  emit currentPresetChanged(preset);
}

void StatusControl::onPresetChanged() {
  if (!deleted_.contains(current_preset_)) changed_.append(current_preset_);
}

// Reads the three current values, so they must be set before this is called.
void StatusControl::onStatusChanged() {
  const gui::StatusPreset preset{current_preset_, current_status_, current_message_};
  if (deleted_.contains(preset.name)) return;
  // A preset that is still pending as added stays so with its new values, and is not listed as
  // changed as well.
  if (added_.contains(preset.name)) {
    added_.insert(preset.name, QVariant::fromValue(preset));
    return;
  }
  changed_.append(preset.name);
  presets_.insert(preset.name, preset);
}

// Uses only the first entry of the list, as the name; status and message come from the current
// values. The name goes to the top of the model.
void StatusControl::addPreset(QStringList list) {
  if (list.isEmpty() || list.first().isEmpty()) return;
  const QString name = list.first();
  const gui::StatusPreset preset{name, current_status_, current_message_};
  added_.insert(name, QVariant::fromValue(preset));
  presets_.insert(name, preset);
  presets_model_->insertRows(0, 1);
  presets_model_->setData(presets_model_->index(0), name, Qt::EditRole);
  // Comes last, so that whoever handles the signal already finds the preset in the map and the
  // model.
  setCurrentPreset(name);
}

void StatusControl::deletePreset(int index) {
  if (index < 0 || index >= presets_model_->rowCount()) return;
  const QString name = presets_model_->index(index).data().toString();
  // Read before the row is removed, while the indexes still hold. Deleting B from A, B, C selects
  // C; deleting C, the last row, selects the empty name.
  const QString next = index + 1 < presets_model_->rowCount()
                           ? presets_model_->index(index + 1).data().toString()
                           : QString();
  // Noted before the signal goes out, so that a change reported for this name is ignored from here
  // on.
  deleted_.append(name);
  presets_model_->removeRows(index, 1);
  setCurrentPreset(next);
  deleted_backup_.insert(name, presets_.value(name));
  presets_.remove(name);
  changed_.removeOne(name);
}

void StatusControl::apply() {
  for (const QString& name : qAsConst(deleted_)) {
    // A name may be in changed_ several times, as each edit appends it; all its entries must go so
    // that a deleted preset is not also sent as changed.
    changed_.removeAll(name);
    presets_.remove(name);
  }
  // The position tells the agent which is which: added, deleted, changed.
  const QVariantList changes{QVariant(added_), QVariant(deleted_), QVariant(changed_)};
  if (AgentApi* agent = agentApi()) agent->applyStatusPresets(changes);
  clearPending();
}

void StatusControl::rollback() {
  for (auto it = added_.constBegin(); it != added_.constEnd(); ++it) {
    presets_.remove(it.key());
    // Looked up again for each name, since every removal shifts the rows below it.
    const int row = presets_model_->stringList().indexOf(it.key());
    if (row >= 0) presets_model_->removeRows(row, 1);
  }
  int row = 1;
  for (auto it = deleted_backup_.constBegin(); it != deleted_backup_.constEnd(); ++it, ++row) {
    // Inserting is possible up to one past the last row. With one name left, two restored presets
    // land on rows 1 and 2.
    if (row <= presets_model_->rowCount()) {
      presets_model_->insertRows(row, 1);
      presets_model_->setData(presets_model_->index(row), it.key(), Qt::EditRole);
    }
    presets_.insert(it.key(), it.value());
  }
  clearPending();
}

void StatusControl::clearPending() {
  added_.clear();
  changed_.clear();
  deleted_.clear();
  deleted_backup_.clear();
}
