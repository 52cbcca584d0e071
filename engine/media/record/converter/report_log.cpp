/*
 * Carries levelled messages and nested call marks from named clients through a hub to one sink,
 * and writes such records as lines of a text file. A tReportLogClient passes its calls to the
 * tReportLog it was given, which formats the text and tracks the call depth of each thread under
 * m_lock before handing the record on. Records reach a sink only between Start and Stop.
 * tReportFile has to be opened with Create before its WriteRecord puts out anything.
 */
#include "engine/media/record/converter/report_log.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "engine/base/files/private_file.h"

namespace {

uint64_t ThreadNumber() { return uint64_t(gettid()); }

char LevelLetter(int level) {
  switch (level) {
    case 0: return 'I';
    case 1: return 'E';
    case 2: return 'W';
    case 3: return 'F';
    default: return ' ';
  }
}

}  // namespace

bool tReportLog::IsEnabled(int level) {
  std::lock_guard<std::mutex> g(m_lock);
  return m_sink && level <= m_level;
}

// Refuses a null sink, and a second one while the first is in place: Stop has to come in between.
bool tReportLog::Start(int level, tiReportSink* sink) {
  std::lock_guard<std::mutex> g(m_lock);
  if (m_sink || !sink) return false;
  m_sink = sink;
  m_level = level;
  m_error = 0;
  return true;
}

// Once this returns no thread is inside the old sink, so its owner may close it. Depths are
// dropped so that a new session starts at the left margin.
void tReportLog::Stop() {
  std::lock_guard<std::mutex> g(m_lock);
  m_sink = nullptr;
  m_depths.clear();
}

void tReportLog::Write(tReportLogClient* client, int level, int kind, const char* format, va_list args) {
  // Writers hold the lock for the whole line, so Stop never meets one half done.
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_sink) return;
  if (kind != kReportCallEnd && level > m_level) return;
  int& depth = m_depths[std::this_thread::get_id()];
  int at = depth;
  if (kind == kReportCallBegin) ++depth;
  // A begin takes the depth before raising it and an end the depth after lowering it, so the two
  // marks line up: outer begin 0, inner begin 1, inner text 2, inner end 1, outer end 0.
  if (kind == kReportCallEnd) at = --depth;
  char text[512];
  int n = 0;
  text[0] = 0;
  if (format) {
    n = vsnprintf(text, sizeof text, format, args);
    if (n < 0) n = 0;
    // vsnprintf returns the length it wanted: a text of 700 characters is cut to 511, and n must
    // say so.
    if (n >= int(sizeof text)) n = sizeof text - 1;
  }
  // Runs with m_lock held, so a sink must not log through the same hub or it would wait for
  // itself.
  m_sink->WriteRecord(ThreadNumber(), client, level, kind, at, text, size_t(n));
}

void tReportLog::CallBegin(tReportLogClient* client, int level, const char* format, va_list args) {
  Write(client, level, kReportCallBegin, format, args);
}

void tReportLog::Print(tReportLogClient* client, int level, const char* format, va_list args) {
  Write(client, level, kReportText, format, args);
}

void tReportLog::CallEnd(tReportLogClient* client) {
  // Only fills the argument; with a null format Write never reads it.
  va_list none;
  memset(&none, 0, sizeof none);
  Write(client, 0, kReportCallEnd, nullptr, none);
}

// Hub and parent are kept as plain pointers and used up to destruction, so both must outlive the
// client. A null hub gives a client that logs nothing.
tReportLogClient::tReportLogClient(tReportLog* hub, tReportLogClient* parent, const char* name)
    : m_hub(hub), m_parent(parent), m_name(name ? name : "") {
  if (m_hub) m_hub->AddClient();
  m_record.log = this;
}

tReportLogClient::~tReportLogClient() {
  if (m_hub) m_hub->RemoveClient();
}

// Joins the names from the topmost parent down: "Encoder" under "Job" gives "Job.Encoder". Empty
// names add no dot.
std::string tReportLogClient::Path() const {
  std::string up = m_parent ? m_parent->Path() : std::string();
  if (m_name.empty()) return up;
  return up.empty() ? m_name : up + "." + m_name;
}

