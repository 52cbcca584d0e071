/*
 * Plays one BRTP recording into a job as if its packets were arriving live. Open builds the RTP
 * session and reads one record ahead; Play advances the clock and dispatches the records that have
 * come due, each followed by reading the next. m_pending is the length of the record waiting in
 * m_buffer, 0 for none, and m_rest the 1/8000 s ticks until it is due. The RTP library reports
 * unknown SSRCs through Notify, which creates a peer with a sink from the job. Peers leave on RTCP
 * BYE, after silence, or in Close.
 */
#include "engine/media/record/converter/brtp_source.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "engine/base/containers/memory_pool.h"
#include "engine/media/record/converter/brtp_converter.h"
#include "engine/media/rtp/packet/rtp_packet.h"
#include "engine/media/rtp/rtcp/rtcp_parser.h"
#include "engine/media/video/codec/video_codec_manager.h"
#include "engine/media/voice/format/media_format.h"
#include "engine/media/voice/table/audio_codec_table.h"
#include "engine/media/voice/codecs/audio_codec.h"

namespace {

uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

// Tells RTCP by the packet's second byte. An RTP packet with the marker bit set and a payload type
// of 64 to 67 or 72 to 81 has the same values there and counts as RTCP.
bool IsRtcp(uint8_t second) { return (second >= 192 && second <= 195) || (second >= 200 && second <= 209); }

}  // namespace

tBrtpSource::tBrtpSource(tiRecordingJob* job, tiAllocator* allocator, tReportLog* hub, tReportLogClient* parent)
    : m_job(job), m_hub(hub), m_log(hub, parent, nullptr), m_allocator(allocator) {}

tBrtpSource::~tBrtpSource() { Close(); }

namespace {

// The owner word of a block too large for the job's allocator: it came
// from the system.
tiBlockOwner* const kSystemBlock = reinterpret_cast<tiBlockOwner*>(uintptr_t(1));

}  // namespace

// The RTP library's records, zeroed, from the job's allocator.
void* tBrtpSource::Alloc(void* user, int, size_t size, size_t count) {
  auto* self = static_cast<tBrtpSource*>(user);
  // A zero count or size is treated as 1, so the request is not empty.
  const size_t bytes = (count ? count : 1) * (size ? size : 1);
  void* block = nullptr;
  if (self && self->m_allocator && bytes <= self->m_allocator->GetMaxBlockSize())
    block = self->m_allocator->Alloc(bytes);
  if (!block) {
    // The extra 8 bytes hold the owner word in front of the data. Free reads that word to tell a
    // system block from an allocator block, so it must be set before the data pointer is given
    // out.
    block = malloc(bytes + 8);
    if (!block) return nullptr;
    *static_cast<tiBlockOwner**>(block) = kSystemBlock;
  }
  void* data = tiAllocator::BlockData(block);
  memset(data, 0, bytes);
  return data;
}

void tBrtpSource::Free(void*, int, size_t, size_t, void* ptr) {
  if (!ptr) return;
  void* block = tiAllocator::DataBlock(ptr);
  if (*static_cast<tiBlockOwner**>(block) == kSystemBlock) free(block);
  else tiAllocator::FreeBlock(block);
}

bool tBrtpSource::ProcessAfterFec(RTP_PacketDesc* packet) {
  const int r = RTP_MultiSessionProcessAfterFEC(m_channel, packet, m_time);
  if (r == RTP_OK) return true;
  m_log.Print(1, "%s | RTP Session Error: %d", "RTP_MultiSessionProcessAfterFEC", r);
  return false;
}

// The context is the source itself, given to the library as p.user in Open. New sources are acted
// on; other events are just logged.
void tBrtpSource::Notify(void* context, int kind, void* data) {
  auto* self = static_cast<tBrtpSource*>(context);
  if (!self) return;
  if (kind == RTP_NOTIFY_NEW_SOURCE) self->OnNewSource(static_cast<RTP_NewSourceRequest*>(data));
  else self->m_log.Print(3, "RTP OnEvent(event=%d)", kind);
}

// Every source gets an address of its own, so the library never mixes two
// SSRCs of one recording into one peer.
RTP_Address tBrtpSource::AddressOf(uint32_t ssrc) {
  RTP_Address a{};
  a.kind = 1;
  a.port = 1;
  a.addr.v4 = ssrc;
  return a;
}

