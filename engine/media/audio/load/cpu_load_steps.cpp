// The lowering and raising steps of the load controller. Each takes a
// deficit (< 0) or budget (> 0) and returns what is left of it; run under
// the controller's main lock, taking one record's lock at a time.

#include <algorithm>

#include "engine/media/audio/load/cpu_load_control.h"

namespace {

constexpr uint64_t kSmallestFrame = 19200;

// Cost of a profile at a size class: learned, or 0 when never measured.
double Learned(const tCPULoadEncoder* r, uint32_t profile, int sizeClass) {
  // A profile of 10 or more lies outside the table and reads as never measured, which sends the
  // callers to the codec's own cost tables.
  return profile < 10 ? r->learnedCost[profile][sizeClass] : 0;
}

// A limit of 0 means none is set, so the value is taken as it is; otherwise the limit moves only
// down: 15 stays 15 when 20 is offered.
void LimitWhenLower(double* limit, double value) {
  if (*limit == 0 || *limit > value) *limit = value;
}

// Tells whether the limit moved, because sizeChangeTime is restarted only then; restarting it for
// an unchanged limit would prolong the wait in RaiseEncoderFrameSize.
bool LimitSizeWhenLower(uint64_t* limit, uint64_t value) {
  if (*limit == 0 || *limit > value) {
    *limit = value;
    return true;
  }
  return false;
}

struct tCandidate {
  tCPULoadEncoder* record;
  double key;     // frame rate or average pixels
  double cpuSum;  // microseconds
};

}  // namespace

// Caps encoders at profile n, in the order of m_encoders, until the estimated saving covers the
// deficit; those later in the order are then left alone. The result can be above 0, since an
// encoder is lowered as a whole: -0.03 met with a saving of 0.05 returns 0.02.
double tCPULoadControl::LowerEncoderLevel(uint32_t n, double D) {
  double saving = 0;
  std::vector<tCPULoadEncoder*> listed;
  for (auto& item : m_encoders) {
    tCPULoadEncoder* r = item.second;
    bool marked = false;
    {
      tAutoLock hold(r->lock);
      if (!r->IsMeasured() || !r->profileAllowed) continue;
      const tEncodeSample& newest = r->samples.back();
      int k = FrameSizeClass(newest.width * newest.height);
      for (const tEncodeSample& s : r->samples) {
        if (s.profile <= int32_t(n)) continue;
        double g = Learned(r, n, k), l = Learned(r, uint32_t(s.profile), k);
        // Both costs must come from one scale, so with either one unmeasured the codec's table
        // supplies the pair.
        if (g == 0 || l == 0) {
          l = CodecLevelCostB(s.codecType, uint32_t(s.profile));
          g = CodecLevelCostB(s.codecType, n);
        }
        if (g != 0 && l != 0 && g < l) {
          // Only the ratio counts: 400,000 us at cost 4, against 3 for profile n, saves 400,000 x
          // 0.25 / 8,000,000 = 0.0125 of the machine.
          saving += double(s.cpuUs) * (1 - g / l) / kLoadWindowUs;
          marked = true;
        }
      }
    }
    if (marked) listed.push_back(r);
    if (marked && saving >= -D) break;
  }
  for (tCPULoadEncoder* r : listed) {
    tAutoLock hold(r->lock);
    r->profileLimit = n;
    r->profileSettled = n == r->publishedProfile;
  }
  return listed.empty() ? D : D + saving;
}

// Lets settled encoders go up to profile n while the summed extra load stays under B. Each
// sample's CPU time is scaled by the cost ratio: 800,000 us at a ratio of 1.1 adds 0.01.
double tCPULoadControl::RaiseEncoderLevel(uint32_t n, double B) {
  double extra = 0;
  std::vector<tCPULoadEncoder*> listed;
  for (auto& item : m_encoders) {
    tCPULoadEncoder* r = item.second;
    tAutoLock hold(r->lock);
    if (!r->sameSize || !r->profileSettled || !(int32_t(r->profileLimit) < int32_t(n)) || !r->IsMeasured() ||
        !r->profileAllowed)
      continue;
    const tEncodeSample& newest = r->samples.back();
    int k = FrameSizeClass(newest.width * newest.height);
    uint32_t cur = r->profileLimit;
    double f = Learned(r, n, k), b = Learned(r, cur, k);
    if (f != 0 && b != 0) {
      // Learned costs get a 10 % margin, and a higher profile is not priced as free: with 100 now
      // and 80 learned for n, 88 is still below 100, so f becomes 110.
      f = 1.1 * f;
      if (b >= f) f = 1.1 * b;
    } else {
      f = CodecLevelCostA(r->codecType, n);
      b = CodecLevelCostA(r->codecType, cur);
    }
    if (f == 0 || b == 0 || f <= b) continue;
    for (const tEncodeSample& s : r->samples) extra += double(s.cpuUs) * (f / b - 1) / kLoadWindowUs;
    if (extra < B) listed.push_back(r);
    else break;
  }
  for (tCPULoadEncoder* r : listed) {
    tAutoLock hold(r->lock);
    r->profileLimit = n;
    // Holds off a second raise until the record is marked settled again.
    r->profileSettled = false;
  }
  return listed.empty() ? B : B - extra;
}

