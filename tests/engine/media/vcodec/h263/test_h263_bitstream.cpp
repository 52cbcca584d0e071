// The H.263 macroblock parser against the macroblock reports of
// libavcodec's own H.263 encoder (bit offset, quantiser, GOB, address and
// predictors of sampled macroblocks).
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include "engine/media/vcodec/h263/h263_bitstream.h"
#include "tests/engine/media/vcodec/video_test_signal.h"

namespace {

struct Coded {
  std::vector<uint8_t> data;
  std::vector<uint8_t> mbInfo;  // 12-byte reports
  bool key;
};

// Encodes a moving test sequence with libavcodec's H.263 encoder directly,
// at a fixed quantiser or, given a bit rate, under rate control with
// adaptive quantisation, which changes the quantiser inside a picture;
// rd: macroblock types decided by rate and distortion, as our encoder does.
std::vector<Coded> EncodeWithLibavcodec(int w, int h, int quant, bool fourMv, bool obmc, int ps, int frames,
                                        int64_t bitRate = 0, bool rd = false) {
  std::vector<Coded> out;
  av_log_set_level(AV_LOG_ERROR);
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_H263);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->width = w;
  c->height = h;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = {1, 30};
  c->gop_size = 5;
  if (bitRate) {
    c->bit_rate = bitRate;
    c->lumi_masking = 0.3f;
    c->spatial_cplx_masking = 0.3f;
    c->p_masking = 0.3f;
  } else {
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = FF_QP2LAMBDA * quant;
  }
  if (fourMv) c->flags |= AV_CODEC_FLAG_4MV;
  if (rd) c->mb_decision = FF_MB_DECISION_RD;
  if (obmc) av_opt_set_int(c->priv_data, "obmc", 1, 0);
  if (ps) av_opt_set_int(c->priv_data, "ps", ps, 0);
  av_opt_set_int(c->priv_data, "mb_info", 1, 0);
  EXPECT_EQ(avcodec_open2(c, codec, nullptr), 0);
  AVFrame* f = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  for (int i = 0; i < frames; ++i) {
    I420Frame src = MakeTestFrame(uint32_t(w), uint32_t(h), i);
    NORVAN_VC_SPicture pic = src.Picture();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = w;
    f->height = h;
    for (int p = 0; p < 3; ++p) {
      f->data[p] = pic.Plane[p];
      f->linesize[p] = int(pic.Pitch[p]);
    }
    f->pts = i;
    f->quality = c->global_quality;
    EXPECT_EQ(avcodec_send_frame(c, f), 0);
    EXPECT_EQ(avcodec_receive_packet(c, pkt), 0);
    Coded k;
    k.data.assign(pkt->data, pkt->data + pkt->size);
    size_t n = 0;
    const uint8_t* info = av_packet_get_side_data(pkt, AV_PKT_DATA_H263_MB_INFO, &n);
    if (info) k.mbInfo.assign(info, info + n);
    k.key = pkt->flags & AV_PKT_FLAG_KEY;
    out.push_back(k);
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  av_frame_free(&f);
  avcodec_free_context(&c);
  return out;
}

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

TEST(H263Bitstream, MacroblocksAgreeWithTheEncodersReports) {
  struct Case {
    int w, h, quant;
    bool fourMv, obmc;
    int ps;
    int64_t bitRate = 0;  // with quant 0: adaptive quantisation (DQUANT)
    bool rd = false;
  } cases[] = {
      {352, 288, 2, false, false, 0},  {352, 288, 8, false, false, 300}, {352, 288, 31, false, false, 0},
      {352, 288, 4, true, true, 500},  {352, 288, 12, true, false, 0},   {176, 144, 5, true, true, 200},
      {704, 576, 6, false, false, 400}, {704, 576, 10, true, true, 0},  {128, 96, 3, false, false, 0},
      {1408, 1152, 7, true, true, 800},
      {352, 288, 0, false, false, 0, 300000}, {352, 288, 0, true, true, 300, 200000},
      {176, 144, 0, true, false, 0, 64000},
      {352, 288, 2, false, false, 300, 0, true}, {352, 288, 0, true, false, 0, 300000, true},
  };
  std::vector<H263MacroblockSpot> spots(88 * 72);
  int dquant4vAll = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " q" << c.quant << " 4mv " << c.fourMv << " obmc "
                                    << c.obmc << " ps " << c.ps << " rate " << c.bitRate << " rd " << c.rd);
    auto coded = EncodeWithLibavcodec(c.w, c.h, c.quant, c.fourMv, c.obmc, c.ps, 7, c.bitRate, c.rd);
    int checked = 0, inter4v = 0, gobs = 0, predicted = 0, intraInInter = 0;
    // Macroblocks whose DQUANT changed the quantiser, in intra and inter
    // pictures, and four-vector ones among them.
    int dquantIntra = 0, dquantInter = 0, dquant4v = 0;
    for (size_t i = 0; i < coded.size(); ++i) {
      const Coded& k = coded[i];
      H263PictureInfo pic;
      ASSERT_TRUE(vcParseH263Picture(k.data.data(), uint32_t(k.data.size()), &pic, spots.data(),
                                     uint32_t(spots.size())))
          << "picture " << i;
      EXPECT_EQ(pic.intra, k.key);
      EXPECT_EQ(pic.ap, c.obmc);
      EXPECT_EQ(pic.mbWidth * 16, uint32_t(c.w));
      EXPECT_EQ(pic.gobRows, c.h == 1152 ? 4u : (c.h == 576 ? 2u : 1u));
      for (uint32_t m = 0; m < pic.mbWidth * pic.mbHeight; ++m) {
        inter4v += spots[m].type == H263_MB_INTER4V;
        intraInInter += !pic.intra && spots[m].type == H263_MB_INTRA;
        gobs += spots[m].startCode && m > 0;
        if (m > 0 && !spots[m].startCode && spots[m].quant != spots[m - 1].quant) {
          ++(pic.intra ? dquantIntra : dquantInter);
          dquant4v += spots[m - 1].type == H263_MB_INTER4V;
        }
      }
      ASSERT_FALSE(k.mbInfo.empty());
      for (size_t off = 0; off + 12 <= k.mbInfo.size(); off += 12) {
        const uint8_t* e = &k.mbInfo[off];
        uint32_t gobn = e[5], mba = uint32_t(e[6] | e[7] << 8);
        uint32_t row = gobn * pic.gobRows + mba / pic.mbWidth, col = mba % pic.mbWidth;
        ASSERT_LT(row, pic.mbHeight);
        const H263MacroblockSpot& s = spots[row * pic.mbWidth + col];
        SCOPED_TRACE(testing::Message() << "picture " << i << " mb " << col << "," << row);
        // A report at a GOB start points past its header.
        if (!s.startCode) {
          EXPECT_EQ(Le32(e), s.start);
          EXPECT_EQ(e[4], s.quant);
        }
        EXPECT_EQ(int8_t(e[8]), s.pred[0]);
        EXPECT_EQ(int8_t(e[9]), s.pred[1]);
        if (e[10] || e[11]) {
          EXPECT_EQ(int8_t(e[10]), s.pred[2]);
          EXPECT_EQ(int8_t(e[11]), s.pred[3]);
        }
        predicted += s.pred[0] != 0 || s.pred[1] != 0;
        ++checked;
      }
    }
    EXPECT_GT(checked, 50);
    EXPECT_GT(predicted, 0);
    if (c.fourMv) {
      EXPECT_GT(inter4v, 0);
    }
    if (c.ps) {
      EXPECT_GT(gobs, 0);
    }
    if (c.rd) {
      EXPECT_GT(intraInInter, 0);
    }
    if (c.bitRate) {
      EXPECT_GT(dquantIntra, 0);
      EXPECT_GT(dquantInter, 0);
    }
    dquant4vAll += dquant4v;
  }
  // Four-vector macroblocks with DQUANT (MCBPC type 5) come from the QCIF
  // rate-controlled row.
  EXPECT_GT(dquant4vAll, 0);
}

