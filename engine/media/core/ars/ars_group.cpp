/*
 * Splits a rate among the weighted members of a group, and turns a rate into a table entry for a
 * single profile. The group's Apply calls Fit, which asks each member for the rates it can use
 * near its share, and then hands every member its allocation. A profile answers Fit by rounding to
 * its table, and its Apply picks an entry and passes it to ApplyEntry. The voice profile builds
 * that table from a codec and reports choices to its owner. Members are held by plain pointer, so
 * each must be removed before it is destroyed.
 */
#include "engine/media/core/ars/ars_group.h"

#include <algorithm>

#include "engine/base/sample_rate.h"
#include "engine/media/voice/codecs/audio_codec.h"
#include "engine/media/voice/table/audio_codec_table.h"

// ---- group ----

void tArsGroup::GetState(uint32_t* tc, tsArsDecision* decision, uint32_t* requested, uint32_t* applied) {
  if (tc) *tc = m_lastTc;
  if (decision) *decision = m_decision;
  if (requested) *requested = m_requested;
  if (applied) *applied = m_applied;
}

bool tArsGroup::HasMember(const tiArsTarget* member) const {
  for (const tMember& m : m_members)
    if (m.member == member) return true;
  return false;
}

// Zero is returned both for an unknown member and for one allotted nothing; HasMember tells them
// apart.
uint32_t tArsGroup::GetAllocation(const tiArsTarget* member) const {
  for (const tMember& m : m_members)
    if (m.member == member) return m.allocation;
  return 0;
}

// Refuses null and duplicates. The start rate is only booked in the totals; the member is not
// called until the next Apply or Refresh.
bool tArsGroup::AddMember(tiArsTarget* member, uint32_t weight, uint32_t startRate) {
  if (!member || HasMember(member)) return false;
  tMember m;
  m.member = member;
  m.weight = weight;
  m.allocation = startRate;
  m_members.push_back(m);
  m_requested += startRate;
  m_applied += startRate;
  return true;
}

bool tArsGroup::RemoveMember(tiArsTarget* member) {
  for (auto it = m_members.begin(); it != m_members.end(); ++it) {
    if (it->member != member) continue;
    // The totals need not equal the sum of allocations, so the unsigned subtraction stops at zero
    // instead of wrapping. The other members keep their allocations until the next Apply.
    m_applied = m_applied > it->allocation ? m_applied - it->allocation : 0;
    m_requested = m_requested > it->allocation ? m_requested - it->allocation : 0;
    m_members.erase(it);
    return true;
  }
  return false;
}

// Splits the last requested rate again, with rs set to 3, which brings members added or removed
// since then into the split.
bool tArsGroup::Refresh(uint32_t tc) {
  tsArsDecision d = m_decision;
  d.rs = 3;
  uint32_t rate = m_requested;
  return Apply(tc, d, &rate);
}

