/*
 * Routes the free audio functions to whichever tiAudioHardware sits in one process-wide atomic
 * pointer. A forwarder loads that pointer, makes the matching virtual call and hands its status
 * back unchanged. No lock is taken and nothing is deleted here, so whoever swaps the back-end must
 * keep the old object alive until calls already inside it have returned.
 */
#include "platform/coreaudio/audio_hardware.h"

namespace {
tiAudioHardware* g_backend = nullptr;
// The acquire pairs with the release in the installers: a thread that sees the pointer also sees
// the object as it was when installed.
tiAudioHardware* Backend() { return __atomic_load_n(&g_backend, __ATOMIC_ACQUIRE); }
}  // namespace

tiAudioHardware* AudioHardware_SetBackend(tiAudioHardware* backend) {
  return __atomic_exchange_n(&g_backend, backend, __ATOMIC_ACQ_REL);
}

bool AudioHardware_HasBackend() { return Backend() != nullptr; }

bool AudioHardware_SetBackendIfNone(tiAudioHardware* backend) {
  // The exchange happens only while the pointer is still null, so of two racing installers one
  // wins and the other gets false.
  tiAudioHardware* none = nullptr;
  return __atomic_compare_exchange_n(&g_backend, &none, backend, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

// Reads the pointer once, so the null test and the call use the same back-end even if it is
// swapped in between. It declares a local and ends in a return, so it has to be a function's whole
// body.
#define LC_FORWARD(call) \
  tiAudioHardware* b = Backend(); \
  return b ? b->call : kAudioHardwareNotRunningError

OSStatus AudioHardwareGetProperty(AudioPropertyID id, uint32_t* size, void* data) {
  LC_FORWARD(GetHardwareProperty(id, size, data));
}
OSStatus AudioHardwareAddPropertyListener(AudioPropertyID id, AudioHardwarePropertyListenerProc proc, void* data) {
  LC_FORWARD(AddHardwareListener(id, proc, data));
}
OSStatus AudioHardwareRemovePropertyListener(AudioPropertyID id, AudioHardwarePropertyListenerProc proc) {
  LC_FORWARD(RemoveHardwareListener(id, proc));
}
OSStatus AudioDeviceGetProperty(AudioDeviceID dev, uint32_t ch, bool in, AudioPropertyID id, uint32_t* size,
                                void* data) {
  LC_FORWARD(GetDeviceProperty(dev, ch, in, id, size, data));
}
OSStatus AudioDeviceGetPropertyInfo(AudioDeviceID dev, uint32_t ch, bool in, AudioPropertyID id, uint32_t* size,
                                    bool* writable) {
  LC_FORWARD(GetDevicePropertyInfo(dev, ch, in, id, size, writable));
}
// The time stamp is dropped, as SetDeviceProperty takes none: a change cannot be scheduled for
// later.
OSStatus AudioDeviceSetProperty(AudioDeviceID dev, const AudioTimeStamp*, uint32_t ch, bool in, AudioPropertyID id,
                                uint32_t size, const void* data) {
  LC_FORWARD(SetDeviceProperty(dev, ch, in, id, size, data));
}
OSStatus AudioDeviceAddPropertyListener(AudioDeviceID dev, uint32_t ch, bool in, AudioPropertyID id,
                                        AudioDevicePropertyListenerProc proc, void* data) {
  LC_FORWARD(AddDeviceListener(dev, ch, in, id, proc, data));
}
OSStatus AudioDeviceRemovePropertyListener(AudioDeviceID dev, uint32_t ch, bool in, AudioPropertyID id,
                                           AudioDevicePropertyListenerProc proc) {
  LC_FORWARD(RemoveDeviceListener(dev, ch, in, id, proc));
}
OSStatus AudioDeviceAddIOProc(AudioDeviceID dev, AudioDeviceIOProc proc, void* data) {
  LC_FORWARD(AddIOProc(dev, proc, data));
}
OSStatus AudioDeviceRemoveIOProc(AudioDeviceID dev, AudioDeviceIOProc proc) { LC_FORWARD(RemoveIOProc(dev, proc)); }
OSStatus AudioDeviceStart(AudioDeviceID dev, AudioDeviceIOProc proc) { LC_FORWARD(Start(dev, proc)); }
OSStatus AudioDeviceStop(AudioDeviceID dev, AudioDeviceIOProc proc) { LC_FORWARD(Stop(dev, proc)); }

#undef LC_FORWARD
