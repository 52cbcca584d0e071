// The library decoder object: our encoders' payloads decoded picture for
// picture, the resync after a loss, size changes, frame boundaries
// and parameters.

#include "engine/media/video/decoder/nv_vdec.h"

#include <gtest/gtest.h>

#include "tests/engine/media/video/decoder/decoder_fixture.h"
#include "tests/engine/media/video/log_lines.h"

namespace {

struct tCodecCase {
  uint32_t kind;
  const char* name;
  uint32_t w, h;
};

// The H.263 rows use 352x288 (CIF), one of the few fixed picture sizes of baseline H.263; 320x240
// is not among them.
const tCodecCase kCodecs[] = {
    {kVideoKindH264, "H.264", 320, 240},
    {kVideoKindVP8, "VP8", 320, 240},
    {kVideoKindH263Plus, "H.263+", 352, 288},
    {kVideoKindH263Rfc2190, "H.263", 352, 288},
};

// Holds one decoder and destroys it at the end of the scope. Both pointers name the same object; d
// reaches the methods outside the interface, and its cast relies on NvVDec_Create making a
// tNvVDec. The tests declare the log first, so that it outlives the decoder writing to it.
struct tDecoderObject {
  explicit tDecoderObject(uint32_t kind, tLog* log = nullptr) {
    EXPECT_TRUE(NvVDec_Create(&object, nullptr, nullptr, log, kind));
    d = static_cast<tNvVDec*>(object);
  }
  ~tDecoderObject() { object->Destroy(); }
  tiVideoDecoder* object = nullptr;
  tNvVDec* d = nullptr;
};

TEST(NvVDec, OurEncodersPayloadsDecodeFrameForFrame) {
  for (const tCodecCase& c : kCodecs) {
    SCOPED_TRACE(c.name);
    tEncoded e = EncodeWith(c.kind, c.w, c.h, 30, 1500000);
    // The encoder must not have skipped a frame, or the count of 30 pictures below could not be
    // reached.
    ASSERT_EQ(e.frameOf.size(), 30u);
    tDecoderObject o(c.kind);
    ASSERT_TRUE(o.d->PacketMode());
    tDecoded got = DecodeWith(o.object, e.packets);
    EXPECT_EQ(got.pictures.size(), 30u);
    for (const auto& [ts, picture] : got.pictures) {
      // Checked before the lookup, because operator[] would add an unknown timestamp as frame 0
      // and hide the mistake.
      ASSERT_TRUE(e.frameOf.count(ts)) << ts;
      const uint32_t n = e.frameOf[ts];
      ASSERT_EQ(picture.w, c.w);
      ASSERT_EQ(picture.h, c.h);
      // The reference is the source frame and not the encoder's own reconstruction, so the bound
      // leaves room for coding loss.
      EXPECT_GE(Psnr(picture, e.sources[n]), 35.0) << "frame " << n;
    }
    // The map is sorted by timestamp, so its first entry is the earliest picture shown.
    EXPECT_TRUE(got.keys.begin()->second);
    tVideoDecoderFrameState state = {};
    ASSERT_TRUE(o.object->GetFrameState(&state));
    EXPECT_EQ(state.valid, 1u);
    EXPECT_EQ(state.keyFrame, 1);
  }
}

// A lost packet: the loss asks for a key frame, nothing is shown until it
// comes, and the pictures after it are whole again.
TEST(NvVDec, LossWaitsForTheNextKeyFrame) {
  for (const tCodecCase& c : kCodecs) {
    SCOPED_TRACE(c.name);
    // Frame 20 is forced to be a key frame and gives the decoder its point to recover. The loss
    // hits frame 10, so frames 0 to 9 and 20 to 29 are expected.
    tEncoded e = EncodeWith(c.kind, c.w, c.h, 30, 1500000, {20});
    ASSERT_EQ(e.frameOf.size(), 30u);
    tLogLines log;
    tDecoderObject o(c.kind, &log);
    // A loss reported before any packet has come in is accepted but leaves no key frame owed.
    EXPECT_TRUE(o.object->OnPacketLost());
    EXPECT_FALSE(o.object->NeedsKeyFrame());
    tDecoded got = DecodeWith(o.object, e.packets, {e.firstPacketOf[10]});
    std::vector<uint32_t> shown;
    for (const auto& [ts, picture] : got.pictures) {
      const uint32_t n = e.frameOf[ts];
      shown.push_back(n);
      EXPECT_GE(Psnr(picture, e.sources[n]), 35.0) << "frame " << n;
    }
    std::vector<uint32_t> expected;
    for (uint32_t n = 0; n < 30; ++n)
      if (n < 10 || n >= 20) expected.push_back(n);
    EXPECT_EQ(shown, expected);
    // frameOf leads from timestamp to frame, so the key frame's timestamp has to be searched for.
    uint32_t keyTs = 0;
    for (const auto& [ts, n] : e.frameOf)
      if (n == 20) keyTs = ts;
    EXPECT_TRUE(got.keys[keyTs]);
    // One reset for the whole gap, although ten frames in a row are not shown.
    EXPECT_EQ(log.Count("RetrieveFrame: Reset decoder"), 1);
  }
}

// The first byte is the NAL header: one forbidden bit, two bits NRI, five bits type. 0x67 is NRI 3
// with type 7, an SPS; 0x07 has the same type with NRI 0, and 0xE7 has the forbidden bit set. 0x78
// is type 24, a STAP-A: two size bytes follow, so its first unit's header is byte 3, and that unit
// alone decides. An IDR slice doesn't count without an SPS in front.
TEST(NvVDec, H264KeyFramePackets) {
  struct {
    std::vector<uint8_t> payload;
    bool key;
  } cases[] = {
      {{0x67, 0x42, 0, 0x1e, 1, 2, 3, 4, 5, 6, 7}, true},        // SPS
      {{0x67, 0x42, 0, 0x1e, 1, 2, 3, 4, 5, 6}, false},          // 10 bytes
      {{0x07, 0x42, 0, 0x1e, 1, 2, 3, 4, 5, 6, 7}, false},       // NRI 0
      {{0xE7, 0x42, 0, 0x1e, 1, 2, 3, 4, 5, 6, 7}, false},       // forbidden bit
      {{0x78, 0, 5, 0x67, 0x42, 0, 0x1e, 1, 0, 2, 0x68}, true},  // STAP-A opening with an SPS
      {{0x78, 0, 5, 0x68, 0x42, 0, 0x1e, 1, 0, 2, 0x65}, false},
      {{0x65, 0x88, 0, 0x1e, 1, 2, 3, 4, 5, 6, 7}, false},  // IDR slice alone
  };
  tDecoderObject h264(kVideoKindH264), vp8(kVideoKindVP8);
  for (auto& c : cases) {
    RTP_PacketDesc d = {};
    d.payload = c.payload.data();
    d.payloadSize = uint32_t(c.payload.size());
    EXPECT_EQ(h264.object->IsKeyFrame(&d), c.key) << int(c.payload[0]) << " " << c.payload.size();
    // The same bytes mean nothing to the VP8 decoder, so the test for a key frame depends on the
    // object's kind.
    EXPECT_FALSE(vp8.object->IsKeyFrame(&d));
  }
  EXPECT_FALSE(h264.object->IsKeyFrame(nullptr));
}

// Frame boundaries: a new timestamp after a frame without its marker resets
// the decoder; with no-freeze it finishes the open frame instead (H.264
// shows it: its unit ends where the next one starts).
TEST(NvVDec, FrameWithoutItsMarker) {
  // With a reset only frames 0 and 1 show, because the six frames hold no later key frame to
  // resume from. With no-freeze H.264 keeps all six, while VP8 drops picture 2 alone and goes on
  // with 3.
  struct {
    uint32_t kind;
    bool noFreeze;
    std::vector<uint32_t> shown;
    int resets, flushes, dropped;
  } cases[] = {
      {kVideoKindH264, false, {0, 1}, 1, 0, 0},
      {kVideoKindH264, true, {0, 1, 2, 3, 4, 5}, 0, 1, 0},
      {kVideoKindVP8, false, {0, 1}, 1, 0, 0},
      {kVideoKindVP8, true, {0, 1, 3, 4, 5}, 0, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.noFreeze);
    tEncoded e = EncodeWith(c.kind, 320, 240, 6, 1500000);
    std::vector<tKeptPacket> packets = e.packets;
    // The packet before frame 3's first one is the last of frame 2, so frame 2 never gets its end
    // signalled.
    packets[e.firstPacketOf[3] - 1].marker = 0;
    tLogLines log;
    tDecoderObject o(c.kind, &log);
    tVideoDecoderParams p = {};
    p.mask = kVDP_Options;
    // The mask names the options to change and options gives their new values, so the false case
    // clears no-freeze explicitly and doesn't rely on the default.
    p.optionMask = kVDO_NoFreeze;
    p.options = c.noFreeze ? kVDO_NoFreeze : 0;
    ASSERT_TRUE(o.object->SetParams(&p));
    EXPECT_EQ(o.d->NoFreeze(), c.noFreeze);
    tDecoded got = DecodeWith(o.object, packets);
    std::vector<uint32_t> shown;
    for (const auto& [ts, picture] : got.pictures) {
      shown.push_back(e.frameOf[ts]);
      EXPECT_GE(Psnr(picture, e.sources[e.frameOf[ts]]), 35.0) << e.frameOf[ts];
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(log.Count("RetrieveFrame: Reset decoder"), c.resets);
    EXPECT_EQ(log.Count("RetrieveFrame: marker is absent"), c.flushes);
    EXPECT_EQ(log.Count("A frame was decoded and dropped."), c.dropped);
  }
}

TEST(NvVDec, ParametersAndDestinationFormat) {
  tLogLines log;
  tDecoderObject o(kVideoKindVP8, &log);
  tVideoDecoderParams p = {};
  p.mask = kVDP_LayerCount | kVDP_ActiveLayer;
  // Values that can't be the answer, to show that GetParams overwrites them with 1 and 0.
  p.layerCount = 7, p.activeLayer = 3;
  ASSERT_TRUE(o.object->GetParams(&p));
  EXPECT_EQ(p.layerCount, 1u);
  EXPECT_EQ(p.activeLayer, 0u);
  EXPECT_FALSE(o.object->GetParams(nullptr));
  EXPECT_FALSE(o.object->SetParams(nullptr));

  // Deblocking reaches the library's post-filter; read back with the rest.
  p = {};
  p.mask = kVDP_Options;
  // Both options are in the mask but only deblocking is in the values, so deringing is switched
  // off by the same call. The library's two low flag bits then read 1.
  p.optionMask = kVDO_Deblocking | kVDO_Deringing;
  p.options = kVDO_Deblocking;
  ASSERT_TRUE(o.object->SetParams(&p));
  NORVAN_VC_SPostfilterSettings post = {};
  ASSERT_EQ(NORVAN_VC_GetVideoDecoderPostfilterSettings(o.d->Handle(), &post), NORVAN_VC_OK);
  EXPECT_EQ(post.Flags & 3, 1u);
  // Cleared and asked for with a wider mask, so that the value read next can only come from the
  // decoder.
  p.options = 0;
  p.optionMask = 0xF;
  ASSERT_TRUE(o.object->GetParams(&p));
  EXPECT_EQ(p.options, kVDO_Deblocking);
  p.mask = kVDP_Options;
  p.optionMask = kVDO_Deblocking;
  p.options = 0;
  ASSERT_TRUE(o.object->SetParams(&p));

  // A fixed RGB32 size: every picture is converted and scaled to it.
  tEncoded e = EncodeWith(kVideoKindVP8, 320, 240, 3, 1000000);
  p = {};
  p.mask = kVDP_DestFormat;
  p.destFormat.format = 7;
  p.destFormat.width = 160, p.destFormat.height = 120;
  ASSERT_TRUE(o.object->SetParams(&p));
  std::vector<uint8_t> payload;
  int pictures = 0;
  // DecodeWith doesn't fit here, as it reads each picture as I420 while these are RGB32. This loop
  // also insists that every packet is accepted.
  for (const tKeptPacket& k : e.packets) {
    payload = k.payload;
    RTP_PacketDesc d = {};
    d.payload = payload.data(), d.payloadSize = uint32_t(payload.size());
    d.sequenceNumber = k.sequence, d.rtpTimestamp = k.timestamp, d.marker = k.marker;
    ASSERT_TRUE(o.object->DecodeRTP(&d));
    tVideoDecoderFrame f = {};
    bool key = false;
    while (o.object->RetrieveFrame(&f, &key)) {
      ++pictures;
      EXPECT_EQ(f.picture.format, 7);
      EXPECT_EQ(f.picture.width, 160u);
      EXPECT_EQ(f.picture.height, 120u);
      // RGB32 takes four bytes a pixel, so 160 pixels need at least 640; a larger pitch is
      // allowed.
      EXPECT_GE(f.picture.pitch[0], 640u);
    }
  }
  EXPECT_EQ(pictures, 3);
  tVideoDecoderParams q = {};
  q.mask = kVDP_DestFormat;
  ASSERT_TRUE(o.object->GetParams(&q));
  EXPECT_EQ(q.destFormat.format, 7);
  EXPECT_EQ(q.destFormat.width, 160u);
  EXPECT_GE(q.destFormat.pitch[0], 640u);
  // A packed format has a single plane, so the second pitch is 0.
  EXPECT_EQ(q.destFormat.pitch[1], 0u);
  // Options alone drop the destination format: the decoder's own again.
  p = {};
  // The option mask is empty, so no option changes, and yet the call drops the destination format
  // because its mask doesn't name it. A caller who wants to keep the format has to send it again
  // with the options.
  p.mask = kVDP_Options;
  ASSERT_TRUE(o.object->SetParams(&p));
  EXPECT_EQ(log.Count("disable dest image format"), 1);
  q = {};
  q.mask = kVDP_DestFormat;
  ASSERT_TRUE(o.object->GetParams(&q));
  // Format 0 is I420, the decoder's own output, and 320 is the width of the stream decoded above.
  EXPECT_EQ(q.destFormat.format, 0);
  EXPECT_EQ(q.destFormat.width, 320u);
}

TEST(NvVDec, CodecInfoAndFactories) {
  tiVideoCodecManager* m = CreateVideoCodecManager();
  // 0x40404 and 0x40004 are both H.264, so the object has to remember the row it was made from:
  // reporting the default type of its kind would fail for 0x40404.
  struct {
    uint32_t type;
    uint32_t kind;
  } rows[] = {{0x40003, kVideoKindH263Plus},
              {0x40002, kVideoKindH263Rfc2190},
              {0x40004, kVideoKindH264},
              {0x40404, kVideoKindH264},
              {0x40007, kVideoKindVP8}};
  for (const auto& r : rows) {
    tiVideoDecoder* d = nullptr;
    ASSERT_TRUE(m->CreateDecoder(r.type, nullptr, nullptr, &d)) << r.type;
    ASSERT_NE(d, nullptr);
    tVideoCodecInfo info = {};
    ASSERT_TRUE(d->GetCodecInfo(&info));
    EXPECT_EQ(info.codecType, r.type);
    EXPECT_TRUE(static_cast<tNvVDec*>(d)->PacketMode());
    d->Destroy();
  }
  m->Destroy();
  tDecoderObject plain(kVideoKindH264);
  tVideoCodecInfo info = {};
  EXPECT_FALSE(plain.object->GetCodecInfo(nullptr));
  // Made without a manager, the object has no row of its own and reports the default one for
  // H.264.
  ASSERT_TRUE(plain.object->GetCodecInfo(&info));
  EXPECT_EQ(info.codecType, 0x40004u);
  // A kind without a library decoder answers false everywhere.
  tLogLines log;
  // Creation still succeeds for a kind without a library decoder, which the constructor's check
  // relies on; the failure shows in the log and in the calls below.
  tDecoderObject none(4, &log);
  EXPECT_EQ(log.Count("Can't create decoder (codec=4)"), 1);
  tVideoDecoderParams p = {};
  EXPECT_FALSE(none.object->SetParams(&p));
  EXPECT_FALSE(none.object->GetParams(&p));
  EXPECT_EQ(none.d->LastResult(), uint32_t(NORVAN_VC_ERR_HANDLE));
}

}  // namespace

namespace {

using tSize = std::pair<uint32_t, uint32_t>;

// Streams of several sizes from one encoder object whose size is changed
// between them, as the sender's is.
struct tSizedStreams {
  std::vector<tKeptPacket> packets;
  // Indexes into packets: stream n ends where stream n + 1 begins.
  std::vector<size_t> firstOfStream;
  std::vector<std::vector<uint32_t>> timestamps;  // per stream, in order
  std::map<uint32_t, I420Frame> sources;          // by timestamp
};

tSizedStreams EncodeSizes(const std::vector<tSize>& sizes, uint32_t frames) {
  tSizedStreams out;
  tiVideoEncoder* e = nullptr;
  EXPECT_TRUE(NvVEnc_Create(&e, nullptr, nullptr, nullptr, kVideoKindH264));
  if (!e) return out;
  tVideoEncoderParams p = {};
  p.mask = kVEP_Size | kVEP_BitRate | kVEP_FrameRate | kVEP_KeyFrameInterval;
  p.bitRate = 1500000;
  p.frameRateNum = 30000, p.frameRateDen = 1000;
  p.keyFrameInterval = 100000;
  tPacketList sink;
  uint32_t n = 0;
  for (const auto& [w, h] : sizes) {
    p.width = w, p.height = h;
    EXPECT_TRUE(e->SetParams(&p));
    // From the second size on only the size is sent. The other fields keep their values in p but
    // are masked out, so the running encoder sees a pure size change.
    p.mask = kVEP_Size;
    out.firstOfStream.push_back(sink.packets.size());
    out.timestamps.emplace_back();
    // n runs on across the streams, so timestamps don't repeat and can serve as keys for all of
    // them: with ten frames each, the second stream starts at 1000 + 10 * 33 = 1330.
    for (uint32_t i = 0; i < frames; ++i, ++n) {
      I420Frame source = MakeTestFrame(w, h, int(n));
      tPicture pic = PictureOf(source);
      const uint32_t ts = 1000 + n * 33;
      const size_t before = sink.packets.size();
      EXPECT_TRUE(e->EncodeRTP(&pic, ts, &sink, false));
      if (sink.packets.size() == before) continue;
      const uint32_t sent = uint32_t(sink.packets[before].timestamp);
      out.timestamps.back().push_back(sent);
      // Moved only after the encode call, because pic points into the source's planes.
      out.sources[sent] = std::move(source);
    }
  }
  e->Destroy();
  out.packets = std::move(sink.packets);
  return out;
}

// The first packet of a stream whose payload opens with the NAL type.
size_t FirstOfType(const tSizedStreams& s, size_t stream, uint8_t type) {
  // The low five bits of the first byte are the NAL type, whatever the NRI. A fragmented unit is
  // found as type 28 (FU-A), not by the type of the unit it carries.
  for (size_t i = s.firstOfStream[stream]; i < s.packets.size(); ++i)
    if ((s.packets[i].payload[0] & 0x1f) == type) return i;
  // The failure is recorded but doesn't stop the test, so index 0 is returned as a usable value.
  ADD_FAILURE() << "no NAL type " << int(type) << " in stream " << stream;
  return 0;
}

}  // namespace

// Size changes: each stream's key frame brings its own parameter sets and is
// shown at its size, also when a packet around a change was lost. A stream
// whose key frame came without its parameter sets shows nothing (not a
// picture patched up with the last stream's sets), and the next stream's key
// frame is taken again.
TEST(NvVDec, H264SizeChangesShowEachSizeFromItsKeyFrame) {
  // The last size repeats the first, so the decoder also has to go back to a size it has already
  // left.
  const std::vector<tSize> sizes = {{640, 480}, {528, 396}, {416, 312}, {640, 480}};
  const uint32_t kFrames = 10;
  tSizedStreams s = EncodeSizes(sizes, kFrames);
  ASSERT_EQ(s.timestamps.size(), sizes.size());
  for (const auto& t : s.timestamps) ASSERT_EQ(t.size(), kFrames);
  // Types 7, 6 and 28 are the SPS, an SEI message and an FU-A fragment of the third stream.
  const size_t sps2 = FirstOfType(s, 2, 7), sei2 = FirstOfType(s, 2, 6), fu2 = FirstOfType(s, 2, 28);
  ASSERT_EQ(s.packets[fu2].timestamp, s.packets[sps2].timestamp);  // a piece of the key frame
  // Index 5 is the sixth picture. Losing its first packet leaves pictures 0 to 4, hence the 5
  // expected for that stream; the next stream's key frame ends the gap.
  size_t sixth1 = s.firstOfStream[1];
  while (s.packets[sixth1].timestamp != s.timestamps[1][5]) ++sixth1;
  const uint32_t k = kFrames;
  // A loss costs the rest of its own stream and no more. Without the first stream's last packet
  // only its tenth picture is missing; anything lost from the third stream's key frame or its sets
  // costs all ten, and the fourth stream is whole again.
  struct {
    const char* name;
    std::vector<size_t> lost;
    std::vector<uint32_t> shown;  // per stream
  } cases[] = {
      {"no loss", {}, {k, k, k, k}},
      {"the first stream's last packet", {s.firstOfStream[1] - 1}, {k - 1, k, k, k}},
      {"the second stream's sixth picture", {sixth1}, {k, 5, k, k}},
      {"the third stream's sequence set", {sps2}, {k, k, 0, k}},
      {"the packet between the third stream's sets and key frame", {sei2}, {k, k, 0, k}},
      {"a piece of the third stream's key frame", {fu2}, {k, k, 0, k}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    tDecoderObject o(kVideoKindH264);
    tDecoded got = DecodeWith(o.object, s.packets, c.lost);
    for (size_t n = 0; n < sizes.size(); ++n) {
      SCOPED_TRACE(n);
      uint32_t shown = 0;
      for (uint32_t ts : s.timestamps[n]) {
        // find and not operator[], since most of these cases have missing pictures and looking one
        // up must not create it.
        auto it = got.pictures.find(ts);
        if (it == got.pictures.end()) continue;
        // The first picture shown from each stream has to be a key frame; the increment counts
        // every picture that came.
        if (shown++ == 0) {
          EXPECT_TRUE(got.keys[ts]);
        }
        ASSERT_EQ(it->second.w, sizes[n].first);
        ASSERT_EQ(it->second.h, sizes[n].second);
        // The bound is lower than the 35 used above: at 640x480 the same 1500000 bits a second are
        // spread over four times the pixels of 320x240.
        EXPECT_GE(Psnr(it->second, s.sources[ts]), 30.0);
      }
      EXPECT_EQ(shown, c.shown[n]);
    }
  }
}
