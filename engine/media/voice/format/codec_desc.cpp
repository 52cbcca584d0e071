#include "engine/media/voice/format/codec_desc.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char* SkipBlanks(char* s) {
  while (*s && IsBlank(*s)) ++s;
  return s;
}

// Cuts trailing blanks of [s, end).
void TrimEnd(char* s, char* end) {
  while (end > s && IsBlank(end[-1])) --end;
  *end = 0;
}

// A strict decimal number (blanks around allowed).
bool ParseUnsigned(const char* s, uint32_t* out) {
  if (!s) return false;
  while (IsBlank(*s)) ++s;
  if (*s < '0' || *s > '9') return false;
  uint64_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    v = v * 10 + uint32_t(*s - '0');
    if (v > 0xFFFFFFFFu) return false;
  }
  while (IsBlank(*s)) ++s;
  if (*s) return false;
  *out = uint32_t(v);
  return true;
}

bool IsG711(uint32_t t) { return t == CT_G711_ALAW || t == CT_G711_ULAW; }
bool IsAmr(uint32_t t) { return t == CT_AMR_NB || t == CT_AMR_NB_BE || t == CT_AMR_WB || t == CT_AMR_WB_BE; }
bool IsAmrOctet(uint32_t t) { return t == CT_AMR_NB || t == CT_AMR_WB; }
bool IsSpeex(uint32_t t) { return t == CT_SPEEX_NB || t == CT_SPEEX_WB; }
bool IsG7221(uint32_t t) { return t == CT_G722_1_24 || t == CT_G722_1_32; }
bool IsPtimeOnly(uint32_t t) {
  return t == CT_G722_48 || t == CT_G722_56 || t == CT_G722_64 || t == CT_G726_16 || t == CT_G726_24 ||
         t == CT_G726_32 || t == CT_G726_40 || t == CT_G728 || t == CT_AAC || t == CT_MP2 || t == CT_MP3;
}
bool IsRateOnly(uint32_t t) { return t == CT_DTMF || t == CT_REDUNDANT || t == CT_CN; }
// Formats whose "bitrate" text selects an index.
bool TakesBitrate(uint32_t t) {
  return t == CT_G723_1 || IsAmr(t) || t == CT_QXTR_V2_5 || t == CT_ILBC || IsSpeex(t) || t == CT_OPUS;
}

bool HasBitrates(const tsMediaFormatDesc* f) { return f && f->codecInfo && f->codecInfo->bitrateCount > 1; }
// Option bits 0 and 1 the codec has.
uint32_t SettableOptions(const tsMediaFormatDesc* f) {
  return f && f->codecInfo ? f->codecInfo->defaults.optionMask & (OPT_ANNEX | OPT_DTX) : 0;
}

bool OptionMeant(const tsAudioCodecParams& p, uint32_t bit) {
  return (p.flags & PARAM_OPTIONS) && (p.optionMask & bit);
}

// ---- Text builder

class tTextItems {
 public:
  void Add(const char* key, const char* fmt, unsigned long value) {
    Item it;
    it.key = key;
    snprintf(it.value, sizeof(it.value), fmt, value);
    items_.push_back(it);
  }
  void AddText(const char* key, const char* value) {
    Item it;
    it.key = key;
    snprintf(it.value, sizeof(it.value), "%s", value);
    items_.push_back(it);
  }
  uint32_t Format(char* out, uint32_t capacity, const char* type, const char* subtype) {
    std::vector<tsCodecTextPair> pairs;
    for (Item& it : items_) pairs.push_back({const_cast<char*>(it.key), it.value});
    tsCodecTextRecord r = {const_cast<char*>(type), const_cast<char*>(subtype), uint32_t(pairs.size()),
                           uint32_t(pairs.size()), pairs.data()};
    return CodecText_Format(out, capacity, &r);
  }

 private:
  struct Item {
    const char* key;
    char value[24];
  };
  std::vector<Item> items_;
};

void AddBitrate(tTextItems* items, const tsMediaFormatDesc* f, const tsAudioCodecParams& p) {
  if (!HasBitrates(f) || !(p.flags & PARAM_BITRATE)) return;
  const tsAudioCodecInfo* info = f->codecInfo;
  uint32_t index = p.bitrateIndex < info->bitrateCount ? p.bitrateIndex : uint32_t(info->bitrateCount - 1);
  uint32_t rate = info->bitrates[index];
  if (rate % 1000) {
    char text[24];
    snprintf(text, sizeof(text), "%u.%u", rate / 1000, (rate % 1000) / 100);
    items->AddText("bitrate", text);
  } else {
    items->Add("bitrate", "%lu", rate / 1000);
  }
}

