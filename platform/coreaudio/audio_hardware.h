#pragma once

// Audio hardware calls as the device layer uses them: hardware and device
// properties, property listeners, I/O procedures, start and stop. Every call
// goes to the installed back-end; with none installed they fail.

#include <stddef.h>
#include <stdint.h>

typedef uint32_t AudioObjectID;
typedef AudioObjectID AudioDeviceID;
typedef int32_t OSStatus;
typedef uint32_t AudioPropertyID;

enum : OSStatus {
  kAudioHardwareNoError = 0,
  kAudioHardwareNotRunningError = 0x73746f70,        // 'stop'
  kAudioHardwareUnknownPropertyError = 0x77686f3f,   // 'who?'
  kAudioHardwareBadPropertySizeError = 0x2173697a,   // '!siz'
  kAudioHardwareBadDeviceError = 0x21646576,         // '!dev'
  kAudioHardwareIllegalOperationError = 0x6e6f7065,  // 'nope'
};

enum : AudioPropertyID {
  kAudioHardwarePropertyDevices = 0x64657623,               // 'dev#'
  kAudioHardwarePropertyDefaultInputDevice = 0x64496e20,    // 'dIn '
  kAudioHardwarePropertyDefaultOutputDevice = 0x644f7574,   // 'dOut'
  kAudioDevicePropertyDeviceIsAlive = 0x6c69766e,           // 'livn'
  kAudioDevicePropertyDeviceName = 0x6e616d65,              // 'name'
  kAudioDevicePropertyDeviceUID = 0x75696420,               // 'uid '
  kAudioDevicePropertyModelUID = 0x6d756964,                // 'muid'
  kAudioDevicePropertyNominalSampleRate = 0x6e737274,       // 'nsrt'
  kAudioDevicePropertyAvailableNominalSampleRates = 0x6e737223,  // 'nsr#'
  kAudioDevicePropertyStreamFormat = 0x73666d74,            // 'sfmt'
  kAudioDevicePropertyStreamConfiguration = 0x736c6179,     // 'slay'
  kAudioDevicePropertyStreams = 0x73746d23,                 // 'stm#'
  kAudioDevicePropertyTransportType = 0x7472616e,           // 'tran'
  kAudioDevicePropertyVolumeScalar = 0x766f6c6d,            // 'volm'
  kAudioDevicePropertyMute = 0x6d757465,                    // 'mute'
};

enum : uint32_t { kAudioDeviceTransportTypeBuiltIn = 0x626c746e, kAudioDeviceTransportTypeUSB = 0x75736220 };

// 40 bytes: interleaved 32-bit float frames.
struct AudioStreamBasicDescription {
  double mSampleRate;
  uint32_t mFormatID;
  uint32_t mFormatFlags;
  uint32_t mBytesPerPacket;
  uint32_t mFramesPerPacket;
  uint32_t mBytesPerFrame;
  uint32_t mChannelsPerFrame;
  uint32_t mBitsPerChannel;
  uint32_t mReserved;
};

struct AudioValueRange {
  double mMinimum;
  double mMaximum;
};

struct AudioBuffer {
  uint32_t mNumberChannels;
  uint32_t mDataByteSize;
  void* mData;
};

struct AudioBufferList {
  uint32_t mNumberBuffers;
  AudioBuffer mBuffers[1];
};

// mSampleTime: the device's count of frames; mHostTime: the monotonic
// clock in microseconds. mFlags says which of them the device gives.
struct AudioTimeStamp {
  double mSampleTime;
  uint64_t mHostTime;
  uint32_t mFlags;
};
enum : uint32_t { kAudioTimeStampSampleTimeValid = 1u << 0, kAudioTimeStampHostTimeValid = 1u << 1 };

// What an I/O procedure answers when it had no room for the input or no
// samples for the output: the back-end counts it as a dropout.
enum : OSStatus { kAudioDeviceIOGlitch = 0x676c6974 };  // 'glit'

typedef OSStatus (*AudioDeviceIOProc)(AudioDeviceID device, const AudioTimeStamp* now, const AudioBufferList* input,
                                      const AudioTimeStamp* inputTime, AudioBufferList* output,
                                      const AudioTimeStamp* outputTime, void* clientData);
