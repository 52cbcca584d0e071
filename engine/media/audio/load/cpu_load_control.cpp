/*
 * Keeps process and system CPU load under set limits by trading away video cost. Encoders and
 * decoders push timed samples into records; Evaluate turns them into loads, finds the headroom and
 * moves the limits held in the records, and NotifyEncoders passes these on. Publish then sends
 * channels their cost figures. m_main guards the maps, while m_outer spans a whole cycle so that
 * channels and encoder records outlive the callbacks made after m_main is released. Locks nest in
 * the order m_outer, m_main, encoder record, channel, client.
 */
#include "engine/media/audio/load/cpu_load_control.h"

#include <stdio.h>

#include "engine/base/files/trace_file.h"

namespace {

// The gap between the two thresholds is a dead band. With a limit of 0.85, a load of 0.855 leaves
// -0.005, which lowers nothing but blocks raising while it stays in the headroom history.
const double kLowerThreshold = double(-0.01f);
const double kRaiseThreshold = double(0.02f);

}  // namespace

tCPULoadControl::tCPULoadControl(tElapsedTimer* clock, tiCpuStatistics* stats, bool withThread)
    : m_clock(clock), m_withThread(withThread), m_stats(stats ? stats : CpuStatistics_System()) {
  m_cpuCount = m_stats->GetCpuCount();
  if (m_cpuCount == 0) m_cpuCount = 1;
  m_stopEvent = Event_Create(1, 0);
  m_wake = Event_Create(0, 0);
}

tCPULoadControl::~tCPULoadControl() {
  Stop();
  for (auto& c : m_channels) delete c.second;
  for (auto& c : m_clients) c.second->Release();
  for (tCPULoadEncoder* e : m_ownedEncoders) delete e;
  if (m_trace) TraceFile_Close(&m_trace, false);
  Event_Destroy(m_stopEvent);
  Event_Destroy(m_wake);
}

// Also true while Stop is under way, so new samples and requests are refused early. It takes
// m_main, hence callers ask before they lock a record, channel or client.
bool tCPULoadControl::Stopped() {
  tAutoLock hold(m_main);
  return m_stopped || m_stopRequested;
}

bool tCPULoadControl::Start() {
  tAutoLock hold(m_main);
  if (!m_stopped) return true;
  // Stop may leave its signals set; clearing them keeps a restarted thread from leaving its first
  // wait at once.
  Event_Reset(m_stopEvent);
  Event_Reset(m_wake);
  if (m_withThread && !StartThread(THREAD_PRIORITY_NORMAL)) return false;
  m_stopped = false;
  if (m_tracing) OpenTrace();
  return true;
}

void tCPULoadControl::Stop() {
  {
    tAutoLock hold(m_main);
    if (m_stopped) return;
    m_stopRequested = true;
  }
  Event_Set(m_wake);
  Event_Set(m_stopEvent);
  // Joined without m_main, which the thread needs to finish its cycle.
  WaitThread();
  if (m_trace) TraceFile_Close(&m_trace, false);
  // Callback pointers are gathered under the locks and called after m_main is released; m_outer,
  // held to the end, keeps UnregisterChannel out meanwhile.
  std::vector<tiLoadControlEncoder*> keys;
  std::vector<tiLoadControlChannel*> callbacks;
  tAutoLock outer(m_outer);
  {
    tAutoLock hold(m_main);
    m_stopped = true;
    m_stopRequested = false;
    for (auto& c : m_channels) {
      tAutoLock ch(c.second->lock);
      for (auto& e : c.second->encoders)
        if (e.second.key) keys.push_back(e.second.key);
      if (c.second->callback) callbacks.push_back(c.second->callback);
      c.second->published.clear();
      c.second->lastRequestTime = 0;
    }
    for (auto& c : m_clients) {
      tAutoLock cl(c.second->lock);
      c.second->ResetState();
    }
    for (auto& e : m_encoders) {
      tAutoLock r(e.second->lock);
      e.second->ResetState();
    }
    m_cpuSamples.clear();
    m_headroom.clear();
  }
  // 7 joins the three change bits of NotifyEncoders, 1 + 2 + 4.
  for (tiLoadControlEncoder* k : keys) k->OnLoadLimits(7, nullptr);
  for (tiLoadControlChannel* cb : callbacks) cb->RefreshEncoder();
}