// Takes frame rate from the fastest encoders first, with x as the floor. The top i candidates form
// a group that is lowered to the rate of the next one, which then joins, until the deficit is
// gone.
double tCPULoadControl::LowerEncoderFrameRate(double D, double x) {
  std::vector<tCandidate> c;
  double total = 0;
  for (auto& item : m_encoders) {
    tCPULoadEncoder* r = item.second;
    tAutoLock hold(r->lock);
    if (!r->IsMeasured() || !r->frameRateAllowed || !(r->weightedFrameRate > x)) continue;
    const double W = r->weightedFrameRate;
    total += double(uint64_t(double(r->cpuSum) * (W - x) / W));
    c.push_back({r, W, double(r->cpuSum)});
  }
  const double T = total / kLoadWindowUs;
  if (c.empty() || T == 0) return D;
  auto setAll = [&](size_t upto, double value) {
    for (size_t i = 0; i < upto; ++i) {
      tAutoLock hold(c[i].record->lock);
      LimitWhenLower(&c[i].record->frameRateLimit, value);
    }
  };
  // Even the floor for all of them is not enough, so they go there and the remaining deficit is
  // handed back.
  if (-D > T) {
    setAll(c.size(), x);
    return D + T;
  }
  std::stable_sort(c.begin(), c.end(), [](const tCandidate& a, const tCandidate& b) { return a.key > b.key; });
  size_t i = 1;
  double groupCpu = c[0].cpuSum;
  while (D < 0 && i <= c.size()) {
    const double l = c[i - 1].key;
    const double e = i < c.size() ? c[i].key : x;
    if (i < c.size() && e == l) {
      groupCpu += c[i].cpuSum;
      ++i;
      continue;
    }
    const double w = groupCpu * (l - e) / l / kLoadWindowUs;
    if (-D > w) {
      D += w;
      setAll(i, e);
      if (i < c.size()) groupCpu += c[i].cpuSum;
      ++i;
    } else {
      // Part of a step is enough, so the limit is interpolated. With 800,000 us at l = 30 and e =
      // 15, w is 0.05; D = -0.02 gives 30 - 0.02 x 15 / 0.05 = 24. Here w is at least -D, hence
      // above 0.
      setAll(i, l + D * (l - e) / w);
      return 0;
    }
  }
  return D;
}

// Gives the slowest limited encoders a higher limit first. Returns the budget spent, not what is
// left, as RaiseDecoderRequests does.
double tCPULoadControl::RaiseEncoderFrameRate(double B, double s) {
  std::vector<tCandidate> c;
  for (auto& item : m_encoders) {
    tCPULoadEncoder* r = item.second;
    tAutoLock hold(r->lock);
    const double L = r->frameRateLimit, W = r->weightedFrameRate;
    // An encoder running far below its limit would not use a higher one. L - W <= s also keeps the
    // new limit e from falling below L.
    if (!r->IsMeasured() || !r->frameRateAllowed || L == 0 || !(L - W <= 3) || !(L - W <= s) || W <= 0) continue;
    c.push_back({r, W, double(r->cpuSum)});
  }
  std::stable_sort(c.begin(), c.end(), [](const tCandidate& a, const tCandidate& b) { return a.key < b.key; });
  double used = 0;
  for (tCandidate& k : c) {
    tAutoLock hold(k.record->lock);
    double& L = k.record->frameRateLimit;
    const double W = k.key;
    const double e = (L < W ? L : W) + s;
    const double d = k.cpuSum / W / kLoadWindowUs;
    const double need = (e - L) * d;
    // The rest of the budget buys part of the raise: L = 15, W = 14, s = 5 and a load of 0.01 per
    // frame per second need 0.04 to reach 19, so a budget of 0.02 gives 17.
    if (B < need) {
      if (d > 0) L = L + B / d;
      used += B;
      break;
    }
    L = e;
    used += need;
    B -= need;
  }
  return used;
}

