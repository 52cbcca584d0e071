#include "platform/coreaudio/pulse_devices.h"

#include <pulse/pulseaudio.h>
#include <stdlib.h>

#include <chrono>

namespace {

struct tQuery {
  tPulseDevices result;
  std::vector<tPulseDevice> sources;
  int pending = 0;
  bool failed = false;
};

void OnServer(pa_context*, const pa_server_info* i, void* user) {
  tQuery* q = static_cast<tQuery*>(user);
  if (i) {
    q->result.defaultSink = i->default_sink_name ? i->default_sink_name : "";
    q->result.defaultSource = i->default_source_name ? i->default_source_name : "";
  } else {
    q->failed = true;
  }
  --q->pending;
}

template <typename tInfo>
void Add(tQuery* q, const tInfo* i, int eol, bool input) {
  if (eol < 0) q->failed = true;
  if (eol != 0) {
    --q->pending;
    return;
  }
  tPulseDevice d;
  d.name = i->name ? i->name : "";
  d.description = i->description && *i->description ? i->description : d.name;
  d.input = input;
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

}  // namespace

bool PulseReadDevices(tPulseDevices* out, int timeoutMs) {
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) return false;
  pa_context* c = pa_context_new(pa_mainloop_get_api(loop), "Parlavo device list");
  tQuery q;
  bool asked = false, ok = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  if (c && pa_context_connect(c, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    for (;;) {
      const pa_context_state_t s = pa_context_get_state(c);
      if (s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED || q.failed) break;
      if (s == PA_CONTEXT_READY && !asked) {
        asked = true;
        pa_operation* ops[3] = {pa_context_get_server_info(c, OnServer, &q),
                                pa_context_get_sink_info_list(c, OnSink, &q),
                                pa_context_get_source_info_list(c, OnSource, &q)};
        for (pa_operation* o : ops) {
          if (!o) q.failed = true;
          else {
            ++q.pending;
            pa_operation_unref(o);
          }
        }
        continue;
      }
      if (asked && q.pending == 0) {
        ok = !q.failed;
        break;
      }
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      if (pa_mainloop_prepare(loop, int(left.count())) < 0 || pa_mainloop_poll(loop) < 0 ||
          pa_mainloop_dispatch(loop) < 0)
        break;
    }
    pa_context_disconnect(c);
  }
  if (c) pa_context_unref(c);
  pa_mainloop_free(loop);
  if (!ok) return false;
  q.result.devices.insert(q.result.devices.end(), q.sources.begin(), q.sources.end());
  // The client's own defaults, as the server's ALSA plug-in takes them.
  if (const char* sink = getenv("PULSE_SINK"))
    if (Listed(q.result, sink, false)) q.result.defaultSink = sink;
  if (const char* source = getenv("PULSE_SOURCE"))
    if (Listed(q.result, source, true)) q.result.defaultSource = source;
  *out = q.result;
  return true;
}