void AddPtimes(tTextItems* items, const tsMediaFormatDesc* f, const tsCodecEntry& e) {
  uint32_t frames = e.frames ? e.frames : f->defaultFrames;
  uint32_t maxFrames = e.maxFrames ? e.maxFrames : f->maxFrames;
  items->Add("ptime", "%lu", MediaFormat_FramesToMs(f->codecType, frames));
  items->Add("maxptime", "%lu", MediaFormat_FramesToMs(f->codecType, maxFrames));
}

void AddYesNo(tTextItems* items, const char* key, const tsAudioCodecParams& p, uint32_t bit) {
  if (OptionMeant(p, bit)) items->AddText(key, (p.optionValues & bit) ? "yes" : "no");
}

void AddUseDtx(tTextItems* items, const tsAudioCodecParams& p) {
  if (OptionMeant(p, OPT_DTX)) items->Add("usedtx", "%lu", (p.optionValues & OPT_DTX) ? 1 : 0);
}

// ---- Text parser

class tTextParams {
 public:
  explicit tTextParams(const tsCodecTextRecord& r) : r_(r), used_(r.count, false) {
    for (uint32_t i = 0; i < r.count; ++i)
      if (r.pairs[i].key && *r.pairs[i].key) ++total_;
  }
  // The pair's value ("" when it has none), or null when absent; marks it
  // understood.
  const char* Take(const char* key) {
    for (uint32_t i = 0; i < r_.count; ++i) {
      if (r_.pairs[i].key && strcasecmp(r_.pairs[i].key, key) == 0) {
        used_[i] = true;
        return r_.pairs[i].value ? r_.pairs[i].value : "";
      }
    }
    return nullptr;
  }
  bool AllUnderstood() const {
    uint32_t n = 0;
    for (bool u : used_) n += u ? 1 : 0;
    return n >= total_;
  }

 private:
  const tsCodecTextRecord& r_;
  std::vector<bool> used_;
  uint32_t total_ = 0;
};

// "bitrate" text as bit/s, taken as the upper end of what was written.
bool ParseBitrate(const char* s, uint32_t* out) {
  while (IsBlank(*s)) ++s;
  std::string whole, fraction;
  bool dot = false;
  for (; *s && !IsBlank(*s); ++s) {
    if (*s == '.' && !dot) {
      dot = true;
    } else if (*s >= '0' && *s <= '9') {
      (dot ? fraction : whole) += *s;
    } else {
      return false;
    }
  }
  while (IsBlank(*s)) ++s;
  if (*s || whole.empty() || whole.size() > 9 || (dot && fraction.empty())) return false;
  uint64_t a = strtoull(whole.c_str(), nullptr, 10);
  uint64_t v;
  if (dot) {
    if (fraction.size() > 3) fraction.resize(3);
    uint64_t d = strtoull(fraction.c_str(), nullptr, 10);
    v = a * 1000 + (fraction.size() == 1 ? d * 100 + 99 : fraction.size() == 2 ? d * 10 + 9 : d);
  } else {
    v = a <= 99 ? a * 1000 + 999 : a;
  }
  if (v > 0xFFFFFFFFu) return false;
  *out = uint32_t(v);
  return true;
}

uint32_t BitrateIndexFor(const tsAudioCodecInfo* info, uint32_t bitrate) {
  uint32_t best = 0;
  for (uint64_t i = 0; info && i < info->bitrateCount; ++i)
    if (info->bitrates[i] <= bitrate) best = uint32_t(i);
  return best;
}

void SetOption(tsAudioCodecParams* p, uint32_t bit, bool on) {
  p->flags |= PARAM_OPTIONS;
  p->optionMask |= bit;
  if (on)
    p->optionValues |= bit;
  else
    p->optionValues &= ~bit;
}

// "yes"/"no"; absent is no.
bool ParseYesNo(const char* v, bool* on) {
  if (!v) {
    *on = false;
    return true;
  }
  if (strcasecmp(v, "yes") == 0) *on = true;
  else if (strcasecmp(v, "no") == 0) *on = false;
  else return false;
  return true;
}

const tsMediaFormatDesc* FindByName(const char* name, uint32_t kind) {
  for (const tsMediaFormatDesc* const* f = MediaFormat_List(); *f; ++f)
    if (CodecType_Kind((*f)->codecType) == kind && strcasecmp((*f)->encodingName, name) == 0) return *f;
  return nullptr;
}

