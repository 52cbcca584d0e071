#pragma once
// The back-end the audio engine gets when nobody installed one: ALSA, or with
// PARLAVO_AUDIO=virtual a virtual microphone and speaker running in real
// time, for machines without sound and for end-to-end tests:
//   PARLAVO_AUDIO_TONE=<hz>       the microphone plays a tone (else silence)
//   PARLAVO_AUDIO_SOURCE=<file>   ... or a 16-bit PCM WAV file, repeated
//   PARLAVO_AUDIO_RECORD=<file>   the speaker's output is written there as a
//                                 WAV file every second and at exit (kept in
//                                 memory meanwhile: for tests)

// Installs the default once when no back-end is installed; answers whether
// a back-end is installed afterwards.
bool AudioHardware_InstallDefault();
