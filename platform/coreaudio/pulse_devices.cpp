/*
 * Holds one PulseAudio connection on a threaded main loop and takes snapshots of the server's
 * sinks, sources and defaults from it. Read sends three questions, sleeps until the loop's thread
 * has collected the answers, and keeps the result in `last`; the volume and mute calls look
 * devices up there, so they find nothing before a first successful Read. The loop's lock guards
 * all shared state. onEvent is called with that lock held, so it must not call back into
 * tPulseWatch or wait for a thread that is inside it.
 */
#include "platform/coreaudio/pulse_devices.h"

#include <pulse/pulseaudio.h>
#include <math.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

namespace {

// One round of questions and its answers. It lives on the asker's stack while the callbacks write
// to it through a raw pointer, so the asker may not leave while `pending` is above zero on a live
// connection.
struct tQuery {
  tPulseDevices result;
  std::vector<tPulseDevice> sources;
  int pending = 0;
  bool failed = false;
  pa_threaded_mainloop* signal = nullptr;  // woken when an answer is in
};

// Called on the loop's thread, which holds its lock; the asker waits on it.
void Done(tQuery* q) {
  if (q->signal) pa_threaded_mainloop_signal(q->signal, 0);
}

// Called once per question; a null info is the server's error answer, which still counts as
// answered.
void OnServer(pa_context*, const pa_server_info* i, void* user) {
  tQuery* q = static_cast<tQuery*>(user);
  if (i) {
    q->result.defaultSink = i->default_sink_name ? i->default_sink_name : "";
    q->result.defaultSource = i->default_source_name ? i->default_source_name : "";
  } else {
    q->failed = true;
  }
  --q->pending;
  Done(q);
}

// Called once per device with eol 0, then a last time with eol positive at the end of the list or
// negative on an error. `pending` therefore falls once per list: three sinks make four calls but
// one decrement. The last call carries no device, so it returns before `i` is read.
template <typename tInfo>
void Add(tQuery* q, const tInfo* i, int eol, bool input) {
  if (eol < 0) q->failed = true;
  if (eol != 0) {
    --q->pending;
    Done(q);
    return;
  }
  tPulseDevice d;
  d.name = i->name ? i->name : "";
  d.description = i->description && *i->description ? i->description : d.name;
  d.input = input;
  // The channels' average as a fraction of PA_VOLUME_NORM (65536): 65536 left and 32768 right
  // average 49152, which gives 0.75. A device amplified beyond 100% gives more than 1.
  d.volume = float(double(pa_cvolume_avg(&i->volume)) / double(PA_VOLUME_NORM));
  d.mute = i->mute != 0;
  d.channels = i->volume.channels;
  // Devices are addressed by name later, so one without a name is left out.
  if (!d.name.empty()) (input ? q->sources : q->result.devices).push_back(d);
}

void OnSink(pa_context*, const pa_sink_info* i, int eol, void* user) { Add(static_cast<tQuery*>(user), i, eol, false); }
void OnSource(pa_context*, const pa_source_info* i, int eol, void* user) {
  Add(static_cast<tQuery*>(user), i, eol, true);
}

bool Listed(const tPulseDevices& d, const std::string& name, bool input) {
  for (const tPulseDevice& x : d.devices)
    if (x.input == input && x.name == name) return true;
  return false;
}

// Counting after the request is sent is no race: the answers come on the loop's thread, which
// needs the lock the caller holds. If one request cannot be made, those that were sent still count
// and must be waited for.
bool Ask(pa_context* c, tQuery* q) {
  pa_operation* ops[3] = {pa_context_get_server_info(c, OnServer, q), pa_context_get_sink_info_list(c, OnSink, q),
                          pa_context_get_source_info_list(c, OnSource, q)};
  for (pa_operation* o : ops) {
    if (!o) {
      q->failed = true;
    } else {
      ++q->pending;
      // Gives up this reference only; the context keeps the operation until it is answered or
      // cancelled.
      pa_operation_unref(o);
    }
  }
  return !q->failed;
}

// The answer as this client sees it: sources after sinks, its own defaults.
void Finish(tQuery* q, tPulseDevices* out) {
  q->result.devices.insert(q->result.devices.end(), q->sources.begin(), q->sources.end());
  // PulseAudio clients let PULSE_SINK and PULSE_SOURCE override the server's defaults. A name that
  // is not in the list is ignored and the server's default stays.
  if (const char* sink = getenv("PULSE_SINK"))
    if (Listed(q->result, sink, false)) q->result.defaultSink = sink;
  if (const char* source = getenv("PULSE_SOURCE"))
    if (Listed(q->result, source, true)) q->result.defaultSource = source;
  *out = q->result;
}

}  // namespace

