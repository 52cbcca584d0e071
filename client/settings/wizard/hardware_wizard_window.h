#pragma once
// The hardware wizard's window object (window type 15): the microphone,
// speaker and camera lists that the wizard, the hardware page and the
// settings window share, the device tests and the camera preview, and the
// wizard's running state. Its view is not built yet.

#include <QByteArray>
#include <QVariant>
#include <QWindow>

#include "client/app/shell/windows/hardware_wizard_window_base.h"

class ByteArrayListModel;

class HardwareWizardWindow : public HardwareWizardWindowBase {
  Q_OBJECT

 public:
  HardwareWizardWindow();

  QWindow* getWidget() override { return nullptr; }
  bool isWidgetCreated() override { return false; }
  bool isVisible() override { return !closed_; }

  QVariant getMicModel() const;
  QVariant getSpeakerModel() const;
  QVariant getCameraModel() const;
  ByteArrayListModel* micModel() const { return mics_; }
  ByteArrayListModel* speakerModel() const { return speakers_; }
  ByteArrayListModel* cameraModel() const { return cameras_; }

  void showVideo(void* nativeView, const QByteArray& camera);
  void releaseVideo(WId window);
  void startDynamicTest();
  void stopDynamicTest();
  void startMicrophoneTest();
  void stopMicrophoneTest();
  // The last volumes and levels the agent told, 0-100.
  int microphoneVolume() const { return micVolume_; }
  int speakerVolume() const { return speakerVolume_; }
  int microphoneLevel() const { return micLevel_; }
  int speakerLevel() const { return speakerLevel_; }

 public slots:
  void startWizard() override;
  void closeWizard();
  void setMicrophoneVolume(int volume) { micVolume_ = volume; }
  void setSpeakerVolume(int volume) { speakerVolume_ = volume; }
  void setMicrophoneLevel(int level) { micLevel_ = level; }
  void setSpeakerLevel(int level) { speakerLevel_ = level; }
  void setSpeakerList(const QList<QByteArray>& names);
  void setMicrophoneList(const QList<QByteArray>& names);
  void setCameraList(const QList<QByteArray>& names);

 private:
  bool closed_ = true;
  ByteArrayListModel* mics_;
  ByteArrayListModel* speakers_;
  ByteArrayListModel* cameras_;
  int micVolume_ = 0, speakerVolume_ = 0, micLevel_ = 0, speakerLevel_ = 0;
};