// Fills the payload type table, either with the library's defaults for the kind or from the
// caller's entries. A single entry that cannot be resolved fails the whole map, and Open with it.
bool tBrtpSource::InitMap(const _HX_tBRTPConverterMapEntry* map, uint32_t count) {
  const bool video = m_kind != kMediaAudio;
  if (!map || !count) {
    RTPMap_SetDefaults(m_map, !video, video);
    return true;
  }
  RTPMap_Clear(m_map);
  tiVideoCodecManager* codecs = video ? CreateVideoCodecManager() : nullptr;
  bool ok = true;
  for (uint32_t i = 0; i < count && ok; ++i) {
    const char* name = map[i].name;
    uint32_t type = 0;
    // Payload types have 7 bits; a larger value is refused before it is used as an index into
    // m_map.
    if (!name || map[i].payloadType >= 128) {
      ok = false;
      break;
    }
    if (video) {
      tVideoCodecInfo info{};
      if (codecs) type = codecs->FindByName(name, &info);
    } else {
      // The first table entry whose decoder name matches, ignoring case, sets type and so ends the
      // search.
      for (const tsAudioCodecEntry* e = AudioCodec_GetTable(); e && e->codecType && !type; ++e)
        if (e->decoderClass && e->decoderClass->GetName() && strcasecmp(e->decoderClass->GetName(), name) == 0)
          type = e->codecType;
    }
    // Names that are no codec name of the engine are tried as SDP encoding names.
    if (!type && !MediaFormat_FindTypeByEncodingName(name, &type)) type = 0;
    uint32_t rtpClock = 0, mediaClock = 0, flags = 0;
    if (!type || !MediaFormat_GetClockParams(type, &rtpClock, &mediaClock, &flags)) {
      ok = false;
      break;
    }
    m_map[map[i].payloadType] = RTP_PayloadMapEntry{type, rtpClock, mediaClock, flags};
  }
  // Errors above leave the loop by break rather than return, so the manager is destroyed on those
  // paths too.
  if (codecs) codecs->Destroy();
  return ok;
}

