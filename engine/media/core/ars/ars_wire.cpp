/*
 * Packs packet reports and info records into big-endian bytes and reads them back. Ars_ExtractId
 * first reduces a packet event to an id and a stream type, and the type's class then decides the
 * report's header fields and entry form. A report is a header and blocks; each block starts from
 * absolute values and its entries hold differences from the one before, so they must be decoded in
 * order. Info records are a time, a mask and the members the mask names, in the order of one table
 * that both directions share.
 */
#include "engine/media/core/ars/ars_wire.h"

#include <stdio.h>
#include <string.h>

namespace {

uint16_t Get16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t Get32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v >> 16);
  Put16(p + 2, v);
}

// Bytes one entry needs (0: it does not fit at all).
size_t EncodeEntry(bool rtp, const tsArsPacketId& e, uint16_t lastTime, uint16_t lastSn, uint8_t* out) {
  // The difference is modulo 65536, so an entry slightly earlier than the last one shows up as a
  // huge step: 1 back gives 65535, which both forms below refuse.
  const uint16_t dt = uint16_t(e.time - lastTime);
  const int info = Ars_InfoByte(e.flags);
  size_t n = 0;
  if (rtp) {
    // Signed, so that reordering gives a negative step and a wrap from 65535 to 0 still counts as
    // 1.
    const int ds = int16_t(uint16_t(e.sn - lastSn));
    // The commonest case takes one byte with the top bit clear: next sequence number, short gap,
    // no info.
    if (dt < 128 && ds == 1 && info < 0) {
      out[n++] = uint8_t(dt);
      return n;
    }
    // The long forms hold 13 signed bits of sequence step and 15 bits of time. Returning 0 makes
    // the caller start a new block.
    if (ds < -4096 || ds > 4095 || dt > 32767) return 0;
    const uint8_t infoBit = info >= 0 ? 0x40 : 0;
    if (ds >= -16 && ds <= 15) {
      // Five bits in two's complement: a step of -3 becomes 0x1D, so the byte is 0x9D without
      // info.
      out[n++] = uint8_t(0x80 | infoBit | (ds & 0x1F));
    } else {
      // Bit 0x20 marks the two-byte step: 300 is written as 0xA1 0x2C, and -100 as 0xBF 0x9C.
      out[n++] = uint8_t(0xA0 | infoBit | ((ds >> 8) & 0x1F));
      out[n++] = uint8_t(ds & 0xFF);
    }
    if (dt < 128) {
      out[n++] = uint8_t(dt);
    } else {
      out[n++] = uint8_t(0x80 | (dt >> 8));
      out[n++] = uint8_t(dt & 0xFF);
    }
    if (info >= 0) out[n++] = uint8_t(info);
    return n;
  }
  if (ArsKind(e.flags) != ARS_KIND_NONE) {
    Put16(out + n, e.hash);
    n += 2;
    if (e.size < 128) {
      out[n++] = uint8_t(e.size);
    } else {
      // The size has 15 bits, which is why Ars_ExtractId refuses payloads over 32767. A size of
      // 1200 becomes 0x84 0xB0.
      out[n++] = uint8_t(0x80 | (e.size >> 8));
      out[n++] = uint8_t(e.size & 0xFF);
    }
  }
  if (dt < 128 && info < 0) {
    out[n++] = uint8_t(dt);
    return n;
  }
  // Two bits go to the info and length marks here, leaving 13 for the time step.
  if (dt > 8191) return 0;
  const uint8_t infoBit = info >= 0 ? 0x40 : 0;
  // Short steps without info have returned above, so this one-byte form is reached only with info:
  // a step of 20 gives 0xD4, then the info byte.
  if (dt <= 31) {
    out[n++] = uint8_t(0x80 | infoBit | dt);
  } else {
    out[n++] = uint8_t(0xA0 | infoBit | (dt >> 8));
    out[n++] = uint8_t(dt & 0xFF);
  }
  if (info >= 0) out[n++] = uint8_t(info);
  return n;
}

}  // namespace

// Types 200 to 206 are in both the RTCP and the OTHER class, so their reports carry an SSRC and
// the zero byte. Type 128 is in no class and gets neither.
uint32_t Ars_StreamClass(uint32_t type) {
  uint32_t c = 0;
  if (type < 128) c |= ARS_CLASS_RTP | ARS_CLASS_IDENTIFIED;
  if (type >= 200 && type <= 206) c |= ARS_CLASS_RTCP | ARS_CLASS_IDENTIFIED;
  if (type > 128) c |= ARS_CLASS_OTHER;
  return c;
}

