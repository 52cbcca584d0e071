/*
 * Plays sounds into the mixer and records from it, each player or recorder being a registered
 * object with a handle. A player gives the mixer a supplier and answers its requests in
 * ReadSamples. Recorders are pumped in turn by the single thread of tRecordSoundHost. Objects live
 * by counted references of the registry and of the mixer channel or the host, and OnClose gives up
 * the channel or input. Where locks nest, m_startLock or m_pumpLock is taken before m_lock.
 */
#include "engine/media/core/sound/sound_objects.h"

#include <string.h>

#include <functional>
#include <thread>
#include <vector>

#include "engine/media/audio/mixer/extended_io.h"
#include "engine/base/sample_rate.h"
#include "engine/media/audio/timing/capture_clock.h"
#include "engine/media/core/voice_video_engine.h"
#include "engine/media/record/sound_params_text.h"

namespace {
void PostHandle(VoiceVideoEngine* engine, uint32_t kind, uint64_t handle) {
  struct {
    _HX_tNotification header;
    uint64_t handle;
  } record = {{24, kind, 0}, handle};
  engine->GetNotifications()->Post(&record.header);
}
}  // namespace

// The low 16 bits of sourceType decide how the three untyped values are read: 1 makes them read
// function, done function and user value, 0 makes them a path and, in the low byte of value1, a
// loop flag. So 0x20000 is a file and 0x10001 is memory. Other values fail and leave out partly
// filled.
HX_RESULT MakePlaySoundParams(const _HXPlaySound_tSimpleParams* simple, tsPlaySoundParams* out) {
  memset(out, 0, sizeof *out);
  // 0x58 is 0x40, 0x10 and 0x8: source type, to and speak are given.
  out->flags = 0x58;
  out->speak = 1;
  out->to = 0;
  out->sourceType = simple->sourceType;
  if (simple->rateCode) {
    out->freq = simple->rateCode;
    out->flags |= 0x1;
  }
  uint32_t low = simple->sourceType & 0xFFFF;
  if (low == 1) {
    out->flags |= 0x200;
    out->read = reinterpret_cast<HX_SoundReadFunction>(simple->pointer);
    out->done = reinterpret_cast<HX_SoundDoneFunction>(simple->value1);
    out->user = reinterpret_cast<void*>(simple->value2);
  } else if (low == 0) {
    out->flags |= 0x80 | 0x100;
    out->path = static_cast<const char*>(simple->pointer);
    out->loop = uint8_t(simple->value1 & 0xFF);
  } else {
    return HX_E_BAD_ARGUMENT;
  }
  return HX_OK;
}

// ---- PlaySound ----------------------------------------------------------

PlaySound::PlaySound(VoiceVideoEngine* engine) : tRegisteredObject(HX_OBJ_PLAY_SOUND), m_engine(engine) {}

PlaySound::~PlaySound() {
  delete m_reader;
  record::tSoundSource::Release(m_source, true);
}

HX_RESULT PlaySound::Start(VoiceVideoEngine* engine, const tsPlaySoundParams* p, uint64_t* handle) {
  tExtendedIOImpl* mixer = engine->GetVoice()->GetMixer();
  if (!mixer) return HX_E_NOT_INITIALIZED;
  tLog* log = engine->GetLog();
  char text[256];
  log->Print(3, "PlaySound::Start(%s)", PlaySoundParams_ToString(p, text, sizeof text));
  int error = 0;
  record::tSoundSource* source = record::tSoundSource::Create(p, &error);
  if (!source) return HX_RESULT(error ? error : 6);
  PlaySound* player = new PlaySound(engine);
  player->AddRef();  // the creator's
  player->m_source = source;
  player->m_reader = tBinAudioReader::Create(source);
  if (p->flags & 0x2) player->m_gain = p->gain;
  if (p->flags & 0x4) player->m_pause = p->pause;
  if (p->flags & 0x10) {
    player->m_to = p->to;
    player->m_target = p->target;
  }
  if (p->flags & 0x20) player->m_micMute = p->mmute;
  player->m_speak = (p->flags & 0x8) ? p->speak : (player->m_to == 0);

  tsChannelParams cp;
  ChannelParams_SetDefaults(&cp);
  cp.Mask = kChanRate | kChanGain | kChanMuteSpk | kChanMuteMic;
  cp.Rate = player->m_reader->GetRateCode();
  cp.Gain = player->m_gain;
  cp.MuteSpk = !player->m_speak;
  cp.MuteMic = player->m_micMute != 0;
  uint64_t type = 0xA0000;
  // The kind of target is added to the type: 2 gives 0xA0002 with m_target as channel id, 3 gives
  // 0xA0003 with it as mix group. A value above 3 leaves 0xA0000.
  if (player->m_to >= 1 && player->m_to <= 3) type += player->m_to;
  if (player->m_to == 2) {
    cp.Mask |= kChanId;
    cp.ChannelId = reinterpret_cast<void*>(player->m_target);
  } else if (player->m_to == 3) {
    cp.Mask |= kChanMixGroup;
    cp.MixGroup = reinterpret_cast<void*>(player->m_target);
  }
  player->AddRef();  // the mixer channel's, dropped when it releases the supplier
  tExtendedOutput* output = mixer->RegisterOutputChannel(type, &cp, &player->m_supplier);
  if (!output) {
    // Gives back the channel's reference and the creator's, which destroys the player along with
    // its source.
    player->tRegisteredObject::Release();
    player->tRegisteredObject::Release();
    return HX_E_FAIL;
  }
  {
    tAutoLock hold(player->m_lock);
    player->m_output = output;
  }
  *handle = engine->GetRegistry()->Add(player);
  log->Print(3, "handle=%p", reinterpret_cast<void*>(*handle));
  // The creator's reference goes; the registry's and the channel's keep the player alive.
  player->tRegisteredObject::Release();
  return HX_OK;
}

