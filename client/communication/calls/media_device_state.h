#pragma once
// Microphone, sound and camera switches as the call page shows them, and
// whether the camera is held by another program.

#include <QObject>

class MediaDeviceState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool micOn READ micOn WRITE setMicOn NOTIFY micOnChanged)
  Q_PROPERTY(bool soundOn READ soundOn WRITE setSoundOn NOTIFY soundOnChanged)
  Q_PROPERTY(bool videoOn READ videoOn WRITE setVideoOn NOTIFY videoOnChanged)
  Q_PROPERTY(bool videoBusy READ videoBusy WRITE setVideoBusy NOTIFY videoBusyChanged)

 public:
  static MediaDeviceState* instance();

  bool micOn() const { return mic_; }
  bool soundOn() const { return sound_; }
  bool videoOn() const { return video_; }
  bool videoBusy() const { return busy_; }
  void setMicOn(bool on);
  void setSoundOn(bool on);
  void setVideoOn(bool on);
  void setVideoBusy(bool busy);

 public slots:
  void setAllDeviceOn();

 signals:
  void micOnChanged(bool on);
  void soundOnChanged(bool on);
  void videoOnChanged(bool on);
  void videoBusyChanged(bool busy);

 private:
  explicit MediaDeviceState(QObject* parent);
  bool mic_ = true;
  bool sound_ = true;
  bool video_ = true;
  bool busy_ = false;
};