// Sets up the buffer, session, payload map, channel and file in that order, then reads the first
// record. An error return leaves what was already made in place; Close, also run by the
// destructor, takes it down.
int tBrtpSource::Open(const char* path, uint32_t kind, uint32_t shiftMs, const _HX_tBRTPConverterMapEntry* map,
                      uint32_t mapCount, uint32_t gapMs) {
  static const char* const kNames[] = {"Source.A", "Source.V", "Source.S"};
  if (kind > kMediaSharing) {
    m_log.Print(1, "Unknown media type: %u", kind);
    return kConvBadArgument;
  }
  m_kind = kind;
  m_log.SetName(kNames[kind]);
  LogCallScope scope;
  LogCallScope_Begin(&scope, &m_log, 0, "%s", "Open()");
  m_verbose = true;
  m_shift = shiftMs;
  // Zero keeps the gap limit already set.
  if (gapMs) m_gapMs = gapMs;
  m_time = m_job->SessionTime();
  if (!m_bufferBlock) m_bufferBlock = m_allocator ? m_allocator->Alloc(kMaxPacket) : nullptr;
  if (!m_bufferBlock) {
    m_log.Print(1, "Can't alloc packet buffer");
    return kConvNoMemory;
  }
  m_buffer = static_cast<uint8_t*>(tiAllocator::BlockData(m_bufferBlock));
  RTP_MultiSessionParams p{};
  p.alloc = Alloc;
  p.free = Free;
  p.notify = Notify;
  p.user = this;
  p.options[1] = 1;
  int r = RTP_MultiSessionCreate(&m_session, &p, this);
  if (r != RTP_OK) {
    m_log.Print(1, "%s | RTP Session Error: %d", "RTP_MultiSessionCreate", r);
    m_log.Print(1, "CheckRTPResult failed");
    // Cleared so that Close does not delete a session that was not created.
    m_session = nullptr;
    return kConvFailed;
  }
  if (!InitMap(map, mapCount)) {
    m_log.Print(1, "InitExternalRTPMap failed");
    return kConvFailed;
  }
  RTP_ChannelParams c{};
  c.flags = RTP_CH_PAYLOAD_MAP | RTP_CH_SSRC | RTP_CH_CNAME;
  // The channel's own SSRC differs by media kind: kind 0 gets 0x7F000001, kind 2 gets 0x7F000003.
  c.ssrc = 0x7F000001u + kind;
  c.payloadMap = m_map;
  c.cname = "recording";
  r = RTP_MultiSessionAddChannel(m_session, &m_channel, &c, nullptr, 0, m_time, this);
  if (r != RTP_OK) {
    m_log.Print(1, "%s | RTP Session Error: %d", "RTP_MultiSessionAddChannel", r);
    m_log.Print(1, "CreateChannel failed, err=%d", r);
    m_channel = nullptr;
    return kConvFailed;
  }
  m_file = path ? fopen(path, "rb") : nullptr;
  if (!m_file) {
    m_log.Print(1, "Can't open file: %s; error=%d", path ? path : "", errno);
    return kConvFileError;
  }
  // Set after the file has opened, so path is not null here; Reopen relies on it.
  m_path = path;
  if (fseeko(m_file, 0, SEEK_END) != 0) {
    m_log.Print(1, "File i/o error: %u", unsigned(errno));
    return kConvFileError;
  }
  m_size = uint64_t(ftello(m_file));
  if (fseeko(m_file, 0, SEEK_SET) != 0) {
    m_log.Print(1, "File i/o error: %u", unsigned(errno));
    return kConvFileError;
  }
  m_log.Print(3, "File opened: %s; size=%lu", path, (unsigned long)m_size);
  m_position = 0;
  m_packets = m_skipped = 0;
  m_end = m_any = false;
  m_rest = 0;
  // Play expects one record read ahead, or the end already known.
  r = ReadNext();
  if (r) return r;
  if (m_end) {
    m_log.Print(2, "File is empty");
  } else if (m_any) {
    m_log.Print(3, "First BRTP TS: %u", m_firstBts);
    if (m_shift) {
      m_log.Print(3, "Time shift: +%u (ms)", m_shift);
      // The shift delays the first record, and with it all that follow: 500 ms adds 4000 ticks.
      m_rest += m_shift * 8;
    }
  }
  return kConvOk;
}

// Reads the next usable record into m_buffer, skipping those of a bad length or an earlier time.
// On kConvOk there are three outcomes: m_pending is set, m_end is set, or, in follow mode,
// neither, because the record is not whole yet.
int tBrtpSource::ReadNext() {
  m_pending = 0;
  for (;;) {
    // Where the record's header begins, so that a partly written record can be read again from its
    // start.
    const uint64_t start = m_position;
    uint8_t h[6];
    size_t got = fread(h, 1, 6, m_file);
    if (got < 6) {
      if (ferror(m_file)) {
        m_end = true;
        m_log.Print(1, "File i/o error: %u", unsigned(errno));
        return kConvFileError;
      }
      // When following, a short header means the writer has not got further yet, not that the
      // recording is over.
      if (m_follow) return WaitAt(start);
      m_end = true;
      if (got && m_verbose) m_log.Print(2, "Skip packet at %lu: BTS=%u; SZ=%u", (unsigned long)m_position, 0u, 0u);
      if (got) ++m_skipped;
      return kConvOk;
    }
    m_position += 6;
    const uint32_t bts = Be32(h);
    const uint32_t length = (uint32_t(h[4]) << 8) | h[5];
    if (length < kMinPacket || length > kMaxPacket) {
      if (m_verbose) m_log.Print(2, "Skip packet at %lu: BTS=%u; SZ=%u", (unsigned long)(m_position - 6), bts, length);
      ++m_skipped;
      if (fseeko(m_file, off_t(length), SEEK_CUR) != 0) {
        m_end = true;
        return kConvOk;
      }
      m_position += length;
      continue;
    }
    if (fread(m_buffer, 1, length, m_file) < length) {
      if (m_follow && !ferror(m_file)) return WaitAt(start);
      // A record cut short ends the recording.
      if (m_verbose) m_log.Print(2, "Skip packet at %lu: BTS=%u; SZ=%u", (unsigned long)(m_position - 6), bts, length);
      ++m_skipped;
      m_end = true;
      return kConvOk;
    }
    int32_t delta = 0;
    if (!m_any) {
      m_firstBts = bts;
    } else {
      // The signed difference survives a wrap of the 32-bit time: from 0xFFFFFFF0 to 0x10 it is 32
      // ticks.
      delta = int32_t(bts - m_lastBts);
      if (delta < 0) {
        if (m_verbose)
          m_log.Print(2, "BTS back hop %d: ignore packet at %lu; BTS=%u; SZ=%u", delta, (unsigned long)(m_position - 6),
                      bts, length);
        // m_lastBts stays as it was, so the next record is compared with the last one accepted.
        ++m_skipped;
        m_position += length;
        continue;
      }
      // More than 24000 ticks, 3 s, is merely logged here; Play does the shortening of long gaps.
      if (delta > 24000 && m_verbose)
        m_log.Print(2, "Big BrtpTS gap: %u sec; packet #%lu, BTS=%u, SZ=%u", uint32_t(delta) / 8000,
                    (unsigned long)m_packets, bts, length);
    }
    m_any = true;
    m_position += length;
    ++m_packets;
    m_lastBts = bts;
    // Added rather than assigned, so a wait already in m_rest is kept.
    m_rest += uint32_t(delta);
    m_pending = length;
    return kConvOk;
  }
}

