#pragma once
// One media channel of the engine: an RTP stream with its session,
// transport, protection (SRTP keys given, DTLS-SRTP or the application's
// callbacks), the audio codec control (encoder fed from the mixer's
// microphone stream, decoder pulled by the mixer) and its threads
// "HX:<name>:E" (encode) and "HX:<name>:S" (send). Video channels open
// without their video part: their video operations answer 12. The member
// functions live by concern in media_channel_<concern>.cpp.
//
// Locking: the channel lock guards channel state; the session's, codecs'
// and DTLS adapter's locks nest inside it. It is never held while a channel
// thread is stopped or the transport closed (both wait for threads that may
// be in the channel), and nothing that the session, the transport's receive
// thread, the handshake or the mixer calls takes it: received packets,
// control packets and DTLS events never wait behind a caller of the channel.

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/system/lock_object.h"
#include "engine/base/system/system_layer.h"
#include "engine/media/core/channel/channel_video.h"
#include "engine/media/core/channel/remote_render.h"
#include "engine/media/core/channel/video_forwarding.h"
#include "engine/media/core/hx.h"
#include "engine/media/rtp/confctl/conf_control.h"
#include "engine/media/rtp/session/rtp_session.h"
#include "engine/media/rtp/srtp/srtp_context.h"
#include "engine/media/rtp/stats/stat_meter.h"
#include "engine/media/rtp/transport/rtp_transport.h"
#include "engine/transport/dtls/dtls_srtp_transport.h"

class tLog;
class tLogObject;
class tAudioThread;
class tiExtendedIO;
class tUdpReceiver;
class tAudioCodecControl;
class tAudioHookPoint;
class tAudioEncoder;
class tChannelArs;
class tTraceFileManager;
struct tsChannelArsNote;
struct tsChannelArsParams;
struct tsArsVideoNotification;
struct tsArsVideoSearchParams;
class tChannelVideoArs;
class tiAudioEncoderClass;
class tiAudioDecoderClass;

// Result codes; the numbers of the engine's C interface.
enum {
  MC_OK = 0, MC_FAILED = 1, MC_NO_ENGINE = 2, MC_BAD_ARGUMENT = 3, MC_NO_CHANNEL = 4, MC_BAD_VALUE = 5,
  MC_NO_MEMORY = 6, MC_NOT_SUPPORTED = 7, MC_NOT_PUSHABLE = 8, MC_PROTECTION_INCOMPLETE = 9,
  MC_NOT_STARTED = 10, MC_NOT_AVAILABLE = 12, MC_ON_HOLD = 13, MC_RTCP_DISABLED = 15, MC_NO_PARTICIPANT = 16,
  MC_NOT_ALLOWED = 17, MC_PARTIAL = 25, MC_SRTP_FAILED = 26, MC_ALREADY_STARTED = 27, MC_NO_PORTS = 28
};

// Type mask bits.
enum : uint32_t { MC_KIND_AUDIO = 1, MC_KIND_VIDEO = 2 };

// At most this many channels of one kind per engine; the engine answers
// MC_NOT_ALLOWED for the next one (tMediaChannelCounter).
enum : uint32_t { kMaxChannelsPerKind = 5 };

// State word bits.
enum : uint32_t { MC_STATE_AUDIO = 1, MC_STATE_VIDEO = 2, MC_STATE_MUTED = 0x4000, MC_STATE_HELD = 0x8000 };

// Notification kinds a channel posts.
enum : uint32_t {
  MC_NOTIFY_STARTED = 1000, MC_NOTIFY_STOPPED = 1001, MC_NOTIFY_SOURCE_ADDED = 1002,
  MC_NOTIFY_SOURCE_REMOVED = 1003, MC_NOTIFY_FIRST_SOURCE = 1004, MC_NOTIFY_SEND_ERROR = 1005,
  MC_NOTIFY_RECEIVE_ERROR = 1006, MC_NOTIFY_SRTP_EVENT_0 = 3000, MC_NOTIFY_SRTP_EVENT_1 = 3001,
  MC_NOTIFY_CONF_CONNECT = 4000, MC_NOTIFY_CONF_DISCONNECT = 4001, MC_NOTIFY_CONF_LOCAL = 4002,
  MC_NOTIFY_CONF_REMOTE = 4003, MC_NOTIFY_CONF_PART_ADDED = 4004, MC_NOTIFY_CONF_PART_REMOVED = 4005,
  MC_NOTIFY_CONF_PART_CHANGED = 4006, MC_NOTIFY_DTLS_VERIFIED = 7001, MC_NOTIFY_DTLS_EVENT = 7002
};

// One notification; the engine turns it into its 32- or 40-byte record:
// channel id at 16, param at 24 (64-bit), or for 3000/3001 the participant
// at 24, ssrc at 32, value at 36; for 4002-4006 param32 at 24 and mask at 28.
struct tsChannelNotification {
  uint32_t kind;
  uint64_t channel;
  uint64_t param;     // participant id, component or event code
  uint32_t param32;   // conference participant key (4004-4006)
  uint32_t mask;      // notification mask / received protocol mask
  uint32_t ssrc;
  uint32_t value;
};

// Figures the send thread reads from the voice side each second.
struct tsVoiceFigures {
  uint32_t input, output, extra;  // voip-metric figures
  float signal, noise;            // render levels
  float echoA, echoB;             // echo figures
};

struct tsConfSharingInfo;

class tEngineChannel;

