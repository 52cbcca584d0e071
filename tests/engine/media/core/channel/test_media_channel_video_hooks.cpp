// An application's own video codec on two video channels sending to each
// other through a loopback relay: each side's decode callback gets exactly
// the payloads the other side's encode callback pushed, the pictures shown
// are the ones the decode callback returned, and after the codec is
// unregistered the channels fall back to a built-in codec.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/media/core/hx.h"
#include "engine/media/vcodec/colour/picture.h"
#include "platform/avfoundation/camera_pattern.h"
#include "tests/engine/media/core/channel/rtp_relay.h"
#include "tests/engine/media/core/channel/video_engine_env.h"
#include "tests/engine/media/core/channel/video_pictures.h"
#include "tests/support/udp_ports.h"

namespace {

constexpr uint8_t kPayloadType = 100;
constexpr uint32_t kDrawnCamera = 77;  // the decoder's pictures carry this camera number
const char kName[] = "Test Pattern Codec";

// The application's codec: a picture becomes its camera frame number in two
// payloads (a full one of filler, then a short marked one); the decoder
// draws the pattern of that frame number under its own camera number.
struct tPatternCodec {
  std::mutex lock;
  std::vector<std::vector<uint8_t>> pushed, received;
  std::vector<uint32_t> closes;
  uint32_t encodeResets = 0, decodeResets = 0, unreadable = 0, given = 0, badFrames = 0;
  uint32_t maxPayload = 0;
  std::vector<uint32_t> bitrates, sourceWidths;  // of the calls that carried changes
  tCameraPatternPicture drawn;
  std::vector<std::vector<uint8_t>> frame;  // payloads of the frame being received

