// Encode and decode speed of each speech codec in multiples of real time:
// our codec class against the bare library call on the same frames.

#include <benchmark/benchmark.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>
#include <opencore-amrwb/dec_if.h>
#include <opus/opus.h>
#include <spandsp.h>
#include <speex/speex.h>
#include <vo-amrwbenc/enc_if.h>

#include "engine/media/voice/codecs/amr_payload.h"
#include "engine/media/voice/codecs/g711_codec.h"
#include "engine/media/voice/table/audio_codec_table.h"

namespace {

// Times each speech codec class against the plain library call on one second of synthetic speech,
// where the inverse of the seconds taken is the multiple of real time. Build fills the shared list
// of codecs, runs our encoder once to get the packets, then gives each entry a bare decoder that
// reads them. Encode and Decode let the two sides take turns, keep each side's fastest turn and
// store it in Results, which main prints after all runs. The benchmarks hold pointers into the
// list, so it must not grow once Build has handed them out.
std::vector<int16_t> Voiced(uint32_t rate, size_t n) {
  std::vector<int16_t> out(n);
  double phase = 0;
  for (size_t i = 0; i < n; ++i) {
    // The pitch swings between 120 and 160 Hz three times a second.
    double t = double(i) / rate, f0 = 140 + 20 * sin(2 * M_PI * 3 * t);
    // Phase is summed step by step because the pitch changes; multiplying the current pitch by t
    // would make the wave jump.
    phase += 2 * M_PI * f0 / rate;
    double env = 0.6 + 0.4 * sin(2 * M_PI * 0.7 * t);
    // The envelope peaks at 1.0 and the harmonics sum to at most 1.8, so a sample stays within
    // 5400 and cannot overflow 16 bits.
    out[i] = int16_t(lrint(3000 * env * (sin(phase) + 0.5 * sin(2 * phase) + 0.3 * sin(3 * phase))));
  }
  return out;
}

// One codec's work on one second of speech, packet by packet.
struct tCodecBench {
  std::string name;
  uint32_t type, rate, frames;  // frames per packet
  std::vector<int16_t> pcm;
  std::vector<std::vector<uint8_t>> packets;  // our encoder's packets
  bool encodeFailed = false;                  // a packet of them came out empty
  // Each benchmark call makes a fresh state, passed as an untyped pointer to the matching function
  // below. G.711 keeps no state and returns null.
  std::function<void*()> bareEncoderState, bareDecoderState;
  std::function<void(void*, const int16_t*, uint8_t*)> bareEncode;  // one packet
  std::function<void(void*, size_t, int16_t*)> bareDecode;          // packet index
  // Filled only for AMR, one entry per packet at the same index; the other bare decoders read
  // packets directly.
  std::vector<std::vector<uint8_t>> bareInput;                      // what the bare decoder reads
};

// Lambdas and registered benchmarks keep addresses of these elements, and a push_back may move
// them, so entries are added only in the first half of Build.
std::vector<tCodecBench>& Benches() {
  static std::vector<tCodecBench> list;
  return list;
}

// Runs our encoder over the whole second with one encoder object, so its state carries from packet
// to packet. GetPcmSize counts bytes, hence the halving to step in samples: 640 bytes would be 320
// samples, or 25 packets at 8000 Hz. A tail shorter than a packet is dropped.
void Prepare(tCodecBench& b) {
  b.pcm = Voiced(b.rate, b.rate);
  tiAudioEncoder* enc = AudioCodec_GetEncoderClass(b.type)->Create();
  uint32_t packetPcm = enc->GetPcmSize(b.frames);
  std::vector<uint8_t> payload(enc->GetPayloadSize(b.frames) + 64);
  for (size_t at = 0; at + packetPcm / 2 <= b.pcm.size(); at += packetPcm / 2) {
    uint32_t len = enc->Encode(payload.data(), b.pcm.data() + at, packetPcm, b.frames);
    // The empty packet is still stored, so the count stays right, but the flag keeps both
    // benchmarks of this codec from reporting a figure.
    if (len == 0) b.encodeFailed = true;
    b.packets.emplace_back(payload.begin(), payload.begin() + len);
  }
  enc->Release();
}

using steady = std::chrono::steady_clock;

double Seconds(steady::time_point a, steady::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Best-of figures of one codec and direction, in multiples of real time.
struct tResult {
  double ours = 0, bare = 0;
};
// Keyed by direction and name, such as "Encode G.729". The library may call a benchmark several
// times while it settles the iteration count; each call overwrites the entry, so the last one
// stands.
std::map<std::string, tResult>& Results() {
  static std::map<std::string, tResult> results;
  return results;
}

// Ours and the bare library take turns on the same second of speech, so a
// busy machine slows both alike; the fastest turn of each counts. The one
// that goes first changes each round (the second finds caches and clocks as
// the first left them).
template <typename A, typename B>
void TimePair(bool oursFirst, A& ours, B& plain, double* bestOurs, double* bestBare) {
  // Three stamps bound two turns back to back. Which interval belongs to ours depends on
  // oursFirst, so the results are sorted out after timing, not between the turns.
  auto t0 = steady::now();
  if (oursFirst) ours(); else plain();
  auto t1 = steady::now();
  if (oursFirst) plain(); else ours();
  auto t2 = steady::now();
  const double first = Seconds(t0, t1), second = Seconds(t1, t2);
  *bestOurs = std::min(*bestOurs, oursFirst ? first : second);
  *bestBare = std::min(*bestBare, oursFirst ? second : first);
}

// One iteration is one turn of each side over all packets. Both sides write to the same payload
// buffer, whose content is thrown away; only a zero length from our encoder is checked.
void Encode(benchmark::State& state, tCodecBench* b) {
  tiAudioEncoder* enc = AudioCodec_GetEncoderClass(b->type)->Create();
  void* bare = b->bareEncoderState();
  uint32_t packetPcm = enc->GetPcmSize(b->frames);
  size_t packets = b->packets.size();
  std::vector<uint8_t> payload(4096);
  // Larger than any real turn, so the first one always replaces it.
  double bestOurs = 1e9, bestBare = 1e9;
  bool failed = false;
  auto ours = [&] {
    for (size_t i = 0; i < packets; ++i) {
      const uint32_t n = enc->Encode(payload.data(), b->pcm.data() + i * packetPcm / 2, packetPcm, b->frames);
      benchmark::DoNotOptimize(n);
      if (n == 0) failed = true;
    }
  };
  auto plain = [&] {
    for (size_t i = 0; i < packets; ++i) b->bareEncode(bare, b->pcm.data() + i * packetPcm / 2, payload.data());
  };
  bool oursFirst = true;
  for (auto _ : state) {
    TimePair(oursFirst, ours, plain, &bestOurs, &bestBare);
    oursFirst = !oursFirst;
    if (failed || b->encodeFailed) {
      state.SkipWithError("encode failed");
      break;
    }
  }
  // Checked again after the loop so that a failed codec leaves no entry in Results and main prints
  // no line for it.
  if (failed || b->encodeFailed) {
    enc->Release();
    return;
  }
  // The speech lasts one second, so a best turn of 0.004 s becomes 250 times real time.
  Results()["Encode " + b->name] = {1 / bestOurs, 1 / bestBare};
  state.counters["ours_x_realtime"] = 1 / bestOurs;
  state.counters["bare_x_realtime"] = 1 / bestBare;
  enc->Release();
}

// Both sides decode the same packets in order, over and over, with decoder state running on from
// the end of one pass into the next.
void Decode(benchmark::State& state, tCodecBench* b) {
  if (b->encodeFailed) {
    state.SkipWithError("encode failed: nothing to decode");
    return;
  }
  tiAudioDecoder* dec = AudioCodec_GetDecoderClass(b->type)->Create();
  void* bare = b->bareDecoderState();
  std::vector<int16_t> out(8192);
  double bestOurs = 1e9, bestBare = 1e9;
  auto ours = [&] {
    // The output capacity is passed in bytes, twice the number of samples.
    for (const auto& p : b->packets)
      benchmark::DoNotOptimize(dec->Decode(out.data(), uint32_t(out.size() * 2), p.data(), uint32_t(p.size()), false));
  };
  auto plain = [&] {
    for (size_t i = 0; i < b->packets.size(); ++i) b->bareDecode(bare, i, out.data());
  };
  bool oursFirst = true;
  for (auto _ : state) {
    TimePair(oursFirst, ours, plain, &bestOurs, &bestBare);
    oursFirst = !oursFirst;
  }
  Results()["Decode " + b->name] = {1 / bestOurs, 1 / bestBare};
  state.counters["ours_x_realtime"] = 1 / bestOurs;
  state.counters["bare_x_realtime"] = 1 / bestBare;
  dec->Release();
}

// Bare inputs: AMR storage frames from our payloads, G.722 codewords a byte.
void AmrInputs(tCodecBench& b, bool wide) {
  for (const auto& p : b.packets) {
    tsAmrFrame frames[12];
    int n = AmrPayload_Unpack(wide, true, p.data(), uint32_t(p.size()), nullptr, frames, 12);
    std::vector<uint8_t> all;
    for (int i = 0; i < n; ++i)
      all.insert(all.end(), frames[i].data, frames[i].data + Amr_StorageBytes(wide, Amr_FrameType(frames[i])));
    b.bareInput.push_back(all);
  }
}

// Works in passes whose order matters: all entries are added, then Prepare makes the packets, then
// the bare decoders are attached, since the AMR ones convert those packets. Last, the G.722 48
// packets are replaced.
void Build() {
  auto& list = Benches();
  {
    tCodecBench b{"G.711 A-law", uint32_t(CT_G711_ALAW), 8000, 2};
    b.bareEncoderState = [] { return nullptr; };
    b.bareDecoderState = [] { return nullptr; };
    b.bareEncode = [](void*, const int16_t* in, uint8_t* out) {
      // The bare side here is our own block conversion without the codec class around it, on 160
      // samples or 20 ms.
      G711_LinearToAlawBlock(in, out, 160);
    };
    list.push_back(b);
  }
  for (uint32_t mode : {64000u, 48000u}) {
    tCodecBench b{mode == 64000 ? "G.722 64" : "G.722 48", uint32_t(mode == 64000 ? CT_G722_64 : CT_G722_48), 16000,
                  2};
    // At 48000 a codeword has 6 bits and is packed without gaps, so 320 samples give 160 codewords
    // in 120 bytes; at 64000 each codeword fills a byte and 160 bytes come out.
    b.bareEncoderState = [mode] { return (void*)g722_encode_init(nullptr, int(mode), mode == 64000 ? 0 : G722_PACKED); };
    b.bareDecoderState = [mode] { return (void*)g722_decode_init(nullptr, int(mode), mode == 64000 ? 0 : G722_PACKED); };
    b.bareEncode = [](void* s, const int16_t* in, uint8_t* out) { g722_encode((g722_encode_state_t*)s, out, in, 320); };
    list.push_back(b);
  }
  {
    tCodecBench b{"G.726 32", uint32_t(CT_G726_32), 8000, 2};
    b.bareEncoderState = [] { return (void*)g726_init(nullptr, 32000, G726_ENCODING_LINEAR, G726_PACKING_RIGHT); };
    // The bare decoder reads our encoder's packets, so bit rate and packing here must agree with
    // them.
    b.bareDecoderState = [] { return (void*)g726_init(nullptr, 32000, G726_ENCODING_LINEAR, G726_PACKING_RIGHT); };
    b.bareEncode = [](void* s, const int16_t* in, uint8_t* out) { g726_encode((g726_state_t*)s, out, in, 160); };
    list.push_back(b);
  }
  {
    tCodecBench b{"G.729", uint32_t(CT_G729), 8000, 2};
    b.bareEncoderState = [] { return (void*)initBcg729EncoderChannel(0); };
    b.bareDecoderState = [] { return (void*)initBcg729DecoderChannel(); };
    b.bareEncode = [](void* s, const int16_t* in, uint8_t* out) {
      uint8_t len;
      bcg729Encoder((bcg729EncoderChannelContextStruct*)s, in, out, &len);
      // A G.729 frame is 80 samples in and, with silence detection off, 10 bytes out, which makes
      // the fixed offset for the second frame right.
      bcg729Encoder((bcg729EncoderChannelContextStruct*)s, in + 80, out + 10, &len);
    };
    list.push_back(b);
  }
  {
    tCodecBench b{"AMR-NB 12.2", uint32_t(CT_AMR_NB), 8000, 2};
    b.bareEncoderState = [] { return Encoder_Interface_init(0); };
    b.bareDecoderState = [] { return Decoder_Interface_init(); };
    b.bareEncode = [](void* s, const int16_t* in, uint8_t* out) {
      // The call returns the bytes written, which is where the second 20 ms frame starts.
      int n = Encoder_Interface_Encode(s, MR122, in, out, 0);
      Encoder_Interface_Encode(s, MR122, in + 160, out + n, 0);
    };
    list.push_back(b);
  }
  {
    tCodecBench b{"AMR-WB 23.85", uint32_t(CT_AMR_WB), 16000, 2};
    b.bareEncoderState = [] { return E_IF_init(); };
    b.bareDecoderState = [] { return D_IF_init(); };
    b.bareEncode = [](void* s, const int16_t* in, uint8_t* out) {
      int n = E_IF_encode(s, 8, in, out, 0);
      E_IF_encode(s, 8, in + 320, out + n, 0);
    };
    list.push_back(b);
  }
  for (bool wide : {false, true}) {
    tCodecBench b{wide ? "Speex WB" : "Speex NB", uint32_t(wide ? CT_SPEEX_WB : CT_SPEEX_NB), wide ? 16000u : 8000u, 2};
    // Speex needs a coder and a bit buffer, while the bare functions receive a single pointer, so
    // the two travel together.
    struct St {
      void* coder;
      SpeexBits bits;
    };
    b.bareEncoderState = [wide] {
      St* s = new St{speex_encoder_init(wide ? &speex_wb_mode : &speex_nb_mode), {}};
      speex_bits_init(&s->bits);
      spx_int32_t rate = wide ? 42200 : 24600;
      speex_encoder_ctl(s->coder, SPEEX_SET_BITRATE, &rate);
      return (void*)s;
    };
    b.bareDecoderState = [wide] {
      St* s = new St{speex_decoder_init(wide ? &speex_wb_mode : &speex_nb_mode), {}};
      speex_bits_init(&s->bits);
      return (void*)s;
    };
    uint32_t n = wide ? 320 : 160;
    // Two frames one after the other in the bits, as our encoder writes
    // them; a narrow-band packet's last byte padded with a terminator.
    b.bareEncode = [n, wide](void* p, const int16_t* in, uint8_t* out) {
      St* s = (St*)p;
      int16_t frame[320];
      speex_bits_reset(&s->bits);
      for (int f = 0; f < 2; ++f) {
        // Speex may overwrite its input while encoding, so each frame is encoded from a copy; the
        // shared speech has to stay the same for every later turn.
        memcpy(frame, in + f * n, n * 2);
        speex_encode_int(s->coder, frame, &s->bits);
      }
      if (!wide) speex_bits_insert_terminator(&s->bits);
      speex_bits_write(&s->bits, (char*)out, 400);
    };
    list.push_back(b);
  }
  {
    tCodecBench b{"Opus 32k", uint32_t(CT_OPUS), 48000, 1};
    b.bareEncoderState = [] {
      int e;
      OpusEncoder* s = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &e);
      opus_encoder_ctl(s, OPUS_SET_BITRATE(32000));
      opus_encoder_ctl(s, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
      opus_encoder_ctl(s, OPUS_SET_INBAND_FEC(1));
      return (void*)s;
    };
    b.bareDecoderState = [] {
      int e;
      return (void*)opus_decoder_create(48000, 1, &e);
    };
    // 960 samples are 20 ms at 48 kHz. At 32 kbit/s that averages 80 bytes, and 150 caps a single
    // packet.
    b.bareEncode = [](void* s, const int16_t* in, uint8_t* out) { opus_encode((OpusEncoder*)s, in, 960, out, 150); };
    list.push_back(b);
  }
  for (auto& b : list) Prepare(b);
  // Bare decoders read what ours read, in their own input form.
  for (auto& b : list) {
    // Taken only now that the list has its final size. The lambdas read p->packets when called, so
    // they see packets replaced further down.
    tCodecBench* p = &b;
    switch (b.type) {
      case uint32_t(CT_G711_ALAW):
        b.bareDecode = [p](void*, size_t i, int16_t* out) {
          // Built once, on the first call, so decoding is one lookup per byte. The cost falls into
          // a single turn, which the best-of figure ignores.
          static const std::vector<int16_t> table = [] {
            std::vector<int16_t> t(256);
            for (int c = 0; c < 256; ++c) t[size_t(c)] = G711_AlawToLinear(uint8_t(c));
            return t;
          }();
          const auto& in = p->packets[i];
          for (size_t k = 0; k < in.size(); ++k) out[k] = table[in[k]];
        };
        break;
      case uint32_t(CT_G722_64):
      case uint32_t(CT_G722_48):
        b.bareDecode = [p](void* s, size_t i, int16_t* out) {
          g722_decode((g722_decode_state_t*)s, out, p->packets[i].data(), int(p->packets[i].size()));
        };
        break;
      case uint32_t(CT_G726_32):
        b.bareDecode = [p](void* s, size_t i, int16_t* out) {
          g726_decode((g726_state_t*)s, out, p->packets[i].data(), int(p->packets[i].size()));
        };
        break;
      case uint32_t(CT_G729):
        b.bareDecode = [p](void* s, size_t i, int16_t* out) {
          const auto& in = p->packets[i];
          // Ten bytes decode to 80 samples, so the output offset is 8 * k: the frame at byte 10
          // goes to sample 80. A remainder under ten bytes is not decoded.
          for (size_t k = 0; k + 10 <= in.size(); k += 10)
            bcg729Decoder((bcg729DecoderChannelContextStruct*)s, in.data() + k, 10, 0, 0, 0, out + 8 * k);
        };
        break;
      case uint32_t(CT_AMR_NB):
      case uint32_t(CT_AMR_WB): {
        bool wide = b.type == uint32_t(CT_AMR_WB);
        AmrInputs(b, wide);
        b.bareDecode = [p, wide](void* s, size_t i, int16_t* out) {
          const auto& in = p->bareInput[i];
          for (size_t k = 0, f = 0; k < in.size(); ++f) {
            // The frame type sits in bits 3 to 6 of the header byte: 0x3C gives 7, the 12.2 kbit/s
            // mode. The type sets the frame's stored length, and so where the next one begins.
            uint32_t type = (in[k] >> 3) & 15;
            if (wide)
              D_IF_decode(s, in.data() + k, out + 320 * f, 0);
            else
              Decoder_Interface_Decode(s, in.data() + k, out + 160 * f, 0);
            k += Amr_StorageBytes(wide, type);
          }
        };
        break;
      }
      case uint32_t(CT_SPEEX_NB):
      case uint32_t(CT_SPEEX_WB): {
        uint32_t n = b.type == uint32_t(CT_SPEEX_WB) ? 320 : 160;
        b.bareDecode = [p, n](void* v, size_t i, int16_t* out) {
          // Must keep the same members in the same order as the struct that bareDecoderState
          // allocates, because the pointer comes from there.
          struct St {
            void* coder;
            SpeexBits bits;
          }* s = (St*)v;
          // Our packets carry their two frames one after the other in the
          // bits, narrow band as wide band.
          const auto& in = p->packets[i];
          // Loads the whole packet once; both decode calls then read on from where the last one
          // stopped in the bits.
          speex_bits_read_from(&s->bits, (const char*)in.data(), int(in.size()));
          for (int f = 0; f < 2; ++f) speex_decode_int(s->coder, &s->bits, out + f * n);
        };
        break;
      }
      case uint32_t(CT_OPUS):
        b.bareDecode = [p](void* s, size_t i, int16_t* out) {
          opus_decode((OpusDecoder*)s, p->packets[i].data(), opus_int32(p->packets[i].size()), out, 960, 0);
        };
        break;
    }
  }
  // G.722 at 48 kbit/s: the bare coder packs its own codewords.
  for (auto& b : list) {
    // Both decoders then read these packets instead of our encoder's. One encoder runs through the
    // whole second, giving 16000 / 320 = 50 packets, and Encode also takes its packet count from
    // this list.
    if (b.type != uint32_t(CT_G722_48)) continue;
    g722_encode_state_t* e = g722_encode_init(nullptr, 48000, G722_PACKED);
    b.packets.clear();
    uint8_t out[400];
    for (size_t at = 0; at + 320 <= b.pcm.size(); at += 320) {
      int n = g722_encode(e, out, b.pcm.data() + at, 320);
      b.packets.emplace_back(out, out + n);
    }
    g722_encode_free(e);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Build();
  for (auto& b : Benches()) {
    // The address of b is kept until the benchmarks run, which is why Build has to be complete
    // first.
    benchmark::RegisterBenchmark(("Encode/" + b.name).c_str(), Encode, &b)->MinTime(0.3);
    benchmark::RegisterBenchmark(("Decode/" + b.name).c_str(), Decode, &b)->MinTime(0.3);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Only benchmarks that ran and succeeded have an entry. The cost is the extra time over the bare
  // call: 200x ours against 210x bare prints +5.0%.
  for (const auto& [what, r] : Results())
    printf("%s: %.0fx real time ours, %.0fx bare library, our cost %+.1f%% (target at most +5%%)\n", what.c_str(),
           r.ours, r.bare, (r.bare / r.ours - 1) * 100);
  benchmark::Shutdown();
  return 0;
}