bool tCPULoadControl::IsStarted() {
  tAutoLock hold(m_main);
  return !m_stopped;
}

void tCPULoadControl::GetState(bool* running, float* processLoad, float* systemLoad) {
  tAutoLock hold(m_main);
  if (running) *running = !m_stopped;
  if (processLoad) *processLoad = m_processLoad * 100.0f;
  if (systemLoad) *systemLoad = m_systemLoad * 100.0f;
}

bool tCPULoadControl::SetLimits(float process, float system) {
  // Limits are fractions, 0.85 for 85 %. The negated range test refuses a NaN too.
  if (!(process >= 0 && process <= 1 && system >= 0 && system <= 1)) return false;
  tAutoLock hold(m_main);
  m_processLimit = process;
  m_systemLimit = system;
  return true;
}

// While the controller is stopped this only stores the path, and Start opens the file. Repeating
// the current state does nothing, so a new path needs tracing switched off and on again.
void tCPULoadControl::SetTracing(bool on, tTraceFileManager* manager, const char* path) {
  tAutoLock hold(m_main);
  if (on == m_tracing) return;
  m_tracing = on;
  if (on) {
    m_tracePath = path ? path : "";
    m_traceManager = manager;
    if (!m_stopped) OpenTrace();
  } else if (m_trace) {
    TraceFile_Close(&m_trace, false);
  }
}

bool tCPULoadControl::GetTracing() {
  tAutoLock hold(m_main);
  return m_tracing;
}

void tCPULoadControl::OpenTrace() {
  if (m_trace || !m_traceManager || m_tracePath.empty()) return;
  if (!TraceFile_Open(&m_trace, m_traceManager, m_tracePath.c_str())) return;
  char line[64];
  int n = snprintf(line, sizeof(line), "CPUCout=%u\r\n", m_cpuCount);
  TraceFile_Write(m_trace, line, size_t(n));
  static const char kHeader[] = "time;channel.id;type;id;load;limit\r\n";
  TraceFile_Write(m_trace, kHeader, sizeof(kHeader) - 1);
}

size_t tCPULoadControl::GetHeadroomEntries() {
  tAutoLock hold(m_main);
  return m_headroom.size();
}

// ---- registration and samples ----

tCPULoadChannel* tCPULoadControl::RegisterChannel(uint64_t id, tiLoadControlChannel* callback) {
  tAutoLock hold(m_main);
  if (m_channels.count(id)) return nullptr;
  tCPULoadChannel* c = new tCPULoadChannel(id, callback);
  m_channels[id] = c;
  return c;
}

// Links a record, which gathers the encoder's measurements and limits, with a channel entry, which
// holds the remote side's figures. Each points to the other, so the channel's container must keep
// an entry at its address while others are added.
tCPULoadEncoderEntry* tCPULoadControl::RegisterEncoder(uint64_t channelId, uint64_t entryKey,
                                                       tiLoadControlEncoder* encoderKey) {
  tAutoLock hold(m_main);
  auto it = m_channels.find(channelId);
  if (it == m_channels.end()) return nullptr;
  tCPULoadChannel* ch = it->second;
  tCPULoadEncoder* rec = new tCPULoadEncoder();
  rec->channel = ch;
  rec->key = encoderKey;
  m_ownedEncoders.push_back(rec);
  m_encoders.emplace(encoderKey, rec);
  tAutoLock chLock(ch->lock);
  tCPULoadEncoderEntry& e = ch->encoders[entryKey];
  e.record = rec;
  e.key = encoderKey;
  e.remoteCost = e.remoteRequest = e.publishedMaximum = e.publishedMinimum = 0;
  rec->entry = &e;
  return &e;
}

