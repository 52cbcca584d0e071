#pragma once

// The media engine's C interface. Every function may be called from any
// thread; all return a result code (HX_RESULT) unless said otherwise.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t HX_RESULT;

enum {
  HX_OK = 0,
  HX_E_FAIL = 1,
  HX_E_NOT_INITIALIZED = 2,
  HX_E_BAD_ARGUMENT = 3,
  HX_E_NO_CHANNEL = 4,
  HX_E_BAD_VALUE = 5,
  HX_E_OUT_OF_MEMORY = 6,
  HX_E_NOT_SUPPORTED = 7,
  HX_E_NO_PUSH_PATH = 8,
  HX_E_PROTECTION_INCOMPLETE = 9,
  HX_E_NOT_STARTED = 10,
  HX_E_NOT_AVAILABLE = 12,
  HX_E_ON_HOLD = 13,
  HX_E_RTCP_DISABLED = 15,
  HX_E_NO_PARTICIPANT = 16,
  HX_E_NOT_ALLOWED = 17,
  HX_E_NOTHING_AVAILABLE = 25,
  HX_E_SRTP_INIT = 26,
  HX_E_ALREADY_STARTED = 27,
  HX_E_PORTS_NOT_ALLOCATED = 28
};

// Channels of one kind (audio or video) that may exist at a time.
enum { HX_MAX_CHANNELS_PER_KIND = 5 };

// Registry type masks of handle objects.
enum {
  HX_OBJ_PLAY_SOUND = 2,
  HX_OBJ_RECORD_SOUND = 4,
  HX_OBJ_RENDER = 8,
  HX_OBJ_PLAY_VIDEO = 16,
  HX_OBJ_CAMERA = 32,
  HX_OBJ_VIDEO_SOURCE = 48
};

// ---------------------------------------------------------------- records

typedef struct _HX_tSize {
  uint32_t width;
  uint32_t height;
} _HX_tSize;

typedef struct _HX_tRect {
  int32_t left, top, right, bottom;
} _HX_tRect;

typedef struct _HX_tColor {
  uint8_t red, green, blue;
} _HX_tColor;

typedef struct _HX_tImage {
  uint32_t format;  // 0 I420, 1 RGB24, 2 RGB32, 3 BGR24, 4 BGR32, 5 YUYV, 6 UYVY, 7 MJPEG
  _HX_tSize size;
  uint8_t* planes[3];
  uint32_t pitches[3];
  uint32_t timeMs;
  uint32_t timestamp;  // the same time in 90 kHz units
} _HX_tImage;

typedef struct _HX_tFECParams {
  uint8_t media;   // 0..15
  uint8_t fec;     // 0..8
  uint8_t interleaved;
} _HX_tFECParams;

typedef struct _HX_tNotification {
  uint32_t Size;
  uint32_t Kind;
  uint64_t Time;
  // kind-specific payload follows
} _HX_tNotification;

// Record of the common channel events (1000.., 5000, 5001, ...).
typedef struct _HX_tChannelNotification {
  _HX_tNotification header;
  uint64_t channel;
  uint64_t value;
} _HX_tChannelNotification;

// Record of a notification posted with text.
typedef struct _HX_tTextNotification {
  _HX_tNotification header;
  uint64_t handle;
  uint64_t value;
  const char* text;
} _HX_tTextNotification;

typedef void (*HX_NotificationHandler)(void* user, const _HX_tNotification* notification);
typedef void (*HX_DeviceListCallback)(void* user);

