#pragma once
// Status presets: named pairs of a presence status and a status message.
// The settings page adds, deletes and edits them here; apply() sends the
// pending changes to the agent in one call, rollback() forgets them.

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "client/app/agent/gui_records.h"

class StringListModel;

class StatusControl : public QObject {
  Q_OBJECT

 public:
  static StatusControl* instance();
  ~StatusControl() override;

  // Fills the models and the preset table from the option cache.
  void init();

  QVariant getPresetsModel();
  QVariant getStatusesModel();
  StringListModel* presetsModel() const { return presets_model_; }
  StringListModel* statusesModel() const { return statuses_model_; }

  QString statusForPreset(const QString& name) const;
  QString messageForPreset(const QString& name) const;

  void apply();
  void rollback();

  // Pending state, for tests and the settings page.
  const QHash<QString, gui::StatusPreset>& presets() const { return presets_; }
  const QVariantHash& added() const { return added_; }
  const QStringList& deleted() const { return deleted_; }
  const QStringList& changed() const { return changed_; }

 signals:
  void currentPresetChanged(QString newPreset);

 public slots:
  void addPreset(QStringList list);
  void deletePreset(int index);
  QString currentStatus();
  void setCurrentStatus(QString status);
  QString currentPreset();
  void setCurrentPreset(QString preset);
  QString currentMessage();
  void setCurrentMessage(QString message);
  void onPresetChanged();
  void onStatusChanged();

 private:
  explicit StatusControl(QObject* parent);
  void clearPending();

  QString current_preset_;
  QString current_status_;
  QString current_message_;
  StringListModel* presets_model_;
  StringListModel* statuses_model_;
  QHash<QString, gui::StatusPreset> presets_;
  QVariantHash added_;
  QStringList deleted_;
  QStringList changed_;
  QHash<QString, gui::StatusPreset> deleted_backup_;
};