// XORs the bytes at even positions into the high half and those at odd positions into the low
// half: 12 34 56 (hex) gives 0x4434. Empty data gives 0.
uint32_t Ars_PayloadHash(const uint8_t* data, size_t length) {
  uint8_t h1 = 0, h2 = 0;
  for (size_t i = 0; i < length; ++i) {
    if (i & 1)
      h2 ^= data[i];
    else
      h1 ^= data[i];
  }
  return uint32_t(h1) * 256 + h2;
}

// Type 128 stands for events without a kind and 130 for packets not parsed as RTP or RTCP. On
// false, the id is already overwritten and type is not set.
bool Ars_ExtractId(const tsArsPacketEvent& ev, tsArsPacketId* id, uint32_t* ssrc, uint32_t* type) {
  *id = tsArsPacketId();
  id->time = ev.time;
  id->flags = ev.flags;
  id->word = ev.word;
  *ssrc = 0;
  const uint32_t kind = ArsKind(ev.flags);
  if (kind == ARS_KIND_NONE) {
    *type = 128;
    return true;
  }
  if (ev.payloadLength > 32767) return false;
  id->size = uint16_t(ev.payloadLength);
  *type = 130;
  if (kind != ARS_KIND_RTP && kind != ARS_KIND_RTCP) return true;
  const uint8_t* p = ev.packet;
  const size_t n = p ? ev.packetLength : 0;
  bool ok = false;
  if (kind == ARS_KIND_RTP) {
    // A fixed RTP header is 12 bytes and starts with version 2; the marker bit is masked off the
    // payload type.
    if (n >= 12 && (p[0] & 0xC0) == 0x80) {
      *type = p[1] & 0x7F;
      id->sn = Get16(p + 2);
      *ssrc = Get32(p + 8);
      ok = true;
    }
  } else {
    // Hashed before the header check, so an RTCP packet that fails to parse keeps its hash.
    id->hash = ev.payload ? Ars_PayloadHash(ev.payload, ev.payloadLength) : 0;
    id->hashValid = 1;
    if (n >= 8 && (p[0] & 0xC0) == 0x80 && p[1] >= 128) {
      *type = p[1];
      *ssrc = Get32(p + 4);
      ok = true;
    }
  }
  if (!ok) {
    *type = 130;
    *ssrc = 0;
    id->sn = 0;
    // An error already in the event wins over the parse codes, 3 for RTP and 4 for RTCP.
    const uint32_t code = (ev.flags & ARS_FLAG_ERROR) ? (ev.flags & ARS_ERROR_MASK) : (kind == ARS_KIND_RTP ? 3 : 4);
    id->flags = (ARS_KIND_UNPARSED << ARS_KIND_SHIFT) | ARS_FLAG_ERROR | code;
  }
  return true;
}

// The result is -1 when there is nothing to tell, or a byte below 0x80, which the decoder insists
// on. Error code 3 gives 0x43.
int Ars_InfoByte(uint32_t flags) {
  if (flags & ARS_FLAG_ERROR) return 0x40 | int(flags & 0x3F);
  if (flags & 0x0F) return int(flags & 0x0F);
  return -1;
}

uint32_t Ars_FlagsFromInfo(int info) {
  if (info < 0) return 0;
  if (info & 0x40) return ARS_FLAG_ERROR | uint32_t(info & 0x3F);
  return uint32_t(info & 0x0F);
}