// What a channel needs of its engine. Called without the channel lock, from
// the caller's thread and from the channel's threads.
class tiMediaChannelHost {
 public:
  // Engine clock: ms since engine creation.
  virtual uint32_t NowMs() = 0;
  virtual int LogLevel() = 0;
  virtual bool SampleTrace() { return false; }
  // The voice side: its audio thread and the thread's I/O mixer (null when
  // the engine has no voice side: Open answers 2).
  virtual tAudioThread* AudioThread() = 0;
  virtual tiExtendedIO* AudioMixer() = 0;
  // Counted start and stop of the voice side; 0 or a code.
  virtual int StartVoice() = 0;
  virtual void StopVoice() = 0;
  virtual void UpdateActiveChannels(int delta) = 0;
  virtual uint32_t PlayoutDelayMs() { return 40; }
  // Each read false when the figures are not available.
  virtual bool GetVoipMetricFigures(uint32_t*, uint32_t*, uint32_t*) { return false; }
  virtual bool GetRenderLevels(float*, float*) { return false; }
  virtual bool GetEchoFigures(float*, float*) { return false; }
  // Queued to the notification thread; must not block.
  virtual void Notify(const tsChannelNotification& n) = 0;
  // A video participant joined or left (on the decode thread, no channel
  // lock held): layouts that draw only on new frames look again.
  virtual void VideoParticipantChanged(uint64_t, bool) {}
  // A new conference participant list came (under the channel's conference
  // lock): the renderers that lay the channel out take it.
  virtual void ConfSourceListChanged(const tsConfSharingInfo*, uint32_t) {}
  // Channels of one key share one rate-search registry and its lock.
  virtual const void* ArsEngineKey() { return this; }
  // Notification 21: a rate-search decision reached the encoder (called
  // under the rate-search lock; must not block).
  virtual void NotifyArsDecision(const tsChannelArsNote&) {}
  // Notification 22: the video rate search moved the encoder's rate (as
  // notification 21).
  virtual void NotifyVideoArs(uint64_t, const tsArsVideoNotification&) {}
  // The writer of the channel's CSV traces (null: none are written).
  virtual tTraceFileManager* TraceManager() { return nullptr; }
  // The engine's channel of a handle, kept alive until ReleaseChannel with
  // the token; null when there is none.
  virtual tEngineChannel* HoldChannel(uint64_t, void**) { return nullptr; }
  virtual void ReleaseChannel(void*) {}

 protected:
  virtual ~tiMediaChannelHost() = default;
};

// Per-engine channel counts by kind.
class tMediaChannelCounter {
 public:
  // MC_OK and counted, or MC_NOT_ALLOWED when kMaxChannelsPerKind of a kind
  // sharing a bit with kind exist.
  int Acquire(uint32_t kind);
  void Release(uint32_t kind);
  uint32_t Count(uint32_t kind);

 private:
  tCriticalSection lock_;
  uint32_t audio_ = 0, video_ = 0;
};

// External protection callbacks: 1 RTCP / 0 RTP; nonzero when the packet
// was processed into out (*outLength: room on entry, bytes on return).
typedef int (*tChannelProtectFn)(void* user, uint64_t channel, int rtcp, const uint8_t* packet, uint32_t length,
                                 uint8_t* out, uint32_t* outLength);

enum : uint32_t { MC_SECURE_NONE = 0, MC_SECURE_EXTERNAL = 1, MC_SECURE_SRTP = 2 };

// Start parameters of an audio channel.
struct tsChannelStartParams {
  uint32_t transport = RTP_TRANSPORT_UDP;  // teRtpTransportType
  // Kinds 1-3.
  const char* remoteAddress = nullptr;
  uint16_t remoteRtpPort = 0, remoteRtcpPort = 0;
  const char* localAddress = nullptr;
  uint16_t localRtpPort = 0, localRtcpPort = 0;
  // Kind 0: the application's packet path.
  RTP_AppSendFn send = nullptr;
  RTP_AppReleaseFn release = nullptr;
  void* instance = nullptr;
  bool ipv6 = false;
  bool acceptOnlyRemoteHost = false;
  bool acceptOnlyRemotePort = false;
  bool noFeedback = false;
  bool noConference = false;
  bool rtcpFeedback = false;
  uint8_t qos = 0;
  uint32_t keepAliveSeconds = 0;
  tChannelProtectFn protect = nullptr, unprotect = nullptr;
  void* protectUser = nullptr;
  uint32_t secureMode = MC_SECURE_NONE;
  uint32_t rtcpStatus = 0;  // 0xffff: no RTCP; bit 0 no feedback, 1 no TMMBR, 2, 3 session options off
  uint32_t packetSize = 0;  // 0 or > 1472: 1472; 1..512: 512
};

// SRTP parameters of one direction. cipher | auth: 1 AES-CM, 16 HMAC-SHA1.
struct tsChannelSrtpParams {
  uint32_t cipher = 0, auth = 0;
  uint32_t cipherKeyBits = 0, authKeyBits = 0, tagBits = 0;
  const uint8_t* key = nullptr;  // 30 bytes: master key and salt
  uint32_t optionCode = 0;       // at most 9
  uint32_t optionValue = 0;      // at most 2000
};

// One payload-map entry.
struct tsChannelPayloadEntry {
  const char* name;
  uint8_t payloadType;
  uint32_t value;  // clock rate; 0 the codec's own
};
struct tsChannelPayloadEntryOut {
  char name[64];
  uint8_t payloadType;
  uint32_t value;
};

// Audio encoder parameters; mask bits name the fields.
enum : uint32_t {
  MC_CODEC_NAME = 0x1, MC_CODEC_PAYLOAD = 0x2, MC_CODEC_RATE = 0x4, MC_CODEC_DURATION = 0x8,
  MC_CODEC_BITRATE = 0x10, MC_CODEC_FEC = 0x20, MC_CODEC_OPTIONS = 0x200, MC_CODEC_DTX = 0x400
};
struct tsChannelCodecParams {
  uint32_t mask = 0;
  char name[64] = {};
  uint8_t payloadType = 255;
  uint32_t rateCode = 0;      // read only
  uint32_t duration = 0;      // packet duration in 1/8000 s
  uint32_t bitrateIndex = 0;
  uint32_t fecMedia = 0, fecPackets = 0;
  uint8_t fecInterleaved = 0;
  uint32_t options = 0, optionMask = 0;  // already in the codec's bit order
  uint8_t dtx = 0;
};