// Takes m_outer before m_main to wait out a running cycle or report round, because both go on
// using channel and record pointers after they release m_main.
bool tCPULoadControl::UnregisterChannel(uint64_t channelId) {
  tAutoLock outer(m_outer);
  tCPULoadChannel* ch;
  std::vector<tCPULoadEncoder*> records;
  {
    tAutoLock hold(m_main);
    auto it = m_channels.find(channelId);
    if (it == m_channels.end()) return false;
    ch = it->second;
    for (auto e = m_encoders.begin(); e != m_encoders.end();) {
      if (e->second->channel == ch) e = m_encoders.erase(e);
      else ++e;
    }
    for (auto r = m_ownedEncoders.begin(); r != m_ownedEncoders.end();) {
      if ((*r)->channel == ch) {
        records.push_back(*r);
        r = m_ownedEncoders.erase(r);
      } else {
        ++r;
      }
    }
    m_channels.erase(it);
  }
  for (tCPULoadEncoder* r : records) delete r;
  delete ch;
  return true;
}

// Null comes back for an unknown channel, a participant that already has a decoder there, or a
// decoder that is attached anywhere.
tCPULoadClient* tCPULoadControl::AttachDecoder(uint64_t channelId, uint64_t participant, void* decoder) {
  tAutoLock hold(m_main);
  auto ch = m_channels.find(channelId);
  if (ch == m_channels.end() || m_decoders.count({channelId, participant}) || m_clients.count(decoder))
    return nullptr;
  m_decoders[{channelId, participant}] = decoder;
  tCPULoadClient* c = new tCPULoadClient(ch->second);
  m_clients[decoder] = c;
  tAutoLock chLock(ch->second->lock);
  ch->second->decoders.push_back({participant, c});
  return c;
}

bool tCPULoadControl::DetachDecoder(uint64_t channelId, uint64_t participant) {
  tCPULoadClient* drop = nullptr;
  {
    tAutoLock hold(m_main);
    auto d = m_decoders.find({channelId, participant});
    if (d == m_decoders.end()) return false;
    auto c = m_clients.find(d->second);
    if (c != m_clients.end()) {
      tCPULoadClient* client = c->second;
      tCPULoadChannel* ch = client->channel;
      {
        tAutoLock chLock(ch->lock);
        auto& list = ch->decoders;
        for (auto it = list.begin(); it != list.end();) {
          if (it->first == participant && it->second == client) it = list.erase(it);
          else ++it;
        }
        // Publish fills these rows and hands them out in a second pass without m_main; removing
        // the row keeps a participant detached in between out of the report.
        auto& pub = ch->published;
        for (auto it = pub.begin(); it != pub.end();) {
          if (it->participant == participant) it = pub.erase(it);
          else ++it;
        }
      }
      m_clients.erase(c);
      drop = client;
    }
    m_decoders.erase(d);
  }
  if (drop) drop->Release();
  return true;
}

void tCPULoadControl::ReportEncodeTime(tCPULoadEncoder* rec, uint32_t codecType, uint64_t width, uint64_t height,
                                       int32_t profile, double cpuSeconds) {
  if (!rec || Stopped()) return;
  // CPU time becomes microseconds as a share of all CPUs: 0.008 s on four CPUs gives 8000 / 4 =
  // 2000.
  uint64_t us = uint64_t(cpuSeconds * 1000000.0) / m_cpuCount;
  uint32_t now = m_clock->GetElapsedMs();
  tAutoLock hold(rec->lock);
  if (rec->codecType != 0 && rec->codecType == codecType) {
    rec->width = width;
    rec->height = height;
    if (rec->samples.size() > kMaxQueuedSamples) return;
  } else {
    // Samples and limits of the old codec no longer apply. publishedFrameSizeLimit is left alone,
    // so for a codec that supports scaling, a size limit that was in force shows up as a change in
    // the next NotifyEncoders.
    rec->codecType = codecType;
    rec->frameSizeLimit = 0;
    rec->profileLimit = 0;
    rec->publishedProfile = 0;
    rec->profileSettled = false;
    rec->samples.clear();
    rec->width = width;
    rec->height = height;
  }
  rec->samples.push_back({now, profile, codecType, width, height, us});
}

// cpuUs is stored as given, without the division ReportEncodeTime does, so it has to arrive
// already shared over the CPUs, as GetThreadCPUTime returns it.
bool tCPULoadControl::PushDecodeSample(tCPULoadClient* c, uint64_t cpuUs) {
  if (!c || Stopped()) return false;
  uint32_t now = m_clock->GetElapsedMs();
  tAutoLock hold(c->lock);
  if (c->decodeSamples.size() > kMaxQueuedSamples) return false;
  c->decodeSamples.push_back({now, cpuUs});
  return true;
}