// Writes as many entries from the front as fit and reports their number in used, so the caller
// knows where to go on. Returns 0, with used at 0, when no block was written.
size_t Ars_EncodePacketReport(uint16_t reportSn, uint32_t type, uint32_t ssrc, const std::deque<tsArsPacketId>& entries,
                              size_t* used, uint8_t* buf, size_t cap) {
  *used = 0;
  const uint32_t cls = Ars_StreamClass(type);
  const bool rtp = (cls & ARS_CLASS_RTP) != 0;
  size_t pos = 4 + ((cls & ARS_CLASS_IDENTIFIED) ? 4 : 0) + ((cls & ARS_CLASS_OTHER) ? 1 : 0);
  if (cap < pos) return 0;
  Put16(buf, reportSn);
  buf[2] = uint8_t(type);
  size_t h = 4;
  if (cls & ARS_CLASS_IDENTIFIED) {
    Put32(buf + h, ssrc);
    h += 4;
  }
  if (cls & ARS_CLASS_OTHER) buf[h++] = 0;
  uint32_t blocks = 0;
  size_t next = 0;
  uint8_t scratch[8];
  // The block count has six bits in the header, hence 63.
  while (blocks < 63 && next < entries.size() && cap - pos >= 32) {
    const size_t blockStart = pos;
    const tsArsPacketId& first = entries[next];
    uint16_t lastTime = uint16_t(first.time);
    // One less than the first number, so the first entry has step 1 and time step 0: it can be
    // encoded, in one byte for RTP without info.
    uint16_t lastSn = uint16_t(first.sn - 1);
    pos += 1;
    Put16(buf + pos, lastTime);
    pos += 2;
    if (rtp) {
      Put16(buf + pos, lastSn);
      pos += 2;
    }
    uint32_t count = 0;
    // An entry takes at most 7 bytes: hash 2, size 2, time 2 and info 1. The count stays under 128
    // because the decoder refuses more.
    while (count < 127 && next < entries.size() && cap - pos > 7) {
      const tsArsPacketId& e = entries[next];
      const size_t n = EncodeEntry(rtp, e, lastTime, lastSn, scratch);
      // An entry too far from the last one ends the block and opens the next with absolute values,
      // so a time gap of 40000 costs a new block, not the entry.
      if (n == 0 || n > cap - pos) break;
      memcpy(buf + pos, scratch, n);
      pos += n;
      lastTime = uint16_t(e.time);
      lastSn = e.sn;
      ++count;
      ++next;
    }
    if (count == 0) break;  // the header stays but is not counted
    buf[blockStart] = uint8_t(count);
    ++blocks;
  }
  if (blocks == 0) return 0;
  buf[3] = uint8_t(((cls & ARS_CLASS_IDENTIFIED) ? 0x80 : 0) | ((cls & ARS_CLASS_OTHER) ? 0x40 : 0) | blocks);
  *used = next;
  return pos;
}

// Follows the flag bits of byte 3, not the type, to find the optional fields. Offset is set only
// on success.
bool Ars_DecodeReportHeader(const uint8_t* data, size_t length, tsArsReportHeader* header, size_t* offset) {
  *header = tsArsReportHeader();
  if (!data || length < 4) return false;
  header->sn = Get16(data);
  header->type = data[2];
  header->hasSsrc = (data[3] & 0x80) != 0;
  header->hasZero = (data[3] & 0x40) != 0;
  header->blocks = data[3] & 0x3F;
  size_t pos = 4;
  if (header->hasSsrc) {
    if (length < pos + 4) return false;
    header->ssrc = Get32(data + pos);
    pos += 4;
  }
  if (header->hasZero) {
    if (length < pos + 1 || data[pos] != 0) return false;
    pos += 1;
  }
  *offset = pos;
  return true;
}

// Appends to entries without clearing them, and a false return leaves those decoded so far. Bytes
// after the last block are ignored.
bool Ars_DecodePacketReport(const uint8_t* data, size_t length, tsArsReportHeader* header,
                            std::vector<tsArsReportEntry>* entries) {
  size_t pos = 0;
  if (!Ars_DecodeReportHeader(data, length, header, &pos)) return false;
  const bool rtp = (Ars_StreamClass(header->type) & ARS_CLASS_RTP) != 0;
  const bool hashed = !rtp && header->type != 128;
  for (uint32_t b = 0; b < header->blocks; ++b) {
    const size_t head = rtp ? 5 : 3;
    // Each read is checked first, so pos never passes length and this unsigned subtraction cannot
    // wrap.
    if (length - pos < head) return false;
    const uint32_t count = data[pos];
    if (count == 0 || count > 127) return false;
    uint16_t time = Get16(data + pos + 1);
    uint16_t sn = rtp ? Get16(data + pos + 3) : 0;
    pos += head;
    for (uint32_t k = 0; k < count; ++k) {
      tsArsReportEntry e;
      if (pos >= length) return false;
      if (rtp) {
        const uint8_t b0 = data[pos++];
        int ds = 1, dt;
        bool info = false;
        if (!(b0 & 0x80)) {
          dt = b0;
        } else {
          info = (b0 & 0x40) != 0;
          if (b0 & 0x20) {
            if (pos >= length) return false;
            int v = ((b0 & 0x1F) << 8) | data[pos++];
            // Restores the sign of the 13 bits: 0x1F9C is 8092, minus 8192 gives -100.
            ds = v >= 4096 ? v - 8192 : v;
          } else {
            int v = b0 & 0x1F;
            ds = v >= 16 ? v - 32 : v;
          }
          if (pos >= length) return false;
          const uint8_t t0 = data[pos++];
          if (t0 & 0x80) {
            if (pos >= length) return false;
            dt = ((t0 & 0x7F) << 8) | data[pos++];
          } else {
            dt = t0;
          }
        }
        if (info) {
          if (pos >= length || (data[pos] & 0x80)) return false;
          e.info = data[pos++];
        }
        // Adding modulo 65536 undoes the encoder's differences across a wrap; the running values
        // carry over to the next entry.
        time = uint16_t(time + dt);
        sn = uint16_t(sn + ds);
        e.sn = sn;
      } else {
        if (hashed) {
          if (length - pos < 3) return false;
          e.hasHash = true;
          e.hash = Get16(data + pos);
          pos += 2;
          const uint8_t s0 = data[pos++];
          if (s0 & 0x80) {
            if (pos >= length) return false;
            e.size = uint16_t(((s0 & 0x7F) << 8) | data[pos++]);
          } else {
            e.size = s0;
          }
        }
        if (pos >= length) return false;
        const uint8_t t0 = data[pos++];
        int dt;
        bool info = false;
        if (!(t0 & 0x80)) {
          dt = t0;
        } else {
          info = (t0 & 0x40) != 0;
          if (t0 & 0x20) {
            if (pos >= length) return false;
            dt = ((t0 & 0x1F) << 8) | data[pos++];
          } else {
            dt = t0 & 0x1F;
          }
        }
        if (info) {
          if (pos >= length || (data[pos] & 0x80)) return false;
          e.info = data[pos++];
        }
        time = uint16_t(time + dt);
      }
      e.time = time;
      entries->push_back(e);
    }
  }
  return true;
}