  _HXVideo_tCodecRegistration Registration() {
    _HXVideo_tCodecRegistration r = {};
    r.name = kName;
    r.payloadType = kPayloadType;
    r.encode = &Encode;
    r.decode = &Decode;
    r.close = &Close;
    r.user = this;
    return r;
  }
  static std::vector<uint8_t> Payload(uint32_t frame, uint32_t length, uint8_t tag) {
    std::vector<uint8_t> p(length);
    p[0] = tag;
    memcpy(&p[1], &frame, 4);
    for (uint32_t i = 5; i < length; ++i) p[i] = uint8_t(frame * 7 + i);
    return p;
  }
  static int32_t Encode(void* user, _HXVideo_tCodecEncodeData* d) {
    auto* self = static_cast<tPatternCodec*>(user);
    std::lock_guard<std::mutex> hold(self->lock);
    if (!d) {
      ++self->encodeResets;
      return 0;
    }
    self->maxPayload = d->maxPayloadSize;
    if (d->params) self->bitrates.push_back(d->params->bitrate);
    if (d->source) self->sourceWidths.push_back(d->source->size.width);
    const tPicture* p = d->picture;
    uint32_t camera = 0, frame = 0;
    if (!p || p->format != 0 ||
        !CameraPattern_ReadCode(p->plane[0], p->pitch[0], p->width, p->height, &camera, &frame)) {
      ++self->unreadable;
      return 0;
    }
    const std::vector<uint8_t> payloads[2] = {Payload(frame, d->maxPayloadSize, 'F'), Payload(frame, 16, 'L')};
    for (int i = 0; i < 2; ++i)
      if (d->push(d->pushContext, payloads[i].data(), uint32_t(payloads[i].size()), uint8_t(i)) == 0)
        self->pushed.push_back(payloads[i]);
    return 0;
  }
  static int32_t Decode(void* user, _HXVideo_tCodecDecodeData* d) {
    auto* self = static_cast<tPatternCodec*>(user);
    std::lock_guard<std::mutex> hold(self->lock);
    if (!d) {
      ++self->decodeResets;
      self->frame.clear();
      return 0;
    }
    std::vector<uint8_t> got(d->payload, d->payload + d->length);
    self->received.push_back(got);
    self->frame.push_back(got);
    if (!d->marker) return 0;
    uint32_t number = 0;
    const bool whole = self->frame.size() == 2 && self->frame[1].size() == 16 &&
                       (memcpy(&number, &self->frame[1][1], 4), true) &&
                       self->frame[0] == Payload(number, uint32_t(self->frame[0].size()), 'F') &&
                       self->frame[1] == Payload(number, 16, 'L');
    self->frame.clear();
    if (!whole) {
      ++self->badFrames;
      return 0;
    }
    CameraPattern_Draw(kDrawnCamera, number, 352, 288, &self->drawn);
    _HX_tImage& im = d->image;
    im.format = 0;
    im.size.width = 352, im.size.height = 288;
    im.planes[0] = self->drawn.y.data(), im.planes[1] = self->drawn.u.data(), im.planes[2] = self->drawn.v.data();
    im.pitches[0] = 352, im.pitches[1] = im.pitches[2] = 176;
    ++self->given;
    return 0;
  }
  static void Close(void* user, uint32_t side) {
    auto* self = static_cast<tPatternCodec*>(user);
    std::lock_guard<std::mutex> hold(self->lock);
    self->closes.push_back(side);
  }
};

// Shown pictures: the drawn camera number and frame, and the PSNR against
// that frame's pattern.
struct tShownCodes {
  std::mutex lock;
  std::vector<uint32_t> cameras, frames;
  std::vector<double> psnr;
  static void Hook(_HX_tVideoDataHookParams* p) {
    auto* self = static_cast<tShownCodes*>(p->user);
    uint32_t camera = 0, frame = 0;
    double psnr = 0;
    if (p->kind != 2 || p->image.format != 0 ||
        !CameraPattern_ReadCode(p->image.planes[0], p->image.pitches[0], p->image.size.width, p->image.size.height,
                                &camera, &frame) ||
        !PatternPsnr(p->image, &frame, &psnr))
      camera = 0xffffffff;
    std::lock_guard<std::mutex> hold(self->lock);
    self->cameras.push_back(camera), self->frames.push_back(frame), self->psnr.push_back(psnr);
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(lock);
    return frames.size();
  }
};

class MediaChannelVideoHooks : public tVideoEngineTest {
 protected:
  // Both sides started, then sending until each has shown `count`
  // pictures (at most 8 s), then muted with the last packets in.
  void Run(void* const ch[2], tShownCodes shown[2], size_t count) {
    for (int i = 0; i < 2; ++i) {
      _HXVideo_tStartParams s = StartTo(ports[i], relay.Port(i));
      ASSERT_EQ(HX_OK, HXVideo_StartChannel(ch[i], &s));
      ASSERT_EQ(HX_OK, HXVideo_SetMute(ch[i], 0));
    }
    const auto began = std::chrono::steady_clock::now();
    while ((shown[0].Count() < count || shown[1].Count() < count) &&
           std::chrono::steady_clock::now() - began < std::chrono::seconds(8))
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int i = 0; i < 2; ++i) ASSERT_EQ(HX_OK, HXVideo_SetMute(ch[i], 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 2; ++i) ASSERT_EQ(HX_OK, HXVideo_StopChannel(ch[i]));
  }

