#pragma once
// Microphone, sound and camera switches as the call page shows them, and
// whether the camera is held by another program. The switches are the
// agent's options "mic.mute", "spk.mute" and "cam.mute" inverted: a change
// here goes to the agent, a change the agent reports moves the switch.

#include <QObject>
#include <QSet>
#include <QString>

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

 private slots:
  void onOptionChanged(const QString& key, const QVariant& value);

 private:
  explicit MediaDeviceState(QObject* parent);
  // Shows a state without telling the agent; true when it changed.
  bool show(bool* field, bool on);
  // Tells the agent; an answer still due to the first request for the key
  // is then out of date and dropped.
  void write(const char* key, bool muted);

  QSet<QString> asked_;
  QSet<QString> stale_;
  bool mic_ = true;
  bool sound_ = true;
  bool video_ = true;
  bool busy_ = false;
};