// Takes the rate to divide from *lo alone and returns the sums of the members' low and high rates.
// It is not a mere query: it rewrites each allocation and m_applied, which Apply then relies on.
bool tArsGroup::Fit(uint32_t tc, const tsArsDecision& decision, uint32_t* lo, uint32_t* hi) {
  int64_t remaining = *lo;
  uint64_t weightSum = 0, sumLo = 0, sumHi = 0, applied = 0;
  if (m_members.empty()) {
    *lo = *hi = 0;
    return false;
  }
  std::vector<tMember*> order;
  for (tMember& m : m_members) {
    // Sorts by falling weight, and equal weights keep the order in which they were added. Heavier
    // members are thus served first.
    auto at = order.begin();
    while (at != order.end() && (*at)->weight >= m.weight) ++at;
    order.insert(at, &m);
    m.asked = false;
    weightSum += m.weight;
  }
  // Fixes one member's rate and takes it out of the split. remaining is signed because a member's
  // lowest rate may exceed what is left.
  auto settle = [&](size_t i, uint32_t x) {
    tMember* m = order[i];
    m->allocation = x;
    remaining -= x;
    applied += x;
    sumLo += m->lo;
    sumHi += m->hi;
    weightSum -= m->weight;
    order.erase(order.begin() + long(i));
  };
  while (!order.empty()) {
    long candidate = -1;
    uint32_t candidateShare = 0;
    uint64_t slack = 0;
    bool settled = false;
    for (size_t i = 0; i < order.size(); ++i) {
      tMember* m = order[i];
      uint64_t share = remaining > 0 ? uint64_t(remaining) : 0;
      // With 90000 left and weights 2 and 1 the shares are 60000 and 30000. If the first then
      // settles at 64000, the other's share becomes 26000. Zero weights split evenly.
      if (order.size() >= 2) share = weightSum ? share * m->weight / weightSum : share / order.size();
      const uint32_t s = uint32_t(std::min<uint64_t>(share, 0xFFFFFFFFu));
      // Asks again only when settling another member has changed this one's share.
      if (!m->asked || (m->lastShare != 0 && m->lastShare != s)) {
        m->asked = true;
        m->lastShare = s;
        m->lo = m->hi = s;
        // A member that cannot fit gets 0 for both bounds and is therefore settled at nothing.
        if (!m->member->Fit(tc, decision, &m->lo, &m->hi)) m->lo = m->hi = 0;
      }
      // The share lies outside what the member can use, so it takes its low rate and the round
      // restarts with new shares for the rest.
      if (s == 0 || s < m->lo || m->hi < s) {
        settle(i, m->lo);
        settled = true;
        break;
      }
      if (m->hi == s) continue;
      if (candidate < 0) {
        candidate = long(i);
        candidateShare = s;
      } else {
        // Adds up what the others would free by dropping to their low rates.
        slack += s - m->lo;
      }
    }
    if (settled) continue;
    if (candidate >= 0) {
      tMember* m = order[size_t(candidate)];
      // Rounds the candidate up only if the others can pay for it. Two members share 60000 and can
      // use 24000 or 32000: the first needs 2000 more and the second can free 6000, so it gets
      // 32000. The second, left with 28000, has nobody to draw on and gets 24000.
      settle(size_t(candidate), m->hi - candidateShare <= slack ? m->hi : m->lo);
    } else {
      while (!order.empty()) settle(0, order[0]->hi);
    }
  }
  m_applied = uint32_t(applied);
  *lo = uint32_t(sumLo);
  *hi = uint32_t(sumHi);
  return true;
}

bool tArsGroup::Apply(uint32_t tc, const tsArsDecision& decision, uint32_t* rate) {
  uint32_t lo = *rate, hi = *rate;
  const uint32_t requested = *rate;
  const bool ok = Fit(tc, decision, &lo, &hi);
  if (ok) {
    for (tMember& m : m_members) {
      // A copy, so the rate the member reports back lands in m.applied and leaves its allocation
      // alone.
      uint32_t a = m.allocation;
      if (m.member->Apply(tc, decision, &a)) m.applied = a;
    }
  }
  // Stored even when the group is empty, so a later Refresh can apply this rate to members that
  // join afterwards.
  m_lastTc = tc;
  m_requested = requested;
  m_decision = decision;
  *rate = m_applied;
  return ok;
}

// ---- profile ----

void tArsProfile::GetState(uint32_t* tc, tsArsDecision* decision, uint32_t* requested, uint32_t* applied) {
  if (tc) *tc = m_lastTc;
  if (decision) *decision = m_lastDecision;
  if (requested) *requested = m_lastRequested;
  if (applied) *applied = m_lastApplied;
}

// The overhead counts in 1/1024 parts: 64000 with an overhead of 128 gives 72000. The 64-bit
// product avoids overflow.
uint32_t tArsProfile::GetRate(uint32_t entry) const {
  const uint32_t r = GetEntryRate(entry);
  return r + uint32_t((uint64_t(m_overhead) * r) >> 10);
}