struct tPulseWatch::tImpl {
  std::function<void()> onEvent;
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;  // under the loop's lock, as all below
  pa_time_event* retry = nullptr;
  bool gaveUp = false;  // the last attempt failed; the next is scheduled
  uint32_t connections = 0;
  tPulseDevices last;

  // Starts a fresh attempt, as a failed or terminated context cannot connect again. The old
  // context loses its callbacks first: disconnecting changes its state, and OnState would take
  // that for a lost server and schedule another retry.
  void Connect() {
    if (context) {
      pa_context_set_state_callback(context, nullptr, nullptr);
      pa_context_set_subscribe_callback(context, nullptr, nullptr);
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Parlavo");
    gaveUp = false;
    if (!context) {
      Retry();
      return;
    }
    pa_context_set_state_callback(context, OnState, this);
    pa_context_set_subscribe_callback(context, OnSubscribe, this);
    // With NOAUTOSPAWN a missing server is not started by this client, just tried again.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) Retry();
  }
  // A server that went away or is not there yet is tried again in a second.
  void Retry() {
    gaveUp = true;
    // A failing connect can arrive here both through OnState and through its return value; one
    // timer serves both.
    if (retry) return;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
    struct timeval tv;
    retry = api->time_new(api, pa_timeval_add(pa_gettimeofday(&tv), 1000000), OnRetry, this);
  }
  static void OnRetry(pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* user) {
    tImpl* self = static_cast<tImpl*>(user);
    api->time_free(e);
    // Cleared before Connect, which may call Retry at once: with the old pointer still set, Retry
    // would schedule nothing and the attempts would end.
    self->retry = nullptr;
    self->Connect();
  }
  static void OnState(pa_context* c, void* user) {
    tImpl* self = static_cast<tImpl*>(user);
    switch (pa_context_get_state(c)) {
      case PA_CONTEXT_READY: {
        ++self->connections;
        const pa_subscription_mask_t mask = pa_subscription_mask_t(
            PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
        if (pa_operation* o = pa_context_subscribe(c, mask, nullptr, nullptr)) pa_operation_unref(o);
        // Both gaining and losing the server raise the event, so the owner can read again or drop
        // what it had.
        if (self->onEvent) self->onEvent();
        break;
      }
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED:
        self->Retry();
        if (self->onEvent) self->onEvent();
        break;
      default:
        break;
    }
    // Wakes Read on every state change. Without it, a connection lost in mid-question would leave
    // Read asleep, as its cancelled questions are not answered.
    pa_threaded_mainloop_signal(self->loop, 0);
  }
  // What changed is not passed on; the owner has to read the whole list again.
  static void OnSubscribe(pa_context*, pa_subscription_event_type_t, uint32_t, void* user) {
    tImpl* self = static_cast<tImpl*>(user);
    if (self->onEvent) self->onEvent();
  }
  bool Ready() const { return context && pa_context_get_state(context) == PA_CONTEXT_READY; }
  // The direction is part of the key, as a sink and a source may share a name. The pointer leads
  // into `last` and holds only under the lock, until the next Read replaces the list.
  const tPulseDevice* Find(const std::string& name, bool input) const {
    for (const tPulseDevice& d : last.devices)
      if (d.input == input && d.name == name) return &d;
    return nullptr;
  }
};

// The first attempt is set up before the loop's thread starts. If no loop can be made, the object
// stays usable but every call answers false or 0.
tPulseWatch::tPulseWatch(std::function<void()> onEvent) : m(new tImpl) {
  m->onEvent = std::move(onEvent);
  m->loop = pa_threaded_mainloop_new();
  if (!m->loop) return;
  pa_threaded_mainloop_set_name(m->loop, "HX:PA");
  pa_threaded_mainloop_lock(m->loop);
  m->Connect();
  pa_threaded_mainloop_unlock(m->loop);
  pa_threaded_mainloop_start(m->loop);
}

tPulseWatch::~tPulseWatch() {
  if (!m->loop) return;
  // Stopping joins the loop's thread, so it must come first and without the lock held; after it no
  // callback can run and the rest needs no lock. The timer belongs to the loop and goes before it.
  pa_threaded_mainloop_stop(m->loop);
  if (m->context) {
    pa_context_set_state_callback(m->context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m->context, nullptr, nullptr);
    pa_context_disconnect(m->context);
    pa_context_unref(m->context);
  }
  if (m->retry) pa_threaded_mainloop_get_api(m->loop)->time_free(m->retry);
  pa_threaded_mainloop_free(m->loop);
}

// The timeout limits the wait for a connection, not for the answers. On false, `out` and `last`
// keep their former contents.
bool tPulseWatch::Read(tPulseDevices* out, int timeoutMs) {
  if (!m->loop) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  pa_threaded_mainloop_lock(m->loop);
  // Still connecting: wait for the answer of that attempt.
  while (!m->Ready() && !m->gaveUp && std::chrono::steady_clock::now() < end) {
    // The lock is let go while sleeping, or the loop's thread could not move the connection
    // forward.
    pa_threaded_mainloop_unlock(m->loop);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pa_threaded_mainloop_lock(m->loop);
  }
  bool ok = false;
  if (m->Ready()) {
    tQuery q;
    q.signal = m->loop;
    // Every question asked is waited for, as its answer lands in q. The
    // questions of a connection that fails are cancelled unanswered: its
    // state ends the wait then.
    Ask(m->context, &q);
    while (q.pending > 0 && m->Ready()) pa_threaded_mainloop_wait(m->loop);
    // Questions still pending here mean that the connection dropped during the wait.
    ok = q.pending == 0 && !q.failed;
    if (ok) {
      Finish(&q, out);
      m->last = *out;
    }
  }
  pa_threaded_mainloop_unlock(m->loop);
  return ok;
}

// Answers from the last snapshot without asking the server; false when the device was not in it.
// Either result pointer may be null.
bool tPulseWatch::GetVolume(const std::string& name, bool input, float* volume, bool* mute) {
  if (!m->loop) return false;
  pa_threaded_mainloop_lock(m->loop);
  const tPulseDevice* d = m->Find(name, input);
  if (d) {
    if (volume) *volume = d->volume;
    if (mute) *mute = d->mute;
  }
  pa_threaded_mainloop_unlock(m->loop);
  return d != nullptr;
}

bool tPulseWatch::SetVolume(const std::string& name, bool input, float volume) {
  if (!m->loop) return false;
  volume = volume < 0 ? 0 : (volume > 1 ? 1 : volume);
  pa_threaded_mainloop_lock(m->loop);
  tPulseDevice* d = const_cast<tPulseDevice*>(m->Find(name, input));
  bool ok = false;
  if (d && m->Ready()) {
    pa_cvolume v;
    // Sets all channels to one level, so a left-right balance is lost: 0.5 becomes 32768 on each.
    pa_cvolume_set(&v, d->channels ? d->channels : 1, pa_volume_t(lrint(double(volume) * PA_VOLUME_NORM)));
    pa_operation* o = input ? pa_context_set_source_volume_by_name(m->context, name.c_str(), &v, nullptr, nullptr)
                            : pa_context_set_sink_volume_by_name(m->context, name.c_str(), &v, nullptr, nullptr);
    if (o) {
      pa_operation_unref(o);
      // Keeps the rounded level, as a later Read would compute it: 0.3 is sent as 19661 and kept
      // as about 0.300003. GetVolume sees it at once; true means the request was sent, not that
      // the server accepted it.
      d->volume = float(double(v.values[0]) / PA_VOLUME_NORM);
      ok = true;
    }
  }
  pa_threaded_mainloop_unlock(m->loop);
  return ok;
}

// Like SetVolume, needs a listed device and a ready connection, and updates the snapshot without
// waiting for the server.
bool tPulseWatch::SetMute(const std::string& name, bool input, bool mute) {
  if (!m->loop) return false;
  pa_threaded_mainloop_lock(m->loop);
  tPulseDevice* d = const_cast<tPulseDevice*>(m->Find(name, input));
  bool ok = false;
  if (d && m->Ready()) {
    pa_operation* o = input ? pa_context_set_source_mute_by_name(m->context, name.c_str(), mute, nullptr, nullptr)
                            : pa_context_set_sink_mute_by_name(m->context, name.c_str(), mute, nullptr, nullptr);
    if (o) {
      pa_operation_unref(o);
      d->mute = mute;
      ok = true;
    }
  }
  pa_threaded_mainloop_unlock(m->loop);
  return ok;
}

// Counts each time a connection became ready, the first included, so a value above 1 means the
// server was lost and found again.
uint32_t tPulseWatch::Connections() const {
  if (!m->loop) return 0;
  pa_threaded_mainloop_lock(m->loop);
  const uint32_t n = m->connections;
  pa_threaded_mainloop_unlock(m->loop);
  return n;
}