// The forward-error-correction record of a media type (by its clock).
const tsMediaFormatDesc* FecFormat(bool video) {
  for (const tsMediaFormatDesc* const* f = MediaFormat_List(); *f; ++f)
    if ((*f)->codecType == NRV_FEC && ((*f)->rtpClock == 90000) == video) return *f;
  return nullptr;
}

bool ParseAudio(const char* name, tTextParams* params, tsCodecEntry* e) {
  uint32_t rate = 0, dtx = 0;
  const char* v = params->Take("rate");
  const bool hasRate = v != nullptr;
  if (hasRate && !ParseUnsigned(v, &rate)) return false;
  if ((v = params->Take("channels")) && !(ParseUnsigned(v, &dtx) && dtx == 1)) return false;
  dtx = 0;
  if ((v = params->Take("usedtx")) && !ParseUnsigned(v, &dtx)) return false;

  const tsMediaFormatDesc* f = nullptr;
  if (strcasecmp(name, "PCMA") == 0 || strcasecmp(name, "PCMU") == 0) {
    if (hasRate && rate != 8000) return false;
    f = MediaFormat_Find(strcasecmp(name, "PCMA") == 0 ? uint32_t(CT_G711_ALAW) : uint32_t(CT_G711_ULAW));
  } else if (strcasecmp(name, "AMR") == 0 || strcasecmp(name, "AMR-WB") == 0) {
    const bool wide = strcasecmp(name, "AMR-WB") == 0;
    uint32_t octet = 0;
    if ((v = params->Take("octet-align")) && !(ParseUnsigned(v, &octet) && octet <= 1)) return false;
    f = MediaFormat_Find(wide ? (octet ? uint32_t(CT_AMR_WB) : uint32_t(CT_AMR_WB_BE))
                              : (octet ? uint32_t(CT_AMR_NB) : uint32_t(CT_AMR_NB_BE)));
  } else if (strcasecmp(name, "speex") == 0) {
    if (!hasRate || (rate != 8000 && rate != 16000)) return false;
    f = MediaFormat_Find(rate == 8000 ? uint32_t(CT_SPEEX_NB) : uint32_t(CT_SPEEX_WB));
  } else if (strcasecmp(name, "G7221") == 0) {
    if (hasRate && rate != 16000) return false;
    uint32_t bits = 0;
    if (!ParseUnsigned(params->Take("bitrate"), &bits) || (bits != 24000 && bits != 32000)) return false;
    f = MediaFormat_Find(bits == 24000 ? uint32_t(CT_G722_1_24) : uint32_t(CT_G722_1_32));
  } else if (strcasecmp(name, "OPUS") == 0) {
    if (!hasRate || rate != 48000) return false;
    f = MediaFormat_Find(uint32_t(CT_OPUS));
  } else if (strcasecmp(name, "norvan-fec") == 0 || strcasecmp(name, "parityfec") == 0) {
    f = FecFormat(false);
  } else {
    f = FindByName(name, CT_KIND_AUDIO);
  }
  if (!f) return false;
  const uint32_t type = f->codecType;
  const bool audio = CodecType_Kind(type) == CT_KIND_AUDIO;
  const uint32_t bps = RateCode_BytesPerSecond(f->rateCode);
  if (audio && hasRate && uint64_t(rate) * 2 != bps) return false;

  e->codecType = type;
  e->frames = f->defaultFrames;
  e->maxFrames = f->maxFrames;
  if (audio && f->frameBytes && bps) {
    const uint64_t per = uint64_t(f->frameBytes) * 1000;
    uint32_t ms = 0;
    if ((v = params->Take("maxptime"))) {
      if (!ParseUnsigned(v, &ms)) return false;
      uint32_t n = uint32_t(uint64_t(ms) * bps / per);
      e->maxFrames = n ? n : f->maxFrames;
    }
    if ((v = params->Take("ptime"))) {
      if (!ParseUnsigned(v, &ms)) return false;
      uint32_t n = uint32_t(uint64_t(ms) * bps / per);
      e->frames = n ? n : 1;
    }
  }
  tsAudioCodecParams& p = e->params;
  if (TakesBitrate(type) && (v = params->Take("bitrate"))) {
    uint32_t bits = 0;
    if (!ParseBitrate(v, &bits)) return false;
    p.flags |= PARAM_BITRATE;
    p.bitrateIndex = BitrateIndexFor(f->codecInfo, bits);
  }
  if (type == CT_G723_1 || type == CT_G729) {
    bool on = false;
    if (!ParseYesNo(params->Take(type == CT_G723_1 ? "annexa" : "annexb"), &on)) return false;
    SetOption(&p, OPT_ANNEX, on);
  }
  if (audio) SetOption(&p, OPT_DTX, dtx != 0);
  return true;
}