  const uint16_t ports[2] = {test_ports::FreePortPair(), test_ports::FreePortPair()};
  tRtpRelay relay{ports[0], ports[1]};
};

TEST_F(MediaChannelVideoHooks, ApplicationCodecCarriesTheCallBothWaysThenFallsBack) {
  ASSERT_TRUE(relay.Ready());
  void* ch[2] = {};
  tPatternCodec codec[2];
  tShownCodes shown[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(HX_OK, HXVideo_CreateChannel(&ch[i]));
    const _HXVideo_tCodecRegistration r = codec[i].Registration();
    ASSERT_EQ(HX_OK, HXVideo_RegisterCodec(ch[i], &r));
    _HXVideo_tEncoderParams e = EncoderParams(kName, kPayloadType);
    ASSERT_EQ(HX_OK, HXVideo_SetEncoderParams(ch[i], &e));
    _HXVideo_tEncoderParams back = {};
    ASSERT_EQ(HX_OK, HXVideo_GetEncoderParams(ch[i], &back));
    EXPECT_STREQ(kName, back.codecName);
    EXPECT_EQ(kPayloadType, back.payloadType);
    ASSERT_EQ(HX_OK, HXVideo_VideoDataHook_Register(ch[i], 2, &tShownCodes::Hook, &shown[i]));
  }
  ASSERT_NO_FATAL_FAILURE(Run(ch, shown, 20));
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i ? "second channel's codec" : "first channel's codec");
    const tPatternCodec& mine = codec[i];
    const tPatternCodec& theirs = codec[1 - i];
    // The decoder saw what the other side's encoder made, in order, all of
    // it but what the relay sent before this side was started (a frame).
    EXPECT_EQ(0u, mine.unreadable);
    EXPECT_GE(theirs.pushed.size(), 40u);
    const size_t early = theirs.pushed.size() - std::min(theirs.pushed.size(), mine.received.size());
    EXPECT_LE(early, 2u);
    EXPECT_TRUE(std::equal(mine.received.begin(), mine.received.end(), theirs.pushed.begin() + long(early),
                           theirs.pushed.end()))
        << mine.received.size() << " payloads received, " << theirs.pushed.size() << " pushed";
    EXPECT_EQ(0u, mine.badFrames);
    EXPECT_EQ(1374u, theirs.maxPayload);
    // The channel's settings and the camera's size reach the encoder once each.
    EXPECT_EQ(std::vector<uint32_t>{1500000}, theirs.bitrates);
    EXPECT_EQ(std::vector<uint32_t>{352}, theirs.sourceWidths);
    EXPECT_EQ(relay.FramesSent(1 - i, kPayloadType) * 2, theirs.pushed.size());
    // Every picture the decoder returned was shown, its pixels exactly.
    const tShownCodes& s = shown[i];
    EXPECT_GE(s.frames.size(), 20u);
    EXPECT_EQ(mine.given, s.frames.size());
    for (size_t k = 0; k < s.frames.size(); ++k) {
      EXPECT_EQ(kDrawnCamera, s.cameras[k]) << "picture " << k;
      EXPECT_GE(s.psnr[k], 99.0) << "picture " << k;
      if (k) EXPECT_LT(s.frames[k - 1], s.frames[k]);
    }
  }
  // Registrations are refused while started; stopped, the codec goes.
  for (int i = 0; i < 2; ++i) {
    const _HXVideo_tCodecRegistration r = codec[i].Registration();
    _HXVideo_tStartParams s = StartTo(ports[i], relay.Port(i));
    ASSERT_EQ(HX_OK, HXVideo_StartChannel(ch[i], &s));
    EXPECT_EQ(HX_E_FAIL, HXVideo_RegisterCodec(ch[i], &r));
    EXPECT_EQ(HX_E_FAIL, HXVideo_UnregisterCodec(ch[i], kName, nullptr));
    ASSERT_EQ(HX_OK, HXVideo_StopChannel(ch[i]));
    _HXVideo_tCodecRegistration out = {};
    ASSERT_EQ(HX_OK, HXVideo_UnregisterCodec(ch[i], kName, &out));
    EXPECT_STREQ(kName, out.name);
    EXPECT_EQ(kPayloadType, out.payloadType);
    EXPECT_EQ(r.encode, out.encode);
    EXPECT_EQ(r.decode, out.decode);
    EXPECT_EQ(r.close, out.close);
    EXPECT_EQ(&codec[i], out.user);
    EXPECT_EQ(HX_E_FAIL, HXVideo_UnregisterCodec(ch[i], kName, nullptr)) << "gone already";
    std::lock_guard<std::mutex> hold(codec[i].lock);
    // The encoder object went with its codec; the decoder's goes with its
    // participant, whenever the peer's stop ends it.
    EXPECT_EQ(1, std::count(codec[i].closes.begin(), codec[i].closes.end(), 0u)) << "encoder objects closed";
  }
  // The built-in codec takes over: the camera's own pictures, no callback.
  const size_t pushed[2] = {codec[0].pushed.size(), codec[1].pushed.size()};
  tShownCodes after[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(HX_OK, HXVideo_VideoDataHook_Unregister(ch[i], 2, &tShownCodes::Hook, &shown[i]));
    ASSERT_EQ(HX_OK, HXVideo_VideoDataHook_Register(ch[i], 2, &tShownCodes::Hook, &after[i]));
    const _HXVideo_tEncoderParams e = EncoderParams("NORVAN H.264", 96);
    ASSERT_EQ(HX_OK, HXVideo_SetEncoderParams(ch[i], &e));
  }
  ASSERT_NO_FATAL_FAILURE(Run(ch, after, 10));
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i ? "second channel after the fallback" : "first channel after the fallback");
    EXPECT_GE(after[i].frames.size(), 10u);
    for (size_t k = 0; k < after[i].frames.size(); ++k) {
      EXPECT_NE(kDrawnCamera, after[i].cameras[k]);
      EXPECT_NE(0xffffffffu, after[i].cameras[k]);
      EXPECT_GE(after[i].psnr[k], 35.0);
    }
    std::lock_guard<std::mutex> hold(codec[i].lock);
    EXPECT_EQ(pushed[i], codec[i].pushed.size()) << "the application encoder was called after its codec went";
  }
  for (int i = 0; i < 2; ++i) EXPECT_EQ(HX_OK, HXVideo_DeleteChannel(ch[i]));
  // The participants' decoder objects are gone too by now, each once.
  for (int i = 0; i < 2; ++i) {
    std::lock_guard<std::mutex> hold(codec[i].lock);
    std::vector<uint32_t> closes = codec[i].closes;
    std::sort(closes.begin(), closes.end());
    EXPECT_EQ((std::vector<uint32_t>{0, 1}), closes);
  }
}