uint32_t PlaySound::ReadSamples(int16_t* samples, uint32_t count, uint32_t* rate) {
  tAutoLock hold(m_lock);
  if (!m_reader) return 0;
  *rate = m_reader->GetRateCode();
  // Silence in full length, because 0 would mean the sound ran out, and the mixer would then
  // delete a channel that OnClose is about to release.
  if (m_pause || m_closing) {
    memset(samples, 0, count * sizeof(int16_t));
    return count;
  }
  uint32_t got = m_reader->Read(samples, count * 2);
  // Read counts bytes: 640 are 320 samples, and a lone byte counts as the end. The notice is
  // posted once, however often the mixer asks again.
  if (got > 1) return got / 2;
  if (!m_ended) {
    m_ended = true;
    PostHandle(m_engine, 5000, GetHandle());
  }
  return 0;
}

// If m_output is still set, the mixer ended the channel on its own and the player is closed here;
// clearing it first leaves OnClose nothing to release. If OnClose came first, m_output is already
// null and only the channel's reference is left to drop. The last Release may destroy the player,
// so no member may be used after it.
void PlaySound::OutputChannelStopped() {
  m_engine->GetLog()->Print(3, "PlaySound::OutputChannelStopped(h=%p)", reinterpret_cast<void*>(GetHandle()));
  bool held;
  {
    tAutoLock hold(m_lock);
    held = m_output != nullptr;
    m_output = nullptr;
  }
  AddRef();
  if (held) tRegisteredObject::Close(this);
  tRegisteredObject::Release();  // ours
  tRegisteredObject::Release();  // the mixer channel's
}

void PlaySound::OnClose() {
  m_engine->GetLog()->Print(3, "PlaySound::Delete(h=%p)", reinterpret_cast<void*>(GetHandle()));
  tExtendedOutput* output;
  {
    // Both flags change under this lock: either ReadSamples has set m_ended before, or it sees
    // m_closing afterwards and no longer reports an end.
    tAutoLock hold(m_lock);
    m_closing = true;
    // A channel that ran out is deleted by the mixer itself.
    output = m_ended ? nullptr : m_output;
    m_output = nullptr;
  }
  if (output) output->Release();
}

bool PlaySound::IsPlaying() {
  tAutoLock hold(m_lock);
  // A paused player still counts as playing.
  return m_output != nullptr && !m_ended;
}

HX_RESULT PlaySound::GetParams(tsPlaySoundParams* p) {
  tAutoLock hold(m_lock);
  // The flags word is the question on entry and the answer on return, so it is saved before the
  // source overwrites it.
  uint32_t asked = p->flags;
  if (m_source) m_source->GetParams(p);
  else p->flags = 0;
  if ((p->flags & 0x1) && m_reader) p->freq = m_reader->GetRateCode();
  if (asked & 0x2) p->gain = m_gain;
  if (asked & 0x4) p->pause = m_pause;
  if (asked & 0x8) p->speak = m_speak;
  if (asked & 0x10) {
    p->to = m_to;
    p->target = m_target;
  }
  if (asked & 0x20) p->mmute = m_micMute;
  p->flags |= asked & (0x2 | 0x4 | 0x8 | 0x10 | 0x20);
  return HX_OK;
}

