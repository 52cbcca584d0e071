// Echo-canceller traces of the audio thread: the canceller's sample trace
// points, the speaker signal at the engine rate, a text log of block events
// and the synchroniser's CSV rows, all in the engine's folder of the log
// folder.

#include <stdio.h>
#include <string.h>

#include <string>

#include "engine/base/files/trace_file.h"
#include "engine/media/audio/thread/audio_thread.h"
#include "engine/media/audio/thread/call_scope.h"

namespace {

constexpr int32_t kTraceFlags = 0x1076;
const char kStatName[] = "zeq-stat-circ-buf.csv";

}  // namespace

bool tAudioThread::SetSampleTrace(tTraceFileManager* manager) {
  tAudioCallScope scope(&m_log, manager ? 1 : 2, "tAudioThread::SetSampleTrace(IsTraceOn=%d)", manager ? 1 : 0);
  // The device set offers no device-level sample trace of its own.
  {
    tAutoLock trace(m_traceLock);
    m_traceManager = manager;
    if (manager) m_tracing = true;
    if (manager) {
      struct {
        tLogFile* file;
        const char* name;
        bool text;
      } files[] = {{&m_traceResidual, "zeq_aecres.pcm", false},
                   {&m_traceReference, "zeq_aecref.pcm", false},
                   {&m_traceEcho, "zeq_aececho.pcm", false},
                   {&m_traceLog, "zeq_aec.log", true},
                   {&m_traceOutput, "zeq_output.pcm", false}};
      // In the engine's folder of the log folder, apart from other engines'.
      const std::string folder = std::string(manager->FolderName()) + "/";
      for (const auto& f : files) {
        f.file->Close();
        if (!f.file->Open((folder + f.name).c_str(), tFile::kModeWrite, f.text))
          m_log.Print(1, "Can't open file '%s'", f.name);
      }
      if (!m_statTrace) {
        char path[tLogObjects::kMaxPath];
        if (TraceFile_MakePath(manager, kStatName, path, sizeof(path))) {
          m_statHeader = false;
          if (!TraceFile_Open(&m_statTrace, manager, path)) {
            m_statTrace = nullptr;
            return false;
          }
        }
      }
    }
  }
  // Sent on and off alike: the callbacks keep coming and find the files
  // closed when tracing is off.
  int32_t flags = kTraceFlags;
  {
    tAutoLock echo(m_aecLock);
    if (m_aec) ZEQ_SendMessage(m_aec, ZEQ_MSG_PCM_TRACING_SET, &flags);
  }
  if (!manager) {
    tAutoLock trace(m_traceLock);
    m_tracing = false;
    m_traceResidual.Close();
    m_traceReference.Close();
    m_traceEcho.Close();
    m_traceOutput.Close();
    m_traceLog.Close();
    TraceFile_Close(&m_statTrace);
    m_statHeader = false;
  }
  return true;
}

void tAudioThread::CancellerTrace(void* user, const void* data, int32_t count, int32_t flag) {
  tAudioThread* self = static_cast<tAudioThread*>(user);
  if (!data || count <= 0) return;
  const int16_t* samples = static_cast<const int16_t*>(data);
  switch (flag) {
    case 0x40: self->TraceSamples(self->m_traceResidual, samples, uint32_t(count)); break;
    case 0x20: self->TraceSamples(self->m_traceReference, samples, uint32_t(count)); break;
    case 0x10: self->TraceSamples(self->m_traceEcho, samples, uint32_t(count)); break;
    case 0x1000: self->TraceRow(data, uint32_t(count)); break;
    default: break;  // 0x2, 0x4, points switched off and unknown bits
  }
}

void tAudioThread::CancellerStateLog(void* user, const char* text) {
  if (text) static_cast<tAudioThread*>(user)->TraceText(text);
}

void tAudioThread::TraceSamples(tLogFile& file, const int16_t* samples, uint32_t count) {
  tAutoLock trace(m_traceLock);
  if (file.IsOpen()) file.Write(samples, count * sizeof(int16_t));
}

void tAudioThread::TraceText(const char* text) {
  tAutoLock trace(m_traceLock);
  if (!m_traceLog.IsOpen()) return;
  char line[80];
  int n = snprintf(line, sizeof(line), "%d", int(NowMs()));
  if (n < 0 || n >= int(sizeof(line))) return;
  n += snprintf(line + n, sizeof(line) - size_t(n), "%s", text);
  if (n >= int(sizeof(line))) n = int(sizeof(line)) - 1;
  m_traceLog.Write(line, size_t(n));
}

void tAudioThread::TraceRow(const void* text, uint32_t bytes) {
  tAutoLock trace(m_traceLock);
  if (!m_statTrace) return;
  char prefix[16];
  size_t n;
  if (!m_statHeader) {
    m_statHeader = true;
    memcpy(prefix, "Time;", 5);
    n = 5;
  } else {
    n = size_t(snprintf(prefix, sizeof(prefix), "%u;", NowMs()));
  }
  const bool ok = TraceFile_Write(m_statTrace, prefix, n) == n && TraceFile_Write(m_statTrace, text, bytes) == bytes;
  if (!ok) TraceFile_Close(&m_statTrace);
}
