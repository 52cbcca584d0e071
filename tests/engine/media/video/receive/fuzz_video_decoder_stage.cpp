// Peer packets of two participants (any codec type, SN, timestamp, marker,
// size, picture size in the payload) into one decoder stage, with its
// decode steps, feedback steps, resets and settings in any order.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/base/system/elapsed_timer.h"
#include "engine/media/vcodec/colour/picture_queue.h"
#include "engine/media/video/receive/fake_video_decoder.h"
#include "engine/media/video/receive/participant_sink.h"
#include "engine/media/video/receive/video_decoder_stage.h"
#include "tests/engine/media/video/receive/fuzz_reader.h"

namespace {

class tFuzzClock : public tElapsedTimer {
 public:
  uint32_t GetElapsedMs() override { return now; }
  // Moves only on op 3, so packets between two such records share one arrival time.
  volatile uint32_t now = 1000;
};

struct tFeedback : tiVideoFeedbackSender {
  // Reports each request as sent and leaves the record unread.
  bool SendFeedback(uint64_t, RTCP_PacketRecord*, uint32_t) override { return true; }
  bool IsFeedbackEnabled() override { return true; }
};

struct tEvents : tiParticipantEventSink {
  void OnParticipantEvent(const tParticipantEvent&) override {}
};

// Indexed by three flag bits. Four of the eight entries are the type the fake codec is registered
// under, so half of the flag values name it.
const uint32_t kTypes[] = {0x48001, 0x48001, 0x48001, CT_VIDEO_ZSVC_H264, CT_VIDEO_VP8 + 0x1000, 0, CT_G711_ULAW, 0x48001};

}  // namespace

// Records: an op byte, then its fields (see below).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // These locals are handed to the decoder by pointer and must outlive it, hence the explicit
  // Destroy before the return.
  tFuzzClock clock;
  tFeedback feedback;
  tEvents events;
  tPictureQueue pictures(&clock);
  tVDec* dec = CreateVideoDecoder(&clock, nullptr, nullptr, &feedback, nullptr, nullptr);
  const tVideoCodecInfo fake = {0x48001, 96, "fake", nullptr, tFakeVideoDecoder::Create, nullptr};
  dec->GetCodecManager()->Register(&fake);
  // Handles are the index plus one: who 0 is participant 1, which the packets' source and the info
  // query below rely on.
  tParticipantSink* sinks[2] = {dec->RegisterParticipant(1, nullptr, &events, &pictures),
                                dec->RegisterParticipant(2, nullptr, &events, &pictures)};
  tFuzzReader in{data, size};
  uint16_t sn[2] = {0, 0};
  uint32_t frame[2] = {0, 0};
  std::vector<uint8_t> bytes;
  int steps = 0;
  // The step cap bounds the time a long input can take.
  while (in.More() && steps++ < 2048) {
    // The low three bits pick the operation and bit 3 the participant; the higher bits are options
    // whose meaning depends on the operation.
    const uint32_t op = in.Take(1);
    const uint32_t who = (op >> 3) & 1;
    switch (op & 7) {
      case 0:
      case 1:
      case 2: {  // packet: SN step, frame step, flags (marker, key, type), length, width, height
        // A signed step allows duplicates (0) and reordering: byte 0xFF takes SN 0 back to 65535.
        sn[who] = static_cast<uint16_t>(sn[who] + static_cast<int8_t>(in.Take(1)));
        frame[who] += static_cast<uint32_t>(static_cast<int8_t>(in.Take(1)));
        const uint32_t flags = in.Take(1);
        const uint32_t length = (op & 0x80) ? in.Take(2) : in.Take(1);
        const uint16_t w = static_cast<uint16_t>(in.Take(2) & 0x3FFF), h = static_cast<uint16_t>(in.Take(1));
        std::vector<uint8_t> payload = tFakeVideoDecoder::Payload(frame[who], flags & 2, 0, w, h);
        // A length below the fake payload's own size cuts it short, possibly inside its fields; a
        // greater one pads it with the op byte.
        if (length < payload.size()) payload.resize(length);
        else payload.resize(length, static_cast<uint8_t>(op));
        // Filler in place of an RTP header; the descriptor below carries the parsed fields. Both
        // of its pointers aim into this vector, so it must be filled before they are taken.
        bytes.assign(12, 0x80);
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        RTP_PacketDesc d;
        memset(&d, 0, sizeof(d));
        d.header = bytes.data();
        d.payload = bytes.data() + 12;
        d.payloadSize = static_cast<uint32_t>(payload.size());
        d.packetSize = static_cast<uint32_t>(bytes.size());
        d.sequenceNumber = sn[who];
        // Frame 2 gets 6001. The ull keeps the product in 64 bits for large or stepped-back frame
        // numbers.
        d.rtpTimestamp = d.mediaTimestamp = 1 + frame[who] * 3000ull;
        d.marker = flags & 1;
        d.payloadType = 96;
        d.codecType = kTypes[(flags >> 2) & 7];
        d.isFec = (flags & 0xE0) == 0xE0;
        // With flag 0x10 and op bit 0x40 the handle becomes 6 or 7, which no sink was registered
        // under, while the SSRC stays that of the participant.
        d.source = reinterpret_cast<RTP_Handle>(uintptr_t(who + 1 + ((flags & 0x10) && (op & 0x40) ? 5 : 0)));
        d.ssrc = who + 1;
        d.arrivalTime = clock.now;
        dec->PushPacket(&d);
        break;
      }
      case 3:
        clock.now = clock.now + in.Take(1) * 4;
        sinks[who]->Process();
        break;
      case 4:
        dec->ProcessFeedback();
        break;
      case 5:
        // Op 0x15 resets the first participant's sink alone, 0x05 the whole stage.
        if (op & 0x10) sinks[who]->Reset();
        else dec->Reset(true);
        break;
      case 6: {
        tParticipantParams p = {};
        p.mask = kPP_DecodeSettings | kPP_DelayTarget;
        p.delayTarget = in.Take(2);
        p.settings.mask = in.Take(1) & (kVDS_Flags | kVDS_JBMinSize | kVDS_JBMaxSize | kVDS_RtxJBDelay);
        p.settings.flags = in.Take(1);
        p.settings.flagMask = 0xF;
        // One value serves all three, so minimum and maximum agree within a record; the mask can
        // still select just one of them.
        p.settings.JBMinSize = p.settings.JBMaxSize = p.settings.RtxJBDelay = in.Take(2);
        sinks[who]->SetParams(&p);
        break;
      }
      case 7: {
        tParticipantStatistics st;
        sinks[who]->GetStatistics(&st);
        tParticipantInfo info;
        dec->GetParticipantInfo(who + 1, &info);
        break;
      }
    }
  }
  dec->Destroy();
  return 0;
}