// Back to the start of a record still being written.
int tBrtpSource::WaitAt(uint64_t position) {
  // Clears the end-of-file state, so that a later fread looks for newly written bytes.
  clearerr(m_file);
  if (fseeko(m_file, off_t(position), SEEK_SET) != 0) {
    m_end = true;
    m_log.Print(1, "File i/o error: %u", unsigned(errno));
    return kConvFileError;
  }
  m_position = position;
  return kConvOk;
}

// Call it when the recording has stopped growing. With following off, an incomplete last record is
// treated as cut short and ends the source. A record already pending is left alone, since reading
// on would overwrite it in m_buffer.
int tBrtpSource::EndFollow() {
  m_follow = false;
  if (m_file && !m_end && !m_pending) return ReadNext();
  return kConvOk;
}

// Advances playback by stepMs. For a step of 20 ms, 160 ticks, with 100 left to wait, the pending
// record is dispatched and 60 ticks remain; if the next one lies 160 ticks later, its wait drops
// to 100 and the call ends.
int tBrtpSource::Play(uint32_t stepMs) {
  m_time = m_job->SessionTime();
  uint32_t step = stepMs * 8;
  while (!m_end) {
    if (!m_pending) {
      // Following: the next record was not whole yet.
      const int r = ReadNext();
      if (r) return r;
      if (!m_pending) break;
    }
    if (step < m_rest) {
      // A wait of m_gapMs or more is cut to 8000 ticks, one second, so that a long pause in the
      // recording is not played in full.
      if (m_rest >= m_gapMs * 8) {
        m_log.Print(2, "Big packet TS delta: m_PacketRestTS=%u, will try to process in a second", m_rest);
        m_rest = 8000;
      }
      m_rest -= step;
      break;
    }
    // The unused part of the step carries over, so one call can dispatch several records,
    // including those with equal times.
    step -= m_rest;
    m_rest = 0;
    int r = Dispatch();
    if (r) return r;
    r = ReadNext();
    if (r) return r;
  }
  // Goes from the back because RemovePeer erases the entry at i.
  for (size_t i = m_peers.size(); i-- > 0;)
    if (m_time - m_peers[i]->lastTime > kSilentMs) RemovePeer(i, " by timeout");
  return kConvOk;
}

// Dispatches everything left without waiting for its time; m_time stays at what the last Open or
// Play set. Follow mode has to be off, as ReadNext would otherwise wait at the file's end without
// setting m_end, and the loop would not finish.
int tBrtpSource::DrainToEnd() {
  while (!m_end) {
    int r = Dispatch();
    if (r) return r;
    r = ReadNext();
    if (r) return r;
  }
  return kConvOk;
}