// DTMF parameters; mask 0x1 callback, 0x2 redundant, 0x4 in-band sending,
// 0x8 in-band detection, 0x10 in-band suppression.
typedef void (*tChannelDtmfFn)(void* user, uint64_t participant, uint16_t character, int state);
struct tsChannelDtmfParams {
  uint32_t mask = 0;
  void* user = nullptr;
  tChannelDtmfFn callback = nullptr;
  uint8_t redundant = 0, inBandSending = 0, inBandDetection = 0, inBandSuppression = 0;
};

// Audio statistics of one participant.
struct tsChannelAudioStatistics {
  uint32_t ssrc;
  uint32_t codecType, payloadType;
  uint64_t packetsReceived, bytesReceived, packetsLost, packetsRepaired;
  float packetRate, bitRate;
  float jitterMs;
  uint32_t bufferedMs, msSinceArrival, decodeTimeMs;
  uint64_t packetsSent, bytesSent;
  uint32_t quality;
  uint32_t srtpRtpCalls, srtpRtpFailures, srtpRtcpCalls, srtpRtcpFailures;
};

// A participant's network figures from the receiver reports it sends.
struct tsChannelNetworkStatistics {
  float roundTripMs = 0;          // 0 until a report answered one of ours
  float smoothedRoundTripMs = 0;  // over every peer of the channel
  float lossPercent = 0;          // of our stream
  float cumulativeLost = 0;
};

// Channel audio settings; mask bits name the fields, and on return the
// fields done. 0x4, 0x8, 0x10 and 0x20 are the microphone stream's (mute,
// gain, link, mixer group); 0x10 and 0x20 also reach the speaker source.
enum : uint32_t {
  MC_AUDIO_OUTPUT_FLAG = 0x1, MC_AUDIO_GAIN_1 = 0x2, MC_AUDIO_MIC_BYTE = 0x4, MC_AUDIO_MIC_VALUE = 0x8,
  MC_AUDIO_LINKED = 0x10, MC_AUDIO_MIXER_VALUE = 0x20, MC_AUDIO_GAIN_2 = 0x40, MC_AUDIO_CONCEALMENT = 0x80,
  MC_AUDIO_KEEP_TIME_SCALE = 0x100, MC_AUDIO_JITTER_MIN = 0x200, MC_AUDIO_JITTER_MAX = 0x400,
  MC_AUDIO_COMFORT_NOISE = 0x800
};
struct tsChannelAudioParams {
  uint32_t mask = 0;
  uint8_t outputFlag = 0;
  float gain1 = 1;
  uint8_t micByte = 0;
  float micValue = 1;
  uint8_t linked = 0;
  uint64_t mixerValue = 0;
  float gain2 = 1;
  uint8_t concealment = 0, keepTimeScale = 0;
  uint32_t jitterMinMs = 0, jitterMaxMs = 0;
  uint8_t comfortNoise = 0;
};

// Conference participant record; mask bits name the fields.
enum : uint32_t {
  MC_CONF_KIND = 0x1, MC_CONF_PARTICIPANT = 0x2, MC_CONF_SSRC = 0x4, MC_CONF_STATE = 0x8, MC_CONF_UID = 0x10,
  MC_CONF_NAME = 0x20, MC_CONF_TARGET_LAYERS = 0x100, MC_CONF_PARTICIPANTS = 0x200, MC_CONF_BITRATE = 0x400
};
struct tsConfParticipant {
  uint32_t mask = 0;
  uint32_t kind = 0;
  uint64_t participant = 0;
  uint32_t ssrc = 0;
  uint32_t state = 0;
  char uid[256] = {};
  char displayName[256] = {};
  uint32_t targetLayers = 0, participants = 0;
  uint32_t requestBitrate = 0;  // bit/s
};
// Conference parameters of a channel; mask bit 0 the layout value (video).
enum : uint32_t { MC_CONF_PARAM_LAYOUT = 0x1 };
struct tsConfChannelParams {
  uint32_t mask = 0;
  uint8_t layout = 0;
};
// A screen-sharing entry with the participants of its streams; flags bit 15:
// the second stream is valid.
enum : uint16_t { MC_CONF_SHARING_SECOND = 0x8000 };
struct tsConfSharingInfo {
  uint32_t inUse = 0;
  uint64_t participant = 0;
  uint32_t ssrc = 0;
  uint16_t voiceActivity = 0, flags = 0;
  uint64_t participant2 = 0;
  uint32_t ssrc2 = 0;
};

// The application's channel callback: a remote source came (1) or went (0).
typedef void (*tChannelSourceFn)(void* user, uint64_t channel, uint64_t participant, int added);

// The DTLS-SRTP adapter: records out through the channel's transport.
class tEngineChannel;
class tChannelDtls : public Norvan::tDtlsSrtpTransport {
 public:
  explicit tChannelDtls(tEngineChannel* channel) : channel_(channel) {}

 protected:
  Norvan::tDtlsPacketQueue* CreateQueue(int component, const Norvan::tsDtlsParams* params) override;
  void OnDtlsSuccess(const tSrtpPolicyTemplate& inbound, const tSrtpPolicyTemplate& outbound,
                     int component) override;
  void OnDtlsFailure(int code, int component) override;
  void OnDtlsFingerprintMatch(int component) override;

 private:
  friend class tEngineChannel;
  enum { kSuccess, kFailure, kMatch };
  struct tEvent {
    int kind;
    int component;
    int code;
    tSrtpPolicyTemplate inbound, outbound;
  };
  tEngineChannel* channel_;
  std::vector<tEvent> events_;  // under the channel's DTLS lock
};