namespace {

struct tMember {
  uint32_t bit;
  size_t bytes;
};
// The order here is the wire order and the sizes drive both bounds checks, so a new member needs a
// row here and a case in both switches.
const tMember kMembers[] = {{ARS_INFO_SSRC, 4},   {ARS_INFO_SYS_JITTER, 4}, {ARS_INFO_UNRECOGNIZED, 8},
                            {ARS_INFO_JB_RESET, 2}, {ARS_INFO_FIR, 2},      {ARS_INFO_INTRA, 2},
                            {ARS_INFO_PROC, 7},   {ARS_INFO_LOSS, 2}};

}  // namespace

// Members are written only if both the caller's mask and the record have them. With none left, the
// 8-byte time and mask still go out.
size_t Ars_EncodeInfo(const tsArsInfo& info, uint32_t mask, uint8_t* buf, size_t cap) {
  mask &= info.mask;
  // The SSRC goes along even when the caller did not ask for it.
  if (info.mask & ARS_INFO_SSRC) mask |= ARS_INFO_SSRC;
  if (cap < 8) return 0;
  Put32(buf, info.time);
  Put32(buf + 4, mask);
  size_t pos = 8;
  for (const tMember& m : kMembers) {
    if (!(mask & m.bit)) continue;
    // Gives up on the whole record instead of cutting it, though buf is partly written by then.
    if (cap - pos < m.bytes) return 0;
    uint8_t* p = buf + pos;
    switch (m.bit) {
      case ARS_INFO_SSRC: Put32(p, info.ssrc); break;
      case ARS_INFO_SYS_JITTER: Put16(p, info.sysJitter[0]); Put16(p + 2, info.sysJitter[1]); break;
      case ARS_INFO_UNRECOGNIZED: Put32(p, info.unrecognized[0]); Put32(p + 4, info.unrecognized[1]); break;
      case ARS_INFO_JB_RESET: Put16(p, info.resetSn); break;
      case ARS_INFO_FIR: Put16(p, info.firSn); break;
      case ARS_INFO_INTRA: Put16(p, info.intraSn); break;
      case ARS_INFO_PROC: p[0] = info.procType; Put16(p + 1, info.procSn); Put32(p + 3, info.procTc); break;
      case ARS_INFO_LOSS: Put16(p, info.loss); break;
    }
    pos += m.bytes;
  }
  return pos;
}

bool Ars_DecodeInfo(const uint8_t* data, size_t length, tsArsInfo* info) {
  *info = tsArsInfo();
  if (!data || length < 8) return false;
  info->time = Get32(data);
  const uint32_t mask = Get32(data + 4);
  // A member with an unknown bit has no known length, so the record is refused before any member
  // is read.
  if (mask & ~uint32_t(ARS_INFO_ALL)) return false;
  info->mask = mask;
  size_t pos = 8;
  for (const tMember& m : kMembers) {
    if (!(mask & m.bit)) continue;
    // On this false, info already holds the full mask but only some members.
    if (length - pos < m.bytes) return false;
    const uint8_t* p = data + pos;
    switch (m.bit) {
      case ARS_INFO_SSRC: info->ssrc = Get32(p); break;
      case ARS_INFO_SYS_JITTER: info->sysJitter[0] = Get16(p); info->sysJitter[1] = Get16(p + 2); break;
      case ARS_INFO_UNRECOGNIZED: info->unrecognized[0] = Get32(p); info->unrecognized[1] = Get32(p + 4); break;
      case ARS_INFO_JB_RESET: info->resetSn = Get16(p); break;
      case ARS_INFO_FIR: info->firSn = Get16(p); break;
      case ARS_INFO_INTRA: info->intraSn = Get16(p); break;
      case ARS_INFO_PROC: info->procType = p[0]; info->procSn = Get16(p + 1); info->procTc = Get32(p + 3); break;
      case ARS_INFO_LOSS: info->loss = Get16(p); break;
    }
    pos += m.bytes;
  }
  return true;
}