bool tArsProfile::UpdateOverhead() {
  // For m_fecA 10 and m_fecB 2 this is 204 + 8 = 212, about 21%. The larger of this and the
  // configured overhead applies, not their sum.
  uint32_t fec = (m_fecA && m_fecB) ? m_fecB * 1024 / m_fecA + 8 : 0;
  uint32_t o = std::max(m_overheadSetting, fec);
  if (o == m_overhead) return false;
  m_overhead = o;
  return true;
}

bool tArsProfile::SetRange(uint32_t max, uint32_t min) {
  if (max == m_max && min == m_min) return false;
  m_max = max;
  m_min = min;
  return true;
}

// True means the pair changed, even if the overhead did not. Nothing is applied here; the next
// Fit, Apply or Refresh uses the new value.
bool tArsProfile::SetFec(uint32_t a, uint32_t b) {
  if (a == m_fecA && b == m_fecB) return false;
  m_fecA = a;
  m_fecB = b;
  UpdateOverhead();
  return true;
}

bool tArsProfile::SetOverhead(uint32_t x) {
  if (x == m_overheadSetting) return false;
  m_overheadSetting = x;
  UpdateOverhead();
  return true;
}

// Finds the highest entry not above rate, or else the lowest one above it. The scan relies on
// entries sorted by rising rate. With 8000, 16000 and 32000, a rate of 20000 gives 16000 and 5000
// gives 8000. Entries outside m_min..m_max count only if none lies inside, and -1 means an empty
// table.
int tArsProfile::ChooseLow(uint32_t rate) const {
  const uint32_t n = GetEntryCount();
  if (n == 0) return -1;
  for (int pass = 0; pass < 2; ++pass) {
    int below = -1, above = -1;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t r = GetRate(i);
      if (pass == 0 && (r < m_min || r > m_max)) continue;
      if (r <= rate) below = int(i);
      if (r > rate && above < 0) above = int(i);
    }
    if (below >= 0) return below;
    if (above >= 0) return above;
  }
  return 0;
}

// The mirror of ChooseLow: 20000 gives 32000, and a rate above all entries gives the highest.
int tArsProfile::ChooseHigh(uint32_t rate) const {
  const uint32_t n = GetEntryCount();
  if (n == 0) return -1;
  for (int pass = 0; pass < 2; ++pass) {
    int above = -1, below = -1;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t r = GetRate(i);
      if (pass == 0 && (r < m_min || r > m_max)) continue;
      if (r >= rate && above < 0) above = int(i);
      if (r < rate) below = int(i);
    }
    if (above >= 0) return above;
    if (below >= 0) return below;
  }
  return int(n) - 1;
}

bool tArsProfile::Fit(uint32_t, const tsArsDecision&, uint32_t* lo, uint32_t* hi) {
  const uint32_t n = GetEntryCount();
  if (n == 0) return false;
  if (m_continuous && n > 1) {
    const uint32_t r0 = GetRate(0), rn = GetRate(n - 1);
    // Holds the top to m_max, but not below the lowest entry, so the range cannot become empty.
    const uint32_t top = rn <= m_max ? rn : std::max(m_max, r0);
    const uint32_t bottom = r0 >= m_min ? r0 : std::min(m_min, top);
    *lo = std::min(std::max(*lo, bottom), top);
    *hi = *hi >= top ? top : std::max(*hi, *lo);
    return true;
  }
  *lo = GetRate(uint32_t(ChooseLow(*lo)));
  *hi = GetRate(uint32_t(ChooseHigh(*hi)));
  *hi = std::max(*hi, *lo);
  return true;
}