// Tells whether more than ms of recording lies ahead in the file, without disturbing playback. It
// walks the record headers from the current file position and adds up the time steps: for 1000 ms
// the sum must exceed 8000 ticks.
bool tBrtpSource::Probe(uint32_t ms) {
  if (!m_file) return false;
  const off_t at = ftello(m_file);
  uint64_t position = uint64_t(at);
  // The sum starts from the last record read, so a record waiting in m_buffer is not counted as
  // lying ahead.
  uint32_t last = m_lastBts, sum = 0;
  bool ahead = false, first = !m_any;
  for (;;) {
    uint8_t h[6];
    // m_size is the size found by Open or the last Reopen; bytes added since then are not seen
    // until Reopen measures again.
    if (position + 6 > m_size || fread(h, 1, 6, m_file) < 6) break;
    const uint32_t bts = Be32(h);
    const uint32_t length = (uint32_t(h[4]) << 8) | h[5];
    // Only a record whose packet is whole in the file counts; the first
    // one of a recording starts the sum.
    if (position + 6 + length > m_size) break;
    position += 6 + length;
    if (first) last = bts, first = false;
    int32_t d = int32_t(bts - last);
    // Steps back in time add nothing and leave the reference unchanged, as in ReadNext.
    if (d > 0) sum += uint32_t(d), last = bts;
    if (sum > ms * 8) {
      ahead = true;
      break;
    }
    if (fseeko(m_file, off_t(length), SEEK_CUR) != 0) break;
  }
  // The scan may have run into the end of the file. That state and the position are restored for
  // the next ReadNext.
  clearerr(m_file);
  fseeko(m_file, at, SEEK_SET);
  return ahead;
}

// Opens the file anew at the same offset and refreshes m_size. The offset does not change, so
// m_position and a pending record remain valid.
int tBrtpSource::Reopen() {
  if (!m_file || m_path.empty()) return kConvFileError;
  const off_t at = ftello(m_file);
  fclose(m_file);
  m_file = fopen(m_path.c_str(), "rb");
  if (!m_file || fseeko(m_file, at, SEEK_SET) != 0) return kConvFileError;
  if (fseeko(m_file, 0, SEEK_END) == 0) m_size = uint64_t(ftello(m_file));
  fseeko(m_file, at, SEEK_SET);
  return kConvOk;
}

// Answers kConvOk in every case: an unusable packet is logged or dropped and playback goes on,
// while an error from a sink reaches the job through SetError.
int tBrtpSource::Dispatch() {
  if (!m_pending) return kConvOk;
  const uint8_t* p = m_buffer;
  // The top two bits carry the RTP version, which must be 2 for RTP and RTCP alike.
  if ((p[0] >> 6) != 2) {
    m_log.Print(2, "[warning] Not RTP/RTCP packet received!");
    return kConvOk;
  }
  if (p[1] == 124) return kConvOk;
  if (IsRtcp(p[1])) DispatchRtcp();
  else DispatchRtp();
  return kConvOk;
}

tBrtpPeer* tBrtpSource::FindPeer(RTP_Handle handle) {
  for (auto& peer : m_peers)
    if (peer->handle == handle) return peer.get();
  return nullptr;
}

void tBrtpSource::DispatchRtp() {
  RTP_PacketDesc d;
  memset(&d, 0, sizeof d);
  d.header = m_buffer;
  d.packetSize = m_pending;
  // An RTP header has its SSRC at offset 8; it also serves as the sender's address.
  const RTP_Address from = AddressOf(Be32(m_buffer + 8));
  const int r = RTP_MultiSessionUnpack(m_channel, &d, &from, m_time);
  if (r != RTP_OK) {
    m_log.Print(3, "%s | RTP Session Error: %d%s", "RTP_MultiSessionUnpack", r, "");
    m_log.Print(3, " for packet: PT=%u; Sz=%u", unsigned(m_buffer[1] & 0x7F), m_pending);
    return;
  }
  if (d.payloadSize >= 8101) {
    m_log.Print(2, "Invalid payload size %u; BTS=%u; PT=%u; TS=%u; SN=%u; SZ=%u", d.payloadSize, m_lastBts,
                unsigned(d.payloadType), uint32_t(d.rtpTimestamp), unsigned(d.sequenceNumber), m_pending);
    return;
  }
  tBrtpPeer* peer = FindPeer(d.source);
  // A source that OnNewSource could not add has no peer here, and its packet is dropped.
  if (!peer || !peer->sink) return;
  // Counts as a sign of life for the timeout in Play.
  peer->lastTime = m_time;
  const int code = peer->sink->Push(m_time, &d);
  if (code) m_job->SetError(code);
}