// The registration's refusals by their codes.
TEST_F(MediaChannelVideoHooks, RegistrationRefusals) {
  void* video = nullptr;
  void* voice = nullptr;
  ASSERT_EQ(HX_OK, HXVideo_CreateChannel(&video));
  ASSERT_EQ(HX_OK, HXVoice_CreateChannel(&voice));
  tPatternCodec codec;
  _HXVideo_tCodecRegistration r = codec.Registration();
  EXPECT_EQ(HX_E_BAD_ARGUMENT, HXVideo_RegisterCodec(video, nullptr));
  EXPECT_EQ(HX_E_NO_CHANNEL, HXVideo_RegisterCodec(voice, &r));
  EXPECT_EQ(HX_E_NO_CHANNEL, HXVideo_RegisterCodec(reinterpret_cast<void*>(uintptr_t(0x7777)), &r));
  EXPECT_EQ(HX_E_BAD_ARGUMENT, HXVideo_UnregisterCodec(video, nullptr, nullptr));
  // Only an application codec's name unregisters: the built-in one stays.
  EXPECT_EQ(HX_E_FAIL, HXVideo_UnregisterCodec(video, "NORVAN H.264", nullptr));
  _HXVideo_tEncoderParams e = EncoderParams("NORVAN H.264", 96);
  EXPECT_EQ(HX_OK, HXVideo_SetEncoderParams(video, &e));
  // Neither callback: nothing takes the type, so its payload cannot be mapped.
  _HXVideo_tCodecRegistration none = r;
  none.name = "Nothing";
  none.encode = nullptr, none.decode = nullptr;
  EXPECT_EQ(HX_E_FAIL, HXVideo_RegisterCodec(video, &none));
  // Registering the same name again replaces the first.
  EXPECT_EQ(HX_OK, HXVideo_RegisterCodec(video, &r));
  EXPECT_EQ(HX_OK, HXVideo_RegisterCodec(video, &r));
  EXPECT_EQ(HX_OK, HXVideo_UnregisterCodec(video, "test pattern codec", nullptr));
  EXPECT_EQ(HX_E_FAIL, HXVideo_UnregisterCodec(video, kName, nullptr));
  // An application codec named like a built-in one: unregistering it
  // leaves the built-in codec to choose.
  _HXVideo_tCodecRegistration namesake = r;
  namesake.name = "VP8";
  ASSERT_EQ(HX_OK, HXVideo_RegisterCodec(video, &namesake));
  ASSERT_EQ(HX_OK, HXVideo_UnregisterCodec(video, "VP8", nullptr));
  e = EncoderParams("VP8", 97);
  EXPECT_EQ(HX_OK, HXVideo_SetEncoderParams(video, &e));
  // A decoder-only codec cannot be chosen for sending.
  _HXVideo_tCodecRegistration decodeOnly = r;
  decodeOnly.encode = nullptr;
  ASSERT_EQ(HX_OK, HXVideo_RegisterCodec(video, &decodeOnly));
  e = EncoderParams(kName, kPayloadType);
  EXPECT_EQ(HX_E_FAIL, HXVideo_SetEncoderParams(video, &e));
  EXPECT_EQ(HX_OK, HXVideo_DeleteChannel(video));
  EXPECT_EQ(HX_OK, HXVoice_DeleteChannel(voice));
  EXPECT_TRUE(codec.closes.empty()) << "no codec object was made";
  HX_Exit();
  EXPECT_EQ(HX_E_NOT_INITIALIZED, HXVideo_RegisterCodec(video, &r));
}

}  // namespace