bool tArsProfile::Apply(uint32_t tc, const tsArsDecision& decision, uint32_t* rate) {
  const uint32_t n = GetEntryCount();
  if (n == 0) return false;
  int f = ChooseLow(*rate);
  uint32_t e = GetRate(uint32_t(f));
  uint32_t fraction = 0;
  if (m_continuous) {
    // Blends towards the next entry, with fraction in 1/65536 steps: 15000 between 10000 and 20000
    // gives 32768.
    if (*rate > e && uint32_t(f) + 1 < n && e < m_max) {
      const uint32_t m = std::min(m_max, *rate);
      const uint32_t next = GetRate(uint32_t(f) + 1);
      fraction = next != e ? uint32_t(uint64_t(m - e) * 65536 / (next - e)) : 0;
      // Here ChooseLow returned an entry above the rate because the one below breaks m_min.
      // Blending up from that lower entry still reaches the rate, and m_min bounds the result.
      e = m;
    } else if (f > 0 && *rate < e && e > m_min) {
      const uint32_t old = e;
      f -= 1;
      const uint32_t m = std::max(m_min, *rate);
      const uint32_t lower = GetRate(uint32_t(f));
      fraction = old != lower ? uint32_t(uint64_t(m - lower) * 65536 / (old - lower)) : 0;
      e = m;
    }
  }
  // A refusal leaves the stored state and *rate untouched.
  if (!ApplyEntry(tc, decision, uint32_t(f), e, *rate, fraction)) return false;
  m_lastTc = tc;
  // Must come before *rate is overwritten: Refresh starts again from the rate asked for, not from
  // the rounded one.
  m_lastRequested = *rate;
  m_lastEntry = uint32_t(f);
  m_lastApplied = e;
  m_lastDecision = decision;
  *rate = e;
  return true;
}

bool tArsProfile::Refresh(uint32_t tc) {
  if (GetEntryCount() == 0) return false;
  tsArsDecision d = m_lastDecision;
  d.rs = 3;
  uint32_t rate = m_lastRequested;
  return Apply(tc, d, &rate);
}

// ---- voice profile ----

tArsVoiceProfile::tArsVoiceProfile(tiArsVoiceOwner* owner) : tArsProfile(false), m_owner(owner) {
  m_min = 1000;
  m_max = 64000;
}

bool tArsVoiceProfile::BuildEntriesFrom(const std::vector<uint32_t>& bitrates, uint32_t v, uint32_t rateTenths,
                                        uint32_t frameBytes, uint32_t maxPacketMs, std::vector<tsArsVoiceEntry>* out) {
  out->clear();
  if (bitrates.empty() || bitrates.size() > 128) return false;
  uint32_t d = 0, frameMs = 0;
  if (v != 0) {
    if (rateTenths == 0 || frameBytes == 0) return false;
    // Two bytes per sample: 320 bytes at 80000 tenths of a hertz make 20 ms. The minimum of 10
    // also keeps the divisions below from dividing by zero.
    frameMs = std::max<uint32_t>(uint32_t(uint64_t(frameBytes) * 10000 / (2ull * rateTenths)), 10);
    // Packs as many whole frames as the packet time allows, between 1 and v: 60 ms with 20 ms
    // frames gives 3.
    d = maxPacketMs ? maxPacketMs / frameMs : v;
    d = std::min(std::max<uint32_t>(d, 1), v);
  }
  // Each packet costs 96 bits extra, so more frames per packet lower the rate. At 8000 bit/s with
  // 20 ms frames, 3, 2 and 1 frames give 9600, 10400 and 12800. Starting from the most frames
  // yields the rising order that ChooseLow and ChooseHigh need.
  for (uint32_t k = d; k >= 2; --k)
    out->push_back({0, k, bitrates[0], bitrates[0] + 96000 / (k * frameMs)});
  for (uint32_t i = 0; i < bitrates.size(); ++i)
    out->push_back({i, d == 0 ? 0u : 1u, bitrates[i], d == 0 ? bitrates[i] : bitrates[i] + 96000 / frameMs});
  return true;
}