void tBrtpSource::DispatchRtcp() {
  uint32_t count = 0;
  int r = RTCP_MultiSessionCalcPacketsInBuffer(m_buffer, m_pending, &count);
  if (r != 0) {
    m_log.Print(3, "%s | RTP Session Error: %d", "RTCP_MultiSessionCalcPacketsInBuffer", r);
    return;
  }
  if (count == 0) return;
  // At most 16 packets of a compound are handled, and records is sized to match.
  if (count > 16) count = 16;
  std::vector<RTCP_PacketRecord> records(count);
  // RTCP carries the sender's SSRC at offset 4, which gives the same address as that sender's RTP
  // packets.
  const RTP_Address from = AddressOf(Be32(m_buffer + 4));
  r = RTCP_MultiSessionUnpack(m_channel, m_buffer, m_pending, records.data(), &count, &from, m_time);
  if (r != 0) {
    m_log.Print(3, "%s | RTP Session Error: %d", "RTCP_MultiSessionUnpack", r);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const RTCP_PacketRecord& rec = records[i];
    if (rec.type == RTCP_SR) {
      if (tBrtpPeer* peer = FindPeer(rec.u.report.sender.handle)) peer->lastTime = m_time;
    } else if (rec.type == RTCP_SDES) {
      for (uint32_t c = 0; c < rec.u.sdes.chunkCount; ++c) {
        const RTCP_SdesChunk& chunk = rec.u.sdes.chunks[c];
        tBrtpPeer* peer = FindPeer(chunk.source.handle);
        if (!peer) continue;
        for (uint32_t k = 0; k < chunk.itemCount; ++k) {
          const RTCP_SdesItem& item = chunk.items[k];
          // SDES item type 1 is the CNAME.
          if (item.type != 1) continue;
          // At most 254 bytes are copied, so the closing zero lands at index 254 at the latest.
          size_t n = item.length >= 255 ? 254 : item.length;
          memcpy(peer->cname, item.value, n);
          peer->cname[n] = 0;
        }
      }
    } else if (rec.type == RTCP_BYE) {
      for (uint32_t k = 0; k < rec.u.bye.count; ++k) {
        for (size_t j = 0; j < m_peers.size(); ++j) {
          if (m_peers[j]->handle != rec.u.bye.entries[k].handle) continue;
          if (m_verbose) m_peers[j]->log->Print(2, "RTCP BYE received; BTS=%u", m_lastBts);
          RemovePeer(j, " by RTCP BYE");
          // RemovePeer has shifted the list, so the search stops and starts over for the next BYE
          // entry.
          break;
        }
      }
    }
  }
}

