/*
 * Lets callers work one audio thread through abstract classes instead of its own type. A caller
 * starts at the root, asks it for the device or the control view, and gets back the same object
 * seen through another base. That object's only data member is a pointer to the thread, so the
 * state a call reads or changes lies outside it. Results come back as return values or through
 * pointers the caller supplies.
 */
#pragma once

// The three views through which the media engine steers the audio thread:
// the root tSpeechEnh, the device view tiAudioDevices and the control view
// tiAudioControl. Each operation calls the audio thread's own.

#include <stdint.h>

#include "engine/media/audio/voice_processing/echo/zeq.h"

class tAudioThread;
class tAudioHookPoint;
class tMicAutoDetect;
class tTraceFileManager;
class tiAudioRenderMixer;
struct tsAudioParams;
struct tsAudioState;
struct tsWexlanaParams;

// tAudioThreadViews overrides each pure virtual here, so a new one needs its override there too,
// or that class turns abstract and can't be created.
class tiAudioDevices {
 public:
  virtual const char* GetCaptureDeviceName() = 0;
  virtual bool SetCaptureDeviceName(const char* name) = 0;
  virtual const char* GetRenderDeviceName() = 0;
  virtual bool SetRenderDeviceName(const char* name) = 0;
  // The microphone probe asks the thread for the same mask. It sets the variable to 0 before the
  // call and takes bit 0 as the sign that there is an input device.
  virtual int GetDeviceCapabilities(uint32_t* caps) = 0;
  virtual uint16_t GetCaptureLevel() = 0;
  virtual uint16_t GetRenderLevel() = 0;
  virtual uint16_t GetMicGain() = 0;
  virtual bool SetMicGain(uint16_t gain) = 0;
  virtual uint16_t GetSpeakerGain() = 0;
  virtual bool SetSpeakerGain(uint16_t gain) = 0;
  virtual float GetEchoReturnLevel() = 0;
  virtual bool GetPlaybackLevels(float* speech, float* noise) = 0;
  virtual bool GetEchoLevels(float* echoReturn, float* reference) = 0;
  // names points to rows of 256 characters, and max counts rows, not bytes. The probe calls the
  // thread's own operation twice: with max 0 and null names for the count, then with that count
  // and an array of as many rows.
  virtual int EnumInputDeviceNames(int max, char (*names)[256], int skip) = 0;
  virtual int EnumOutputDeviceNames(int max, char (*names)[256], int skip) = 0;
  virtual bool GetSpeakerMute() = 0;
  virtual bool SetSpeakerMute(bool mute) = 0;
  virtual bool IsAudioInterfaceTypeSupported(int type) = 0;
  virtual int EnumAudioInterfaceTypes(int* types) = 0;
  virtual const char* GetAudioInterfaceTypeName(int type) = 0;
  virtual bool GetAudioInterfaceType(int* type) = 0;
  virtual int SetAudioInterfaceType(int type) = 0;
  // The microphone probe takes 0 to mean that there are no lines to choose between, and puts any
  // other value back once it has measured the device.
  virtual int GetRecordingLine() = 0;
  virtual void SetRecordingLine(int line) = 0;
  virtual bool GetReservedDeviceValue(int value) = 0;
  virtual bool SetReservedDeviceValue(int value) = 0;
  // An advanced control is addressed by its kind and an index from 0 to this count minus one. Kind
  // 2 holds the input switches, which the microphone probe sets to 1 and 0.
  virtual int GetAdvControlCount(int kind) = 0;
  virtual int GetAdvControlName(int kind, int index, char* name) = 0;
  virtual int GetAdvControlValue(int kind, int index, int* value) = 0;
  virtual int SetAdvControlValue(int kind, int index, int value) = 0;
  virtual const char* GetDefaultCaptureDeviceName() = 0;
  virtual const char* GetDefaultRenderDeviceName() = 0;
  virtual void GetMicBoost(bool* on, bool* off) = 0;
  virtual bool SetMicBoost(bool on, bool off) = 0;
  virtual bool GetCaptureBufferedMs(int32_t* ms) = 0;
  virtual bool GetRenderBufferedMs(int32_t* ms) = 0;

 protected:
  // Protected and not virtual, as in the other two views: delete on a view pointer does not
  // compile, so a holder lets go through tSpeechEnh::Delete instead.
  ~tiAudioDevices() {}
};

class tiAudioControl {
 public:
  virtual bool SetWexlanaParams(const tsWexlanaParams* params) = 0;
  virtual bool GetWexlanaParams(tsWexlanaParams* params) = 0;
  virtual int Start() = 0;
  virtual bool Stop() = 0;
  // tMicAutoDetect::Start refuses with error -9 while the thread runs, so the thread has to be
  // stopped before a detection.
  virtual bool IsThreadRunning() = 0;
  virtual void RunGainControl(bool run) = 0;
  virtual bool IsGainControlRunning() = 0;
  virtual void SetLogLevel(int level) = 0;
  virtual bool SetSampleTrace(tTraceFileManager* manager) = 0;
  // Six values of one type in a row: the compiler can't catch two that are swapped. The getter
  // below takes its pointers in the same order.
  virtual bool SetVoiceChangerParams(int32_t mode, int32_t pitch, int32_t formant, int32_t overall, int32_t fold,
                                     int32_t gain) = 0;
  virtual void GetVoiceChangerParams(int32_t* mode, int32_t* pitch, int32_t* formant, int32_t* overall,
                                     int32_t* fold, int32_t* gain) = 0;
  virtual int GetAudioParams(tsAudioParams* params) = 0;
  virtual int SetAudioParams(tsAudioParams* params) = 0;
  virtual int GetAudioState(tsAudioState* state) = 0;