HX_RESULT PlaySound::SetParams(tsPlaySoundParams* p) {
  char text[256];
  m_engine->GetLog()->Print(3, "PlaySound::SetParams(h=%p; %s)", reinterpret_cast<void*>(GetHandle()),
                            PlaySoundParams_ToString(p, text, sizeof text));
  // The source applies its own fields first; the flags word then says
  // which ones it took, and this object adds its own.
  const uint32_t asked = p->flags;
  tExtendedOutput* output;
  tsChannelParams cp;
  ChannelParams_SetDefaults(&cp);
  cp.Mask = 0;
  {
    tAutoLock hold(m_lock);
    p->flags = 0;
    if (m_source) {
      p->flags = asked;
      m_source->SetParams(p);
    }
    if (asked & 0x4) m_pause = p->pause, p->flags |= 0x4;
    if ((asked & 0x2) && p->gain != m_gain) {
      cp.Mask |= kChanGain;
      cp.Gain = p->gain;
    }
    if ((asked & 0x8) && p->speak != m_speak) {
      cp.Mask |= kChanMuteSpk;
      cp.MuteSpk = !p->speak;
    }
    if ((asked & 0x20) && p->mmute != m_micMute) {
      cp.Mask |= kChanMuteMic;
      cp.MuteMic = p->mmute != 0;
    }
    output = m_ended ? nullptr : m_output;
  }
  // A refusal still returns HX_OK, but gain, speak and mmute keep their old values and their bits
  // are not added, while a pause has already taken effect. For gain and pause together (0x6) this
  // object then adds 0x4 alone. With no channel left the values are just stored.
  if (cp.Mask && output && !output->SetParams(&cp)) return HX_OK;
  tAutoLock hold(m_lock);
  if (asked & 0x2) m_gain = p->gain;
  if (asked & 0x8) m_speak = p->speak;
  if (asked & 0x20) m_micMute = p->mmute;
  p->flags |= asked & (0x2 | 0x8 | 0x20);
  return HX_OK;
}

// Players are gathered first and closed after the walk: closing takes an object off the list, and
// Next starts over when ref holds one that is no longer registered. The extra reference keeps each
// pointer valid until its turn. An m_to of 2 marks a channel as the target.
uint32_t PlaySound::OnStopChannel(VoiceVideoEngine* engine, uint64_t channel) {
  std::vector<tRegisteredObject*> found;
  tObjectRef ref;
  while (engine->GetRegistry()->Next(&ref, HX_OBJ_PLAY_SOUND)) {
    PlaySound* p = ref.As<PlaySound>();
    if (p->m_to == 2 && p->m_target == channel) {
      p->AddRef();
      found.push_back(p);
    }
  }
  ref.Reset(nullptr);
  for (tRegisteredObject* o : found) {
    engine->GetLog()->Print(3, "PlaySound::OnStopChannel(ch=%p; h=%p)", reinterpret_cast<void*>(channel),
                            reinterpret_cast<void*>(o->GetHandle()));
    tRegisteredObject::Close(o);
    o->Release();
  }
  return uint32_t(found.size());
}

void PlaySound::CloseAll(VoiceVideoEngine* engine) {
  std::vector<tRegisteredObject*> found;
  tObjectRef ref;
  while (engine->GetRegistry()->Next(&ref, HX_OBJ_PLAY_SOUND)) {
    ref.Get()->AddRef();
    found.push_back(ref.Get());
  }
  ref.Reset(nullptr);
  for (tRegisteredObject* o : found) {
    tRegisteredObject::Close(o);
    o->Release();
  }
}

// ---- RecordSound --------------------------------------------------------

RecordSound::RecordSound(tRecordSoundHost* host) : tRegisteredObject(HX_OBJ_RECORD_SOUND), m_host(host) {}

RecordSound::~RecordSound() {
  if (m_input) m_input->Release();
  // Released here and not in OnClose, because PumpOnce writes to the sink after leaving m_lock;
  // its caller's reference keeps the sink alive through that write.
  record::tSoundSink::Release(m_sink, true);
}