// Shrinks the largest pictures first, by average pixels, with kSmallestFrame as the floor.
double tCPULoadControl::LowerEncoderFrameSize(uint32_t now, double D) {
  std::vector<tCandidate> c;
  double total = 0;
  for (auto& item : m_encoders) {
    tCPULoadEncoder* r = item.second;
    tAutoLock hold(r->lock);
    if (!r->IsMeasured() || !CodecSupportsScaling(r->codecType) || !r->sizeAllowed) continue;
    const uint32_t avg = r->AveragePixels();
    if (avg <= kSmallestFrame) continue;
    // What the same number of frames would cost at the smallest size; the CPU time above it is the
    // most that can be freed here.
    const double floorCost = double(r->samples.size()) * r->costPerPixel * double(kSmallestFrame);
    if (!(double(r->cpuSum) > floorCost)) continue;
    total += double(uint64_t(double(r->cpuSum) - floorCost));
    c.push_back({r, double(avg), double(r->cpuSum)});
  }
  const double T = total / kLoadWindowUs;
  if (c.empty() || T == 0) return D;
  auto setAll = [&](size_t upto, uint64_t value) {
    for (size_t i = 0; i < upto; ++i) {
      tAutoLock hold(c[i].record->lock);
      if (LimitSizeWhenLower(&c[i].record->frameSizeLimit, value)) c[i].record->sizeChangeTime = now;
    }
  };
  if (-D > T) {
    for (tCandidate& k : c) {
      tAutoLock hold(k.record->lock);
      if (k.record->frameSizeLimit != kSmallestFrame) {
        k.record->frameSizeLimit = kSmallestFrame;
        k.record->sizeChangeTime = now;
      }
    }
    return D + T;
  }
  std::stable_sort(c.begin(), c.end(), [](const tCandidate& a, const tCandidate& b) { return a.key > b.key; });
  const double h = c[0].key;
  size_t i = 1;
  double groupCpu = c[0].cpuSum;
  while (D < 0 && i <= c.size()) {
    const double l = i < c.size() ? c[i].key : double(kSmallestFrame);
    if (l == h) {
      if (i < c.size()) groupCpu += c[i].cpuSum;
      ++i;
      continue;
    }
    const double v = groupCpu * (h - l) / h / kLoadWindowUs;
    if (-D > v) {
      setAll(i, uint64_t(l));
      D += v;
      if (i < c.size()) groupCpu += c[i].cpuSum;
      ++i;
    } else {
      // For a single encoder averaging 76,800 pixels with 1,600,000 us, going down to 19,200 would
      // free 0.15; a deficit of -0.05 stops a third of the way, at 57,600.
      setAll(i, uint64_t(h + D * (h - l) / v));
      return 0;
    }
  }
  return D;
}

// Raises size limits, smallest pictures first, out of B plus the load that encoders faster than 15
// could give up in frame rate.
double tCPULoadControl::RaiseEncoderFrameSize(uint32_t now, double B) {
  const double kGrow = double(1.3f), kShare = double(0.7f);
  std::vector<tCandidate> c;
  for (auto& item : m_encoders) {
    tCPULoadEncoder* r = item.second;
    tAutoLock hold(r->lock);
    if (!r->IsMeasured() || !CodecSupportsScaling(r->codecType) || !r->sizeAllowed) continue;
    if (r->frameSizeLimit != 0 && double(r->width * r->height) / double(r->frameSizeLimit) < kShare) continue;
    if (!(r->frameRateLimit > 15 || r->unchangedLimitCount >= 5)) continue;
    // Time 0 means no size change was noted, so there is nothing to win back. After a change the
    // record waits 20 s, which keeps the size from swinging; the unsigned difference stays right
    // when the clock wraps.
    if (r->sizeChangeTime == 0 || now - r->sizeChangeTime < 20000) continue;
    if (B < 0.1 && !r->sameSize) continue;
    c.push_back({r, double(r->AveragePixels()), double(r->cpuSum)});
  }
  if (c.empty()) return B;
  double spare = 0;
  for (auto& item : m_encoders) {
    tCPULoadEncoder* r = item.second;
    tAutoLock hold(r->lock);
    const double W = r->weightedFrameRate;
    if (W > 15) spare += (W - 15) * double(r->cpuSum) / (kLoadWindowUs * W);
  }
  double budget = B + spare;
  std::stable_sort(c.begin(), c.end(), [](const tCandidate& a, const tCandidate& b) { return a.key < b.key; });
  for (tCandidate& k : c) {
    tAutoLock hold(k.record->lock);
    const double g = k.key;
    const double h = k.record->frameSizeLimit ? double(k.record->frameSizeLimit) : g;
    const double m = (h < g ? h : g) * kGrow;
    const double need = (m - h) * k.record->costPerPixel / kLoadWindowUs;
    if (need > budget) break;
    k.record->frameSizeLimit = uint64_t(m);
    budget -= need;
  }
  const double r = budget - spare;
  // The growth ate into the spare part, so the overdraft r is taken back as frame rate, here with
  // 10 as the floor. No record's lock is held at this point, as the call takes them itself.
  if (r < 0) {
    LowerEncoderFrameRate(r, 10);
    return 0;
  }
  return r;
}

