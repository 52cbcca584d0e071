#pragma once
// The statuses page: automatic away and not-available after idle minutes
// with their status message, and the door to the status presets, which the
// preset store keeps and Apply sends as one change set.

#include "client/settings/pages/options_view_interface.h"

class OptionsStatuses : public SimpleOptionsPage {
  Q_OBJECT
  Q_PROPERTY(QString currentStatus READ currentStatus WRITE setCurrentStatus NOTIFY currentStatusChanged)
  Q_PROPERTY(QString currentPreset READ currentPreset WRITE setCurrentPreset NOTIFY currentPresetChanged)
  Q_PROPERTY(QString currentMessage READ currentMessage WRITE setCurrentMessage NOTIFY currentMessageChanged)

 public:
  explicit OptionsStatuses(QQuickItem* parent = nullptr);

  Q_INVOKABLE QVariant getPresetsModel() const;
  Q_INVOKABLE QVariant getStatusesModel() const;
  Q_INVOKABLE QString statusForPreset(const QString& preset) const;
  Q_INVOKABLE QString messageForPreset(const QString& preset) const;
  Q_INVOKABLE void addPreset(const QStringList& list);
  Q_INVOKABLE void deletePreset(int index);
  // Opens the add-preset window; it adds through the preset store.
  Q_INVOKABLE void showDlgAddPreset();

 signals:
  void currentPresetChanged();
  void currentStatusChanged();
  void currentMessageChanged();

 public slots:
  void apply(const QString& className) override;
  void cancel() override;
  QString currentStatus() const;
  void setCurrentStatus(const QString& status);
  QString currentPreset() const;
  void setCurrentPreset(const QString& preset);
  QString currentMessage() const;
  void setCurrentMessage(const QString& message);
  void onPresetChanged();
  void onStatusChanged();

 protected:
  QStringList keys() const override;
  QList<QPair<QString, QVariant>> defaults() const override;
};