HX_RESULT RecordSound::Start(tRecordSoundHost* host, uint64_t* handle, const tsRecordSoundParams* p) {
  VoiceVideoEngine* engine = host->GetEngine();
  tExtendedIOImpl* mixer = engine->GetVoice()->GetMixer();
  if (!mixer) return HX_E_NOT_INITIALIZED;
  int error = 0;
  record::tSoundSink* sink = record::tSoundSink::Create(p, &error);
  if (!sink) return HX_RESULT(error ? error : 6);
  RecordSound* r = new RecordSound(host);
  r->AddRef();
  r->m_sink = sink;
  if (p->flags & 0x2) r->m_pause = p->pause;
  if (p->flags & 0x8) {
    r->m_from = p->from;
    r->m_target = p->target;
  }
  r->m_mic = r->m_from == 0;
  if (p->flags & 0x4) r->m_mic = p->mic;
  if (r->m_from > 3) {
    // This is the sole reference, so the recorder and its sink are destroyed. OnClose then finds
    // it not linked in the host and moves on.
    r->Release();
    return HX_E_BAD_ARGUMENT;
  }
  tsChannelParams cp;
  ChannelParams_SetDefaults(&cp);
  cp.Mask = kChanRate | kChanMuteMic;
  cp.Rate = sink->GetRateCode();
  cp.MuteMic = !r->m_mic;
  if (r->m_from == 2) {
    cp.Mask |= kChanId;
    cp.ChannelId = reinterpret_cast<void*>(r->m_target);
  } else if (r->m_from == 3) {
    cp.Mask |= kChanMixGroup;
    cp.MixGroup = reinterpret_cast<void*>(r->m_target);
  }
  r->m_input = mixer->RegisterInputChannel(0x50000 + r->m_from, &cp);
  if (!r->m_input || !host->Add(r)) {
    r->Release();
    return HX_E_FAIL;
  }
  *handle = engine->GetRegistry()->Add(r);
  r->Release();
  return HX_OK;
}

bool RecordSound::Pump() {
  // Keeps the recording thread and Stop from pumping one recorder at the same time, which could
  // write blocks out of order.
  tAutoLock pass(m_pumpLock);
  return PumpOnce();
}

bool RecordSound::PumpOnce(uint64_t* endUs) {
  int16_t samples[1024];
  uint32_t got;
  record::tSoundSink* sink;
  {
    tAutoLock hold(m_lock);
    if (!m_input) return false;
    // endUs receives the capture time at the end of the block: 160 samples at 16000 Hz that begin
    // at 5000000 end at 5010000. It is 0 when the input gives no time.
    uint64_t firstUs = 0;
    got = m_input->GetSamplesInt16(samples, 1024, nullptr, endUs ? &firstUs : nullptr);
    if (endUs)
      *endUs = firstUs ? firstUs + CaptureClock_SamplesUs(got, SampleRate_FromIndex(m_input->GetRate()) / 10) : 0;
    // While paused, samples are still read and dropped, so no backlog gets recorded on resuming.
    sink = m_pause ? nullptr : m_sink;
  }
  if (got == 0) return false;
  // A sink that takes nothing has ended the recording.
  if (!sink || sink->Write(samples, got) > 0) return true;
  // Guarded by m_pumpLock, which both callers hold. The recorder stays registered after the notice
  // until it is closed.
  if (!m_failurePosted) {
    m_failurePosted = true;
    PostHandle(m_host->GetEngine(), 5001, GetHandle());
  }
  return false;
}

void RecordSound::OnClose() {
  // Taken off the host's list first, so that the recording thread is not handed it again. A pass
  // already under way uses the input under m_lock, and a later one finds it null.
  m_host->Remove(this);
  tExtendedInput* input;
  {
    tAutoLock hold(m_lock);
    input = m_input;
    m_input = nullptr;
  }
  if (input) input->Release();
}

static HX_RESULT FindRecorder(VoiceVideoEngine* engine, uint64_t handle, tObjectRef* ref) {
  return engine->GetRegistry()->Find(handle, ref, HX_OBJ_RECORD_SOUND) ? HX_OK : HX_E_BAD_ARGUMENT;
}

HX_RESULT RecordSound::IsStarted(VoiceVideoEngine* engine, uint64_t handle, uint8_t* started) {
  tObjectRef ref;
  if (FindRecorder(engine, handle, &ref)) return HX_E_BAD_ARGUMENT;
  RecordSound* r = ref.As<RecordSound>();
  tAutoLock hold(r->m_lock);
  *started = r->m_input != nullptr;
  return HX_OK;
}