TEST(H263Bitstream, RefusesWhatItCannotRead) {
  auto coded = EncodeWithLibavcodec(352, 288, 6, false, false, 0, 2);
  std::vector<H263MacroblockSpot> spots(396);
  H263PictureInfo pic;
  const std::vector<uint8_t>& p = coded[1].data;
  ASSERT_TRUE(vcParseH263Picture(p.data(), uint32_t(p.size()), &pic, spots.data(), 396));
  EXPECT_FALSE(vcParseH263Picture(p.data(), uint32_t(p.size()), &pic, spots.data(), 395));  // too few spots
  EXPECT_FALSE(vcParseH263Picture(p.data(), uint32_t(p.size() / 2), &pic, spots.data(), 396));  // cut short
  EXPECT_FALSE(vcParseH263Picture(nullptr, 0, &pic, spots.data(), 396));
  // Bits of the header flipped (bit b of the picture is mask 0x80 >> b % 8
  // of byte b / 8; PTYPE starts at bit 30).
  struct Mutation {
    size_t byte;
    uint8_t mask;
    const char* what;
  } mutations[] = {
      {2, 0x04, "picture start code"},
      {3, 0x02, "PTYPE marker bit"},
      {3, 0x01, "H.261 distinction bit"},
      {4, 0x10, "extended source format"},  // 011 becomes 111
      {4, 0x01, "unrestricted motion vectors"},
      {5, 0x80, "arithmetic coding"},
      {5, 0x20, "PB frames"},
  };
  for (const Mutation& m : mutations) {
    std::vector<uint8_t> bad = p;
    bad[m.byte] ^= m.mask;
    EXPECT_FALSE(vcParseH263Picture(bad.data(), uint32_t(bad.size()), &pic, spots.data(), 396)) << m.what;
  }
  // Trailing data after the last macroblock that is not stuffing.
  std::vector<uint8_t> tail = p;
  tail.push_back(0x40);
  EXPECT_FALSE(vcParseH263Picture(tail.data(), uint32_t(tail.size()), &pic, spots.data(), 396));
  EXPECT_EQ(vcH263MacroblockCount(3), 396u);
  EXPECT_EQ(vcH263MacroblockCount(7), 0u);
}

}  // namespace