typedef OSStatus (*AudioDevicePropertyListenerProc)(AudioDeviceID device, uint32_t channel, bool isInput,
                                                    AudioPropertyID property, void* clientData);
typedef OSStatus (*AudioHardwarePropertyListenerProc)(AudioPropertyID property, void* clientData);

// The back-end that the calls below reach.
class tiAudioHardware {
 public:
  virtual ~tiAudioHardware() {}
  virtual OSStatus GetHardwareProperty(AudioPropertyID id, uint32_t* size, void* data) = 0;
  virtual OSStatus AddHardwareListener(AudioPropertyID id, AudioHardwarePropertyListenerProc proc, void* data) = 0;
  virtual OSStatus RemoveHardwareListener(AudioPropertyID id, AudioHardwarePropertyListenerProc proc) = 0;
  virtual OSStatus GetDeviceProperty(AudioDeviceID dev, uint32_t channel, bool isInput, AudioPropertyID id,
                                     uint32_t* size, void* data) = 0;
  virtual OSStatus GetDevicePropertyInfo(AudioDeviceID dev, uint32_t channel, bool isInput, AudioPropertyID id,
                                         uint32_t* size, bool* writable) = 0;
  virtual OSStatus SetDeviceProperty(AudioDeviceID dev, uint32_t channel, bool isInput, AudioPropertyID id,
                                     uint32_t size, const void* data) = 0;
  virtual OSStatus AddDeviceListener(AudioDeviceID dev, uint32_t channel, bool isInput, AudioPropertyID id,
                                     AudioDevicePropertyListenerProc proc, void* data) = 0;
  virtual OSStatus RemoveDeviceListener(AudioDeviceID dev, uint32_t channel, bool isInput, AudioPropertyID id,
                                        AudioDevicePropertyListenerProc proc) = 0;
  virtual OSStatus AddIOProc(AudioDeviceID dev, AudioDeviceIOProc proc, void* data) = 0;
  virtual OSStatus RemoveIOProc(AudioDeviceID dev, AudioDeviceIOProc proc) = 0;
  virtual OSStatus Start(AudioDeviceID dev, AudioDeviceIOProc proc) = 0;
  virtual OSStatus Stop(AudioDeviceID dev, AudioDeviceIOProc proc) = 0;
};

// Installs the back-end (null removes it); answers the previous one.
tiAudioHardware* AudioHardware_SetBackend(tiAudioHardware* backend);
// Installs the back-end only when none is installed; answers whether it did.
bool AudioHardware_SetBackendIfNone(tiAudioHardware* backend);
bool AudioHardware_HasBackend();

OSStatus AudioHardwareGetProperty(AudioPropertyID id, uint32_t* size, void* data);
OSStatus AudioHardwareAddPropertyListener(AudioPropertyID id, AudioHardwarePropertyListenerProc proc, void* data);
OSStatus AudioHardwareRemovePropertyListener(AudioPropertyID id, AudioHardwarePropertyListenerProc proc);
OSStatus AudioDeviceGetProperty(AudioDeviceID dev, uint32_t channel, bool isInput, AudioPropertyID id,
                                uint32_t* size, void* data);
OSStatus AudioDeviceGetPropertyInfo(AudioDeviceID dev, uint32_t channel, bool isInput, AudioPropertyID id,
                                    uint32_t* size, bool* writable);
OSStatus AudioDeviceSetProperty(AudioDeviceID dev, const AudioTimeStamp* when, uint32_t channel, bool isInput,
                                AudioPropertyID id, uint32_t size, const void* data);
OSStatus AudioDeviceAddPropertyListener(AudioDeviceID dev, uint32_t channel, bool isInput, AudioPropertyID id,
                                        AudioDevicePropertyListenerProc proc, void* data);
OSStatus AudioDeviceRemovePropertyListener(AudioDeviceID dev, uint32_t channel, bool isInput, AudioPropertyID id,
                                           AudioDevicePropertyListenerProc proc);
OSStatus AudioDeviceAddIOProc(AudioDeviceID dev, AudioDeviceIOProc proc, void* data);
OSStatus AudioDeviceRemoveIOProc(AudioDeviceID dev, AudioDeviceIOProc proc);
OSStatus AudioDeviceStart(AudioDeviceID dev, AudioDeviceIOProc proc);
OSStatus AudioDeviceStop(AudioDeviceID dev, AudioDeviceIOProc proc);