bool tCPULoadControl::PushFrameSample(tCPULoadClient* c, uint32_t layer) {
  if (!c || Stopped()) return false;
  uint32_t now = m_clock->GetElapsedMs();
  tAutoLock hold(c->lock);
  if (c->frameSamples.size() > kMaxQueuedSamples) return false;
  c->frameSamples.push_back({now, layer});
  return true;
}

bool tCPULoadControl::PushRenderSample(tCPULoadClient* c, uint64_t cpuUs) {
  if (!c || Stopped()) return false;
  uint32_t now = m_clock->GetElapsedMs();
  tAutoLock hold(c->lock);
  if (c->renderSamples.size() > kMaxQueuedSamples) return false;
  c->renderSamples.push_back({now, cpuUs});
  return true;
}

// UpdateEncoderStats divides request by cost to get a frame-rate cap. The time stamp belongs to
// the channel, so a request for one entry also keeps the figures of its other entries from
// expiring.
void tCPULoadControl::SetChannelLoadRequest(tCPULoadChannel* ch, tCPULoadEncoderEntry* e, float cost, float request) {
  if (!ch || !e || Stopped()) return;
  if (!(cost >= 0 && cost <= 1 && request >= 0 && request <= 1)) return;
  tAutoLock hold(ch->lock);
  e->remoteCost = cost;
  e->remoteRequest = request;
  ch->lastRequestTime = m_clock->GetElapsedMs();
}

void tCPULoadControl::SetDecoderLoadRequest(tCPULoadClient* c, float maximum, float minimum) {
  if (!c || Stopped()) return;
  if (minimum > maximum || maximum > 1 || minimum < 0) return;
  tAutoLock hold(c->lock);
  c->requestMaximum = maximum;
  c->requestMinimum = minimum;
  c->lastSenderReport = m_clock->GetElapsedMs();
}

// mask picks the settings to change, 0x400 size, 0x800 profile, 0x1000 frame rate, and a bit set
// in flags forbids that setting. Mask 0xC00 with flags 0x400 forbids size changes, allows profile
// changes and leaves the frame rate setting as it was.
bool tCPULoadControl::AdjustEncoderParams(tCPULoadEncoder* rec, uint32_t mask, uint32_t flags) {
  if (!rec || mask == 0 || !rec->channel) return false;
  tAutoLock hold(m_main);
  auto it = m_encoders.find(rec->key);
  if (it == m_encoders.end()) return false;
  tCPULoadEncoder* r = it->second;
  tAutoLock rl(r->lock);
  if (mask & 0x400) r->sizeAllowed = !(flags & 0x400);
  if (mask & 0x800) r->profileAllowed = !(flags & 0x800);
  if (mask & 0x1000) r->frameRateAllowed = !(flags & 0x1000);
  return true;
}

bool tCPULoadControl::GetEncoderRestrictions(tCPULoadEncoder* rec, uint32_t mask, uint32_t* out) {
  if (!mask || !rec || !out) return false;
  tAutoLock hold(rec->lock);
  uint32_t r = 0;
  if ((mask & 0x400) && !rec->sizeAllowed) r |= 0x400;
  if ((mask & 0x800) && !rec->profileAllowed) r |= 0x800;
  if ((mask & 0x1000) && !rec->frameRateAllowed) r |= 0x1000;
  *out = r;
  return true;
}

uint64_t tCPULoadControl::GetThreadCPUTime() { return m_stats->GetThreadTimeUs() / m_cpuCount; }

uint64_t tCPULoadControl::GetProcessCPUTime() {
  uint64_t t = m_stats->GetProcessTimeUs();
  return m_cpuCount >= 2 ? t / m_cpuCount : t;
}

// ---- the cycle ----

unsigned int tCPULoadControl::ThreadProc() {
  Thread_SetNameFmt("HX:LC");
  for (;;) {
    {
      tAutoLock hold(m_main);
      if (m_stopRequested) break;
    }
    int w = Event_Wait(m_wake, 1000);
    // Zero is taken as the second running out without a signal, which paces the cycles; any other
    // result ends the thread.
    if (w != 0) break;
    Evaluate();
    Publish(nullptr);
  }
  return 0;
}