bool tArsVoiceProfile::BuildEntries(uint32_t codecType, uint32_t maxPacketMs, std::vector<tsArsVoiceEntry>* out) {
  out->clear();
  const tiAudioEncoderClass* cls = AudioCodec_GetEncoderClass(codecType);
  if (!cls) return false;
  const uint32_t count = cls->GetBitrateCount();
  if (count == 0 || count > 128) return false;
  std::vector<uint32_t> rates(count);
  if (cls->GetBitrates(rates.data(), count, 0) == 0) return false;
  const uint32_t v = cls->GetMaxFramesPerPacket();
  uint32_t tenths = 0, bytes = 0;
  if (v != 0) {
    // The encoder is created only to read its sample rate and frame size, then released.
    tiAudioEncoder* encoder = cls->Create();
    if (!encoder) return false;
    tenths = SampleRate_FromIndex(encoder->GetSampleRateCode());
    bytes = encoder->GetPcmSize(1);
    encoder->Release();
  }
  return BuildEntriesFrom(rates, v, tenths, bytes, maxPacketMs, out);
}

bool tArsVoiceProfile::LoadCodec(uint32_t codecType, uint32_t maxPacketMs) {
  std::vector<tsArsVoiceEntry> entries;
  // Builds into a local list, so a failure keeps the old table. Codec type 0 is accepted even
  // though its table may be empty.
  if (!BuildEntries(codecType, maxPacketMs, &entries) && codecType != 0) return false;
  m_entries.swap(entries);
  m_params.codecType = codecType;
  m_params.maxPacketMs = maxPacketMs;
  return true;
}

bool tArsVoiceProfile::SetParams(const tsArsVoiceProfileParams& p, bool* changed) {
  if (changed) *changed = false;
  if (p.codecType != m_params.codecType || p.maxPacketMs != m_params.maxPacketMs) {
    // A codec that fails to load ends the call before the range is touched.
    if (!LoadCodec(p.codecType, p.maxPacketMs)) return false;
    if (changed) *changed = true;
  }
  if (p.min != m_params.min || p.max != m_params.max) {
    m_params.min = p.min;
    m_params.max = p.max;
    SetRange(p.max, p.min);
    if (changed) *changed = true;
  }
  return true;
}

bool tArsVoiceProfile::Fit(uint32_t tc, const tsArsDecision& decision, uint32_t* lo, uint32_t* hi) {
  // Starting at *hi means no limit when there is no owner.
  uint32_t cap = *hi;
  if (m_owner) m_owner->LimitBitrate(tc, decision, this, *hi, &cap);
  if (cap != 0 && cap < *hi) {
    *hi = cap;
    *lo = std::min(*lo, cap);
  }
  if (!tArsProfile::Fit(tc, decision, lo, hi)) return false;
  // Rounding up may have passed the cap: with a cap of 20000 and entries 16000 and 32000, only
  // 16000 remains. A cap of 0 skips the lowering above but still drops *hi to *lo here.
  if (*hi > cap) *hi = *lo;
  return true;
}

bool tArsVoiceProfile::ApplyEntry(uint32_t tc, const tsArsDecision& decision, uint32_t entry, uint32_t, uint32_t,
                                  uint32_t) {
  if (entry >= m_entries.size()) return false;
  const tsArsVoiceEntry& e = m_entries[entry];
  tsArsVoiceParams p;
  p.codecType = m_params.codecType;
  p.bitrateIndex = e.bitrateIndex;
  p.rate = e.rate;
  p.framesPerPacket = e.framesPerPacket;
  if (m_fecA && m_fecB) {
    p.fecA = m_fecA;
    p.fecB = m_fecB;
  }
  // The owner hears only of changes. If it refuses, m_applied keeps the old values, so the same
  // choice is offered again next time.
  if (!(p == m_applied)) {
    if (m_owner && !m_owner->ApplyArsDecision(tc, decision, p, this)) return false;
  }
  m_applied = p;
  return true;
}
