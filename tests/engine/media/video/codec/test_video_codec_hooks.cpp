// An application's own video codec objects: what the encode and decode
// callbacks are handed, the payloads pushed back as packets, the pictures
// returned, resets and close callbacks, and the format refusals.

#include "engine/media/video/codec/video_codec_hooks.h"

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "engine/media/rtp/packet/rtp_packet_desc.h"

namespace {

// The application side: what each callback was handed.
struct tApp {
  // The parameters and the source are copied by value, so a test can read them after the callback
  // has returned. When a has-flag is false, the matching copy is just zeros.
  struct tEncodeCall {
    bool null;
    const tPicture* picture;
    bool hasParams, hasSource;
    _HXVideo_tEncoderParams params;
    _HX_tImage source;
    uint32_t maxPayload;
  };
  std::vector<tEncodeCall> encodes;
  std::vector<std::vector<uint8_t>> decoded;  // payloads; empty for a reset
  std::vector<uint32_t> decodeTimes, closes;
  uint32_t decodeResets = 0;
  // What the encode callback pushes: lengths, the last with the marker.
  std::vector<uint32_t> push;
  // What each push answered, in the order of the pushes and across all encode calls.
  std::vector<uint32_t> pushResults;
  // The decode callback's picture: set when `give`.
  bool give = false;
  // Only the addresses of these planes are compared; their content plays no part.
  uint8_t plane[3][64] = {};
  uint32_t giveWidth = 0;