size_t Ars_InfoText(const tsArsInfo& info, uint32_t mask, char* out, size_t size) {
  if (!size) return 0;
  // A mask of 0 selects all members; either way only those the record has are printed.
  const uint32_t sel = (mask ? mask : ARS_INFO_ALL) & info.mask;
  size_t pos = 0;
  out[0] = 0;
  auto add = [&](const char* format, auto... values) {
    if (pos >= size) return;
    int n = snprintf(out + pos, size - pos, format, values...);
    // snprintf returns the length it wanted, so a cut text is held at size - 1: 13 characters into
    // 8 bytes leave pos at 7. Later calls then add nothing.
    if (n > 0) pos = pos + size_t(n) < size ? pos + size_t(n) : size - 1;
  };
  if (sel & ARS_INFO_SSRC) add("ssrc=%u; ", info.ssrc);
  if (sel & ARS_INFO_SYS_JITTER) add("sys.jt=%u/%u; ", unsigned(info.sysJitter[0]), unsigned(info.sysJitter[1]));
  if (sel & ARS_INFO_UNRECOGNIZED) add("unrecognized=%u/%u; ", info.unrecognized[0], info.unrecognized[1]);
  if (sel & ARS_INFO_JB_RESET) add("jb.reset_sn=%u; ", unsigned(info.resetSn));
  if (sel & ARS_INFO_FIR) add("jb.fir_sn=%u; ", unsigned(info.firSn));
  if (sel & ARS_INFO_INTRA) add("jb.intra_sn=%u; ", unsigned(info.intraSn));
  if (sel & ARS_INFO_PROC)
    add("jb.proc_pt={pt=%u; sn=%u; tc=%u}; ", unsigned(info.procType), unsigned(info.procSn), info.procTc);
  if (sel & ARS_INFO_LOSS) add("jb.loss=%u; ", unsigned(info.loss));
  return pos;
}

// Copies members that are new or differ and returns their bits, so 0 means no member changed. The
// SSRC is not merged.
uint32_t Ars_MergeInfo(tsArsInfo* r, const tsArsInfo& in) {
  uint32_t taken = 0;
  auto take = [&](uint32_t bit, bool differs) {
    if (!(in.mask & bit)) return false;
    if ((r->mask & bit) && !differs) return false;
    r->mask |= bit;
    taken |= bit;
    return true;
  };
  if (take(ARS_INFO_SYS_JITTER, r->sysJitter[0] != in.sysJitter[0] || r->sysJitter[1] != in.sysJitter[1])) {
    r->sysJitter[0] = in.sysJitter[0];
    r->sysJitter[1] = in.sysJitter[1];
  }
  if (take(ARS_INFO_UNRECOGNIZED, r->unrecognized[0] != in.unrecognized[0] || r->unrecognized[1] != in.unrecognized[1])) {
    r->unrecognized[0] = in.unrecognized[0];
    r->unrecognized[1] = in.unrecognized[1];
  }
  if (take(ARS_INFO_JB_RESET, r->resetSn != in.resetSn)) r->resetSn = in.resetSn;
  if (take(ARS_INFO_FIR, r->firSn != in.firSn)) r->firSn = in.firSn;
  if (take(ARS_INFO_INTRA, r->intraSn != in.intraSn)) r->intraSn = in.intraSn;
  if (take(ARS_INFO_PROC, r->procType != in.procType || r->procSn != in.procSn || r->procTc != in.procTc)) {
    r->procType = in.procType;
    r->procSn = in.procSn;
    r->procTc = in.procTc;
  }
  if (take(ARS_INFO_LOSS, r->loss != in.loss)) r->loss = in.loss;
  // The signed difference keeps the later time across a wrap: 0x10 is 32 after 0xFFFFFFF0.
  if (int32_t(in.time - r->time) > 0) r->time = in.time;
  return taken;
}