HX_RESULT RecordSound::Stop(VoiceVideoEngine* engine, uint64_t handle) {
  tObjectRef ref;
  if (FindRecorder(engine, handle, &ref)) return HX_E_BAD_ARGUMENT;
  // The sound captured up to the stop goes to the sink first: the input is
  // read until what it answers was captured at the stop, for up to 200 ms
  // while the capture chain hands it on (a loaded machine lags by more than
  // a period). Without capture times, 20 ms are given after the input runs
  // dry. The microphone goes on meanwhile, so the passes are bounded.
  // Closing may wait for the recording thread, so not within a pass.
  if (RecordSound* r = ref.As<RecordSound>()) {
    tAutoLock pass(r->m_pumpLock);
    const uint64_t stopUs = CaptureClock_NowUs();
    uint64_t reachedUs = 0;
    uint32_t waited = 0, dry = 0;
    // An empty read sleeps 5 ms and raises both counters; a successful one resets dry but not
    // waited, so the sleeps total 200 ms at most. Without capture times, four sleeps in a row and
    // a fifth empty read end the loop.
    for (int passes = 0; passes < 64 && waited < 200;) {
      uint64_t endUs = 0;
      if (r->PumpOnce(&endUs)) {
        ++passes;
        dry = 0;
        if (endUs) reachedUs = endUs;
        if (reachedUs >= stopUs) break;
        continue;
      }
      if (!reachedUs && dry >= 20) break;
      Thread_Sleep(5);
      waited += 5;
      dry += 5;
    }
  }
  tRegisteredObject::Close(ref.Get());
  return HX_OK;
}

HX_RESULT RecordSound::GetParams(VoiceVideoEngine* engine, uint64_t handle, tsRecordSoundParams* p) {
  tObjectRef ref;
  if (FindRecorder(engine, handle, &ref)) return HX_E_BAD_ARGUMENT;
  RecordSound* r = ref.As<RecordSound>();
  tAutoLock hold(r->m_lock);
  uint32_t asked = p->flags;
  p->flags = 0;
  if (r->m_sink && (asked & 0x10)) {
    p->rateCode = r->m_sink->GetRateCode();
    p->flags |= 0x10;
  }
  if (asked & 0x2) p->pause = r->m_pause;
  if (asked & 0x4) p->mic = r->m_mic;
  if (asked & 0x8) {
    p->from = r->m_from;
    p->target = r->m_target;
  }
  p->flags |= asked & (0x2 | 0x4 | 0x8);
  return HX_OK;
}

// Takes pause and mic only and ignores other flags. If the input refuses the change, m_mic keeps
// its value and the result is still HX_OK.
HX_RESULT RecordSound::SetParams(VoiceVideoEngine* engine, uint64_t handle, tsRecordSoundParams* p) {
  tObjectRef ref;
  if (FindRecorder(engine, handle, &ref)) return HX_E_BAD_ARGUMENT;
  RecordSound* r = ref.As<RecordSound>();
  tAutoLock hold(r->m_lock);
  if (p->flags & 0x2) r->m_pause = p->pause;
  if ((p->flags & 0x4) && p->mic != r->m_mic) {
    bool accepted = true;
    if (r->m_input) {
      tsChannelParams cp;
      ChannelParams_SetDefaults(&cp);
      cp.Mask = kChanMuteMic;
      cp.MuteMic = !p->mic;
      accepted = r->m_input->SetParams(&cp);
    }
    if (accepted) r->m_mic = p->mic;
  }
  return HX_OK;
}

uint32_t RecordSound::OnStopChannel(tRecordSoundHost* host, uint64_t channel) {
  std::vector<tRegisteredObject*> found;
  tObjectRef ref;
  VoiceVideoEngine* engine = host->GetEngine();
  while (engine->GetRegistry()->Next(&ref, HX_OBJ_RECORD_SOUND)) {
    RecordSound* r = ref.As<RecordSound>();
    if (r->m_from == 2 && r->m_target == channel) {
      r->AddRef();
      found.push_back(r);
    }
  }
  ref.Reset(nullptr);
  for (tRegisteredObject* o : found) {
    tRegisteredObject::Close(o);
    o->Release();
  }
  return uint32_t(found.size());
}

// ---- tRecordSoundHost ---------------------------------------------------

uint64_t tRecordSoundHost::CurrentKey() {
  uint64_t key = std::hash<std::thread::id>()(std::this_thread::get_id());
  // m_threadKey holds 0 once the thread has ended, so a hash of 0 becomes 1.
  return key ? key : 1;
}