  // The record carries this object's address as the user pointer, which the static callbacks cast
  // back. The tApp must therefore stay at the same address for as long as a codec object can call
  // it.
  _HXVideo_tCodecRegistration Registration() {
    _HXVideo_tCodecRegistration r = {};
    r.name = "App Video";
    r.payloadType = 101;
    r.encode = &Encode;
    r.decode = &Decode;
    r.close = &Close;
    r.user = this;
    return r;
  }
  static int32_t Encode(void* user, _HXVideo_tCodecEncodeData* d) {
    auto* self = static_cast<tApp*>(user);
    tEncodeCall c = {};
    c.null = !d;
    // For a null record the rest of the entry stays zero, and nothing is pushed.
    if (d) {
      c.picture = d->picture;
      c.hasParams = d->params != nullptr, c.hasSource = d->source != nullptr;
      if (d->params) c.params = *d->params;
      if (d->source) c.source = *d->source;
      c.maxPayload = d->maxPayloadSize;
      // Large enough for the longest length the tests push, 1375. The bytes themselves are not
      // checked.
      static uint8_t bytes[2048];
      // The marker goes with the last length: for {1374, 1375, 10} the pushes carry 0, 0 and 1. An
      // empty list pushes nothing.
      for (size_t i = 0; i < self->push.size(); ++i)
        self->pushResults.push_back(
            d->push(d->pushContext, bytes, self->push[i], uint8_t(i + 1 == self->push.size())));
    }
    self->encodes.push_back(c);
    return 0;
  }
  static int32_t Decode(void* user, _HXVideo_tCodecDecodeData* d) {
    auto* self = static_cast<tApp*>(user);
    // A null record is a reset. It is counted and leaves before anything is added to the payloads
    // or times.
    if (!d) {
      ++self->decodeResets;
      return 0;
    }
    self->decoded.emplace_back(d->payload, d->payload + d->length);
    self->decodeTimes.push_back(d->image.timeMs);
    if (self->give) {
      // Setting the planes is what hands a picture back. A giveWidth of 0 leaves the width as the
      // callback received it.
      for (int p = 0; p < 3; ++p) d->image.planes[p] = self->plane[p];
      if (self->giveWidth) d->image.size.width = self->giveWidth;
    }
    return 0;
  }
  static void Close(void* user, uint32_t side) { static_cast<tApp*>(user)->closes.push_back(side); }
};

// Takes packets as the encoder stage would; a null packet counts a loss.
struct tSink : tiVideoPacketSink {
  struct tGot {
    uint32_t length;
    uint8_t marker, key;
    uint64_t timestamp;
    uint32_t sendTime;
  };
  std::vector<tGot> got;
  uint32_t nulls = 0;
  // The fields are copied out and the packet pointer is not kept, so the checks do not depend on
  // how long the packet lives.
  int OnPacket(RTP_PacketDesc* p, uintptr_t) override {
    if (!p) {
      ++nulls;
      return 0;
    }
    got.push_back({p->payloadSize, p->marker, p->userData[kVideoPacketKeyFrame], p->rtpTimestamp, p->arrivalTime});
    return 0;
  }
};

// One application registered with a manager of its own. The row holds the address of the
// registration member, so a tCodec has to outlive the encoders and decoders made from it; the
// tests destroy those first.
struct tCodec {
  tCodec() : manager(CreateVideoCodecManager()), registration(app.Registration()) {
    const tVideoCodecInfo row = VideoCodecHooks_MakeInfo(0x48001, &registration);
    EXPECT_TRUE(manager->Register(&row));
  }
  ~tCodec() { manager->Destroy(); }
  // The caller owns the encoder and ends it with Destroy(), which is also what triggers the close
  // callback.
  tiVideoEncoder* Encoder() {
    tiVideoEncoder* e = nullptr;
    EXPECT_TRUE(manager->CreateEncoder(0x48001, nullptr, nullptr, &e));
    return e;
  }
  tiVideoDecoder* Decoder() {
    tiVideoDecoder* d = nullptr;
    EXPECT_TRUE(manager->CreateDecoder(0x48001, nullptr, nullptr, &d));
    return d;
  }
  // Members are built in this order: app has to come before registration, whose initializer calls
  // app.Registration().
  tApp app;
  tiVideoCodecManager* manager;
  _HXVideo_tCodecRegistration registration;
};

TEST(VideoCodecHooks, TheManagerMakesBothObjectsOnTheRegisteredRow) {
  tCodec c;
  tiVideoEncoder* e = c.Encoder();
  tiVideoDecoder* d = c.Decoder();
  ASSERT_TRUE(e && d);
  tVideoCodecInfo ei = {}, di = {};
  ASSERT_TRUE(e->GetCodecInfo(&ei));
  ASSERT_TRUE(d->GetCodecInfo(&di));
  for (const tVideoCodecInfo* i : {&ei, &di}) {
    EXPECT_EQ(0x48001u, i->codecType);
    EXPECT_EQ(101u, i->payloadType);
    EXPECT_STREQ("App Video", i->name);
    // The row leads back to the very registration object, not to a copy of it.
    EXPECT_EQ(&c.registration, i->application);
  }
  EXPECT_FALSE(e->GetCodecInfo(nullptr));
  EXPECT_FALSE(d->GetCodecInfo(nullptr));
  // The description the object was made with stays.
  e->SetCodecInfo(GetDefaultVideoCodecInfo(kVideoKindH264));
  ASSERT_TRUE(e->GetCodecInfo(&ei));
  EXPECT_EQ(0x48001u, ei.codecType);
  // A null address makes nothing and still answers true.
  EXPECT_TRUE(VideoSendHook_Create(nullptr, &ei, nullptr, nullptr));
  EXPECT_TRUE(VideoRecvHook_Create(nullptr, &ei, nullptr, nullptr));
  EXPECT_TRUE(c.app.closes.empty());
  // Destroying: 1 for the decoder, 0 for the encoder.
  d->Destroy();
  e->Destroy();
  EXPECT_EQ((std::vector<uint32_t>{1, 0}), c.app.closes);
}

TEST(VideoCodecHooks, EncodeCallsCarryChangesOnceAndPushedPayloadsBecomePackets) {
  tCodec c;
  tiVideoEncoder* e = c.Encoder();
  tSink sink;
  tPicture picture = {};
  // One length at the limit, one a byte above it, and a short one that carries the marker.
  c.app.push = {1374, 1375, 10};
  ASSERT_TRUE(e->EncodeRTP(&picture, 4000, &sink, true));
  ASSERT_EQ(1u, c.app.encodes.size());
  // This reference points into the vector and may dangle once another encode call is recorded, so
  // it is used only before the next EncodeRTP.
  const tApp::tEncodeCall& first = c.app.encodes[0];
  EXPECT_EQ(&picture, first.picture);
  EXPECT_TRUE(first.hasParams);
  // The first call carries both groups though nothing was set: a rate of 0 and a 352x288 source
  // are the starting values.
  EXPECT_EQ(0u, first.params.bitrate);
  ASSERT_TRUE(first.hasSource);
  EXPECT_EQ(0u, first.source.format);
  EXPECT_EQ(352u, first.source.size.width);
  EXPECT_EQ(288u, first.source.size.height);
  EXPECT_EQ(nullptr, first.source.planes[0]);
  EXPECT_EQ(1374u, first.maxPayload);
  // 1374 bytes are sent, 1375 a null packet, then the marked last one.
  EXPECT_EQ(1u, sink.nulls);
  ASSERT_EQ(2u, sink.got.size());
  EXPECT_EQ(1374u, sink.got[0].length);
  EXPECT_EQ(0, sink.got[0].marker);
  EXPECT_EQ(10u, sink.got[1].length);
  EXPECT_EQ(1, sink.got[1].marker);
  for (const tSink::tGot& g : sink.got) {
    EXPECT_EQ(4000u, g.timestamp);
    EXPECT_EQ(4000u, g.sendTime);
    EXPECT_EQ(0, g.key) << "the force flag is not passed on";
  }
  // The push over the limit also answers 0, so the callback cannot tell from the result that its
  // payload became a null packet.
  EXPECT_EQ((std::vector<uint32_t>{0, 0, 0}), c.app.pushResults);
  // No change since: both null.
  c.app.push.clear();
  e->EncodeRTP(&picture, 4033, &sink, false);
  EXPECT_FALSE(c.app.encodes[1].hasParams);
  EXPECT_FALSE(c.app.encodes[1].hasSource);
  // A smaller payload limit, a rate and a new source size.
  tVideoEncoderParams p = {};
  p.mask = kVEP_PayloadSize | kVEP_BitRate | kVEP_SourceFormat;
  p.maxPayloadSize = 1000;
  p.bitRate = 640000;
  p.sourceFormat = {0, 640, 480, {640, 320, 320}};
  ASSERT_TRUE(e->SetParams(&p));
  // Against the new limit of 1000 the first length passes and the second becomes a null packet,
  // which brings the total of nulls from 1 to 2.
  c.app.push = {1000, 1001};
  e->EncodeRTP(&picture, 4066, &sink, false);
  const tApp::tEncodeCall& third = c.app.encodes[2];
  ASSERT_TRUE(third.hasParams && third.hasSource);
  EXPECT_EQ(640000u, third.params.bitrate);
  EXPECT_EQ(640u, third.source.size.width);
  EXPECT_EQ(480u, third.source.size.height);
  EXPECT_EQ(1000u, third.maxPayload);
  EXPECT_EQ(2u, sink.nulls);
  EXPECT_EQ(1000u, sink.got.back().length);
  // A payload limit alone is no parameter change.
  c.app.push.clear();
  p = {};
  p.mask = kVEP_PayloadSize;
  p.maxPayloadSize = 1200;
  ASSERT_TRUE(e->SetParams(&p));
  e->EncodeRTP(&picture, 4100, &sink, false);
  EXPECT_FALSE(c.app.encodes[3].hasParams);
  // The new limit still reaches the callback, through maxPayloadSize, although the parameter
  // pointer is null.
  EXPECT_EQ(1200u, c.app.encodes[3].maxPayload);
  // A reset reaches the application as a null record.
  e->Reset();
  EXPECT_TRUE(c.app.encodes.back().null);
  tVideoEncoderStats st = {};
  // Preset to 1, so the zero below shows that GetStats wrote the field.
  st.flags = 1;
  ASSERT_TRUE(e->GetStats(&st));
  EXPECT_EQ(0u, st.flags) << "never valid: no key frames recorded";
  e->Destroy();
}

TEST(VideoCodecHooks, EncoderParametersReadBackAndFormatRefusals) {
  tCodec c;
  tiVideoEncoder* e = c.Encoder();
  tVideoEncoderParams p = {};
  EXPECT_FALSE(e->SetParams(nullptr));
  EXPECT_FALSE(e->GetParams(nullptr));
  p.mask = kVEP_BitRate | kVEP_Size | kVEP_FrameRate | kVEP_KeyFrameInterval;
  p.bitRate = 300000, p.width = 320, p.height = 240, p.frameRateNum = 15000, p.frameRateDen = 1000;
  p.keyFrameInterval = 3000;
  ASSERT_TRUE(e->SetParams(&p));
  tVideoEncoderParams r = {};
  // The mask works both ways: going in it names the groups wanted, and coming back it tells which
  // ones were filled. The payload limit was never set here and reads back as 1374.
  r.mask = kVEP_BitRate | kVEP_Size | kVEP_FrameRate | kVEP_KeyFrameInterval | kVEP_SourceFormat | kVEP_PayloadSize;
  ASSERT_TRUE(e->GetParams(&r));
  EXPECT_EQ(300000u, r.bitRate);
  EXPECT_EQ(320u, r.width);
  EXPECT_EQ(240u, r.height);
  EXPECT_EQ(15000u, r.frameRateNum);
  EXPECT_EQ(3000u, r.keyFrameInterval);
  EXPECT_EQ(1374u, r.maxPayloadSize);
  EXPECT_TRUE(r.mask & kVEP_SourceFormat);
  EXPECT_EQ(352u, r.sourceFormat.width);
  EXPECT_EQ(288u, r.sourceFormat.height);
  // A source format outside the C interface's eight is refused; nothing changes.
  p = {};
  p.mask = kVEP_SourceFormat;
  p.sourceFormat = {3, 640, 480, {640, 0, 0}};
  EXPECT_FALSE(e->SetParams(&p));
  r = {};
  r.mask = kVEP_SourceFormat;
  ASSERT_TRUE(e->GetParams(&r));
  EXPECT_EQ(352u, r.sourceFormat.width);
  // A zero-sized source is reported without the source group.
  p.sourceFormat = {0, 0, 0, {0, 0, 0}};
  // A zero size is accepted, unlike the unknown format above, but the read below then clears the
  // source bit from the mask.
  ASSERT_TRUE(e->SetParams(&p));
  r = {};
  r.mask = kVEP_SourceFormat;
  ASSERT_TRUE(e->GetParams(&r));
  EXPECT_FALSE(r.mask & kVEP_SourceFormat);
  e->Destroy();
}

// The packet points at the caller's bytes without copying them, so they must live until the decode
// call is over. All other fields are zero.
RTP_PacketDesc Packet(uint8_t* bytes, uint32_t length, uint8_t marker, uint64_t timestamp) {
  RTP_PacketDesc p;
  memset(&p, 0, sizeof p);
  p.payload = bytes;
  p.payloadSize = length;
  p.marker = marker;
  p.rtpTimestamp = timestamp;
  return p;
}

TEST(VideoCodecHooks, DecodedPicturesAreReturnedOnceAndOnlyWhenSet) {
  tCodec c;
  tiVideoDecoder* d = c.Decoder();
  uint8_t bytes[3] = {1, 2, 3};
  tVideoDecoderParams dp = {};
  dp.mask = kVDP_DestFormat;
  // This is the template each decode call starts from: 16x8 with pitches 16, 8 and 8.
  dp.destFormat = {0, 16, 8, {16, 8, 8}};
  ASSERT_TRUE(d->SetParams(&dp));
  // No planes set: no picture.
  RTP_PacketDesc p = Packet(bytes, 3, 0, 0x123456789ull);
  ASSERT_TRUE(d->DecodeRTP(&p));
  tVideoDecoderFrame f = {};
  // Starts as true, so that a false after a successful retrieve must have been written by the
  // decoder.
  bool key = true;
  EXPECT_FALSE(d->RetrieveFrame(&f, &key));
  ASSERT_EQ(1u, c.app.decoded.size());
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), c.app.decoded[0]);
  EXPECT_EQ(0x23456789u, c.app.decodeTimes[0]) << "the low 32 bits of the timestamp";
  // Planes set, and the width changed by the callback: one picture, once.
  c.app.give = true;
  c.app.giveWidth = 12;
  p = Packet(bytes, 2, 1, 9000);
  d->DecodeRTP(&p);
  f = {};
  key = true;
  ASSERT_TRUE(d->RetrieveFrame(&f, &key));
  EXPECT_FALSE(key);
  EXPECT_EQ(c.app.plane[0], f.picture.plane[0]);
  EXPECT_EQ(c.app.plane[2], f.picture.plane[2]);
  // The picture mixes both sources: width 12 comes from the callback, height 8 and pitch 16 from
  // the template.
  EXPECT_EQ(12u, f.picture.width);
  EXPECT_EQ(8u, f.picture.height);
  EXPECT_EQ(16u, f.picture.pitch[0]);
  EXPECT_EQ(9000u, f.decoderTimestamp);
  EXPECT_FALSE(d->RetrieveFrame(&f, nullptr)) << "a second call without a new packet";
  // The format as the callback left it; the next packet starts from the template again.
  dp = {};
  dp.mask = kVDP_DestFormat;
  ASSERT_TRUE(d->GetParams(&dp));
  EXPECT_EQ(12u, dp.destFormat.width);
  c.app.give = false;
  // The callback changes nothing this time, so the width is back at 16 and no picture is waiting.
  d->DecodeRTP(&p);
  ASSERT_TRUE(d->GetParams(&dp));
  EXPECT_EQ(16u, dp.destFormat.width);
  EXPECT_FALSE(d->RetrieveFrame(&f, nullptr));
  // The fixed answers.
  EXPECT_TRUE(d->OnPacketLost());
  EXPECT_FALSE(d->NeedsKeyFrame());
  EXPECT_FALSE(d->IsKeyFrame(&p));
  // Both fields start at 1, so the zeros below prove that the call writes them.
  tVideoDecoderFrameState st = {1, 1};
  ASSERT_TRUE(d->GetFrameState(&st));
  EXPECT_EQ(0u, st.valid);
  EXPECT_EQ(0, st.keyFrame);
  // A destination format outside the eight is refused; a reset is a null record.
  dp.destFormat = {3, 16, 8, {16, 0, 0}};
  EXPECT_FALSE(d->SetParams(&dp));
  EXPECT_FALSE(d->GetParams(nullptr));
  d->Reset();
  EXPECT_EQ(1u, c.app.decodeResets);
  d->Destroy();
  EXPECT_EQ((std::vector<uint32_t>{1}), c.app.closes);
}

TEST(VideoCodecHooks, MissingCallbacksAreSkipped) {
  tCodec c;
  // The constructor has already registered the row. Clearing the callbacks now still takes effect
  // because the row refers to this object by address.
  c.registration.encode = nullptr;
  c.registration.decode = nullptr;
  c.registration.close = nullptr;
  tiVideoEncoder* e = c.Encoder();
  tiVideoDecoder* d = c.Decoder();
  tSink sink;
  tPicture picture = {};
  // Without a callback the calls still answer true; there is just no packet and no picture.
  EXPECT_TRUE(e->EncodeRTP(&picture, 0, &sink, false));
  e->Reset();
  uint8_t b = 0;
  RTP_PacketDesc p = Packet(&b, 1, 1, 0);
  EXPECT_TRUE(d->DecodeRTP(&p));
  // Null outputs are fine here, as no picture is waiting to be written.
  EXPECT_FALSE(d->RetrieveFrame(nullptr, nullptr));
  d->Reset();
  e->Destroy();
  d->Destroy();
  EXPECT_TRUE(c.app.encodes.empty());
  EXPECT_TRUE(c.app.decoded.empty());
  EXPECT_TRUE(c.app.closes.empty());
}

}  // namespace