class tEngineChannel : private tiRtpSessionOwner,
                       private tiEngineClock,
                       private tiCodecInfoProvider,
                       private tiRtpNotificationSink,
                       private tiRtpTransportOwner,
                       private tiSrtpEventSink,
                       private tiPacketProtection,
                       private tiConfControlNotify,
                       private tiChannelVideoOwner,
                       private tMediaSender::Listener {
 public:
  tEngineChannel(tiMediaChannelHost* host, uint64_t id);
  ~tEngineChannel() override;
  tEngineChannel(const tEngineChannel&) = delete;
  tEngineChannel& operator=(const tEngineChannel&) = delete;

  // Lifecycle. Open: 0, 1 or 2 (no voice side); video: 12 (not available).
  int Open(uint32_t typeMask);
  int Start(const tsChannelStartParams& params);
  void Stop();
  void Close();

  uint64_t Id() const { return id_; }
  uint32_t TypeMask() const { return typeMask_.load(); }
  const char* DisplayName() const { return name_; }
  uint32_t State() const { return state_.load(); }
  uint32_t InitiatorWord() const { return initiator1_.load(); }
  bool IsStarted() const { return (state_.load() & (MC_STATE_AUDIO | MC_STATE_VIDEO)) != 0; }

  // Mute and hold by initiator 0 (the application) or 1 (DTLS-SRTP).
  int SetMute(bool on, int initiator);
  int SetHold(bool on, int initiator);
  int GetMute(bool* on);
  int GetHold(bool* on);

  // Payload maps and codecs. flags bit 0 keeps the incoming map, bit 1 the
  // outgoing one.
  int SetRTPPayloadMapping(const tsChannelPayloadEntry* in, uint32_t inCount, const tsChannelPayloadEntry* out,
                           uint32_t outCount, uint32_t flags);
  int GetRTPPayloadMapping(tsChannelPayloadEntryOut* in, uint32_t* inCount, tsChannelPayloadEntryOut* out,
                           uint32_t* outCount);
  int SetDecoderPayload(const char* name, uint8_t payloadType);
  int GetDecoderPayload(const char* name, uint8_t* payloadType);
  int SetEncoder(const tsChannelCodecParams& params);
  int GetEncoder(tsChannelCodecParams* params);
  int RTP_SetTimestamp(uint32_t timestamp);
  int SendKeyFrame();
  // The capture changed (the engine's capture manager): the source layers
  // are sent again; a new format or size (0x10, 0x40) asks for a key frame
  // and sets the key-frame-or-size flag the rate search reads.
  void NotifyCaptureChanged(uint32_t flags);
  // A whole RTP packet of the application's through the channel's outgoing
  // protection: MC_PROTECTION_INCOMPLETE while the keys are not there yet.
  int ProtectOutgoingRtp(const uint8_t* packet, uint32_t length, uint8_t* out, uint32_t capacity,
                         uint32_t* outLength);
  // Video channels: the encoder settings, the payload type given mapped to
  // the codec chosen in both directions (0: none).
  int SetVideoEncoder(const tChannelVideoEncoder::tsSettings& settings, uint8_t payloadType);
  int GetVideoEncoder(tsVideoCodecParams* params, const char** name, uint8_t* payloadType, uint8_t* fecK,
                      uint8_t* fecM, uint8_t* fecFlag);
  // The registered video source that feeds the encoder (0: the default one).
  int LinkVideoSource(uint64_t source);
  // The encoder off its feed until a source is linked again.
  int UnlinkVideoSource();
  // Video channels, not started: an application's own codec under type
  // 0x48000 | counter, with its payload type mapped both ways.
  int RegisterVideoCodec(const _HXVideo_tCodecRegistration* registration);
  // The record copied out when asked.
  int UnregisterVideoCodec(const char* name, _HXVideo_tCodecRegistration* out);
  // An application codec that the encoder or the decoders take.
  bool KnowsVideoCodec(uint64_t type);

  // Encryption and transports.
  int SetEncryption(bool on);
  int GetEncryption(bool* on);
  int SetSRTPParams(const tsChannelSrtpParams* incoming, const tsChannelSrtpParams* outgoing, int kind);
  int SetDtlsParams(int type, const Norvan::tsDtlsParams* params);
  int SetDtlsRemoteFingerprint(int type, int digest, const uint8_t* fingerprint, uint32_t length);
  int GetDtlsLocalFingerprint(int type, uint8_t* buffer, uint32_t size, uint32_t* length);
  int AllocUDPReceiver(const char* address, uint16_t rtpPort, uint16_t rtcpPort, bool rtcp, bool ipv6,
                       bool autoRelease);
  int GetUDPReceiver(uint16_t* rtpPort, uint16_t* rtcpPort);
  int ReleaseUDPReceiver();
  // Packets from the application's transport (kind 0 RTP, 1 RTCP).
  int PushMediaPacket(int kind, const uint8_t* data, uint32_t length);
  int GetChannelTOS(int* value);
  int SetChannelTOS(int value);
  // The local ports of a UDP transport (0 without one).
  bool GetLocalPorts(uint16_t* rtp, uint16_t* rtcp);
  int SetBRTPRecording(const char* path);

  // Application data.
  int AppAdd(uint8_t payloadType, RTP_AppRtpHandler handler, void* user);
  int AppRemove(uint8_t payloadType);
  int AppRTPSend(const tRtpAppPacket& packet);
  int AppRTCPSet(RTP_AppRtcpHandler handler, void* user);
  int AppRTCPSend(const tRtpAppRtcp& packet);

  // Statistics and participants.
  int GetParticipantCount(uint32_t* count);
  int EnumParticipants(uint32_t* count, uint64_t* ids, uint32_t start);
  int GetStatistics(uint64_t participant, tsChannelAudioStatistics* out);
  int ResetStatistics(uint64_t participant);
  int GetChannelStatistics(tStatRecord* incoming, tStatRecord* outgoing);
  int GetParticipantStatistics(uint64_t participant, tStatRecord* out);
  int GetParticipantNetwork(uint64_t participant, tsChannelNetworkStatistics* out);
  int GetAlarmParams(tRtpAlarmParams* params);
  int SetAlarmParams(const tRtpAlarmParams& params);
  int RTCP_GetChannelReport(tRtpChannelReport* report);

  // RTP information. Mask bit 0x2 asks for the encoder's current RTP
  // timestamp (channel) or the one last played (participant); it comes back
  // set when *timestamp was filled.
  int RTP_GetChannelInfo(tRtpChannelParams* info, uint32_t* timestamp);
  int RTP_SetChannelInfo(const tRtpChannelParams& info);
  int RTP_GetParticipantInfo(uint64_t participant, tRtpParticipantInfo* info, uint32_t* timestamp);
  // Reports of a participant, each output optional: its last SR, the block
  // it sent about this stream, the block this channel sent about its stream
  // (with ms since each went or came, 0 never).
  int RTCP_GetParticipantReports(uint64_t participant, tRtpPeerSr* sender, RTCP_ReportBlock* received,
                                 uint32_t* receivedElapsed, RTCP_ReportBlock* sent, uint32_t* sentElapsed);
  // XR VoIP metrics: the block this channel sent about the participant and
  // the one it received from it. Audio channels only (else 4).
  int RTCP_XR_GetVoIPMetricsBlock(uint64_t participant, RTCP_VoipMetrics* local, uint32_t* localElapsed,
                                  RTCP_VoipMetrics* remote, uint32_t* remoteElapsed);
  int RTCP_XR_ResetStatistics(uint64_t participant);
  // Participant 0: the remote conference participant. Nothing is done (and
  // 0 answered) while the session's TMMBR is off.
  int RTCP_GetTMMBR(uint64_t participant, uint32_t* bitrate, uint32_t* overhead);
  int RTCP_SetTMMBR(uint64_t participant, uint32_t bitrate, uint32_t overhead);
  // A forwarded source shown at most this large: its sender is asked by
  // TMMBR about its SSRC, which a focus passes on, for the rate that size
  // needs. Participant 0, the leg's own peer and a channel's only source
  // (a call's peer) are left as they are.
  int RTCP_AskShownSize(uint64_t participant, uint32_t width, uint32_t height);

  // Playout of a participant: the RTP timestamp now at the speaker, its
  // clock rate and NTP time (both NTP outputs or neither).
  int GetAudioPlayoutPosition(uint64_t participant, uint32_t* timestamp, uint32_t* rate, uint32_t* ntpHigh,
                              uint32_t* ntpLow);
  // Called on the audio thread after every block the mixer pulls, for each
  // participant that has played: the timestamp GetAudioPlayoutPosition
  // answers (at clocks other than 8000 and 16000 Hz the packet's own); null
  // removes it.
  typedef void (*tPlayoutNotifyFn)(void* user, uint64_t channel, uint64_t participant, uint32_t timestamp);
  int SetPlayoutNotifyHandler(tPlayoutNotifyFn fn, void* user);

  // Codecs brought from outside, by their own type number (either class may
  // be null). Refused (1) while started; 5 for a name already registered.
  int AddExternalCodec(uint32_t codecType, const char* name, const tiAudioEncoderClass* encoder,
                       const tiAudioDecoderClass* decoder);
  int RemoveExternalCodec(uint32_t codecType);
  bool KnowsCodecType(uint32_t codecType);
  bool HasExternalCodec(const char* name);

  // Called on the send thread, without channel locks; null removes it.
  int SetChannelCallback(tChannelSourceFn fn, void* user);

  // Settings of the participants' decoding (every part and the default).
  int GetAudioParams(tsChannelAudioParams* params);
  int SetAudioParams(tsChannelAudioParams* params);

  // DTMF.
  int PushDTMFEvent(char event, uint32_t durationMs);
  int PushDTMFString(const char* text, uint32_t durationMs);
  int StartDTMFEvent(char event);
  int StopDTMFEvent();
  int GetDTMFParams(tsChannelDtmfParams* params);
  int SetDTMFParams(const tsChannelDtmfParams& params);

  // Conference control ("STAT" messages with the peer).
  bool ConfConnected();
  int GetLocalInfo(tsConfParticipant* info);
  int SetLocalInfo(const tsConfParticipant& info);
  int GetRemoteInfo(tsConfParticipant* info);
  int ConfGetParticipantCount(uint32_t* count);
  // Keys in ascending order from start; *count: room on entry, keys on return.
  int ConfEnumParticipants(uint32_t* count, uint32_t* keys, uint32_t start);
  int GetParticipantInfo(uint32_t key, tsConfParticipant* info);
  // The entry whose SSRC is the one the session knows for the participant.
  int GetParticipantInfoByLocalId(uint64_t participant, tsConfParticipant* info);
  int GetChannelParams(tsConfChannelParams* params);
  int SetChannelParams(const tsConfChannelParams& params);
  // Video channels only (5 otherwise); 0 when the request was queued.
  int HideParticipant(uint64_t key, bool hide);
  // The participant of ssrc left (its owner says so): it ends as its BYE
  // would end it; MC_NO_PARTICIPANT when no participant has that SSRC.
  int EndParticipant(uint32_t ssrc);
  // The last screen-sharing list: 25 (count 0) before any came; no array:
  // *count := its size; else at most *count entries. age (optional): ms
  // since the list came.
  int GetParticipantSSInfo(tsConfSharingInfo* entries, uint32_t* count, uint32_t* age);

  // Hook point 6 (the encoder's input) or 7 (the decoder's output, each
  // part's block); MC_FAILED before the channel is open.
  int GetHookPoint(int id, tAudioHookPoint** out);

  int SetLogLevel(int level);
  int SetSampleTrace(bool on);
  // Opens or closes the channel's CSV traces and packet dumps (under the lock).
  void SwitchSampleTraces(bool on);

  // Adaptive rate search of the audio (channel_ars.cpp).
  int SetARSParams(const tsChannelArsParams& params);
  int GetARSParams(tsChannelArsParams* params);
  int SetAutoFECParams(uint8_t max, float quota);
  int GetAutoFECParams(uint8_t* max, float* quota);
  tChannelArs& Ars() { return *ars_; }
  // Adaptive rate search of the video (channel_video_ars.cpp).
  int SetVideoARSParams(const tsArsVideoSearchParams& params);
  int GetVideoARSParams(tsArsVideoSearchParams* params);
  tChannelVideoArs& VideoArs() { return *videoArs_; }

  // Video channels: the start with the audio channel to follow (0: none)
  // and the retransmission delay and time (ms).
  int StartVideo(const tsChannelStartParams& params, uint64_t sync, uint32_t rtxDelay, uint32_t rtxTime);
  // Decoder settings: participant 0 merges into the channel's defaults and
  // reaches every participant; 16 for a participant not seen.
  int SetVideoDecodeSettings(uint64_t participant, const _HXVideo_tDecodeSettings& settings);
  int GetVideoDecodeSettings(uint64_t participant, _HXVideo_tDecodeSettings* settings);
  // Video channels only (1 otherwise).
  int SetSyncAudioChannel(uint64_t handle);
  int GetSyncAudioChannel(uint64_t* handle);
  // Kind-2 data hooks of the decoded pictures: 0; 3 when already (not)
  // there; 12 without a receive path.
  int VideoHook(bool add, void (*hook)(void*), void* user);
  // Renders of the participants' pictures (media_channel_render.cpp).
  // Participant 0 names the default one: with a record it stores the
  // default parameters, which the first participant without a render gets.
  int GetRenderParams(uint64_t participant, _HXVideo_tRenderParams* out);
  int SetRenderParams(uint64_t participant, const _HXVideo_tRenderParams* params);

  // Video forwarding (video_forwarding.h), video channels only (5
  // otherwise): the group (0: none) and whether what this channel receives
  // goes to the group's others. A channel of a group sends nothing of a
  // source of its own and decodes nothing.
  int SetForwarding(uint64_t group, bool source);
  int GetForwarding(uint64_t* group, bool* source);
  // The group's calls, without channel or session locks held.
  void SendForwarded(const uint8_t* packet, uint32_t length);
  // A forwarded RTCP packet, protected with this channel's keys.
  void SendForwardedRtcp(const uint8_t* packet, uint32_t length);
  void SendForwardedPacket(bool rtcp, const uint8_t* packet, uint32_t length);
  // The SSRCs this channel gave the group since it joined, taken.
  std::vector<uint32_t> TakeForwardedSsrcs();
  bool RelayFeedback(const tsForwardFeedback& request);
  void RequestPeerKeyFrame();
  // The bound of the TMMBRs this channel's peer sent (bit/s, 0 none): in a
  // group, what that receiver asks of each stream it gets.
  uint32_t PeerTmmbr() const { return peerTmmbr_.load(); }
  // What the peer asks of the streams `origin` receives: its TMMBRs about
  // their SSRCs (the lowest), else PeerTmmbr().
  uint32_t TmmbrAskedOf(tEngineChannel* origin);

  // Engine access for tests and the engine: the session and the counts of
  // packets the channel dropped at its demultiplexer.
  tRtpSession& Session() { return *session_; }
  uint64_t DroppedPackets() const { return dropped_.load(); }

 private:
  friend class tChannelDtls;
  friend class tAudioCodecControl;
  friend class tChannelArs;
  friend class tChannelVideoArs;
  class tThreadSlot;
  class tDtmfListener;

  // tiRtpSessionOwner
  void OnSessionSourceChanged(uint64_t participant, bool added) override;
  void OnLocalSsrcChanged(uint32_t ssrc) override;
  void OnRtpPacket(RTP_PacketDesc* packet) override;
  void OnConfControlPacket(uint64_t participant, const tConfControlRecord& packet) override;
  void OnPayloadMapChanged(const RTP_PayloadMapEntry* map, bool incoming) override;
  void OnKeyFrameRequest() override;
  // tiChannelVideoOwner: the parameters the encoder stage applied.
  void OnEncoderParamsChanged(uint32_t mask) override;
  // tiChannelVideoOwner
  tsVideoRemoteRequest RemoteRequest() override;
  uint32_t RemoteBitrateLimit() override { return remoteLimit_.load(); }
  // tMediaSender::Listener: the limit of the TMMBRs received, under the
  // session lock.
  bool OnBitrateLimit(uint32_t bitrate) override;
  bool ArsEnabled() override;
  int SetArsProfile(uint32_t profile) override;
  int OpenVideo();
  int StartVideoSend();
  void StopVideoSend();
  // tiEngineClock
  uint32_t NowMs() override;
  // tiCodecInfoProvider
  bool GetCodecInfo(uint64_t codecType, uint32_t* clockRate, uint32_t* secondRate, uint32_t* flags) override;
  // tiRtpNotificationSink
  void Notify(const tRtpNotification& n) override;
  // tiRtpTransportOwner
  bool OnUdpRtpData(const RTP_Address& from, const uint8_t* data, uint32_t length) override;
  bool OnUdpRtcpData(const RTP_Address& from, const uint8_t* data, uint32_t length) override;
  void OnSendError(int systemError) override;
  void OnReceiveError(int systemError) override;
  uint32_t ClockMs() override { return NowMs(); }
  uint64_t ChannelNumber() override { return id_; }
  const char* ChannelName() override { return name_; }
  bool IsVideo() override { return (typeMask_.load() & MC_KIND_VIDEO) != 0; }
  bool NoRtcp() override { return rtcpDisabled_; }
  tLog* Log() override { return log_.get(); }
  tStatMeter* TrafficMeter() override;
  // tiSrtpEventSink
  void OnSrtpFailures(uint32_t ssrc, int kind, const uint32_t failures[3]) override;
  // tiPacketProtection: the external protection callbacks.
  bool ProtectRtp(const uint8_t* packet, uint32_t length, uint8_t* out, uint32_t* outLength) override;
  bool ProtectRtcp(const uint8_t* packet, uint32_t length, uint8_t* out, uint32_t* outLength) override;
  bool UnprotectRtp(const uint8_t* packet, uint32_t length, uint8_t* out, uint32_t* outLength) override;
  bool UnprotectRtcp(const uint8_t* packet, uint32_t length, uint8_t* out, uint32_t* outLength) override;

  // The session's received-packet observer: the rate search's as before,
  // and the forwarding's look at every control packet.
  class tForwardTap : public tiRtpPacketObserver {
   public:
    explicit tForwardTap(tEngineChannel* channel) : channel_(channel) {}
    tiRtpPacketObserver* Wrap(tiRtpPacketObserver* inner) {
      inner_ = inner;
      return this;
    }
    void OnReceived(uint32_t time, const tRtpPacketEvent* event) override {
      if (inner_) inner_->OnReceived(time, event);
      channel_->TapRtcp(event);
    }

   private:
    tEngineChannel* channel_;
    tiRtpPacketObserver* inner_ = nullptr;
  };
  // Under the session's lock: the peer's feedback about forwarded SSRCs
  // kept for FlushForwarding, which Demultiplex calls with no lock held.
  void TapRtcp(const tRtpPacketEvent* event);
  tiRtpPacketObserver* ReceivedObserver(tiRtpPacketObserver* inner);
  void FlushForwarding();
  static void* ThreadMain(void* slot);
  void RunThread(tThreadSlot* slot);
  void FormatName();
  int CommonStart(const tsChannelStartParams& p);
  // The stages of CommonStart, in order.
  uint32_t PrepareSession(const tsChannelStartParams& p);
  int StartProtection(const tsChannelStartParams& p);
  int OpenTransport(const tsChannelStartParams& p);
  int StartMedia(uint32_t packetSize);
  // tiConfControlNotify, on the send thread under the conference lock.
  void SendControlPacket(void* context, uint32_t time, const tConfControlRecord& packet) override;
  void OnControlConnect(void* context, uint32_t time) override;
  void OnControlDisconnect(void* context, uint32_t time) override;
  void OnRemoteInfo(void* context, uint32_t time, uint32_t changed, const tConfParticipantInfo& info) override;
  void OnParticipantInfo(void* context, uint32_t time, const tConfParticipantInfo& info) override;
  void OnParticipantRemoved(void* context, uint32_t time, uint32_t id) override;
  void OnHideOrLayout(void*, uint32_t, bool, uint32_t, const tConfHideRecord&) override {}
  void OnSourceList1(void*, uint32_t, const tConfSourceEntry1*, uint32_t) override {}
  void OnSourceList2(void*, uint32_t, const tConfSourceEntry2*, uint32_t) override {}
  void OnSourceList3(void* context, uint32_t time, const tConfSourceEntry3* e, uint32_t n) override;
  void OnControlItem(void*, uint32_t, uint32_t, const uint8_t*, uint32_t) override {}
  void ConfTick(uint32_t now);
  void DeliverSourceEvents();
  void ToRecord(const tConfParticipantInfo& from, tsConfParticipant* to);
  void CopyPart(const tsConfParticipant& from, uint64_t participant, tsConfParticipant* to);
  void ConfLog(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void ConfLogFields(const char* what, uint32_t mask, const tConfParticipantInfo& info);
  void ConfLocalChanged(uint32_t changed);
  // Whether a transport error notification is due (one per 2000 ms each).
  bool ErrorDue(bool* seen, uint32_t* last, uint32_t now);
  int ApplyMuteHold(bool on, bool hold, uint32_t oldWord, uint32_t newWord);
  int SetFlag(bool on, int initiator, uint32_t bit, const char* already);
  void HandleDtlsEvent(const tChannelDtls::tEvent& e);
  void ApplyPendingPayloads();
  uint32_t SetStreamParams(const tsChannelAudioParams& p);
  bool Demultiplex(int component, const uint8_t* data, uint32_t length, const RTP_Address* from);
  bool Muted() const;
  bool Held() const;
  bool Active() const;
  void Post(uint32_t kind, uint64_t param = 0, uint32_t param32 = 0, uint32_t mask = 0);
  tAudioEncoder* DtmfEncoder(const char* operation);
  void EncodeThreadProc(Event_Handle stop);
  void VideoEncodeThreadProc(Event_Handle stop);
  void VideoDecodeThreadProc(Event_Handle stop);
  // Every 100 ms: each participant's playout delay to the sync audio channel.
  void SyncPass(uint32_t now);
  uint32_t LipSyncDelay(uint64_t participant, tEngineChannel* audio);
  // Under the channel lock.
  int InternalSetRenderParams(uint64_t participant, const _HXVideo_tRenderParams* params);
  int ChooseDefaultRender(uint64_t participant);
  void CloseRemoteRenders();
  // Sources that came or went since, on the decode thread.
  void ApplyRenderEvents();
  void SendThreadProc(Event_Handle stop);
  bool StartThread(tThreadSlot& slot, char letter);
  void StopThread(tThreadSlot& slot);
  bool ResolveName(const char* name, uint64_t* codecType);
  const char* CodecName(uint64_t codecType);
  bool PayloadClock(uint64_t codecType, uint32_t* clock);
  // A codec type's RTP clock: the outgoing map's, else the codec's own.
  uint32_t RtpClock(uint64_t codecType);
  // Codecs from outside: under extLock_.
  struct tExternal {
    uint32_t type;
    std::string name;
    uint32_t rateCode;
    const tiAudioEncoderClass* encoder;
  };
  // The encoder class of a codec type: one from outside, else the table's.
  const tiAudioEncoderClass* EncoderClass(uint64_t codecType);
  const tExternal* FindExternal(uint64_t codecType);
  void Printf(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

  tiMediaChannelHost* host_;
  const uint64_t id_;
  tCriticalSection lock_;
  std::atomic<uint32_t> typeMask_{0};
  std::atomic<uint32_t> state_{0};
  std::atomic<uint32_t> initiator1_{0};
  char logName_[256] = {};
  char name_[128] = {};
  std::unique_ptr<tLogObject> logObject_;
  std::unique_ptr<tLog> log_;
  bool sampleTrace_ = false;
  std::atomic<bool> firstSource_{false};
  bool countedActive_ = false;
  std::unique_ptr<tChannelDtls> dtls_;
  std::unique_ptr<tRtpSession> session_;
  std::unique_ptr<tAudioCodecControl> audio_;
  std::unique_ptr<tChannelArs> ars_;
  std::unique_ptr<tChannelVideoEncoder> video_;
  std::unique_ptr<tChannelVideoArs> videoArs_;
  bool videoLinked_ = false;
  // bit/s, 0 none: the peers' TMMBR bounding set.
  std::atomic<uint32_t> remoteLimit_{0};
  uint64_t syncAudio_ = 0;
  uint32_t lastSyncMs_ = 0;  // decode thread
  uint32_t maxPayload_ = 1374;
  // Registered application video codecs: the name kept here, the record
  // pointing to it, read by the codec objects' rows.
  struct tVideoCodecEntry {
    std::string name;
    _HXVideo_tCodecRegistration record;
  };
  std::mutex videoCodecLock_;
  std::map<uint32_t, std::unique_ptr<tVideoCodecEntry>> videoCodecs_;
  uint16_t videoCodecCounter_ = 0;
  bool unmuteTimestamp_ = false;
  uint64_t savedTimestamp_ = 0;
  uint32_t savedTime_ = 0;
  bool timeSaved_ = false;
  std::unique_ptr<tThreadSlot> encodeThread_, sendThread_;
  // Video channels: the receive path and its decode thread "HX:<name>:D".
  std::unique_ptr<tiChannelVideoReceiver> videoRecv_;
  _HXVideo_tDecodeSettings decodeDefaults_ = {0xF0, 0, 0, 10, 2000, 1000, 2000};  // under lock_
  std::unique_ptr<tThreadSlot> decodeThread_;
  // The participants' renders and the default render, under the channel
  // lock; source changes wait for the decode thread under their leaf lock.
  std::map<uint64_t, tiRemoteRender*> remoteRenders_;
  _HXVideo_tRenderParams defaultRender_ = {};
  bool defaultRenderOn_ = false;
  uint64_t defaultPart_ = 0;
  tCriticalSection renderEventLock_;
  std::vector<std::pair<uint64_t, bool>> renderEvents_;
  tiRtpTransport* transport_ = nullptr;
  bool remoteEnd_ = false;
  bool statPayload_ = true, statRtcp_ = true, rtcpDisabled_ = false;
  std::atomic<bool> statOut_{false};
  std::atomic<uint32_t> secureMode_{MC_SECURE_NONE};
  tChannelProtectFn protect_ = nullptr, unprotect_ = nullptr;
  void* protectUser_ = nullptr;
  tSrtpContextPair srtp_;
  std::unique_ptr<tDtmfListener> dtmf_;
  tUdpReceiver* receiver_ = nullptr;
  bool receiverAutoRelease_ = false;
  int tos_ = 0;
  uint32_t lastSendError_ = 0, lastReceiveError_ = 0;
  bool sendErrorSeen_ = false, receiveErrorSeen_ = false;
  std::atomic<uint64_t> dropped_{0};
  // Leaf locks: the DTLS adapter, the transport-error times, the outgoing
  // payload map copy for the encode thread.
  tCriticalSection dtlsLock_, errorLock_, mapLock_;
  // The conference control and its records; received control packets wait
  // for the send thread, which alone drives the protocol.
  tCriticalSection confLock_, confInLock_;
  std::unique_ptr<tConfControl> conf_;
  struct tConfIn {
    std::vector<uint8_t> data;
    uint32_t time;
    uint16_t counter;
    uint32_t ssrc;
  };
  std::vector<tConfIn> confIn_;
  // Source changes waiting for the channel callback.
  tCriticalSection sourceLock_;
  std::vector<std::pair<uint64_t, bool>> sourceEvents_;
  tChannelSourceFn sourceFn_ = nullptr;
  void* sourceUser_ = nullptr;
  std::map<uint32_t, tsConfParticipant> confParts_;
  std::atomic<uint32_t> confPending_{0};
  std::atomic<bool> keyFrameOrSize_{false};
  bool confOn_ = false;
  uint8_t confLayout_ = 1;
  bool confLayoutChanged_ = false;
  // The screen-sharing list and when it came (engine clock).
  std::vector<tConfSourceEntry3> sharing_;
  uint32_t sharingTime_ = 0;
  bool sharingSeen_ = false;
  uint64_t outTypes_[128] = {};
  std::atomic<bool> payloadsPending_{false};
  tCriticalSection extLock_;
  std::vector<tExternal> external_;
  // Forwarding: the group and its source flag; received packets and
  // requests waiting for FlushForwarding (leaf lock); the transport as the
  // group sends through it (forwardLock_ taken wherever transport_ changes;
  // forwardOpen_ once it is open, so no packet goes out while it opens).
  std::atomic<uint64_t> forwardGroup_{0};
  std::atomic<bool> forwardSource_{true};
  tCriticalSection forwardOutLock_, forwardLock_;
  bool forwardOpen_ = false;
  std::vector<std::vector<uint8_t>> forwardOut_;
  std::vector<tsForwardFeedback> feedbackOut_;
  // The sender reports the peer sent (sender info alone), for the other
  // members' peers.
  std::vector<std::vector<uint8_t>> reportsOut_;
  // The TMMBRs the peer sent about forwarded SSRCs: bit/s by SSRC
  // (forwardOutLock_).
  std::map<uint32_t, uint32_t> forwardAsks_;
  // The SSRCs of the peer's this channel has given the group
  // (forwardOutLock_): ended by a BYE to the others when it leaves.
  std::set<uint32_t> forwardedSsrcs_;
  std::atomic<uint32_t> lastKeyRequest_{0};
  // TMMBR of a group member's peer: the application's limit (0 none), the
  // bound the peer's own TMMBRs set, the limit last asked and when the
  // group's receivers were last looked at (send thread).
  std::atomic<uint32_t> ownTmmbr_{0}, peerTmmbr_{0}, sentTmmbr_{0};
  std::atomic<uint32_t> tmmbrCheckedAt_{0};
  void AskForwardedTmmbr(uint32_t now);
  std::unique_ptr<tForwardTap> forwardTap_;
};
