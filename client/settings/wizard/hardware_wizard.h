#pragma once
// The hardware wizard's own window: "HardwareWizard.qml" with the speakers,
// microphone and video pages, the levels and volumes the agent reports, the
// device tests of the page shown and the camera preview over its place.
// Choices made here are stored at once.

#include <QPointer>
#include <QVariant>
#include <QWindow>

#include "client/app/shell/scene/base_declarative_view.h"

class HardwareWizardWindow;
class OptionsHardware;

class HardwareWizard : public BaseDeclarativeView {
  Q_OBJECT
  Q_PROPERTY(int micLevel READ micLevel NOTIFY micLevelChanged)
  Q_PROPERTY(int speakerLevel READ speakerLevel NOTIFY speakerLevelChanged)
  Q_PROPERTY(int micVolume READ micVolume NOTIFY micVolumeChanged)
  Q_PROPERTY(int speakerVolume READ speakerVolume NOTIFY speakerVolumeChanged)

 public:
  explicit HardwareWizard(HardwareWizardWindow* owner);
  ~HardwareWizard() override;

  int micLevel() const { return micLevel_; }
  int speakerLevel() const { return speakerLevel_; }
  int micVolume() const { return micVolume_; }
  int speakerVolume() const { return speakerVolume_; }
  // Every call announces, an unchanged value too.
  void setMicLevel(int level);
  void setSpeakerLevel(int level);
  void setMicVolume(int volume);
  void setSpeakerVolume(int volume);

  bool hasPreview() const { return !preview_.isNull(); }
  QWindow* preview();

 signals:
  void micLevelChanged();
  void speakerLevelChanged();
  void micVolumeChanged();
  void speakerVolumeChanged();

 public slots:
  void showView();
  QVariant getMicModel() const;
  QVariant getSpeakerModel() const;
  QVariant getCameraModel() const;
  void playTestMelody();
  void pageChanged(int index);
  void setPreviewGeometry();
  void showPreview(const QString& camera);
  void setOption(const QString& option, const QVariant& value);
  void onBaseHidden();
  void onBaseMove();
  void onBusy(bool) {}

 private slots:
  void onLanguageChanged();

 private:
  void hidePreview();

  HardwareWizardWindow* owner_;
  OptionsHardware* options_ = nullptr;
  int micLevel_ = 0, speakerLevel_ = 0, micVolume_ = 100, speakerVolume_ = 100;
  QPointer<QWindow> preview_;
  bool connected_ = false;
};