tRecordSoundHost::tRecordSoundHost(VoiceVideoEngine* engine) : m_engine(engine) { m_stopEvent = Event_Create(1, 0); }

tRecordSoundHost::~tRecordSoundHost() {
  // The recording thread waits on the event, so it must be gone before the event is destroyed.
  StopAll();
  Event_Destroy(m_stopEvent);
}

uint32_t tRecordSoundHost::GetCount() {
  tAutoLock hold(m_lock);
  return m_count;
}

bool tRecordSoundHost::Add(RecordSound* r) {
  tAutoLock start(m_startLock);
  if (GetCount() == 0) {
    // A thread may be left over: when the last recorder is removed on the recording thread itself,
    // Remove cannot wait for it. It is joined before the event is reset, or it could miss its
    // stop.
    StopThread();
    Event_Reset(m_stopEvent);
    if (!StartThread(2)) return false;
    m_threadStarted = true;
  }
  tAutoLock hold(m_lock);
  r->AddRef();  // the host's
  r->m_prev = m_last;
  r->m_next = nullptr;
  if (m_last)
    m_last->m_next = r;
  else
    m_first = r;
  m_last = r;
  r->m_linked = true;
  ++m_count;
  return true;
}

void tRecordSoundHost::Remove(RecordSound* r) {
  bool stop = false;
  {
    tAutoLock hold(m_lock);
    // OnClose and StopAll both come here, so a second call for one recorder must do nothing.
    if (!r->m_linked) return;
    if (r->m_prev)
      r->m_prev->m_next = r->m_next;
    else
      m_first = r->m_next;
    if (r->m_next)
      r->m_next->m_prev = r->m_prev;
    else
      m_last = r->m_prev;
    r->m_prev = r->m_next = nullptr;
    r->m_linked = false;
    stop = --m_count == 0;
    if (stop) Event_Set(m_stopEvent);
  }
  // The recording thread holds its own reference to the recorder it serves.
  r->Release();
  // The recording thread cannot wait for itself. Other callers count again under m_startLock,
  // since an Add may have come in between and its thread must go on.
  if (stop && !IsCurrentThread()) {
    tAutoLock start(m_startLock);
    if (GetCount() == 0) StopThread();
  }
}

// Callers hold m_startLock and must not be the recording thread. m_threadStarted stays true for a
// thread that left its loop by itself, so that one is joined too.
void tRecordSoundHost::StopThread() {
  if (!m_threadStarted) return;
  Event_Set(m_stopEvent);
  WaitThread();
  m_threadStarted = false;
}

// Moves the head to the tail so that recorders take turns: A, B, C gives A and leaves B, C, A. The
// caller must release the reference taken here.
RecordSound* tRecordSoundHost::TakeNext() {
  tAutoLock hold(m_lock);
  RecordSound* r = m_first;
  if (!r) return nullptr;
  if (r != m_last) {
    m_first = r->m_next;
    m_first->m_prev = nullptr;
    r->m_prev = m_last;
    r->m_next = nullptr;
    m_last->m_next = r;
    m_last = r;
  }
  r->AddRef();
  return r;
}

unsigned int tRecordSoundHost::ThreadProc() {
  Thread_SetName("HX:A:RC");
  m_threadKey.store(CurrentKey());
  uint32_t wait = 10, idle = 0;
  while (Event_Wait(m_stopEvent, wait) == 0) {
    RecordSound* r = TakeNext();
    if (!r) break;
    bool took = r->Pump();
    r->Release();
    if (took) {
      wait = 0;
      idle = 0;
      continue;
    }
    // A full round without samples brings back the 10 ms wait. With two recorders the third empty
    // pass in a row does so; before that the next one is tried at once.
    if (++idle > GetCount()) {
      wait = 10;
      idle = 0;
    } else {
      wait = 0;
    }
  }
  m_threadKey.store(0);
  return 0;
}

void tRecordSoundHost::StopAll() {
  for (;;) {
    RecordSound* r;
    {
      tAutoLock hold(m_lock);
      r = m_first;
      if (r) r->AddRef();
    }
    if (!r) break;
    tRegisteredObject::Close(r);
    // Close does nothing for a recorder that someone else is already closing. Removing it here as
    // well makes sure the list shrinks and the loop ends.
    Remove(r);
    r->Release();
  }
  tAutoLock start(m_startLock);
  StopThread();
}
