#pragma once

// Rate groups and ARS profiles: the group shares the search's rate among
// its weighted members; a profile knows the rates its encoder can run at and
// applies the chosen one through its owner.

#include <stdint.h>

#include <vector>

#include "engine/media/core/ars/ars_target.h"
#include "engine/media/core/ars/ars_types.h"

class tArsGroup : public tiArsTarget {
 public:
  tArsGroup() = default;
  ~tArsGroup() override = default;

  void GetState(uint32_t* tc, tsArsDecision* decision, uint32_t* requested, uint32_t* applied) override;
  bool Fit(uint32_t tc, const tsArsDecision& decision, uint32_t* lo, uint32_t* hi) override;
  bool Apply(uint32_t tc, const tsArsDecision& decision, uint32_t* rate) override;

  bool AddMember(tiArsTarget* member, uint32_t weight, uint32_t startRate);
  bool RemoveMember(tiArsTarget* member);
  bool Refresh(uint32_t tc);
  size_t GetMemberCount() const { return m_members.size(); }
  bool HasMember(const tiArsTarget* member) const;
  // The allocation of a member after the last sharing (0 when none).
  uint32_t GetAllocation(const tiArsTarget* member) const;

 private:
  struct tMember {
    tiArsTarget* member = nullptr;
    uint32_t weight = 0;
    uint32_t allocation = 0;
    uint32_t applied = 0;
    uint32_t lastShare = 0;
    uint32_t lo = 0, hi = 0;
    bool asked = false;
  };
  std::vector<tMember> m_members;  // joining order
  uint32_t m_lastTc = 0;
  uint32_t m_requested = 0;
  uint32_t m_applied = 0;
  tsArsDecision m_decision;
};

class tArsProfile : public tiArsTarget {
 public:
  explicit tArsProfile(bool continuous) : m_continuous(continuous) {}
  ~tArsProfile() override = default;

  void GetState(uint32_t* tc, tsArsDecision* decision, uint32_t* requested, uint32_t* applied) override;
  bool Fit(uint32_t tc, const tsArsDecision& decision, uint32_t* lo, uint32_t* hi) override;
  bool Apply(uint32_t tc, const tsArsDecision& decision, uint32_t* rate) override;
  virtual bool Refresh(uint32_t tc);
  virtual bool ApplyEntry(uint32_t tc, const tsArsDecision& decision, uint32_t entry, uint32_t entryRate,
                          uint32_t rate, uint32_t fraction) = 0;
  virtual uint32_t GetEntryCount() const = 0;
  virtual uint32_t GetEntryRate(uint32_t entry) const = 0;
  virtual uint32_t GetRate(uint32_t entry) const;
  virtual bool UpdateOverhead();

  bool SetRange(uint32_t max, uint32_t min);
  bool SetFec(uint32_t a, uint32_t b);
  bool SetOverhead(uint32_t x);
  uint32_t GetOverhead() const { return m_overhead; }
  uint32_t GetMin() const { return m_min; }
  uint32_t GetMax() const { return m_max; }
  uint32_t GetLastEntry() const { return m_lastEntry; }

 protected:
  // The entry chosen for a rate (as lo is chosen in Fit); -1 without entries.
  int ChooseLow(uint32_t rate) const;
  int ChooseHigh(uint32_t rate) const;

  const bool m_continuous;
  uint32_t m_min = 0, m_max = 0xFFFFFFFFu;
  uint32_t m_fecA = 0, m_fecB = 0;
  uint32_t m_overheadSetting = 0;
  uint32_t m_overhead = 0;
  uint32_t m_lastTc = 0, m_lastRequested = 0, m_lastEntry = 0, m_lastApplied = 0;
  tsArsDecision m_lastDecision;
};

// Parameters a voice profile hands to its owner.
struct tsArsVoiceParams {
  uint32_t codecType = 0;
  uint32_t bitrateIndex = 0;
  uint32_t rate = 0;  // with header overhead
  uint32_t framesPerPacket = 1;
  uint32_t fecA = 0, fecB = 0;
  bool operator==(const tsArsVoiceParams& o) const {
    return codecType == o.codecType && bitrateIndex == o.bitrateIndex && rate == o.rate &&
           framesPerPacket == o.framesPerPacket && fecA == o.fecA && fecB == o.fecB;
  }
};

class tArsVoiceProfile;

class tiArsVoiceOwner {
 public:
  virtual void LimitBitrate(uint32_t tc, const tsArsDecision& decision, tArsVoiceProfile* profile, uint32_t share,
                            uint32_t* cap) = 0;
  virtual bool ApplyArsDecision(uint32_t tc, const tsArsDecision& decision, const tsArsVoiceParams& params,
                                tArsVoiceProfile* profile) = 0;
  virtual ~tiArsVoiceOwner() = default;
};

struct tsArsVoiceProfileParams {
  uint32_t codecType = 0;
  uint32_t min = 1000;
  uint32_t max = 64000;
  uint32_t maxPacketMs = 0;
};

struct tsArsVoiceEntry {
  uint32_t bitrateIndex;
  uint32_t framesPerPacket;
  uint32_t bitrate;
  uint32_t rate;  // with header overhead
};

class tArsVoiceProfile : public tArsProfile {
 public:
  explicit tArsVoiceProfile(tiArsVoiceOwner* owner);
  ~tArsVoiceProfile() override = default;

  bool Fit(uint32_t tc, const tsArsDecision& decision, uint32_t* lo, uint32_t* hi) override;
  bool ApplyEntry(uint32_t tc, const tsArsDecision& decision, uint32_t entry, uint32_t entryRate, uint32_t rate,
                  uint32_t fraction) override;
  uint32_t GetEntryCount() const override { return uint32_t(m_entries.size()); }
  uint32_t GetEntryRate(uint32_t entry) const override { return m_entries[entry].rate; }

  bool SetParams(const tsArsVoiceProfileParams& params, bool* changed);
  const tsArsVoiceProfileParams& GetParams() const { return m_params; }
  const tsArsVoiceEntry& GetEntry(uint32_t i) const { return m_entries[i]; }
  const tsArsVoiceParams& GetApplied() const { return m_applied; }

  // The entry table of a codec type; false when it has none.
  static bool BuildEntries(uint32_t codecType, uint32_t maxPacketMs, std::vector<tsArsVoiceEntry>* out);
  // The same from a codec's figures (bit rates, maximum frames per packet,
  // sample rate in tenths of Hz and PCM bytes of one frame).
  static bool BuildEntriesFrom(const std::vector<uint32_t>& bitrates, uint32_t maxFrames, uint32_t rateTenths,
                               uint32_t frameBytes, uint32_t maxPacketMs, std::vector<tsArsVoiceEntry>* out);

 private:
  bool LoadCodec(uint32_t codecType, uint32_t maxPacketMs);

  tiArsVoiceOwner* m_owner;
  tsArsVoiceProfileParams m_params;
  std::vector<tsArsVoiceEntry> m_entries;
  tsArsVoiceParams m_applied;
};