 protected:
  ~tiAudioControl() {}
};

class tSpeechEnh {
 public:
  virtual void Delete() = 0;
  virtual tiAudioDevices* GetDeviceInterface() = 0;
  virtual tiAudioControl* GetControlInterface() = 0;
  virtual const char* GetVersion() = 0;
  virtual tiAudioRenderMixer* GetMixer() = 0;
  virtual tMicAutoDetect* GetMicAutoDetect() = 0;
  virtual tAudioHookPoint* GetHookPoint(int id) = 0;

 protected:
  ~tSpeechEnh() {}
};

// The views of one audio thread; they live as long as it.
class tAudioThreadViews : public tSpeechEnh, public tiAudioDevices, public tiAudioControl {
 public:
  explicit tAudioThreadViews(tAudioThread* thread) : m_thread(thread) {}
  // Virtual here although the bases' destructors are not, so deletion works through a
  // tAudioThreadViews pointer. It leaves the thread alone.
  virtual ~tAudioThreadViews() {}

  // tSpeechEnh
  void Delete() override;
  // Converting this to a base other than the first shifts the address, so the result differs in
  // value from the root's pointer. Cast between the views through this class; a reinterpret_cast
  // would reach the wrong virtual table.
  tiAudioDevices* GetDeviceInterface() override { return this; }
  tiAudioControl* GetControlInterface() override { return this; }
  const char* GetVersion() override;
  tiAudioRenderMixer* GetMixer() override;
  tMicAutoDetect* GetMicAutoDetect() override;
  tAudioHookPoint* GetHookPoint(int id) override;

  // tiAudioDevices
  const char* GetCaptureDeviceName() override;
  bool SetCaptureDeviceName(const char* name) override;
  const char* GetRenderDeviceName() override;
  bool SetRenderDeviceName(const char* name) override;
  int GetDeviceCapabilities(uint32_t* caps) override;
  uint16_t GetCaptureLevel() override;
  uint16_t GetRenderLevel() override;
  uint16_t GetMicGain() override;
  bool SetMicGain(uint16_t gain) override;
  uint16_t GetSpeakerGain() override;
  bool SetSpeakerGain(uint16_t gain) override;
  float GetEchoReturnLevel() override;
  bool GetPlaybackLevels(float* speech, float* noise) override;
  bool GetEchoLevels(float* echoReturn, float* reference) override;
  int EnumInputDeviceNames(int max, char (*names)[256], int skip) override;
  int EnumOutputDeviceNames(int max, char (*names)[256], int skip) override;
  bool GetSpeakerMute() override;
  bool SetSpeakerMute(bool mute) override;
  bool IsAudioInterfaceTypeSupported(int type) override;
  int EnumAudioInterfaceTypes(int* types) override;
  const char* GetAudioInterfaceTypeName(int type) override;
  bool GetAudioInterfaceType(int* type) override;
  int SetAudioInterfaceType(int type) override;
  int GetRecordingLine() override;
  void SetRecordingLine(int line) override;
  bool GetReservedDeviceValue(int value) override;
  bool SetReservedDeviceValue(int value) override;
  int GetAdvControlCount(int kind) override;
  int GetAdvControlName(int kind, int index, char* name) override;
  int GetAdvControlValue(int kind, int index, int* value) override;
  int SetAdvControlValue(int kind, int index, int value) override;
  const char* GetDefaultCaptureDeviceName() override;
  const char* GetDefaultRenderDeviceName() override;
  void GetMicBoost(bool* on, bool* off) override;
  bool SetMicBoost(bool on, bool off) override;
  bool GetCaptureBufferedMs(int32_t* ms) override;
  bool GetRenderBufferedMs(int32_t* ms) override;

  // tiAudioControl
  bool SetWexlanaParams(const tsWexlanaParams* params) override;
  bool GetWexlanaParams(tsWexlanaParams* params) override;
  int Start() override;
  bool Stop() override;
  bool IsThreadRunning() override;
  void RunGainControl(bool run) override;
  bool IsGainControlRunning() override;
  void SetLogLevel(int level) override;
  bool SetSampleTrace(tTraceFileManager* manager) override;
  bool SetVoiceChangerParams(int32_t mode, int32_t pitch, int32_t formant, int32_t overall, int32_t fold,
                             int32_t gain) override;
  void GetVoiceChangerParams(int32_t* mode, int32_t* pitch, int32_t* formant, int32_t* overall, int32_t* fold,
                             int32_t* gain) override;
  int GetAudioParams(tsAudioParams* params) override;
  int SetAudioParams(tsAudioParams* params) override;
  int GetAudioState(tsAudioState* state) override;

 private:
  // Not owned: the destructor does not free it.
  tAudioThread* m_thread;
};
