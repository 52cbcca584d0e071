#pragma once

// Call recordings for the converter tests: RTP of our own encoders (two
// parties per recording, each with its flat colour and moving square, or its
// tone) written by the engine's BRTP dump writer.

#include <math.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/files/trace_file.h"
#include "engine/media/rtp/dump/brtp_file.h"
#include "engine/media/rtp/fec/fec_encoder.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/video/codec/video_encoder_object.h"
#include "engine/media/video/encoder/nv_venc.h"
#include "engine/media/voice/codecs/audio_codec.h"
#include "engine/media/voice/table/audio_codec_table.h"

namespace recmaker {

struct tParty {
  uint32_t ssrc;
  uint8_t y, u, v;  // the party's colour
  double tone;      // Hz
};

inline const tParty kParties[2] = {{0x1111, 200, 60, 190, 500.0}, {0x2222, 90, 200, 70, 1300.0}};

inline std::vector<uint8_t> Rtp(uint8_t pt, bool marker, uint16_t sn, uint32_t ts, uint32_t ssrc,
                                const uint8_t* payload, uint32_t size) {
  std::vector<uint8_t> p(12 + size);
  p[0] = 0x80;
  p[1] = uint8_t(pt | (marker ? 0x80 : 0));
  p[2] = uint8_t(sn >> 8), p[3] = uint8_t(sn);
  for (int i = 0; i < 4; ++i) p[4 + i] = uint8_t(ts >> (24 - 8 * i)), p[8 + i] = uint8_t(ssrc >> (24 - 8 * i));
  if (size) memcpy(p.data() + 12, payload, size);
  return p;
}

// An RTCP BYE of one source.
inline std::vector<uint8_t> Bye(uint32_t ssrc) {
  return {0x81, 203, 0, 1, uint8_t(ssrc >> 24), uint8_t(ssrc >> 16), uint8_t(ssrc >> 8), uint8_t(ssrc)};
}

// Records in the dump writer's format, time in ms.
struct tRecord {
  uint32_t ms;
  std::vector<uint8_t> packet;
};

inline bool WriteRecording(const std::string& path, const std::vector<tRecord>& records) {
  tTraceFileManager manager(true);
  tTraceFile* file = nullptr;
  if (!TraceFile_Open(&file, &manager, path.c_str())) return false;
  bool ok = true;
  for (const tRecord& r : records)
    ok = Brtp_WriteRecord(file, r.ms, r.packet.data(), uint32_t(r.packet.size())) && ok;
  TraceFile_Close(&file, true);
  return ok;
}

class tCollect : public tiVideoPacketSink {
 public:
  int OnPacket(RTP_PacketDesc* d, uintptr_t) override {
    if (!d) return 1;
    out.push_back({d->marker != 0, std::vector<uint8_t>(d->payload, d->payload + d->payloadSize)});
    return 0;
  }
  struct tItem {
    bool marker;
    std::vector<uint8_t> payload;
  };
  std::vector<tItem> out;
};

// The party's picture n: its colour with a light square moving along.
inline void FillParty(const tParty& p, uint32_t w, uint32_t h, int n, std::vector<uint8_t>* frame) {
  frame->assign(size_t(w) * h * 3 / 2, 0);
  uint8_t* y = frame->data();
  uint8_t* u = y + size_t(w) * h;
  uint8_t* v = u + size_t(w / 2) * (h / 2);
  memset(y, p.y, size_t(w) * h);
  memset(u, p.u, size_t(w / 2) * (h / 2));
  memset(v, p.v, size_t(w / 2) * (h / 2));
  const uint32_t sq = 16, x0 = uint32_t(n * 4) % (w / 4 - sq), y0 = 8;
  for (uint32_t r = y0; r < y0 + sq; ++r)
    for (uint32_t c = x0; c < x0 + sq; ++c) y[size_t(r) * w + c] = 250;
}

// frames pictures of each party at 25 frames per second, from startMs.
// With whiteFrom, one party's pictures are dark, then white from that one.
inline std::vector<tRecord> VideoRecords(uint32_t kind, uint8_t pt, uint32_t w, uint32_t h, int frames,
                                         uint32_t startMs = 1000, int whiteFrom = -1, uint16_t snBase = 0,
                                         uint32_t tsBase = 0) {
  const int parties = whiteFrom >= 0 ? 1 : 2;
  std::vector<tRecord> out;
  std::vector<tiVideoEncoder*> enc(size_t(parties), nullptr);
  for (int k = 0; k < parties; ++k) {
    if (!NvVEnc_Create(&enc[k], nullptr, nullptr, nullptr, kind) || !enc[k]) return out;
    tVideoEncoderParams p = {};
    p.mask = kVEP_Size | kVEP_BitRate | kVEP_FrameRate | kVEP_KeyFrameInterval;
    p.width = w, p.height = h;
    p.bitRate = 600000;
    p.frameRateNum = 25000, p.frameRateDen = 1000;
    p.keyFrameInterval = 100000;
    enc[k]->SetParams(&p);
  }
  uint16_t sn[2] = {uint16_t(100 + snBase), uint16_t(5000 + snBase)};
  std::vector<uint8_t> frame;
  for (int n = 0; n < frames; ++n) {
    const uint32_t ms = startMs + uint32_t(n) * 40;
    for (int k = 0; k < parties; ++k) {
      FillParty(kParties[k], w, h, n, &frame);
      if (whiteFrom >= 0) memset(frame.data(), n >= whiteFrom ? 235 : 40, size_t(w) * h);
      tPicture pic = {};
      pic.format = 0;
      pic.width = w, pic.height = h;
      pic.pitch[0] = w, pic.pitch[1] = pic.pitch[2] = w / 2;
      pic.plane[0] = frame.data();
      pic.plane[1] = frame.data() + size_t(w) * h;
      pic.plane[2] = pic.plane[1] + size_t(w / 2) * (h / 2);
      tCollect sink;
      enc[k]->EncodeRTP(&pic, ms, &sink, n == 0 || n == whiteFrom);
      const uint32_t ts = tsBase + 90 * (ms - startMs) + 1234 * uint32_t(k);
      // The packets of a picture leave paced over the first half of its interval.
      uint32_t i = 0;
      for (auto& item : sink.out)
        out.push_back({ms + uint32_t(k) + 2 * std::min<uint32_t>(i++, 9),
                       Rtp(pt, item.marker, sn[k]++, ts, kParties[k].ssrc, item.payload.data(),
                           uint32_t(item.payload.size()))});
    }
  }
  for (auto* e : enc) e->Destroy();
  // The dump holds the parties' packets in the order they came.
  std::stable_sort(out.begin(), out.end(), [](const tRecord& a, const tRecord& b) { return a.ms < b.ms; });
  return out;
}

// 20 ms packets of G.711 (pt 8 A-law, 0 µ-law) of each party's tone. With
// beepFrom, one party is silent until that packet.
inline std::vector<tRecord> AudioRecords(uint8_t pt, int packets, uint32_t startMs = 1000, int beepFrom = -1) {
  const int parties = beepFrom >= 0 ? 1 : 2;
  std::vector<tRecord> out;
  const tiAudioEncoderClass* cls = AudioCodec_GetEncoderClass(uint32_t(pt == 8 ? CT_G711_ALAW : CT_G711_ULAW));
  if (!cls) return out;
  tiAudioEncoder* enc = cls->Create();
  uint16_t sn[2] = {7, 900};
  std::vector<int16_t> pcm(160);
  uint8_t payload[512];
  for (int n = 0; n < packets; ++n) {
    const uint32_t ms = startMs + uint32_t(n) * 20;
    for (int k = 0; k < parties; ++k) {
      for (int i = 0; i < 160; ++i)
        pcm[size_t(i)] = n < beepFrom ? 0 : int16_t(6000 * sin(2 * M_PI * kParties[k].tone * double(n * 160 + i) / 8000.0));
      const uint32_t size = enc->Encode(payload, pcm.data(), 320, 2);
      out.push_back({ms + uint32_t(k), Rtp(pt, n == 0, sn[k]++, uint32_t(n) * 160, kParties[k].ssrc + 1, payload,
                                           size)});
    }
  }
  enc->Release();
  return out;
}

// The records with an FEC packet (payload type 125) for every four media
// packets, right after the group's last one; the media packets whose
// sequence numbers are in lost are left out (their FEC packets stay).
inline std::vector<tRecord> WithFec(const std::vector<tRecord>& media, const std::vector<uint16_t>& lost) {
  struct tSink : tiFECPacketSink {
    std::vector<std::vector<uint8_t>> packets;
    uint32_t ssrc = 0;
    void PushPacket(RTP_PacketDesc* p, void*) override {
      std::vector<uint8_t> bytes(RTP_FEC_HEADER + p->payloadSize);
      FEC_WriteHeader(p, 125, ssrc, bytes.data());
      if (p->payloadSize) memcpy(bytes.data() + RTP_FEC_HEADER, p->payload, p->payloadSize);
      packets.push_back(std::move(bytes));
    }
  } sink;
  std::vector<tRecord> out;
  tFECEncoder* encoder = CreateFECEncoder();
  if (!encoder || !encoder->SetParams({4, 1, 0})) return out;
  for (const tRecord& r : media) {
    std::vector<uint8_t> bytes = r.packet;
    RTP_PacketDesc d;
    memset(&d, 0, sizeof d);
    d.header = bytes.data();
    d.packetSize = uint32_t(bytes.size());
    d.payload = bytes.data() + 12;
    d.payloadSize = uint32_t(bytes.size() - 12);
    d.paddingData = d.payload + d.payloadSize;
    d.payloadType = bytes[1] & 0x7F;
    d.marker = bytes[1] >> 7;
    d.sequenceNumber = uint16_t((bytes[2] << 8) | bytes[3]);
    d.rtpTimestamp = d.mediaTimestamp =
        (uint32_t(bytes[4]) << 24) | (uint32_t(bytes[5]) << 16) | (uint32_t(bytes[6]) << 8) | bytes[7];
    d.ssrc = sink.ssrc = (uint32_t(bytes[8]) << 24) | (uint32_t(bytes[9]) << 16) | (uint32_t(bytes[10]) << 8) | bytes[11];
    sink.packets.clear();
    encoder->PushPacket(&d, &sink, nullptr);
    if (std::find(lost.begin(), lost.end(), d.sequenceNumber) == lost.end()) out.push_back(r);
    for (auto& f : sink.packets) out.push_back({r.ms, std::move(f)});
  }
  encoder->Release();
  return out;
}

// The power of one frequency in 16-bit samples (Goertzel), relative to the
// signal's whole power.
inline double ToneShare(const std::vector<int16_t>& x, double hz, double rate) {
  const double w = 2 * M_PI * hz / rate, c = 2 * cos(w);
  double s1 = 0, s2 = 0, total = 0;
  for (int16_t v : x) {
    const double s = double(v) + c * s1 - s2;
    s2 = s1;
    s1 = s;
    total += double(v) * v;
  }
  const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
  return total > 0 ? 2 * power / (double(x.size()) * total) : 0;
}

}  // namespace recmaker