// Lowers the costliest streams first, none below its own requestMinimum or below F, the load of an
// average stream at x frames per second: a mean cost of 0.002 and x = 10 give 0.02.
double tCPULoadControl::LowerDecoderRequests(double D, double x) {
  struct tClient {
    tCPULoadClient* client;
    double load;
  };
  double costSum = 0;
  int costCount = 0;
  for (auto& item : m_clients) {
    tAutoLock hold(item.second->lock);
    if (item.second->IsMeasured() && item.second->costPerFrame != 0) {
      costSum += item.second->costPerFrame;
      ++costCount;
    }
  }
  if (costCount == 0) return D;
  const double F = x * costSum / costCount;
  std::vector<tClient> c;
  for (auto& item : m_clients) {
    tCPULoadClient* cl = item.second;
    tAutoLock hold(cl->lock);
    const double load = cl->CurrentLoad();
    if (!cl->IsMeasured() || !(load > F) || cl->requestMaximum == 0 || cl->requestMinimum == 0 ||
        !(cl->requestMinimum < load))
      continue;
    c.push_back({cl, load});
  }
  std::stable_sort(c.begin(), c.end(), [](const tClient& a, const tClient& b) { return a.load > b.load; });
  size_t i = 1;
  // A pass can save nothing, for instance when a member already sits at its minimum and merely
  // leaves the group, so the guard bounds the passes.
  for (int guard = 0; D < 0 && i <= c.size() && guard < 1000; ++guard) {
    double l = 0;
    for (size_t k = 0; k < i; ++k) {
      tAutoLock hold(c[k].client->lock);
      l = std::max(l, c[k].client->requestMinimum);
    }
    const double cur = c[i - 1].load;
    const double m = i < c.size() ? c[i].load : F;
    const double h = std::max(l, m);
    if (cur == m && h == m) {
      ++i;
      continue;
    }
    const double saving = (cur - h) * double(i);
    D += saving;
    // The step went too far by D, which is shared back equally: two streams at 0.10 with h = 0.06
    // turn a deficit of -0.05 into 0.03, so each ends at 0.075.
    if (D >= 0) {
      for (size_t k = 0; k < i; ++k) {
        tAutoLock hold(c[k].client->lock);
        c[k].client->request = h + D / double(i);
      }
      return 0;
    }
    for (size_t k = 0; k < i; ++k) {
      tAutoLock hold(c[k].client->lock);
      c[k].client->request = h;
      c[k].load = h;
    }
    if (h == m) {
      ++i;
    } else {
      // A member's minimum holds the group up: those at their minimum leave.
      for (size_t k = 0; k < i && i > 1;) {
        bool atMin;
        {
          tAutoLock hold(c[k].client->lock);
          // The exact comparison works because h was copied unchanged from one of these minimums.
          atMin = c[k].client->request == c[k].client->requestMinimum;
        }
        if (atMin) {
          c.erase(c.begin() + long(k));
          --i;
        } else {
          ++k;
        }
      }
      if (i == 1 && !c.empty()) {
        bool atMin;
        {
          tAutoLock hold(c[0].client->lock);
          atMin = c[0].client->request == c[0].client->requestMinimum;
        }
        if (atMin) c.erase(c.begin());
      }
    }
  }
  return D;
}

// Raises the lowest requests first, each up to its requestMaximum at most. Returns what was spent,
// 0 when no stream qualifies.
double tCPULoadControl::RaiseDecoderRequests(double B, double s) {
  struct tClient {
    tCPULoadClient* client;
    double load;
  };
  std::vector<tClient> c;
  double costSum = 0;
  for (auto& item : m_clients) {
    tCPULoadClient* cl = item.second;
    tAutoLock hold(cl->lock);
    if (!cl->IsMeasured() || cl->request == 0 || !(cl->requestMaximum > cl->request) || cl->requestMinimum == 0)
      continue;
    c.push_back({cl, cl->CurrentLoad()});
    costSum += cl->costPerFrame;
  }
  if (c.empty()) return 0;
  const double inc = s * costSum / double(c.size());
  std::stable_sort(c.begin(), c.end(), [](const tClient& a, const tClient& b) { return a.load < b.load; });
  double used = 0;
  for (tClient& k : c) {
    tCPULoadClient* cl = k.client;
    tAutoLock hold(cl->lock);
    // A stream using more than its request is raised from its real use: request 0.030, use 0.035
    // and inc 0.010 lead to 0.045, or to a maximum of 0.040 if that is set.
    const double actual = std::max(cl->request, cl->costPerFrame * cl->weightedFrameRate);
    const double up = std::min(cl->requestMaximum - cl->request, actual + inc - cl->request);
    if (up > B) {
      cl->request += B;
      used += B;
      break;
    }
    cl->request += up;
    B -= up;
    used += up;
  }
  return used;
}