void tCPULoadControl::Evaluate() {
  tAutoLock outer(m_outer);
  std::vector<std::pair<tiLoadControlEncoder*, tCPULoadEncoder*>> notify;
  bool decided = false;
  {
    tAutoLock hold(m_main);
    const uint32_t now = m_clock->GetElapsedMs();
    for (auto& e : m_encoders) {
      tAutoLock r(e.second->lock);
      e.second->UpdateEncoderStats(now);
    }
    for (auto& c : m_clients) {
      tAutoLock r(c.second->lock);
      c.second->UpdateClientStats(now);
    }
    for (auto& c : m_channels) c.second->ExpireChannelRequests(now);
    uint64_t idle = 0, total = 0;
    m_stats->GetHostTicks(&idle, &total);
    m_cpuSamples.push_back({now, GetProcessCPUTime(), idle, total});
    while (!m_cpuSamples.empty() && now - m_cpuSamples.front().time > kLoadWindowMs) m_cpuSamples.pop_front();
    // At one sample a second the first decision comes after about four seconds. Differing times
    // keep the divisor below from being zero.
    if (m_cpuSamples.size() >= 5 && m_cpuSamples.back().time != m_cpuSamples.front().time) {
      decided = true;
      const tCpuSample& a = m_cpuSamples.front();
      const tCpuSample& b = m_cpuSamples.back();
      // CPU microseconds per second, then a fraction: 6,800,000 us over 8000 ms gives 850,000 and
      // so 0.85.
      double p = double((b.processUs - a.processUs) * 1000 / (b.time - a.time)) / 1000000.0;
      if (p > 1) p = 1;
      double s = 0;
      // Tick totals are 64-bit: 32-bit sums wrap within weeks.
      if (b.total != a.total) {
        s = 1.0 - double(b.idle - a.idle) / double(b.total - a.total);
        if (s < 0) s = 0;
        if (s > 1) s = 1;
      }
      m_processLoad = float(p);
      m_systemLoad = float(s);
      while (!m_headroom.empty() && now - m_headroom.front().first > 5000) m_headroom.pop_front();
      const double h1 = double(m_processLimit) - double(m_processLoad);
      const double h2 = double(m_systemLimit) - double(m_systemLoad);
      // The tighter limit rules: 0.15 left for the process and -0.05 for the system make H -0.05.
      const double H = h1 < h2 ? h1 : h2;
      m_headroom.push_back({now, float(H)});
      double remainder = H;
      // Cuts go from profile levels to frame rate with floor 15, frame size, frame rate with floor
      // 10 and, last, decoder requests. Each step receives the deficit left so far, and the chain
      // ends once that is no longer negative.
      if (H < kLowerThreshold) {
        double r = H;
        for (uint32_t n = 4; n >= 2 && r < 0; --n) r = LowerEncoderLevel(n, r);
        remainder = r;
        if (r < 0) {
          double r1 = LowerEncoderFrameRate(r, 15);
          remainder = r1;
          if (r1 < 0) {
            double r2 = LowerEncoderFrameSize(now, r1);
            remainder = r2;
            if (r2 < 0) {
              // The gain of the first frame-rate pass, r1 - r, is taken out again before the pass
              // with the lower floor. With r = -0.10, r1 = -0.06 and r2 = -0.02 it is given -0.06.
              double r3 = LowerEncoderFrameRate(r2 - (r1 - r), 10);
              remainder = r3;
              if (r3 < 0) remainder = LowerDecoderRequests(r3, 10);
            }
          }
        }
      } else {
        // Raising needs at least three readings from the last 5 s, all at 0.02 or better, so a
        // single dip holds it back until that reading ages out.
        bool enough = m_headroom.size() >= 3;
        for (auto& e : m_headroom)
          if (double(e.second) < kRaiseThreshold) enough = false;
        if (enough) {
          // Only headroom beyond the margin is spent, 0.03 of 0.05. Results of
          // RaiseDecoderRequests and RaiseEncoderFrameRate are taken as budget used and
          // subtracted, those of RaiseEncoderFrameSize and RaiseEncoderLevel as budget left.
          double B = H - kRaiseThreshold;
          B -= RaiseDecoderRequests(B, 3);
          double g = 0;
          if (B > 0) {
            g = RaiseEncoderFrameRate(B, 3);
            B -= g;
          }
          if (B > 0) B = RaiseEncoderFrameSize(now, B);
          if (B > 0) {
            // Profile levels go up only in a cycle where the frame rate took nothing.
            if (g == 0)
              for (uint32_t n = 2; n <= 4 && B > 0; ++n) B = RaiseEncoderLevel(n, B);
            // With the history empty, the next raise has to wait for three fresh readings.
            m_headroom.clear();
          }
          remainder = B;
        }
      }
      if (m_trace) WriteTraceRows(now, H, remainder);
      for (auto& e : m_encoders) notify.push_back(e);
    }
  }
  if (decided) NotifyEncoders(notify);
}