bool ParseVideo(const char* name, tTextParams* params, tsCodecEntry* e) {
  const tsMediaFormatDesc* f = nullptr;
  const char* v;
  if (strcasecmp(name, "H264") == 0) {
    uint32_t prof = 0;
    const char* profText = params->Take("prof");
    const char* snalu = params->Take("snalu");
    const bool on = snalu && (strcasecmp(snalu, "on") == 0 || strcmp(snalu, "1") == 0);
    uint32_t type = uint32_t(CT_VIDEO_N264);
    if (ParseUnsigned(profText, &prof) && (prof == 3 || prof == 4))
      type = prof == 3 ? (on ? uint32_t(CT_VIDEO_H264_1) : uint32_t(CT_VIDEO_H264_2))
                       : (on ? uint32_t(CT_VIDEO_H264_3) : uint32_t(CT_VIDEO_H264_4));
    f = MediaFormat_Find(type);
  } else if (strcasecmp(name, "norvan-fec") == 0 || strcasecmp(name, "parityfec") == 0) {
    f = FecFormat(true);
  } else {
    f = FindByName(name, CT_KIND_VIDEO);
    if (f && f->codecType == CT_VIDEO_N263) {
      uint32_t n = 0;
      if ((v = params->Take("profile")) && !(ParseUnsigned(v, &n) && n < 11)) return false;
      if ((v = params->Take("level")) && !(ParseUnsigned(v, &n) && n < 101)) return false;
    }
  }
  if (!f) return false;
  e->codecType = f->codecType;
  e->frames = f->defaultFrames;
  e->maxFrames = f->maxFrames;
  return true;
}

bool ParseApplication(const char* name, tTextParams* params, tsCodecEntry* e) {
  if (strcasecmp(name, "norvan-ars") != 0) return false;
  e->codecType = uint32_t(NRV_STAT);
  if (const char* v = params->Take("ssstat")) {
    uint32_t n = 0;
    if (!ParseUnsigned(v, &n)) return false;
    if (n) SetOption(&e->params, OPT_STAT, true);
  }
  return true;
}

// ---- Compact layout

class tBitWriter {
 public:
  void Put(uint32_t bits, uint32_t count, bool meaningful) {
    for (uint32_t i = 0; i < count && pos_ < 32; ++i, ++pos_) {
      if (bits & (1u << i)) value_ |= 1u << pos_;
      if (meaningful) mask_ |= 1u << pos_;
      last_ = meaningful;
    }
  }
  void Terminate() { Put(0, 1, last_); }
  uint32_t value_ = 0, mask_ = 0;

 private:
  uint32_t pos_ = 0;
  bool last_ = false;
};

class tBitReader {
 public:
  tBitReader(uint32_t value, uint32_t mask) : value_(value), mask_(mask) {}
  uint32_t Get(uint32_t count, bool* meaningful = nullptr) {
    uint32_t v = 0;
    bool meant = false;
    for (uint32_t i = 0; i < count && pos_ < 32; ++i, ++pos_) {
      if (value_ & (1u << pos_)) v |= 1u << i;
      if (mask_ & (1u << pos_)) meant = true;
    }
    if (meaningful) *meaningful = meant;
    return v;
  }

 private:
  uint32_t value_, mask_, pos_ = 0;
};

int Popcount(uint32_t v) { return __builtin_popcount(v); }

// ---- Compact map cache

void CacheUnlink(tsCompactMap* m, uint8_t slot) {
  uint8_t* at = &m->head;
  while (*at != COMPACT_MAP_NONE) {
    if (*at == slot) {
      *at = m->next[slot];
      m->next[slot] = COMPACT_MAP_NONE;
      return;
    }
    at = &m->next[*at];
  }
}

void CachePushFront(tsCompactMap* m, uint8_t slot) {
  m->next[slot] = m->head;
  m->head = slot;
}