// Answers the library's question which peer an unknown source belongs to. A peer with the same
// SSRC is reused; a matching CNAME alone is not enough and just gets a log line when the SSRC
// points to another peer. Otherwise a new peer is made, and chosenPeer is filled in once both the
// library's peer and the job's sink exist.
void tBrtpSource::OnNewSource(RTP_NewSourceRequest* req) {
  tBrtpPeer* bySsrc = nullptr;
  tBrtpPeer* byCname = nullptr;
  for (auto& peer : m_peers) {
    if (peer->ssrc == req->ssrc) bySsrc = peer.get();
    if (req->hasCname && req->cname[0] && strncmp(peer->cname, req->cname, 255) == 0) byCname = peer.get();
  }
  if (bySsrc && byCname && bySsrc != byCname && m_verbose)
    byCname->log->Print(2, "CName collision with %s", bySsrc->log->Name().c_str());
  if (bySsrc) {
    req->chosenPeer = bySsrc->handle;
    return;
  }
  char scopeText[48];
  snprintf(scopeText, sizeof scopeText, "Add(SSRC=%u)", req->ssrc);
  LogCallScope scope;
  LogCallScope_Begin(&scope, &m_log, 0, "%s", scopeText);
  std::unique_ptr<tBrtpPeer> peer(new tBrtpPeer);
  peer->ssrc = req->ssrc;
  if (req->hasCname) memcpy(peer->cname, req->cname, strnlen(req->cname, sizeof peer->cname - 1));
  RTP_PeerParams pp{};
  // The peer is bound to the address made from its SSRC, for RTP and RTCP, the same one the
  // dispatch functions pass in.
  pp.flags = RTP_PEER_RTP_ADDR | RTP_PEER_RTP_EXACT | RTP_PEER_RTCP_ADDR | RTP_PEER_RTCP_EXACT | RTP_PEER_PAYLOAD_MAP;
  pp.rtpAddress = pp.rtcpAddress = AddressOf(req->ssrc);
  pp.payloadMap = m_map;
  if (req->hasCname) {
    pp.flags |= RTP_PEER_CNAME;
    pp.cname = req->cname;
  }
  RTP_Channel* channels[1] = {m_channel};
  const int r = RTP_MultiSessionAddPeer(m_session, &peer->handle, &pp, channels, 1, this);
  if (r != RTP_OK) {
    m_log.Print(1, "%s | RTP Session Error: %d", "RTP_MultiSessionAddPeer", r);
    m_job->SetError(kConvNoMemory);
    return;
  }
  char name[40];
  snprintf(name, sizeof name, "Part[%p]", static_cast<void*>(peer->handle));
  // Named after the handle, so it has to come after RTP_MultiSessionAddPeer; AddParticipant below
  // needs both.
  peer->log.reset(new tReportLogClient(m_hub, &m_log, name));
  peer->lastTime = m_time;
  int code = 0;
  peer->sink = m_job->AddParticipant(this, peer->log.get(), peer->handle, &code);
  if (!peer->sink) {
    // Without a sink the library's peer is taken back, so that no handle is left without an entry
    // in m_peers.
    RTP_MultiSessionDeletePeer(peer->handle);
    m_job->SetError(code ? code : kConvFailed);
    return;
  }
  req->chosenPeer = peer->handle;
  m_log.Print(3, "Added SSRC=%08u", req->ssrc);
  m_peers.push_back(std::move(peer));
}

void tBrtpSource::RemovePeer(size_t index, const char* reason) {
  // Taken out of the list before the teardown, so FindPeer no longer finds it. The local pointer
  // keeps the peer and its log alive until the function returns.
  std::unique_ptr<tBrtpPeer> peer = std::move(m_peers[index]);
  m_peers.erase(m_peers.begin() + long(index));
  char text[96];
  snprintf(text, sizeof text, "Remove(SSRC=%u)%s", peer->ssrc, reason);
  LogCallScope scope;
  LogCallScope_Begin(&scope, &m_log, 0, "%s", text);
  // The sink goes before the library's peer, since the job was given that peer's handle.
  if (peer->sink) m_job->RemoveParticipant(this, peer->log.get(), peer->sink);
  peer->sink = nullptr;
  const int r = RTP_MultiSessionDeletePeer(peer->handle);
  if (r != RTP_OK) m_log.Print(1, "%s | RTP Session Error: %d", "RTP_MultiSessionDeletePeer", r);
}

// Undoes Open from the inside out: peers, then the channel they are attached to, then the session,
// then the file. It copes with a partly finished Open and with being called again.
void tBrtpSource::Close() {
  if (m_bufferBlock) tiAllocator::FreeBlock(m_bufferBlock);
  m_bufferBlock = nullptr;
  m_buffer = nullptr;
  // With neither session nor file there is nothing more to undo, and no log lines are written.
  if (!m_session && !m_file) return;
  {
    LogCallScope scope;
    LogCallScope_Begin(&scope, &m_log, 0, "%s", "Close()");
    while (!m_peers.empty()) RemovePeer(m_peers.size() - 1, " on cleanup");
    if (m_channel) {
      const int r = RTP_MultiSessionDeleteChannel(m_channel);
      if (r != RTP_OK) m_log.Print(1, "%s | RTP Session Error: %d", "RTP_MultiSessionDeleteChannel", r);
    }
    m_channel = nullptr;
    if (m_session) {
      const int r = RTP_MultiSessionDelete(m_session);
      if (r != RTP_OK) m_log.Print(1, "%s | RTP Session Error: %d", "RTP_MultiSessionDelete", r);
    }
    m_session = nullptr;
    if (m_file) {
      fclose(m_file);
      m_log.Print(3, "File closed: %s", m_path.c_str());
    }
    m_file = nullptr;
    m_path.clear();
  }
  m_verbose = m_end = false;
}