// Compares each record's limits with those last published and stores the new ones before calling
// out. The record's lock is released by hand ahead of the callbacks, so they don't run under it.
void tCPULoadControl::NotifyEncoders(const std::vector<std::pair<tiLoadControlEncoder*, tCPULoadEncoder*>>& list) {
  for (auto& item : list) {
    tiLoadControlEncoder* key = item.first;
    tCPULoadEncoder* r = item.second;
    uint32_t bits = 0;
    r->lock.Lock();
    if (r->profileLimit != r->publishedProfile) {
      r->publishedProfile = r->profileLimit;
      bits |= 2;
    }
    // Zero means no limit, so the lower nonzero value of local limit and remote cap counts: 20 and
    // 12 give 12, and so do 0 and 12. A result above zero is held to at least 5. Once both are
    // zero, 0 is published and lifts the old limit.
    const double L = r->frameRateLimit, R = r->remoteFrameRateCap;
    if (!(L == 0 && R == 0 && r->publishedFrameRateLimit == 0)) {
      double e = L == 0 ? R : (R == 0 ? L : (L < R ? L : R));
      if (e > 0 && e < 5) e = 5;
      if (e != r->publishedFrameRateLimit) {
        r->publishedFrameRateLimit = e;
        bits |= 1;
      }
    }
    if (CodecSupportsScaling(r->codecType)) {
      if (r->frameSizeLimit != r->publishedFrameSizeLimit) {
        r->publishedFrameSizeLimit = r->frameSizeLimit;
        bits |= 4;
      }
      tiLoadControlChannel* cb = r->channel ? r->channel->callback : nullptr;
      r->lock.Unlock();
      // Called in each deciding cycle, with bits 0 when nothing changed.
      if (key) key->OnLoadLimits(bits, r);
      if (cb && (bits & 4)) cb->RefreshEncoder();
    } else {
      // A codec without scaling keeps no size limit; the encoder hears this as bit 4 with no
      // record, and the other bits follow in a second call.
      r->frameSizeLimit = r->publishedFrameSizeLimit = 0;
      r->lock.Unlock();
      if (key) {
        key->OnLoadLimits(4, nullptr);
        key->OnLoadLimits(bits, r);
      }
    }
  }
}