void CacheDropIf(tsCompactMap* m, uint32_t payloadType, uint32_t typeA, uint32_t typeB) {
  for (uint8_t i = 0; i < COMPACT_MAP_CACHE; ++i) {
    if (m->cachedPt[i] == COMPACT_MAP_NONE) continue;
    const uint32_t t = m->cached[i].codecType;
    if (m->cachedPt[i] == payloadType || (typeA && t == typeA) || (typeB && t == typeB)) {
      CacheUnlink(m, i);
      m->cachedPt[i] = COMPACT_MAP_NONE;
    }
  }
}

void CacheRemember(tsCompactMap* m, const tsCodecDesc* desc, uint8_t payloadType) {
  uint8_t slot = COMPACT_MAP_NONE;
  for (uint8_t i = 0; i < COMPACT_MAP_CACHE && slot == COMPACT_MAP_NONE; ++i)
    if (m->cachedPt[i] == COMPACT_MAP_NONE) slot = i;
  if (slot == COMPACT_MAP_NONE) {
    // The least recently used: the end of the chain.
    slot = m->head;
    while (m->next[slot] != COMPACT_MAP_NONE) slot = m->next[slot];
  }
  CacheUnlink(m, slot);
  m->cached[slot] = *desc;
  m->cachedPt[slot] = payloadType;
  CachePushFront(m, slot);
}

uint8_t FindInMap(tsCompactMap* m, const tsCodecDesc* desc) {
  if (!m || !desc || !desc->codecType) return 255;
  for (uint8_t s = m->head; s != COMPACT_MAP_NONE; s = m->next[s]) {
    if (CodecDesc_Equal(&m->cached[s], desc)) {
      const uint8_t pt = m->cachedPt[s];
      CacheUnlink(m, s);
      CachePushFront(m, s);
      return pt;
    }
  }
  int best = -1, bestRank = -1;
  for (int pt = 0; pt < RTP_MAP_SIZE; ++pt) {
    const tsCodecDesc& e = m->entries[pt];
    if (!e.codecType) continue;
    const int c = CodecDesc_Compare(&e, desc);
    if (c == CODEC_DESC_IDENTICAL) {
      best = pt;
      break;
    }
    if (c == CODEC_DESC_USABLE && Popcount(e.mask) > bestRank) {
      best = pt;
      bestRank = Popcount(e.mask);
    }
  }
  if (best < 0) return 255;
  CacheRemember(m, desc, uint8_t(best));
  return uint8_t(best);
}

}  // namespace

// ---- Text form ----------------------------------------------------------------

uint32_t CodecText_Split(char* text, tsCodecTextRecord* record) {
  if (!text) return 0;
  if (!record) {
    uint32_t n = 0;
    for (const char* s = text; *s; ++s) n += *s == '=' ? 1 : 0;
    return n;
  }
  record->count = 0;
  char* s = SkipBlanks(text);
  record->type = s;
  char* slash = strchr(s, '/');
  if (!slash) {
    record->subtype = s + strlen(s);
    char* semi = strchr(s, ';');
    if (semi) *semi = 0;
    TrimEnd(s, s + strlen(s));
    return 0;
  }
  *slash = 0;
  TrimEnd(s, slash);
  s = SkipBlanks(slash + 1);
  record->subtype = s;
  char* end = strchr(s, ';');
  if (!end) {
    TrimEnd(s, s + strlen(s));
    return 0;
  }
  *end = 0;
  TrimEnd(s, end);
  s = end + 1;
  uint32_t found = 0;
  while (true) {
    s = SkipBlanks(s);
    char* next = strchr(s, ';');
    if (next) *next = 0;
    if (*s) {
      char* eq = strchr(s, '=');
      char* value = nullptr;
      if (eq) {
        *eq = 0;
        TrimEnd(s, eq);
        value = SkipBlanks(eq + 1);
        TrimEnd(value, value + strlen(value));
      } else {
        TrimEnd(s, s + strlen(s));
      }
      if (record->pairs && record->count < record->capacity) {
        record->pairs[record->count].key = s;
        record->pairs[record->count].value = value;
        ++record->count;
      }
      ++found;
    }
    if (!next) break;
    s = next + 1;
  }
  return found;
}

uint32_t CodecText_Format(char* out, uint32_t capacity, const tsCodecTextRecord* record) {
  if (!out || !capacity || !record) return 0;
  std::string text = record->type ? record->type : "";
  text += '/';
  text += record->subtype ? record->subtype : "";
  for (uint32_t i = 0; i < record->count && record->pairs; ++i) {
    const tsCodecTextPair& p = record->pairs[i];
    if (!p.key || !*p.key) continue;
    text += "; ";
    text += p.key;
    text += '=';
    if (p.value) text += p.value;
  }
  const size_t n = text.size() < capacity ? text.size() : capacity - 1;
  memcpy(out, text.data(), n);
  out[n] = 0;
  return uint32_t(n + 1);
}

