#pragma once
// The hardware page: microphone, speaker and camera, the two volumes with
// their automatic setup, and the name in the video frame. Device names are
// recorded as bytes.

#include "client/settings/pages/options_view_interface.h"

class OptionsHardware : public SimpleOptionsPage {
  Q_OBJECT

 public:
  explicit OptionsHardware(QQuickItem* parent = nullptr);

  // The wizard window's device lists, shared with the wizard.
  Q_INVOKABLE QVariant micModel() const;
  Q_INVOKABLE QVariant speakerModel() const;
  Q_INVOKABLE QVariant cameraModel() const;

 public slots:
  void optionsChanged(const QString& key, const QVariant& value) override;
  void cancel() override;

 protected:
  QStringList keys() const override;
  QList<QPair<QString, QVariant>> defaults() const override;
};