void tCPULoadControl::Publish(void* context) {
  tAutoLock outer(m_outer);
  std::vector<tCPULoadChannel*> channels;
  {
    tAutoLock hold(m_main);
    for (auto& c : m_channels) {
      tCPULoadChannel* ch = c.second;
      channels.push_back(ch);
      {
        tAutoLock chLock(ch->lock);
        ch->published.clear();
        for (auto& d : ch->decoders) {
          tCPULoadClient* cl = d.second;
          tAutoLock cLock(cl->lock);
          ch->published.push_back({d.first, cl->costPerFrame, cl->request, cl->loadPerNormalisedFrame});
        }
      }
      // Record figures first: a record's lock is never taken under a channel's.
      std::vector<std::pair<double, double>> rates;  // weighted frame rate, limit
      for (auto& e : ch->encoders) {
        auto rec = m_encoders.find(e.second.key);
        if (rec == m_encoders.end()) {
          // A placeholder keeps rates in step with the entries, which the loop below pairs by
          // position; m_main stops entries from being added in between.
          rates.push_back({-1, 0});
          continue;
        }
        tAutoLock rLock(rec->second->lock);
        rates.push_back({rec->second->weightedFrameRate, rec->second->frameRateLimit});
      }
      tAutoLock chLock(ch->lock);
      size_t i = 0;
      for (auto& e : ch->encoders) {
        const double fps = rates[i].first, limit = rates[i].second;
        ++i;
        e.second.publishedMaximum = 0;
        if (fps > 0.00001) {
          // remoteCost is the load per frame a second. At 20 fps with no limit and a cost of 0.01
          // the maximum is 23 * 0.01 = 0.23, room to grow by 3 fps; a limit of 15 gives 0.15. The
          // minimum stands for 5 fps, the floor NotifyEncoders keeps.
          double x = limit <= 0.00001 ? fps + 3 : limit;
          e.second.publishedMaximum = x * e.second.remoteCost;
          e.second.publishedMinimum = 5 * e.second.remoteCost;
        }
      }
    }
  }
  for (tCPULoadChannel* ch : channels) {
    tAutoLock chLock(ch->lock);
    std::vector<tLoadReportEncoder> enc;
    for (auto& e : ch->encoders) {
      if (e.second.key) enc.push_back({e.first, e.second.publishedMaximum, e.second.publishedMinimum});
      else enc.push_back({e.first, 0, 0});
    }
    // Runs with the channel's lock held, unlike the calls in NotifyEncoders.
    if (ch->callback) ch->callback->OnLoadReport(context, ch->published, enc);
  }
}

// Evaluate calls this under m_main, which keeps the maps and entry lists still. Loads are written
// in percent; row F puts the headroom and what the steps left of it in the load and limit columns.
void tCPULoadControl::WriteTraceRows(uint32_t now, double headroom, double remainder) {
  char line[256];
  auto put = [&](int n) {
    // snprintf returns the length it wanted, so a cut row is written as the 255 characters that
    // fit.
    if (n > 0) TraceFile_Write(m_trace, line, size_t(n < int(sizeof(line)) ? n : int(sizeof(line)) - 1));
  };
  put(snprintf(line, sizeof(line), "%u;-;P;-;%2.1f;%2.1f\r\n", now, m_processLoad * 100.0, m_processLimit * 100.0));
  put(snprintf(line, sizeof(line), "%u;-;S;-;%2.1f;%2.1f\r\n", now, m_systemLoad * 100.0, m_systemLimit * 100.0));
  put(snprintf(line, sizeof(line), "%u;-;F;-;%2.1f;%2.1f\r\n", now, headroom * 100.0, remainder * 100.0));
  for (auto& c : m_channels) {
    tCPULoadChannel* ch = c.second;
    for (auto& e : ch->encoders) {
      tCPULoadEncoder* r = e.second.record;
      if (!r) continue;
      double remote;
      {
        // Released before the record's lock is taken, because UpdateEncoderStats locks the channel
        // while the record is already locked.
        tAutoLock chLock(ch->lock);
        remote = e.second.remoteRequest;
      }
      tAutoLock rLock(r->lock);
      put(snprintf(line, sizeof(line), "%u;%u;E;0;%2.1f;profile=%u size=%u fps=%.1f remote=%2.1f\r\n", now,
                   unsigned(ch->id), double(r->cpuSum) / kLoadWindowUs * 100.0, r->publishedProfile,
                   unsigned(r->publishedFrameSizeLimit), r->publishedFrameRateLimit, remote * 100.0));
    }
    tAutoLock chLock(ch->lock);
    for (auto& d : ch->decoders) {
      tAutoLock cLock(d.second->lock);
      put(snprintf(line, sizeof(line), "%u;%u;D;%u;%2.1f;request=%2.1f\r\n", now, unsigned(ch->id), unsigned(d.first),
                   d.second->decodeLoad * 100.0, d.second->request * 100.0));
      put(snprintf(line, sizeof(line), "%u;%u;R;%u;%2.1f\r\n", now, unsigned(ch->id), unsigned(d.first),
                   d.second->renderLoad * 100.0));
    }
  }
}