uint32_t CodecText_Build(char* out, uint32_t capacity, const tsCodecEntry* entry, bool video) {
  if (!entry) return 0;
  const uint32_t type = entry->codecType;
  tTextItems items;
  if (type == NRV_FEC) return items.Format(out, capacity, video ? "video" : "audio", "norvan-fec");
  if (type == NRV_STAT) return items.Format(out, capacity, "application", "norvan-ars");
  const tsMediaFormatDesc* f = MediaFormat_Find(type);
  if (!f) return 0;
  const uint32_t kind = CodecType_Kind(type);
  if (video) return kind == CT_KIND_VIDEO ? items.Format(out, capacity, "video", f->encodingName) : 0;
  if (kind != CT_KIND_AUDIO) return 0;
  const tsAudioCodecParams& p = entry->params;
  const unsigned long hz = RateCode_Hz(f->rateCode);
  if (IsG711(type)) {
    items.Add("rate", "%lu", hz);
    items.Add("channels", "%lu", 1);
    AddPtimes(&items, f, *entry);
  } else if (IsPtimeOnly(type)) {
    AddPtimes(&items, f, *entry);
  } else if (IsRateOnly(type)) {
    items.Add("rate", "%lu", hz);
  } else if (type == CT_G723_1 || type == CT_G729) {
    if (type == CT_G723_1) AddBitrate(&items, f, p);
    AddPtimes(&items, f, *entry);
    AddYesNo(&items, type == CT_G723_1 ? "annexa" : "annexb", p, OPT_ANNEX);
  } else if (IsAmr(type)) {
    items.Add("octet-align", "%lu", IsAmrOctet(type) ? 1 : 0);
    AddBitrate(&items, f, p);
    AddPtimes(&items, f, *entry);
    AddUseDtx(&items, p);
  } else if (type == CT_QXTR_V2_5 || type == CT_ILBC || type == CT_OPUS) {
    AddBitrate(&items, f, p);
    AddPtimes(&items, f, *entry);
  } else if (IsSpeex(type)) {
    items.Add("rate", "%lu", hz);
    AddBitrate(&items, f, p);
    AddPtimes(&items, f, *entry);
    AddUseDtx(&items, p);
  } else if (IsG7221(type)) {
    items.Add("bitrate", "%lu", type == CT_G722_1_24 ? 24000 : 32000);
    AddPtimes(&items, f, *entry);
  }
  return items.Format(out, capacity, "audio", f->encodingName);
}

uint32_t CodecText_FromCompact(const tsCodecDesc* desc, char* out, uint32_t capacity, bool video) {
  tsCodecEntry e;
  if (!CodecDesc_Unpack(desc, &e)) return 0;
  return CodecText_Build(out, capacity, &e, video);
}

bool CodecText_Parse(const char* text, tsCodecEntry* entry) {
  if (!text || !entry) return false;
  std::vector<char> buf(text, text + strlen(text) + 1);
  uint32_t slots = 1;
  for (char c : buf) slots += c == ';' ? 1 : 0;
  std::vector<tsCodecTextPair> pairs(slots);
  tsCodecTextRecord r = {nullptr, nullptr, slots, 0, pairs.data()};
  CodecText_Split(buf.data(), &r);
  tTextParams params(r);
  tsCodecEntry e;
  memset(&e, 0, sizeof(e));
  e.params.size = sizeof(e.params);
  bool ok;
  if (strcasecmp(r.type, "audio") == 0) ok = ParseAudio(r.subtype, &params, &e);
  else if (strcasecmp(r.type, "video") == 0) ok = ParseVideo(r.subtype, &params, &e);
  else if (strcasecmp(r.type, "application") == 0) ok = ParseApplication(r.subtype, &params, &e);
  else ok = false;
  if (!ok || !params.AllUnderstood()) return false;
  *entry = e;
  return true;
}

bool CodecText_ToCompact(const char* text, tsCodecDesc* desc) {
  tsCodecEntry e;
  return CodecText_Parse(text, &e) && CodecDesc_Pack(&e, desc);
}

// ---- Compact form -------------------------------------------------------------

