#pragma once
// The hardware wizard's window object (window type 15): the microphone,
// speaker and camera lists that the wizard, the hardware page and the
// settings window share, the device tests and the camera preview, and the
// wizard's running state, and the wizard's view.

#include <QByteArray>
#include <QVariant>
#include <QWindow>

#include "client/app/shell/windows/hardware_wizard_window_base.h"

class ByteArrayListModel;
class HardwareWizard;

class HardwareWizardWindow : public HardwareWizardWindowBase {
  Q_OBJECT

 public:
  HardwareWizardWindow();
  ~HardwareWizardWindow() override;

  QWindow* getWidget() override;
  HardwareWizard* view() const { return view_; }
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

 public slots:
  void startWizard() override;
  void closeWizard();
  void setMicrophoneVolume(int volume);
  void setSpeakerVolume(int volume);
  void setMicrophoneLevel(int level);
  void setSpeakerLevel(int level);
  void setSpeakerList(const QList<QByteArray>& names);
  void setMicrophoneList(const QList<QByteArray>& names);
  void setCameraList(const QList<QByteArray>& names);

 private:
  bool closed_ = true;
  HardwareWizard* view_;
  ByteArrayListModel* mics_;
  ByteArrayListModel* speakers_;
  ByteArrayListModel* cameras_;
};
