#pragma once
// Whether the microphone, the speaker and the camera are switched on, and
// whether the camera is held by another program, for every scene. The
// agent owns the states as the options "mic.mute", "spk.mute", "cam.mute"
// (the opposite sense) and "cam.busy": a switch here only writes the option,
// and the state moves when the agent announces it. While the camera stays
// busy the busy signal repeats every second.

#include <QObject>
#include <QString>
#include <QVariant>

class AgentApi;
class RepeatingTimer;

class MediaDeviceState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool micOn READ isMicOn WRITE setMicOn NOTIFY micOnChanged)
  Q_PROPERTY(bool soundOn READ isSoundOn WRITE setSoundOn NOTIFY soundOnChanged)
  Q_PROPERTY(bool videoOn READ isVideoOn WRITE setVideoOn NOTIFY videoOnChanged)
  Q_PROPERTY(bool videoBusy READ isVideoBusy NOTIFY videoBusyChanged)

 public:
  static constexpr int kBusyRepeatMs = 1000;

  // The application's object, made on first use with the application
  // object as parent.
  static MediaDeviceState* instance();
  // An object of its own on `agent`, its busy timer `timer` (taken).
  MediaDeviceState(AgentApi* agent, RepeatingTimer* timer, QObject* parent = nullptr);
  ~MediaDeviceState() override;

  bool isMicOn() const { return mic_; }
  bool isSoundOn() const { return sound_; }
  bool isVideoOn() const { return video_; }
  bool isVideoBusy() const { return busy_; }
  void setMicOn(bool on);
  void setSoundOn(bool on);
  void setVideoOn(bool on);

 public slots:
  void setAllDeviceOn();

 signals:
  void micOnChanged();
  void soundOnChanged();
  void videoOnChanged();
  void videoBusyChanged(bool busy);

 private slots:
  void optionChanged(const QString& option, const QVariant& value);
  void micOn() { setMicOn(true); }
  void micOff() { setMicOn(false); }
  void soundOn() { setSoundOn(true); }
  void soundOff() { setSoundOn(false); }
  void videoOn() { setVideoOn(true); }
  void videoOff() { setVideoOn(false); }
  void sendBusy();

 private:
  void write(const QString& key, bool muted);

  AgentApi* agent_;
  RepeatingTimer* busyTimer_;
  bool mic_ = true;
  bool sound_ = true;
  bool video_ = true;
  bool busy_ = false;
};