bool CodecDesc_Pack(const tsCodecEntry* entry, tsCodecDesc* desc) {
  if (!entry || !desc) return false;
  const tsMediaFormatDesc* f = MediaFormat_Find(entry->codecType);
  if (!f) return false;
  const tsAudioCodecParams& p = entry->params;
  tBitWriter w;
  uint32_t maxFrames = entry->maxFrames;
  if (!maxFrames || maxFrames > f->maxFrames) maxFrames = f->maxFrames;
  w.Put(maxFrames & 63, 6, true);
  uint32_t frames = entry->frames;
  if (!frames || frames > maxFrames || frames == f->defaultFrames) frames = CODEC_DESC_FRAMES_UNSET;
  w.Put(frames & 63, 6, false);
  if (entry->codecType == NRV_STAT) {
    const bool on = OptionMeant(p, OPT_STAT) && (p.optionValues & OPT_STAT);
    w.Put(on ? 1 : 0, 1, on);
  }
  if (HasBitrates(f)) {
    const bool set = (p.flags & PARAM_BITRATE) != 0;
    uint32_t index = p.bitrateIndex < f->codecInfo->bitrateCount ? p.bitrateIndex
                                                                  : uint32_t(f->codecInfo->bitrateCount - 1);
    w.Put(set ? index : CODEC_DESC_BITRATE_UNSET, 6, set);
  }
  const uint32_t options = SettableOptions(f);
  for (uint32_t bit : {uint32_t(OPT_ANNEX), uint32_t(OPT_DTX)})
    if (options & bit) w.Put((p.optionValues & bit) ? 1 : 0, 1, OptionMeant(p, bit));
  w.Terminate();
  *desc = {entry->codecType, w.value_, w.mask_};
  return true;
}

bool CodecDesc_Unpack(const tsCodecDesc* desc, tsCodecEntry* entry) {
  if (!desc || !entry) return false;
  const tsMediaFormatDesc* f = MediaFormat_Find(desc->codecType);
  if (!f) return false;
  tsCodecEntry e;
  memset(&e, 0, sizeof(e));
  e.codecType = desc->codecType;
  e.params.size = sizeof(e.params);
  tBitReader r(desc->value, desc->mask);
  uint32_t maxFrames = r.Get(6);
  if (!maxFrames || maxFrames > f->maxFrames) maxFrames = f->maxFrames;
  e.maxFrames = maxFrames;
  uint32_t frames = r.Get(6);
  e.frames = frames >= 1 && frames <= maxFrames ? frames : f->defaultFrames;
  bool meant = false;
  if (desc->codecType == NRV_STAT) {
    if (r.Get(1, &meant) && meant) SetOption(&e.params, OPT_STAT, true);
  }
  if (HasBitrates(f)) {
    uint32_t index = r.Get(6, &meant);
    if (meant && index < f->codecInfo->bitrateCount) {
      e.params.flags |= PARAM_BITRATE;
      e.params.bitrateIndex = index;
    }
  }
  const uint32_t options = SettableOptions(f);
  for (uint32_t bit : {uint32_t(OPT_ANNEX), uint32_t(OPT_DTX)}) {
    if (!(options & bit)) continue;
    const uint32_t v = r.Get(1, &meant);
    if (meant) SetOption(&e.params, bit, v != 0);
  }
  *entry = e;
  return true;
}

tsCodecDesc CodecDesc_DefaultForType(uint32_t codecType) {
  if (!MediaFormat_Find(codecType)) return {0, 0, 0};
  uint32_t span = 6;
  if (codecType == CT_QXTR_V2_5) span = 12;
  else if (codecType == CT_G729) span = 7;
  else if (codecType == CT_G723_1) span = 8;
  tsCodecDesc d = {codecType, (1u << span) - 1, 0x3F};
  if (codecType == CT_G723_1) d.mask |= 1u << 7;
  return d;
}

tsCodecDesc CodecDesc_DefaultForPayloadType(uint32_t payloadType) {
  for (const tsMediaFormatDesc* const* f = MediaFormat_List(); *f; ++f)
    if ((*f)->payloadType == payloadType) return CodecDesc_DefaultForType((*f)->codecType);
  return {0, 0, 0};
}

bool CodecDesc_Equal(const tsCodecDesc* a, const tsCodecDesc* b) {
  return a && b && a->codecType == b->codecType && a->value == b->value && a->mask == b->mask;
}