int tReportLogClient::GetLevel() { return m_hub ? m_hub->GetLevel() : 0; }
bool tReportLogClient::IsEnabled(int level) { return m_hub && m_hub->IsEnabled(level); }
int tReportLogClient::GetError() { return m_hub ? m_hub->GetError() : 0; }
int tReportLogClient::SetError(int value) { return m_hub ? m_hub->SetError(value) : 0; }

void tReportLogClient::VPrint(int level, const char* format, va_list args) {
  if (m_hub) m_hub->Print(this, level, format, args);
}

void tReportLogClient::Print(int level, const char* format, ...) {
  va_list a;
  va_start(a, format);
  VPrint(level, format, a);
  va_end(a);
}

tLogCallRecord* tReportLogClient::CallBegin(int level, const char* format, ...) {
  va_list a;
  va_start(a, format);
  if (m_hub) m_hub->CallBegin(this, level, format, a);
  va_end(a);
  // Every call gets the same member record, which holds nothing about the single call; the depth
  // lives in the hub.
  return &m_record;
}

void tReportLogClient::VPrintEx(int, int level, const char* format, va_list args) { VPrint(level, format, args); }

void tReportLogClient::CallEnd(tLogCallRecord*) {
  if (m_hub) m_hub->CallEnd(this);
}

void MediaLog_Printf(tLog* log, int level, const char* format, ...) {
  if (!log) return;
  va_list a;
  va_start(a, format);
  log->VPrint(level, format, a);
  va_end(a);
}

bool tReportFile::Create(const char* path, const char* version) {
  Close();
  if (!path || !*path) {
    errno = EINVAL;
    return false;
  }
  const int fd = kelvo::fileio::OpenPrivateForWriting(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) return false;
  // On success the stream owns the descriptor and fclose closes it; only after a failure is it
  // closed by hand.
  m_file = fdopen(fd, "w");
  if (!m_file) {
    close(fd);
    return false;
  }
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm t;
  gmtime_r(&tv.tv_sec, &t);
  fprintf(m_file, "%02d.%02d.%04d %02d:%02d:%02d.%03d [%04lu] (GMT) Logging started. Version: \"%s\", File: \"%s\"\n",
          t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, int(tv.tv_usec / 1000),
          (unsigned long)ThreadNumber(), version, path);
  fprintf(m_file, "%s\n", std::string(70, '-').c_str());
  // Puts the header on disk at once; later records stay in the stream's buffer until it fills or
  // is closed.
  fflush(m_file);
  return true;
}

void tReportFile::Close() {
  if (m_file) fclose(m_file);
  m_file = nullptr;
}

void tReportFile::WriteRecord(uint64_t thread, tReportLogClient* client, int level, int kind, int depth,
                              const char* text, size_t length) {
  if (!m_file) return;
  // A text's own line feed would leave an empty line: the line has one.
  while (length && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm t;
  gmtime_r(&tv.tv_sec, &t);
  char line[512];
  int n = snprintf(line, sizeof line, "%02u:%02u:%02u.%03u - %05u.%03u [%08lu] %c: ", unsigned(t.tm_hour),
                   unsigned(t.tm_min), unsigned(t.tm_sec), unsigned(tv.tv_usec / 1000), m_sessionMs / 1000,
                   m_sessionMs % 1000, (unsigned long)thread, LevelLetter(level));
  std::string s(line, size_t(n > 0 ? n : 0));
  if (depth < 0) depth = 0;
  // Indentation is one dot per level, 32 at most, so deep recursion cannot use up the line.
  s.append(size_t(depth > 32 ? 32 : depth), '.');
  s += kind == kReportCallBegin ? '{' : kind == kReportCallEnd ? '}' : ' ';
  s += ' ';
  const std::string path = client ? client->Path() : std::string();
  s += path;
  // Call marks join path and text with a dot, plain texts with a space: a begin at depth 1 reads
  // ".{ Job.Encoder.Open()".
  if (length) s += (kind != kReportText && !path.empty()) ? '.' : ' ';
  // Prefix and text together are cut to 511 bytes, and the line feed is added after that, so even
  // a cut line ends properly.
  if (s.size() > 511) s.resize(511);
  s.append(text, length);
  if (s.size() > 511) s.resize(511);
  s += '\n';
  fwrite(s.data(), 1, s.size(), m_file);
}
