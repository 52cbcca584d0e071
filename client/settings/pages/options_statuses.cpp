/*
 * Connects the statuses page to the two places where its edits wait. The idle options go through
 * the base class into pending changes, while presets, the current status and its message are
 * forwarded to the one StatusControl instance, so the page keeps no copy of them. apply() sends
 * the store's preset changes and cancel() rolls them back. keys() and defaults() feed the base
 * class when options are loaded or restored.
 */
#include "client/settings/pages/options_statuses.h"

#include <QtQml>

#include "client/app/shell/actions/status_presets.h"
#include "client/app/shell/scene/string_list_model.h"
#include "client/settings/dialogs/input_dialog.h"

namespace {
// The scene's page object and the one SetupMain owns meet here: presets edited on screen are sent
// although apply() runs on the other object.
StatusControl* store() { return StatusControl::instance(); }
}  // namespace

OptionsStatuses::OptionsStatuses(QQuickItem* parent) : SimpleOptionsPage(parent) {
  // The QML type becomes known when the first page object is built, so one has to exist before a
  // scene imports it; SetupMain's constructor makes one.
  qmlRegisterType<OptionsStatuses>("OptionsStatuses", 1, 0, "OptionsStatuses");
}

QVariant OptionsStatuses::getPresetsModel() const { return store()->getPresetsModel(); }
QVariant OptionsStatuses::getStatusesModel() const { return store()->getStatusesModel(); }
QString OptionsStatuses::statusForPreset(const QString& preset) const { return store()->statusForPreset(preset); }
QString OptionsStatuses::messageForPreset(const QString& preset) const { return store()->messageForPreset(preset); }
void OptionsStatuses::addPreset(const QStringList& list) { store()->addPreset(list); }
void OptionsStatuses::deletePreset(int index) { store()->deletePreset(index); }

// A name already in the list is refused: the store would list it twice.
void OptionsStatuses::showDlgAddPreset() {
  auto* dialog = new settings::InputDialog(QStringLiteral("/AddStatusPreset.qml"));
  // The returned text is the reason for refusal, and an empty string lets the name pass. The
  // comparison is case-sensitive: "Away" does not block "away".
  dialog->setCheck([](const QString& name) {
    return store()->presetsModel()->stringList().contains(name) ? tr("A preset with this name already exists")
                                                               : QString();
  });
  // The store is the receiver, so the connection does not depend on this page still existing when
  // the user confirms.
  connect(dialog, &settings::InputDialog::apply, store(), &StatusControl::addPreset);
  dialog->show();
}

// The change set goes even when it holds nothing.
void OptionsStatuses::apply(const QString& className) {
  if (isMe(className)) store()->apply();
}

// The base clears the option edits; the preset edits live in the store and need their own
// rollback.
void OptionsStatuses::cancel() {
  SimpleOptionsPage::cancel();
  store()->rollback();
}

QString OptionsStatuses::currentStatus() const { return store()->currentStatus(); }

void OptionsStatuses::setCurrentStatus(const QString& status) {
  store()->setCurrentStatus(status);
  emit currentStatusChanged();
}

QString OptionsStatuses::currentPreset() const { return store()->currentPreset(); }

void OptionsStatuses::setCurrentPreset(const QString& preset) {
  // An empty name is ignored, so the preset chosen before stays.
  if (preset.isEmpty()) return;
  qDebug().noquote() << "GUI: OPTIONS_STATUSES CURRENT PRESET changed " + preset;
  store()->setCurrentPreset(preset);
}

QString OptionsStatuses::currentMessage() const { return store()->currentMessage(); }

void OptionsStatuses::setCurrentMessage(const QString& message) {
  store()->setCurrentMessage(message);
  emit currentMessageChanged();
}

void OptionsStatuses::onPresetChanged() { store()->onPresetChanged(); }
void OptionsStatuses::onStatusChanged() { store()->onStatusChanged(); }

QStringList OptionsStatuses::keys() const {
  // The spelling "not-availible" is part of the key and must stay the same here and in defaults().
  return {"options.status.auto-away.use-away",          "options.status.auto-away.message",
          "options.status.auto-away.away-after",        "options.status.auto-away.use-not-available",
          "options.status.auto-away.not-availible-after", "options.status.presets"};
}

// The presets are not restored.
QList<QPair<QString, QVariant>> OptionsStatuses::defaults() const {
  // restoreDefault() sends these at once, without waiting for Apply.
  return {{"options.status.auto-away.use-away", true},
          {"options.status.auto-away.message", QString("Auto status")},
          {"options.status.auto-away.away-after", 10},
          {"options.status.auto-away.use-not-available", true},
          {"options.status.auto-away.not-availible-after", 30}};
}