#ifdef __cplusplus
}  // extern "C"
#include "engine/media/audio/hooks/audio_hook_point.h"
extern "C" {
#else
// The audio thread's hook record (engine/media/audio/hooks/audio_hook_point.h).
typedef struct _HX_tAudioDataHookParams {
  int32_t hookId;
  uint64_t source;
  void* userData;
  int32_t flags;    // 4: result valid
  uint32_t rate;    // rate code
  int32_t format;   // 0 int16, else float
  uint32_t count;
  void* samples;
  uint32_t result;  // speech activity
} _HX_tAudioDataHookParams;
#endif
typedef void (*HX_AudioDataHook)(struct _HX_tAudioDataHookParams* params);

typedef struct _HX_tVideoDataHookParams {
  uint32_t kind;  // 1 capture, 2 decoded, 3 encoder input
  void* user;
  uint64_t channel;
  uint64_t value;
  _HX_tImage image;
} _HX_tVideoDataHookParams;

typedef void (*HX_VideoDataHook)(_HX_tVideoDataHookParams* params);

typedef struct _HX_tRTPMapEntry {
  const char* name;
  uint8_t payloadType;
  uint32_t clockRate;  // 0: the codec's own
} _HX_tRTPMapEntry;

typedef enum _HXVoice_teAECMode {
  HXVoice_AEC_Mode0 = 0,
  HXVoice_AEC_Mode1 = 1,
  HXVoice_AEC_Mode2 = 2,
  HXVoice_AEC_Mode3 = 3,
  HXVoice_AEC_Mode16 = 16
} _HXVoice_teAECMode;

typedef enum _HXVoice_teEchoPath { HXVoice_EchoPath_Short = 0, HXVoice_EchoPath_Long = 1 } _HXVoice_teEchoPath;

typedef struct _HXVoice_tWexlanaParams {
  uint8_t Enabled;
  int32_t Mode;      // _HXVoice_teAECMode
  int32_t EchoPath;  // _HXVoice_teEchoPath
  uint32_t AecFreq;  // rate code 1..13
  uint8_t AutoMode;
  uint8_t NLP;
  uint8_t CNG;
  uint8_t NoiseSupp;
  uint8_t GainControl;
} _HXVoice_tWexlanaParams;

typedef struct _HXVoice_tCodecParams {
  uint32_t flags;        // caller's request bits; 0x400 asks for dtx
  const char* name;      // 0x1
  uint8_t payloadType;   // 0x2
  uint32_t rateCode;     // 0x4
  uint32_t duration;     // 0x8, 1/8000-s ticks
  uint32_t bitrateIndex; // 0x10
  _HX_tFECParams fec;    // 0x20
  uint32_t options;      // 0x200
  uint32_t optionMask;   // 0x200
  uint8_t dtx;           // 0x400
} _HXVoice_tCodecParams;

typedef struct _HXVoice_tDecodeSettings {
  uint32_t jitterMinMs;
  uint8_t keepTimeScale;
  uint8_t concealment;
} _HXVoice_tDecodeSettings;

// Masked audio parameters: the first word names the fields read or written.
typedef struct _HXVoice_tAudioParams {
  int32_t mask;
  uint8_t speakerMute;       // 0x1
  uint16_t speakerGain;      // 0x2
  uint8_t micMute;           // 0x4
  uint16_t micGain;          // 0x8
  uint8_t mixSpkMute;        // 0x10
  float mixSpkGain;          // 0x20
  uint8_t mixMicMute;        // 0x40
  float mixMicGain;          // 0x80
  uint8_t mixLoopback;       // 0x100
  float mixLoopbackGain;     // 0x200
  int32_t recordingLine;     // 0x400
  int32_t reservedValue;     // 0x800
  int32_t micBoost;          // 0x1000
  uint8_t renderDisabled;    // 0x10000
  uint8_t captureDisabled;   // 0x20000
} _HXVoice_tAudioParams;

typedef struct _HXVoice_tAudioState {
  int32_t mask;
  int32_t render;   // 0x1
  int32_t capture;  // 0x2
} _HXVoice_tAudioState;

typedef struct _HXVoice_tMicAutoDetectCallbacks {
  void (*OnLevel)(void* user, int16_t level);
  void (*OnState)(void* user, uint32_t started);
  void* user;
} _HXVoice_tMicAutoDetectCallbacks;

typedef struct _HXVoice_tMicAutoDetectResult {
  char device[256];  // empty when nothing was detected
  int32_t state;     // 0, 1 or 2
} _HXVoice_tMicAutoDetectResult;

typedef struct _HXVoiceChanger_tParams {
  int32_t mode;
  int32_t values[5];
} _HXVoiceChanger_tParams;

typedef struct _HXVideo_tEncoderParams {
  const char* codecName;
  uint8_t payloadType;
  uint32_t bitrate;       // 0x4
  float frameRate;        // 0x2
  uint32_t keyInterval;   // 0x8
  uint32_t width, height; // 0x10
  int32_t quantiser;      // 0x80; -1: not given
  _HX_tFECParams fec;
  int32_t VEQProfile;     // 0x20000
  int32_t VEQFactor;      // 0x800
  uint32_t optionFlags;   // 0x1
  uint32_t optionMask;
  uint32_t mask;
} _HXVideo_tEncoderParams;

// An application's own video codec, registered on one video channel. The
// engine hands it every picture to encode and every packet to decode.
struct tPicture;
typedef uint32_t (*HXVideo_PushPacket)(void* context, const uint8_t* payload, uint32_t length, uint8_t marker);
typedef struct _HXVideo_tCodecEncodeData {
  const struct tPicture* picture;
  HXVideo_PushPacket push;  // once per RTP payload, marker on the picture's last
  void* pushContext;
  uint32_t maxPayloadSize;  // longer payloads are not sent
  const _HXVideo_tEncoderParams* params;  // changed since the last call, else null
  const _HX_tImage* source;               // changed since the last call (planes null), else null
} _HXVideo_tCodecEncodeData;
typedef struct _HXVideo_tCodecDecodeData {
  const uint8_t* payload;
  uint32_t length;
  uint8_t marker;
  // The picture's format; timeMs is the packet's time stamp. The callback
  // sets the planes when it has a picture.
  _HX_tImage image;
} _HXVideo_tCodecDecodeData;
typedef struct _HXVideo_tCodecRegistration {
  const char* name;
  uint8_t payloadType;
  // A null record: reset. Their results are not looked at.
  int32_t (*encode)(void* user, _HXVideo_tCodecEncodeData* data);
  int32_t (*decode)(void* user, _HXVideo_tCodecDecodeData* data);
  // 0: an encoder object is gone, 1: a decoder object.
  void (*close)(void* user, uint32_t side);
  void* user;
} _HXVideo_tCodecRegistration;

typedef struct _HXVideoRender_Settings {
  void* window;
  uint32_t width, height;
  uint32_t frameAge;
  float minFrameRate;
  float maxFrameRate;
  uint32_t mode;
  uint32_t flag;
} _HXVideoRender_Settings;

typedef struct _HXVideoRender_Params {
  _HX_tColor background;
  void* user;
  void (*beforeDraw)(void* user, void* render, void* context, const _HX_tRect* area);
  void (*afterDraw)(void* user, void* render, void* context, const _HX_tRect* area);
  void (*beforeDrawFrame)(void* user, void* render, void* context, void* channel, uint64_t participant,
                          const _HX_tRect* area, _HX_tRect* src, _HX_tRect* dst, _HX_tSize* size, uint32_t age);
  void (*drawFrame)(void* user, void* render, void* context, void* channel, uint64_t participant,
                    const _HX_tRect* area, const _HX_tRect* frame, uint32_t age);
} _HXVideoRender_Params;

// One stream of a layout renderer; the frame size is filled by the renderer.
typedef struct _HXVideoRender_tStreamParams {
  void* channel;         // 0: no channel
  uint64_t participant;  // 0: the channel's own video, or the local video
  _HX_tRect dest;
  uint32_t drawOrder;    // larger is drawn earlier (underneath)
  _HX_tRect margins;
  uint8_t mirror;
  _HX_tSize frameSize;
  _HX_tSize requestedSize;
} _HXVideoRender_tStreamParams;

// A render sink: kind 1 hands frames to a callback, kind 2 draws them into
// a view or layer. A flags mask of 0 means flags 0x12 under 0x1f.
typedef struct _HXVideo_tRenderParams {
  uint32_t kind;
  void* target;
  void (*frameCallback)(void* context, const _HX_tImage* image, void* channel, uint32_t participant);
  void (*closeCallback)(void* context, void* channel, uint32_t participant);
  uint32_t width, height;
  uint32_t flags;
  uint32_t flagsMask;
} _HXVideo_tRenderParams;

typedef enum _HX_tePacketType { HX_PACKET_RTP = 0, HX_PACKET_RTCP = 1 } _HX_tePacketType;
typedef enum _HX_teSecure { HX_SECURE_NONE = 0, HX_SECURE_EXTERNAL = 1, HX_SECURE_SRTP = 2 } _HX_teSecure;
typedef enum _HX_teVideoRenderMode { HX_RENDER_OPENGL = 0x100000, HX_RENDER_CORE_ANIMATION = 0x200000 } _HX_teVideoRenderMode;
typedef int32_t _HXVideoRender_teLayoutType;

typedef struct _HX_tAlarmParams {
  uint32_t mask;  // 1, 2, 4
  uint32_t silenceMs;
  uint32_t limit2;
  uint32_t limit3;
} _HX_tAlarmParams;

typedef void (*HX_ChannelSourceCallback)(void* user, uint64_t channel, uint64_t participant, uint32_t added);
typedef struct _HX_tChannelCallback {
  HX_ChannelSourceCallback callback;
  void* user;
} _HX_tChannelCallback;

typedef struct _HX_tCPULCParams {
  uint8_t Enable;
  float SysLimit;
  float ProcLimit;
  uint32_t unused;
  uint8_t Tracing;
  const char* TraceFolder;
} _HX_tCPULCParams;

typedef struct _HX_tCPULCState {
  uint8_t limited;
  float systemLoad;
  float processLoad;
} _HX_tCPULCState;

// Packet callbacks of transport kind 0 (application); rtcp 1 for RTCP.
typedef void (*HX_SendPacketCallback)(void* instance, int rtcp, const uint8_t* data, uint32_t length, uint64_t channel);
typedef void (*HX_ReleaseCallback)(void* instance, uint64_t channel);
// External protection (secure mode 1): non-zero when the packet was
// processed into out (*outLength: room on entry, bytes on return).
typedef int (*HX_ProtectCallback)(void* user, uint64_t channel, int rtcp, const uint8_t* packet, uint32_t length,
                                  uint8_t* out, uint32_t* outLength);

typedef struct _HXVoice_tStartParams {
  uint32_t transport;  // 0 application, 1 UDP, 2 TCP, 3 pre-allocated UDP receiver
  union {
    const char* remoteAddress;
    HX_SendPacketCallback send;
  } remote;
  union {
    struct {
      uint16_t rtp, rtcp;
    } ports;
    HX_ReleaseCallback release;
  } remotePorts;
  union {
    const char* localAddress;
    void* instance;
  } local;
  uint16_t localRtpPort, localRtcpPort;
  uint8_t ipv6;
  uint8_t acceptRemoteHostOnly;
  uint8_t acceptRemotePortOnly;
  uint8_t noFeedback;
  uint8_t noConference;
  uint8_t rtcpFeedback;
  uint8_t qos;
  uint32_t keepAliveSeconds;
  HX_ProtectCallback protect;
  HX_ProtectCallback unprotect;
  void* protectUser;
  uint32_t secure;  // _HX_teSecure
  uint32_t rtcpStatus;  // 0xffff: RTCP off
  uint32_t packetSize;
} _HXVoice_tStartParams;

typedef struct _HXVideo_tStartParams {
  _HXVoice_tStartParams common;  // keep-alive, callbacks and secure mode as for audio
  void* syncAudioChannel;
  uint32_t unused;
  uint32_t retransmissionDelayMs;
  uint32_t retransmissionTimeMs;
} _HXVideo_tStartParams;

// SRTP of one direction. cipher/auth: 0, 1 (AES-CM), 16 (HMAC-SHA1), 17 (both).
typedef struct _HX_tSRTPParams {
  uint32_t cipher;
  uint32_t auth;
  uint32_t cipherKeyBits;
  uint32_t authKeyBits;
  uint32_t tagBits;
  const uint8_t* key;  // 30 bytes master key and salt
  uint32_t value9;
  uint32_t value2000;
} _HX_tSRTPParams;

// DTLS parameters of one component.
typedef struct _HX_tDtlsParams {
  int32_t role;    // 0 server, 1 client
  int32_t digest;  // of the local fingerprint: 3 SHA-256
  const char* certificate;  // PEM
  uint32_t certificateLength;
  const char* privateKey;   // PEM
  uint32_t privateKeyLength;
} _HX_tDtlsParams;

typedef void (*HX_PlayoutNotifyHandler)(void* user, uint64_t channel, uint64_t participant, uint32_t timestamp);
typedef void (*HX_DTMFCallback)(void* user, uint64_t participant, uint16_t character, int state);

// mask 0x1 callback, 0x2 redundant, 0x4 in-band sending, 0x8 in-band
// detection, 0x10 in-band suppression.
typedef struct _HX_tDTMFParams {
  uint32_t mask;
  void* user;
  HX_DTMFCallback callback;
  uint8_t redundant, inBandSending, inBandDetection, inBandSuppression;
} _HX_tDTMFParams;

// Application data over RTP (a payload type of its own) and RTCP APP.
typedef struct _HX_tAppRTPPacket {
  uint8_t marker, payloadType;
  uint16_t sequenceNumber;
  uint32_t timestamp;
  uint32_t length;
  const uint8_t* data;
} _HX_tAppRTPPacket;
typedef struct _HX_tAppRTCPPacket {
  uint8_t subtype;
  char name[4];
  uint32_t length;
  const uint8_t* data;
} _HX_tAppRTCPPacket;
typedef void (*HX_AppRTPDataHandler)(void* user, uint64_t channel, uint64_t participant,
                                     const _HX_tAppRTPPacket* packet);
typedef void (*HX_AppRTCPDataHandler)(void* user, uint64_t channel, uint64_t participant,
                                      const _HX_tAppRTCPPacket* packet);

// Records whose layout belongs to the media channel.
// RTP information of a channel. Mask bits: 0x1 SSRC, 0x2 the encoder's
// current RTP timestamp (read only), 0x10 CNAME, 0x20 NAME, 0x40 EMAIL,
// 0x80 PHONE, 0x100 LOC, 0x200 TOOL, 0x400 NOTE, 0x800 PRIV (prefix and
// value). Texts hold at most 254 characters.
typedef struct _HX_tChannelInfo {
  uint32_t mask;
  uint32_t ssrc;
  uint32_t timestamp;
  char sdes[9][255];  // CNAME ... NOTE, PRIV prefix, PRIV value
} _HX_tChannelInfo;
// RTP information of a participant: the bits above, and 0x2 the RTP
// timestamp last played, 0x4 the mixer's participant id, 0x1000 the IPv4
// address (host order), 0x2000 the port.
typedef struct _HX_tParticipantInfo {
  uint32_t mask;
  uint32_t address;
  uint16_t port;
  uint32_t ssrc;
  uint32_t timestamp;
  uint64_t mixer;
  char sdes[9][255];
} _HX_tParticipantInfo;
typedef struct _HX_tRTCPChannelReport {
  uint32_t elapsedMs, ntpSec, ntpFrac, rtpTs, packets, octets;
} _HX_tRTCPChannelReport;
// One RTCP report of a participant: ms since it went or came (0 never),
// a report block and, for the sender report, the sender information.
typedef struct _HX_tRTCPReport {
  uint32_t elapsedMs;
  uint32_t ssrc;
  uint32_t highestSequence, jitter, lsr, dlsr;
  int32_t cumulativeLost;
  uint8_t fractionLost;
  uint32_t ntpSec, ntpFrac, rtpTs, packets, octets;
} _HX_tRTCPReport;
// One XR VoIP-metrics block (RFC 3611 4.7) and ms since it went or came
// (0 never).
typedef struct _HX_tVoIPMetrics {
  uint32_t elapsedMs;
  uint32_t ssrc;
  uint8_t lossRate, discardRate, burstDensity, gapDensity;
  uint16_t burstDuration, gapDuration, roundTripDelay, endSystemDelay;
  uint8_t signalLevel, noiseLevel, rerl, gmin, rFactor, extRFactor, mosLq, mosCq, rxConfig;
  uint16_t jbNominal, jbMaximum, jbAbsMaximum;
} _HX_tVoIPMetrics;
typedef struct _HX_tChannelStatistics _HX_tChannelStatistics;
typedef struct _HX_tParticipantStatistics _HX_tParticipantStatistics;
// The network part of HX_GetParticipantStatistics (its last record): the
// round trip the peer's receiver reports give, 0 until one came.
typedef struct _HX_tNetworkStatistics {
  float roundTripMs;
  float smoothedRoundTripMs;  // over every peer of the channel
  float lossPercent;          // of our stream, as the peer reports it
  float cumulativeLost;
} _HX_tNetworkStatistics;
// Incoming audio statistics of one participant.
typedef struct _HX_tIncomingStatistics {
  uint32_t ssrc;
  uint32_t codecType, payloadType;
  uint64_t packetsReceived, bytesReceived, packetsLost, packetsRepaired;
  float packetRate, bitRate;
  float jitterMs;
  uint32_t bufferedMs, msSinceArrival, decodeTimeMs;
  uint64_t packetsSent, bytesSent;
  uint32_t quality;
  uint32_t srtpRtpCalls, srtpRtpFailures, srtpRtcpCalls, srtpRtcpFailures;
} _HX_tIncomingStatistics;
// Masked audio settings of a channel: its decoding (0x1 output flag, 0x2
// gain, 0x40 second gain, 0x80 concealment, 0x100 keep time scale, 0x200
// jitter minimum, 0x400 jitter maximum, 0x800 comfort noise) and its
// microphone stream (0x4 microphone muted, 0x8 microphone gain, 0x10 linked
// to the other channels of its mixer group, 0x20 the mixer group).
typedef struct _HX_tChannelAudioParams {
  uint32_t mask;
  uint8_t outputFlag;
  float gain1;
  uint8_t micByte;
  float micValue;
  uint8_t linked;
  uint64_t mixerValue;
  float gain2;
  uint8_t concealment, keepTimeScale;
  uint32_t jitterMinMs, jitterMaxMs;
  uint8_t comfortNoise;
} _HX_tChannelAudioParams;
// Adaptive rate search of a stream; streams with the same group key share
// one search. Voice profiles 0..6 and 9; the video fields follow.
typedef struct _HX_tArsParams {
  uint8_t enable;
  uint8_t autofec;
  uint32_t profile;
  void* group;
  uint32_t bitrate, maxBitrate, minBitrate;  // bit/s
  uint32_t maxPacketMs;                      // 0: the codec's most frames
  float minFramerate, maxFramerate;
  uint32_t decrease;
} _HX_tArsParams;
// Conference parameters of a channel; mask 0x1 the layout value (video).
typedef struct _HXConf_tChannelParams {
  uint32_t mask;
  uint8_t layout;
} _HXConf_tChannelParams;
// A conference participant; mask 0x1 kind, 0x2 participant, 0x4 SSRC,
// 0x8 state, 0x10 uid, 0x20 name, 0x100 target layers, 0x200
// participants, 0x400 requested bit rate.
typedef struct _HXConf_tParticipantInfo {
  uint32_t mask;
  uint32_t kind;
  uint64_t participant;
  uint32_t ssrc;
  uint32_t state;
  char uid[256];
  char displayName[256];
  uint32_t targetLayers, participants;
  uint32_t requestBitrate;
} _HXConf_tParticipantInfo;
// A screen-sharing entry; flags bit 15: the second stream is valid.
typedef struct _HXConf_tParticipantSSInfo {
  uint32_t inUse;
  uint64_t participant;
  uint32_t ssrc;
  uint16_t voiceActivity, flags;
  uint64_t participant2;
  uint32_t ssrc2;
} _HXConf_tParticipantSSInfo;
typedef struct _HXConf_tParticipantInfo _HXConf_tRemoteInfo;
// Decoder settings of a video channel (participant 0: the channel's
// defaults, which every participant takes) or of one participant.
typedef struct _HXVideo_tDecodeSettings {
  uint32_t mask;        // which members below are valid
  uint32_t flags;       // 0x1: 1 deblocking, 2 deringing, 4 key-frame skip, 8 no freeze
  uint32_t flagMask;    // 0x1: the flag bits to change
  uint32_t jbMinSize;   // 0x10, ms
  uint32_t jbMaxSize;   // 0x20, ms
  uint32_t rtxJbDelay;  // 0x40, ms
  uint32_t rtxTime;     // 0x80, ms; channel-wide
} _HXVideo_tDecodeSettings;

// One entry of the video engine's codec list.
typedef struct _HXVideo_tCodecParams {
  const char* name;
  uint8_t flag;  // the entry's byte after its codec type
} _HXVideo_tCodecParams;
typedef struct _HXVideo_tRenderParams _HXVideo_tPreviewRender;
typedef struct _HXVideo_tImagePreprocessParams _HXVideo_tImagePreprocessParams;
typedef struct _HXPlayVideo_tParams _HXPlayVideo_tParams;

// Codecs registered from outside (one audio channel).
typedef struct _HX_tExtEncoderFunctions {
  int (*Destroy)(void* encoder);
  int (*Reset)(void* encoder);
  int (*GetParams)(void* encoder, void* params);
  int (*SetParams)(void* encoder, void* params);
  int (*Encode)(void* encoder, void* record);
} _HX_tExtEncoderFunctions;
typedef struct _HX_tExtDecoderFunctions {
  int (*Destroy)(void* decoder);
  int (*Reset)(void* decoder);
  int (*Decode)(void* decoder, void* record);
} _HX_tExtDecoderFunctions;
typedef struct tsExternalCodec {
  int (*Release)(void* user);
  int (*CreateEncoder)(void* user, const _HX_tExtEncoderFunctions** functions, void** encoder);
  int (*CreateDecoder)(void* user, const _HX_tExtDecoderFunctions** functions, void** decoder);
  int (*GetInfo)(void* user, void* info);
  int (*GetParams)(void* user, void* params);
} tsExternalCodec;

// Sounds. Source and sink types: 0 PCM file, 1 PCM memory, 0x10000 bin file,
// 0x10001 bin memory, 0x20000 WAVE file.
typedef int32_t (*HX_SoundReadFunction)(void* user, void* buffer, uint32_t bytes);
typedef int32_t (*HX_SoundWriteFunction)(void* user, const void* buffer, uint32_t bytes);
typedef void (*HX_SoundDoneFunction)(void* user);

typedef struct tsPlaySoundParams {
  uint32_t flags;
  uint32_t freq;      // 0x1
  float gain;         // 0x2
  uint8_t pause;      // 0x4
  uint8_t speak;      // 0x8
  uint32_t to;        // 0x10: 0 none, 1 all, 2 one channel, 3 one group
  uint64_t target;    // 0x10
  uint8_t mmute;      // 0x20
  uint32_t sourceType;// 0x40
  const char* path;   // 0x80
  uint8_t loop;       // 0x100
  void* user;         // 0x200
  HX_SoundDoneFunction done;
  HX_SoundReadFunction read;
} tsPlaySoundParams;

typedef struct _HXPlaySound_tSimpleParams {
  uint32_t sourceType;
  void* pointer;     // file name or read function
  uint64_t value1;   // loop byte or completion function
  uint64_t value2;   // user data
  uint32_t rateCode;
} _HXPlaySound_tSimpleParams;

typedef struct tsRecordSoundParams {
  uint32_t flags;
  uint32_t sinkType;       // 0x1
  uint32_t rateCode;       // 0x10 (1..13)
  const char* path;        // 0x20
  void* user;              // 0x40
  HX_SoundDoneFunction done;
  HX_SoundWriteFunction write;
  uint8_t pause;           // 0x2
  uint8_t mic;             // 0x4
  uint32_t from;           // 0x8: 0 none, 1 all, 2 one channel, 3 one group
  uint64_t target;
} tsRecordSoundParams;

typedef struct _HXRecordSound_tSimpleParams {
  uint32_t mode;      // 0 microphone, 1 channels, 2 both
  uint32_t sinkType;  // low 16 bits 0 file, 0x40 application
  void* pointer;      // file name or write function
  uint64_t value;     // user data
  uint32_t rateCode;
} _HXRecordSound_tSimpleParams;

typedef struct _HX_tBRTPConverterParams _HX_tBRTPConverterParams;

// ---------------------------------------------------------------- engine

HX_RESULT HX_Init(void);
HX_RESULT HX_Exit(void);
HX_RESULT HX_GetVersion(char* buffer, uint32_t size);
HX_RESULT HX_GetLogLevel(uint32_t* level);
HX_RESULT HX_SetLogLevel(uint32_t level);
HX_RESULT HX_GetLogPath(char* buffer, uint32_t size);
HX_RESULT HX_SetLogPath(const char* path);
HX_RESULT HX_GetSampleTrace(uint8_t* on);
HX_RESULT HX_SetSampleTrace(uint8_t on);
HX_RESULT HX_SetNotificationHandler(HX_NotificationHandler handler, void* user);
HX_RESULT HX_MakePrivateKey(char* buffer, int32_t size, uint32_t* length);
HX_RESULT HX_MakeCertificate(const char* key, int32_t keyLength, int32_t digest, char* buffer, int32_t size,
                             uint32_t* length);
HX_RESULT HX_BRTPConverter_Run(_HX_tBRTPConverterParams* params);
HX_RESULT HX_CV_GetParams(void* params);
HX_RESULT HX_CV_SetParams(void* params);

// ---------------------------------------------------------------- voice, engine-wide

HX_RESULT HXVoice_GetWexlanaParams(_HXVoice_tWexlanaParams* params);
HX_RESULT HXVoice_SetWexlanaParams(const _HXVoice_tWexlanaParams* params);
HX_RESULT HXVoice_EnumAudioInterfaces(uint32_t* count, uint32_t* types, uint32_t first);
HX_RESULT HXVoice_GetAudioInterfaceType(uint32_t* type);
HX_RESULT HXVoice_SetAudioInterfaceType(uint32_t type);
HX_RESULT HXVoice_EnumInputDevices(uint32_t index, char* buffer, uint32_t size, uint32_t* length);
HX_RESULT HXVoice_EnumOutputDevices(uint32_t index, char* buffer, uint32_t size, uint32_t* length);
HX_RESULT HXVoice_GetInputDevice(char* buffer, uint32_t size, uint32_t* length);
HX_RESULT HXVoice_GetOutputDevice(char* buffer, uint32_t size, uint32_t* length);
HX_RESULT HXVoice_SetInputDevice(const char* name);
HX_RESULT HXVoice_SetOutputDevice(const char* name);
HX_RESULT HXVoice_GetDefaultInputDevice(char* buffer, uint32_t size, uint32_t* length);
HX_RESULT HXVoice_GetDefaultOutputDevice(char* buffer, uint32_t size, uint32_t* length);
HX_RESULT HXVoice_SetDeviceListChangeCallback(HX_DeviceListCallback callback, void* user);
HX_RESULT HXVoice_GetMicLevel(int16_t* level);
HX_RESULT HXVoice_GetSpeakerLevel(int16_t* level);
HX_RESULT HXVoice_GetDeviceCaps(uint32_t* caps);
HX_RESULT HXVoice_GetAdvControlCount(uint32_t direction, uint32_t* count);
HX_RESULT HXVoice_GetAdvControlName(uint32_t direction, uint32_t index, char* buffer, uint32_t size);
HX_RESULT HXVoice_GetAdvControlValue(uint32_t direction, uint32_t index, int32_t* value);
HX_RESULT HXVoice_SetAdvControlValue(uint32_t direction, uint32_t index, int32_t value);
HX_RESULT HXVoice_GetAudioParams(_HXVoice_tAudioParams* params);
HX_RESULT HXVoice_SetAudioParams(_HXVoice_tAudioParams* params);
HX_RESULT HXVoice_GetAudioState(_HXVoice_tAudioState* state);
HX_RESULT HXVoice_GetMicMute(uint8_t* mute);
HX_RESULT HXVoice_SetMicMute(uint8_t mute);
HX_RESULT HXVoice_GetSpeakerMute(uint8_t* mute);
HX_RESULT HXVoice_SetSpeakerMute(uint8_t mute);
HX_RESULT HXVoice_GetMicGain(uint16_t* gain);
HX_RESULT HXVoice_SetMicGain(uint16_t gain);
HX_RESULT HXVoice_GetSpeakerGain(uint16_t* gain);
HX_RESULT HXVoice_SetSpeakerGain(uint16_t gain);
HX_RESULT HXVoice_GetRecordingLine(int32_t* line);
HX_RESULT HXVoice_SetRecordingLine(int32_t line);
HX_RESULT HXVoice_GetCodecsCount(uint32_t* count);
HX_RESULT HXVoice_GetCodecParams(uint32_t index, _HXVoice_tCodecParams* params);
HX_RESULT HXVoice_EnumCodecBitrates(uint32_t codec, uint32_t* count, uint32_t* rates, uint32_t first);
HX_RESULT HXVoice_StartMicAutoDetect(const _HXVoice_tMicAutoDetectCallbacks* callbacks);
HX_RESULT HXVoice_StopMicAutoDetect(void);
HX_RESULT HXVoice_IsMicAutoDetectRunning(uint8_t* running);
HX_RESULT HXVoice_GetMicAutoDetectResult(_HXVoice_tMicAutoDetectResult* result);
HX_RESULT HXVoice_GetMicAutoDetectChannel(uint32_t index, uint32_t* channel, uint8_t* selected);
HX_RESULT HXVoiceChanger_SetParams(const _HXVoiceChanger_tParams* params);
HX_RESULT HXVoiceChanger_GetParams(_HXVoiceChanger_tParams* params);
HX_RESULT HXVoice_GetArsProfileCount(uint32_t* count);
HX_RESULT HXVoice_EnumArsProfile(uint32_t* count, uint32_t* values, uint32_t profile);

// ---------------------------------------------------------------- voice channels

HX_RESULT HXVoice_CreateChannel(void** channel);
HX_RESULT HXVoice_DeleteChannel(void* channel);
HX_RESULT HXVoice_StartChannel(void* channel, const _HXVoice_tStartParams* params);
HX_RESULT HXVoice_StopChannel(void* channel);
HX_RESULT HXVoice_PushMediaPacket(void* channel, uint32_t type, const void* data, uint32_t size);
HX_RESULT HXVoice_GetParticipantCount(void* channel, uint32_t* count);
HX_RESULT HXVoice_EnumParticipants(void* channel, uint32_t* count, uint64_t* ids, uint32_t start);
HX_RESULT HXVoice_GetDecoderPayload(void* channel, const char* codec, uint8_t* payloadType);
HX_RESULT HXVoice_SetDecoderPayload(void* channel, const char* codec, uint8_t payloadType);
HX_RESULT HXVoice_GetEncoderParams(void* channel, _HXVoice_tCodecParams* params);
HX_RESULT HXVoice_SetEncoderParams(void* channel, const _HXVoice_tCodecParams* params);
HX_RESULT HXVoice_SetEncryption(void* channel, uint8_t on);
HX_RESULT HXVoice_GetEncryption(void* channel, uint8_t* on);
HX_RESULT HXVoice_SetSRTPParams(void* channel, const _HX_tSRTPParams* incoming, const _HX_tSRTPParams* outgoing);
HX_RESULT HXVoice_AllocUDPReceiver(void* channel, const char* address, uint16_t rtpPort, uint16_t rtcpPort,
                                   uint8_t enableRtcp, uint8_t ipv6, uint8_t flag);
HX_RESULT HXVoice_GetUDPReceiver(void* channel, uint16_t* rtpPort, uint16_t* rtcpPort);
HX_RESULT HXVoice_ReleaseUDPReceiver(void* channel);
HX_RESULT HXVoice_GetAlarmParams(void* channel, _HX_tAlarmParams* params);
HX_RESULT HXVoice_SetAlarmParams(void* channel, const _HX_tAlarmParams* params);
HX_RESULT HXVoice_SetMute(void* channel, uint8_t on);
HX_RESULT HXVoice_GetMute(void* channel, uint8_t* on);
HX_RESULT HXVoice_SetHold(void* channel, uint8_t on);
HX_RESULT HXVoice_GetHold(void* channel, uint8_t* on);
HX_RESULT HXVoice_SetRTPTimestamp(void* channel, uint32_t timestamp);
HX_RESULT HXVoice_GetPlayoutTime(void* channel, uint64_t participant, uint32_t* timestamp, uint32_t* rate,
                                 uint32_t* ntpHigh, uint32_t* ntpLow);
HX_RESULT HXVoice_SetPlayoutNotifyHandler(void* channel, HX_PlayoutNotifyHandler handler, void* user);
HX_RESULT HXVoice_GetChannelAudioParams(void* channel, _HX_tChannelAudioParams* params);
HX_RESULT HXVoice_SetChannelAudioParams(void* channel, const _HX_tChannelAudioParams* params);
HX_RESULT HXVoice_GetDecodeSettings(void* channel, _HXVoice_tDecodeSettings* settings);
HX_RESULT HXVoice_SetDecodeSettings(void* channel, const _HXVoice_tDecodeSettings* settings);
HX_RESULT HXVoice_GetMixing(void* channel, uint8_t* on);
HX_RESULT HXVoice_SetMixing(void* channel, uint8_t on);
HX_RESULT HXVoice_GetIncomingStatistics(void* channel, uint64_t participant, _HX_tIncomingStatistics* stats);
HX_RESULT HXVoice_ResetIncomingStatistics(void* channel, uint64_t participant);
HX_RESULT HXVoice_GetArsParams(void* channel, _HX_tArsParams* params);
HX_RESULT HXVoice_SetArsParams(void* channel, const _HX_tArsParams* params);
HX_RESULT HXVoice_RegisterCodec(void* channel, const tsExternalCodec* codec, void* user);
HX_RESULT HXVoice_UnregisterCodec(void* channel, const tsExternalCodec* codec, void* user);
HX_RESULT HXVoice_GetChannelCallback(void* channel, _HX_tChannelCallback* callback);
HX_RESULT HXVoice_SetChannelCallback(void* channel, const _HX_tChannelCallback* callback);
HX_RESULT HXVoice_PushDTMFString(void* channel, const char* text, uint32_t durationMs);
HX_RESULT HXVoice_PushDTMFEvent(void* channel, uint32_t event, uint32_t durationMs);
HX_RESULT HXVoice_StartDTMFEvent(void* channel, uint32_t event);
HX_RESULT HXVoice_StopDTMFEvent(void* channel);
HX_RESULT HXVoice_GetDTMFParams(void* channel, _HX_tDTMFParams* params);
HX_RESULT HXVoice_SetDTMFParams(void* channel, const _HX_tDTMFParams* params);
HX_RESULT HXVoice_SetDTMFDecoderCallback(void* user, void* channel, HX_DTMFCallback callback);
HX_RESULT HXVoice_AudioDataHook_Register(void* channel, uint32_t id, HX_AudioDataHook hook, void* user,
                                         uint32_t flags);
HX_RESULT HXVoice_AudioDataHook_Unregister(void* channel, uint32_t id, HX_AudioDataHook hook, void* user);
HX_RESULT HXVoice_GetRTCPParams(void* channel, char* name);
HX_RESULT HXVoice_SetRTCPParams(void* channel, const char* name);
HX_RESULT HXVoice_GetRemoteRTCPParams(void* channel, uint64_t participant, char* name);
HX_RESULT HXVoice_GetRTPPayloadMapping(void* channel, _HX_tRTPMapEntry* incoming, uint32_t* incomingCount,
                                       _HX_tRTPMapEntry* outgoing, uint32_t* outgoingCount);
HX_RESULT HXVoice_SetRTPPayloadMapping(void* channel, const _HX_tRTPMapEntry* incoming, uint32_t incomingCount,
                                       const _HX_tRTPMapEntry* outgoing, uint32_t outgoingCount);
HX_RESULT HXVoice_SetBRTPRecording(void* channel, const char* path);

// ---------------------------------------------------------------- video
// Without a video engine the engine-wide functions answer 2 and video
// channels cannot be created (1), so channel functions answer 4.

HX_RESULT HXVideo_CreateChannel(void** channel);
// A video channel for a sharing stream; at most HX_MAX_CHANNELS_PER_KIND of
// them beside as many cameras.
HX_RESULT HXVideo_CreateSharingChannel(void** channel);
HX_RESULT HXVideo_DeleteChannel(void* channel);
HX_RESULT HXVideo_StartChannel(void* channel, const _HXVideo_tStartParams* params);
HX_RESULT HXVideo_StopChannel(void* channel);
HX_RESULT HXVideo_PushMediaPacket(void* channel, uint32_t type, const void* data, uint32_t size);
HX_RESULT HXVideo_GetParticipantCount(void* channel, uint32_t* count);
HX_RESULT HXVideo_EnumParticipants(void* channel, uint32_t* count, uint64_t* ids, uint32_t start);
HX_RESULT HXVideo_GetDecoderPayload(void* channel, const char* codec, uint8_t* payloadType);
HX_RESULT HXVideo_SetDecoderPayload(void* channel, const char* codec, uint8_t payloadType);
HX_RESULT HXVideo_GetEncoderParams(void* channel, _HXVideo_tEncoderParams* params);
HX_RESULT HXVideo_SetEncoderParams(void* channel, const _HXVideo_tEncoderParams* params);
HX_RESULT HXVideo_SetEncryption(void* channel, uint8_t on);
HX_RESULT HXVideo_GetEncryption(void* channel, uint8_t* on);
HX_RESULT HXVideo_SetSRTPParams(void* channel, const _HX_tSRTPParams* incoming, const _HX_tSRTPParams* outgoing);
HX_RESULT HXVideo_AllocUDPReceiver(void* channel, const char* address, uint16_t rtpPort, uint16_t rtcpPort,
                                   uint8_t enableRtcp, uint8_t ipv6, uint8_t flag);
HX_RESULT HXVideo_GetUDPReceiver(void* channel, uint16_t* rtpPort, uint16_t* rtcpPort);
HX_RESULT HXVideo_ReleaseUDPReceiver(void* channel);
HX_RESULT HXVideo_GetAlarmParams(void* channel, _HX_tAlarmParams* params);
HX_RESULT HXVideo_SetAlarmParams(void* channel, const _HX_tAlarmParams* params);
HX_RESULT HXVideo_SetMute(void* channel, uint8_t on);
// The channel in a video forwarding group (0: none): it sends the packets
// the group's other channels receive, and with `source` what it receives
// goes to them; nothing of its own source is sent, nothing decoded.
HX_RESULT HXVideo_SetForwarding(void* channel, uint64_t group, uint8_t source);
HX_RESULT HXVideo_GetForwarding(void* channel, uint64_t* group, uint8_t* source);
HX_RESULT HXVideo_GetMute(void* channel, uint8_t* on);
HX_RESULT HXVideo_SetHold(void* channel, uint8_t on);
HX_RESULT HXVideo_GetHold(void* channel, uint8_t* on);
HX_RESULT HXVideo_ResetIncomingStatistics(void* channel, uint64_t participant);
HX_RESULT HXVideo_GetChannelCallback(void* channel, _HX_tChannelCallback* callback);
HX_RESULT HXVideo_SetChannelCallback(void* channel, const _HX_tChannelCallback* callback);
HX_RESULT HXVideo_GetRTCPParams(void* channel, char* name);
HX_RESULT HXVideo_SetRTCPParams(void* channel, const char* name);
HX_RESULT HXVideo_GetRemoteRTCPParams(void* channel, uint64_t participant, char* name);
HX_RESULT HXVideo_GetRTPPayloadMapping(void* channel, _HX_tRTPMapEntry* incoming, uint32_t* incomingCount,
                                       _HX_tRTPMapEntry* outgoing, uint32_t* outgoingCount);
HX_RESULT HXVideo_SetRTPPayloadMapping(void* channel, const _HX_tRTPMapEntry* incoming, uint32_t incomingCount,
                                       const _HX_tRTPMapEntry* outgoing, uint32_t outgoingCount);
HX_RESULT HXVideo_SetBRTPRecording(void* channel, const char* path);
HX_RESULT HXVideo_SendKeyFrame(void* channel);
// A whole RTP packet made outside the channel, protected with the channel's
// outgoing keys (copied unchanged when the channel sends in clear); out
// holds at least length + 16 bytes. HX_E_PROTECTION_INCOMPLETE until the
// keys are there.
HX_RESULT HXVideo_ProtectRtp(void* channel, const uint8_t* packet, uint32_t length, uint8_t* out,
                             uint32_t capacity, uint32_t* outLength);
HX_RESULT HXVideo_GetDecodeSettings(void* channel, uint64_t participant, _HXVideo_tDecodeSettings* settings);
HX_RESULT HXVideo_SetDecodeSettings(void* channel, uint64_t participant, const _HXVideo_tDecodeSettings* settings);
HX_RESULT HXVideo_GetRenderParams(void* channel, uint64_t participant, _HXVideo_tRenderParams* params);
HX_RESULT HXVideo_SetRenderParams(void* channel, uint64_t participant, const _HXVideo_tRenderParams* params);
HX_RESULT HXVideo_GetIncomingStatistics(void* channel, uint64_t participant, _HX_tIncomingStatistics* stats);
HX_RESULT HXVideo_GetAudioSync(void* channel, void** audioChannel);
HX_RESULT HXVideo_SetAudioSync(void* channel, void* audioChannel);
HX_RESULT HXVideo_GetArsProfileCount(uint32_t* count);
HX_RESULT HXVideo_EnumArsProfile(uint32_t* count, uint32_t* values, uint32_t profile);
HX_RESULT HXVideo_GetArsParams(void* channel, _HX_tArsParams* params);
HX_RESULT HXVideo_SetArsParams(void* channel, const _HX_tArsParams* params);
HX_RESULT HXVideo_RegisterCodec(void* channel, const _HXVideo_tCodecRegistration* codec);
HX_RESULT HXVideo_UnregisterCodec(void* channel, const char* name, _HXVideo_tCodecRegistration* codec);
HX_RESULT HXVideo_VideoDataHook_Register(void* channel, uint32_t kind, HX_VideoDataHook hook, void* user);
HX_RESULT HXVideo_VideoDataHook_Unregister(void* channel, uint32_t kind, HX_VideoDataHook hook, void* user);
HX_RESULT HXVideo_SetVideoRender(void* channel, const _HXVideo_tRenderParams* render);
HX_RESULT HXVideo_GetVideoRender(void* channel, _HXVideo_tRenderParams* render);
HX_RESULT HXVideo_GetDeviceCount(uint32_t* count);
HX_RESULT HXVideo_EnumCaptureDevices(uint32_t index, char* buffer, uint32_t size, uint32_t* length);
HX_RESULT HXVideo_GetCaptureDevice(char* buffer, uint32_t size, uint32_t* length);
HX_RESULT HXVideo_SetCaptureDevice(const char* name);
HX_RESULT HXVideo_SetCaptureDeviceInputCallback(const char* name, void (*callback)(void* user, _HX_tImage* image),
                                                void* user);
HX_RESULT HXVideo_SetCaptureState(uint8_t on);
HX_RESULT HXVideo_GetCaptureState(uint8_t* on);
HX_RESULT HXVideo_GetFrameSizeCount(uint32_t* count);
HX_RESULT HXVideo_EnumFrameSize(uint32_t index, _HX_tSize* size);
HX_RESULT HXVideo_GetFrameRateCount(const _HX_tSize* size, uint32_t* count);
HX_RESULT HXVideo_EnumFrameRate(const _HX_tSize* size, uint32_t index, float* rate);
HX_RESULT HXVideo_EnumFrameFormats(uint32_t* formats, uint32_t* count);
HX_RESULT HXVideo_GetCaptureFrameFormat(uint32_t* format);
HX_RESULT HXVideo_SetCaptureFrameFormat(uint32_t format);
HX_RESULT HXVideo_GetCaptureFrameSize(_HX_tSize* size);
HX_RESULT HXVideo_SetCaptureFrameSize(const _HX_tSize* size);
HX_RESULT HXVideo_GetCaptureFrameRate(float* rate);
HX_RESULT HXVideo_SetCaptureFrameRate(float rate);
HX_RESULT HXVideo_GetCaptureRender(_HXVideo_tPreviewRender* render);
HX_RESULT HXVideo_SetCaptureRender(const _HXVideo_tPreviewRender* render);
HX_RESULT HXVideo_SetImagePreprocessParam(const _HXVideo_tImagePreprocessParams* params);
HX_RESULT HXVideo_GetImagePreprocessParam(_HXVideo_tImagePreprocessParams* params);
HX_RESULT HXVideo_IsPTZSupported(void);
HX_RESULT HXVideo_UpdatePTZ(int32_t pan, int32_t tilt, int32_t zoom);
HX_RESULT HXVideo_ShowCameraConfigDlg(void* parent);
HX_RESULT HXVideo_GetCodecsCount(uint32_t* count);
HX_RESULT HXVideo_GetCodecParams(uint32_t index, _HXVideo_tCodecParams* params);
HX_RESULT HXVideo_SetDeviceListChangeCallback(HX_DeviceListCallback callback, void* user);

HX_RESULT HXVideoSource_GetNext(void** handle, char* buffer, uint32_t size);
HX_RESULT HXVideoSource_SetDefault(void* source);
HX_RESULT HXVideoSource_GetDefault(void** source);
HX_RESULT HXVideoSource_GetFromChannel(void* channel, void** source);
HX_RESULT HXVideoSource_GetFrameSize(void* source, _HX_tSize* size);
HX_RESULT HXVideoSource_SetFrameSize(void* source, const _HX_tSize* size);
HX_RESULT HXVideoSource_IsRunning(void* source, uint8_t* running);
HX_RESULT HXVideoSource_SetAutoChange(uint8_t on);
HX_RESULT HXVideoSource_Link(void* source, void* channel);
HX_RESULT HXVideoSource_Unlink(void* channel);
HX_RESULT HXVideoSource_SetChannelToDefault(void* channel);
HX_RESULT HXCamera_GetNext(void** handle, char* buffer, uint32_t size);
HX_RESULT HXCamera_Start(void* camera);
HX_RESULT HXCamera_Stop(void* camera);
HX_RESULT HXCamera_Delete(void* camera);

HX_RESULT HXVideoRender_GetCaps(uint32_t* caps);
HX_RESULT HXVideoRender_Create(const _HXVideoRender_Settings* settings, void** render);
HX_RESULT HXVideoRender_Destroy(void* render);
HX_RESULT HXVideoRender_Find(void* any);
HX_RESULT HXVideoRender_GetParams(void* render, _HXVideoRender_Params* params);
HX_RESULT HXVideoRender_SetParams(void* render, const _HXVideoRender_Params* params);
HX_RESULT HXVideoRender_GetStreamsCount(void* render, uint32_t* count);
HX_RESULT HXVideoRender_GetStreams(void* render, _HXVideoRender_tStreamParams* streams, uint32_t* count);
HX_RESULT HXVideoRender_AddStream(void* render, const _HXVideoRender_tStreamParams* stream);
// The whole list: count streams of the array (null with 0 empties it).
HX_RESULT HXVideoRender_SetStream(void* render, const _HXVideoRender_tStreamParams* streams, uint32_t count);
HX_RESULT HXVideoRender_RemoveStream(void* render, void* channel, uint64_t participant);
HX_RESULT HXVideoRender_CustomStreamFrame(void* render, const _HXVideoRender_tStreamParams* stream,
                                          const _HX_tImage* frame);
HX_RESULT HXVideoRender_SetLayout(void* render, void* channel, _HXVideoRender_teLayoutType layout);
HX_RESULT HXVideoRender_SetCustomLayout(void* any);
HX_RESULT HXVideoRender_IsLayoutManagerEnabled(void* render, uint8_t* enabled);
HX_RESULT HXVideoRender_DrawImage(void* any);
// record: first word the renderer handle.
HX_RESULT HXVideoRender_GetDeviceContext(void* record, void** context);
HX_RESULT HXVideoRender_ReleaseDeviceContext(void* record, void* context);

// ---------------------------------------------------------------- conference, RTP, RTCP, app data

HX_RESULT HXConf_GetChannelParams(void* channel, _HXConf_tChannelParams* params);
HX_RESULT HXConf_SetChannelParams(void* channel, const _HXConf_tChannelParams* params);
HX_RESULT HXConf_GetLocalInfo(void* channel, _HXConf_tParticipantInfo* info);
HX_RESULT HXConf_SetLocalInfo(void* channel, const _HXConf_tParticipantInfo* info);
HX_RESULT HXConf_GetRemoteInfo(void* channel, _HXConf_tRemoteInfo* info);
HX_RESULT HXConf_GetParticipantCount(void* channel, uint32_t* count);
HX_RESULT HXConf_EnumParticipants(void* channel, uint32_t* count, uint64_t* keys, uint32_t start);
HX_RESULT HXConf_GetParticipantInfo(void* channel, uint64_t participant, _HXConf_tParticipantInfo* info);
HX_RESULT HXConf_GetParticipantInfoByLocalId(void* channel, uint32_t localId, _HXConf_tParticipantInfo* info);
HX_RESULT HXConf_HideParticipant(void* channel, uint64_t participant, uint8_t hide);
// The participant of ssrc left the conference: its stream ends at once, as
// its RTCP BYE would end it (ours).
HX_RESULT HXConf_EndParticipant(void* channel, uint32_t ssrc);
HX_RESULT HXConf_GetParticipantSSInfo(void* channel, uint32_t selector, _HXConf_tParticipantSSInfo* info,
                                      uint32_t* count);

HX_RESULT HX_RTP_GetChannelInfo(void* channel, _HX_tChannelInfo* info);
HX_RESULT HX_RTP_SetChannelInfo(void* channel, const _HX_tChannelInfo* info);
HX_RESULT HX_RTP_GetParticipantInfo(void* channel, uint64_t participant, _HX_tParticipantInfo* info);
HX_RESULT HX_RTCP_GetChannelReport(void* channel, _HX_tRTCPChannelReport* report);
// sender: the participant's last sender report; receiver: the report block
// it sent about this channel's stream; extended: the block this channel
// last sent about the participant's stream.
HX_RESULT HX_RTCP_GetParticipantReports(void* channel, uint64_t participant, _HX_tRTCPReport* sender,
                                        _HX_tRTCPReport* receiver, _HX_tRTCPReport* extended);
HX_RESULT HX_RTCP_XR_GetVoIPMetricsBlock(void* channel, uint64_t participant, _HX_tVoIPMetrics* local,
                                         _HX_tVoIPMetrics* remote);
HX_RESULT HX_RTCP_XR_ResetStatistics(void* channel, uint64_t participant);
HX_RESULT HX_RTCP_GetTMMBR(void* channel, uint64_t participant, uint32_t* bitrate, uint32_t* overhead);
HX_RESULT HX_RTCP_SetTMMBR(void* channel, uint64_t participant, uint32_t bitrate, uint32_t overhead);

HX_RESULT HXApp_RTPAddDataHandler(void* channel, uint8_t payloadType, HX_AppRTPDataHandler handler, void* user);
HX_RESULT HXApp_RTPRemoveDataHandler(void* channel, uint8_t payloadType);
HX_RESULT HXApp_RTPSendData(void* channel, const _HX_tAppRTPPacket* packet);
HX_RESULT HXApp_RTCPSetHandler(void* channel, HX_AppRTCPDataHandler handler, void* user);
HX_RESULT HXApp_RTCPSendData(void* channel, const _HX_tAppRTCPPacket* packet);

HX_RESULT HX_SetDtlsParams(void* channel, int32_t type, const _HX_tDtlsParams* params);
HX_RESULT HX_GetDtlsLocalFingerprint(void* channel, int32_t type, char* buffer, uint32_t size, uint32_t* length);
HX_RESULT HX_SetDtlsRemoteFingerprint(void* channel, int32_t type, int32_t digest, const char* fingerprint,
                                      uint32_t length);
// The channel's loss estimator: the most data packets of a FEC group and
// the share of parity packets (capped by the estimator).
typedef struct _HX_tAutoFECParams {
  uint8_t max;
  float quota;
} _HX_tAutoFECParams;
HX_RESULT HX_GetAutoFECParams(void* channel, _HX_tAutoFECParams* params);
HX_RESULT HX_SetAutoFECParams(void* channel, const _HX_tAutoFECParams* params);
HX_RESULT HX_GetChannelTOS(void* channel, uint32_t* tos);
HX_RESULT HX_SetChannelTOS(void* channel, uint32_t tos);
HX_RESULT HX_SetChannelQOS(void* channel, void* any);
HX_RESULT HX_GetChannelQOS(void* channel, void* any);
HX_RESULT HX_GetChannelStatistics(void* channel, _HX_tChannelStatistics* incoming, _HX_tChannelStatistics* outgoing);
HX_RESULT HX_GetParticipantStatistics(void* channel, uint64_t participant, _HX_tParticipantStatistics* stats,
                                      _HX_tParticipantStatistics* extra);
HX_RESULT HX_ResetChannelStatistics(void* channel);
HX_RESULT HX_ResetParticipantStatistics(void* channel, uint64_t participant);

// ---------------------------------------------------------------- sounds, play video, CPU load

HX_RESULT HXPlaySound_StartEx(void** handle, const tsPlaySoundParams* params);
HX_RESULT HXPlaySound_Start(void** handle, const _HXPlaySound_tSimpleParams* params, uint32_t flag);
HX_RESULT HXPlaySound_IsPlaying(void* sound, uint8_t* playing);
HX_RESULT HXPlaySound_Stop(void* sound);
HX_RESULT HXPlaySound_GetParams(void* sound, tsPlaySoundParams* params);
HX_RESULT HXPlaySound_SetParams(void* sound, tsPlaySoundParams* params);
HX_RESULT HXRecordSound_StartEx(void** handle, const tsRecordSoundParams* params);
HX_RESULT HXRecordSound_Start(void** handle, const _HXRecordSound_tSimpleParams* params);
HX_RESULT HXRecordSound_IsStarted(void* recorder, uint8_t* started);
HX_RESULT HXRecordSound_Stop(void* recorder);
HX_RESULT HXRecordSound_GetParams(void* recorder, tsRecordSoundParams* params);
HX_RESULT HXRecordSound_SetParams(void* recorder, tsRecordSoundParams* params);

HX_RESULT HXPlayVideo_Create(const char* path, void** handle);
HX_RESULT HXPlayVideo_Play(void* source);
HX_RESULT HXPlayVideo_Stop(void* source);
HX_RESULT HXPlayVideo_Delete(void* source);
HX_RESULT HXPlayVideo_Pause(void* source);
HX_RESULT HXPlayVideo_IsPlaying(void* source, uint8_t* playing);
HX_RESULT HXPlayVideo_GetParams(void* source, _HXPlayVideo_tParams* params);
HX_RESULT HXPlayVideo_SetParams(void* source, const _HXPlayVideo_tParams* params);
HX_RESULT HXPlayVideo_GetNext(void** handle, char* buffer, uint32_t size);

HX_RESULT HX_CPULC_SetParams(const _HX_tCPULCParams* params);
HX_RESULT HX_CPULC_GetParams(_HX_tCPULCParams* params);
HX_RESULT HX_CPULC_GetState(_HX_tCPULCState* state);

#ifdef __cplusplus
}
#endif