int CodecDesc_Compare(const tsCodecDesc* a, const tsCodecDesc* b) {
  if (!a || !b || !a->codecType || a->codecType != b->codecType) return CODEC_DESC_NO_MATCH;
  if (CodecDesc_Equal(a, b)) return CODEC_DESC_IDENTICAL;
  // The frame counts are settled by each side's limits; every other bit
  // meaningful on both sides must agree.
  const uint32_t both = a->mask & b->mask & ~0xFFFu;
  return ((a->value ^ b->value) & both) ? CODEC_DESC_NO_MATCH : CODEC_DESC_USABLE;
}

// ---- Other lookups ------------------------------------------------------------

uint32_t MediaFormat_FindTypeByNameAndClock(const char* name, uint32_t rtpClock) {
  if (!name) return 0;
  for (const tsMediaFormatDesc* const* f = MediaFormat_List(); *f; ++f)
    if ((*f)->rtpClock == rtpClock && strcmp((*f)->encodingName, name) == 0) return (*f)->codecType;
  return 0;
}

bool MediaFormat_GetClockParamsForPayloadType(uint32_t payloadType, uint32_t* rtpClock, uint32_t* mediaClock,
                                              uint32_t* flags) {
  for (const tsMediaFormatDesc* const* f = MediaFormat_List(); *f; ++f) {
    if ((*f)->payloadType != payloadType) continue;
    if (rtpClock) *rtpClock = (*f)->rtpClock;
    if (mediaClock) *mediaClock = (*f)->mediaClock;
    if (flags) *flags = (*f)->flags;
    return true;
  }
  return false;
}

// ---- Compact payload map ------------------------------------------------------

void CompactMap_Init(tsCompactMap* map) {
  if (!map) return;
  memset(map->entries, 0, sizeof(map->entries));
  CompactMap_ClearCache(map);
}

void CompactMap_ClearCache(tsCompactMap* map) {
  if (!map) return;
  memset(map->cached, 0, sizeof(map->cached));
  memset(map->cachedPt, COMPACT_MAP_NONE, sizeof(map->cachedPt));
  memset(map->next, COMPACT_MAP_NONE, sizeof(map->next));
  map->head = COMPACT_MAP_NONE;
}

void CompactMap_Copy(tsCompactMap* to, const tsCompactMap* from) {
  if (to && from && to != from) *to = *from;
}

const tsCodecDesc* CompactMap_Get(const tsCompactMap* map, uint32_t payloadType) {
  if (!map || payloadType >= RTP_MAP_SIZE || !map->entries[payloadType].codecType) return nullptr;
  return &map->entries[payloadType];
}

bool CompactMap_Has(const tsCompactMap* map, uint32_t payloadType) {
  return CompactMap_Get(map, payloadType) != nullptr;
}

bool CompactMap_Set(tsCompactMap* map, uint32_t payloadType, const tsCodecDesc* desc) {
  if (!map || !desc || payloadType >= RTP_MAP_SIZE) return false;
  CacheDropIf(map, payloadType, map->entries[payloadType].codecType, desc->codecType);
  map->entries[payloadType] = *desc;
  return true;
}

void CompactMap_Clear(tsCompactMap* map, uint32_t payloadType) {
  if (!map || payloadType >= RTP_MAP_SIZE) return;
  CacheDropIf(map, payloadType, map->entries[payloadType].codecType, 0);
  map->entries[payloadType] = {0, 0, 0};
}

void CompactMap_SetDefaults(tsCompactMap* map, bool audio) {
  if (!map) return;
  CompactMap_Init(map);
  for (const tsMediaFormatDesc* const* f = MediaFormat_List(); *f; ++f) {
    const uint32_t kind = CodecType_Kind((*f)->codecType);
    const uint32_t skip = audio ? uint32_t(CT_KIND_VIDEO) : uint32_t(CT_KIND_AUDIO);
    if (kind == skip) continue;
    if ((*f)->payloadType >= RTP_MAP_SIZE || map->entries[(*f)->payloadType].codecType) continue;
    map->entries[(*f)->payloadType] = CodecDesc_DefaultForType((*f)->codecType);
  }
}

uint8_t CompactMap_Find(tsCompactMap* map, const tsCodecDesc* desc) { return FindInMap(map, desc); }

uint8_t CompactMap_Find2(tsCompactMap* map, tsCompactMap* second, const tsCodecDesc* desc) {
  const uint8_t pt = FindInMap(map, desc);
  return pt != 255 ? pt : FindInMap(second, desc);
}
