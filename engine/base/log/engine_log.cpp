/*
 * Turns print calls into stamped, indented lines in a log file, traces calls per thread, and
 * resolves the folder that the files go to. A tLog facade filters by level and passes the text to
 * its tLogObject, whose tLogFile takes the finished line. SetLevel has to come first: it opens the
 * file and writes the banner, and until then prints and traces put out nothing. Level, error code,
 * call depths and spare call records live in the tLogObject, so facades on one object share them.
 * Lock B is held while a line is formed and written, which keeps lines whole.
 */
#include "engine/base/log/engine_log.h"

#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <new>
#include <string>

#include "engine/base/system/cpu_info.h"
#include "engine/base/text/text_utils.h"

namespace {

const char kVersion[] = "6.1.4.249";

// path is what files are opened under and may change through SetPath, so lock guards it.
// defaultPath is filled once in Folder() and only read afterwards.
struct tLogFolder {
  tCriticalSection lock;
  char path[tLogObjects::kMaxPath];
  char defaultPath[tLogObjects::kMaxPath];
};

// The home folder: $HOME when set, else the user database.
std::string HomeFolder() {
  const char* home = getenv("HOME");
  if (home && home[0]) return home;
  struct passwd entry;
  struct passwd* found = nullptr;
  char storage[4096];
  if (getpwuid_r(getuid(), &entry, storage, sizeof(storage), &found) == 0 && found &&
      found->pw_dir) {
    // pw_dir points into storage, so it has to be copied into the returned string before this
    // function ends.
    return found->pw_dir;
  }
  return std::string();
}

tLogFolder& Folder() {
  // Built on first use, which C++ makes thread-safe for a local static, and never deleted, so it
  // stays valid for code that runs during static destruction.
  static tLogFolder* folder = [] {
    tLogFolder* f = new tLogFolder;
    f->path[0] = 0;
    f->defaultPath[0] = 0;
    Time_tSystemTime now;
    Time_GetSystem(&now);
    char text[tLogObjects::kMaxPath * 2];
    size_t length = String_FormatLen(
        text, sizeof(text), "%s/Library/Logs/NORVAN/vve_%04u-%02u-%02u_%02u-%02u-%02u_%04uv%s",
        HomeFolder().c_str(), now.year, now.month, now.day, now.hour, now.minute, now.second,
        now.millisecond, kVersion);
    // A text of 1032 or more characters leaves both paths empty instead of cut; 1031 is the
    // longest that fits with its terminator.
    if (length < tLogObjects::kMaxPath) {
      String_CopyLen(f->defaultPath, text, sizeof(f->defaultPath));
      String_CopyLen(f->path, text, sizeof(f->path));
    }
    return f;
  }();
  return *folder;
}

// The folder name carries the moment the library was loaded.
const bool g_folderAtLoad = (Folder(), true);

const char* const kLevelNames[] = {"NONE", "ERRORS", "WARNINGS", "FULL"};

// The caller owns the copy and frees it with delete[], as ~tLogObject does. A failed allocation
// gives null, which the banner in SetLevel allows for.
char* DuplicateText(const char* text) {
  size_t length = String_Length(text);
  char* copy = new (std::nothrow) char[length + 1];
  if (copy) String_CopyLen(copy, text ? text : "", length + 1);
  return copy;
}

}  // namespace

// ---- Texts ---------------------------------------------------------------

const char* LogLevel_GetName(int level) {
  return level >= 0 && level <= 3 ? kLevelNames[level] : "";
}

const char* Info_GetVersionString() { return kVersion; }

char* Info_GetBuildString(char* buffer, size_t size) {
  return String_Format(buffer, size, "%s (%s %s) / x86-%u, gcc%u.%u.%u / #%u / (000)", kVersion,
                       "May 29 2020", "05:01:02", 64u, 4u, 2u, 1u, 44u);
}

const char* Error_GetText(int code) {
  static const char* const kTexts[] = {
      "No error",
      "Function is not implemented",
      "Invalid parameter or function call",
      "Device error",
      "Audio is out of synchronization",
      "Audio is stopped",
      "Invalid encoder",
      "Cannot start vocoder thread",
      "Cannot start audio thread",
      "Operation cannot be completed when Audio Engine is started",
      "Operation cannot be completed when the callibration is active",
      "Cannot open calibration file",
      "Cannot find microphone",
      "Cannot find wave output device",
      "Cannot open log file",
      "Cannot open file for Audio Sample trace",
      "Invalid channel number",
      "Audio Wizard is not started",
      "Operation is not accessible while Audio Wizard action is active",
      "Specified Audio Wizard action is not accessible",
      "Cannot open file for playing",
      "Operation cannot be completed when Audio Engine is not started",
      "Device error: another instance is already running",
      "Can't open audio device because it is used by another application",
      "Can't work with audio device because device driver is too old, not WDM",
  };
  // Codes are zero or negative, and the negated code is the index: -14 picks entry 14, "Cannot
  // open log file". The order of the texts is therefore fixed, and the bound -24 has to move when
  // one is added at the end.
  if (code > 0 || code < -24) return "Unknown error";
  return kTexts[-code];
}

// ---- tLogObjects ---------------------------------------------------------

bool tLogObjects::SetPath(const char* path) {
  tLogFolder& folder = Folder();
  tAutoLock lock(folder.lock);
  // Cleared before the checks, so an empty or overlong path leaves no folder at all, not the
  // previous one; GetFullName then yields the bare file name. Files that are already open stay
  // where they are, because the folder is read only when a file is opened.
  folder.path[0] = 0;
  size_t length = String_Length(path);
  if (length == 0) return true;
  if (length + 1 > sizeof(folder.path)) return false;
  String_CopyLen(folder.path, path, sizeof(folder.path));
  return true;
}

bool tLogObjects::GetPath(char* out, size_t size) {
  if (!out || size == 0) return false;
  tLogFolder& folder = Folder();
  tAutoLock lock(folder.lock);
  String_CopyLen(out, folder.path, size);
  return true;
}

bool tLogObjects::GetDefaultPath(char* out, size_t size) {
  if (!out || size == 0) return false;
  // No lock is needed here, since defaultPath does not change once Folder() has returned.
  String_CopyLen(out, Folder().defaultPath, size);
  return out[0] != 0;
}

bool tLogObjects::GetFullName(const char* name, char* out, size_t size) {
  if (!out || size == 0) return false;
  tLogFolder& folder = Folder();
  tAutoLock lock(folder.lock);
  std::string full = folder.path;
  // The slash goes in only between two non-empty parts: "/a" and "b.log" give "/a/b.log", which
  // needs a size of at least 9. An empty folder gives "b.log" alone.
  if (!full.empty() && !String_IsEmpty(name)) full += "/";
  if (name) full += name;
  out[0] = 0;
  if (full.empty() || full.size() + 1 > size) return false;  // never a cut path
  String_CopyLen(out, full.c_str(), size);
  return true;
}

// ---- tLogObject ----------------------------------------------------------

tLogObject::tLogObject(const char* fileName, const char* title)
    : m_error(0),
      m_freeRecords(nullptr),
      m_fileName(DuplicateText(fileName)),
      m_title(DuplicateText(title)),
      m_level(LOG_LEVEL_NONE) {}

// Frees the pooled records, which are those handed back through FreeCallRecord. Close writes out
// what the file still buffers before the object goes away.
tLogObject::~tLogObject() {
  while (m_freeRecords) {
    tLogCallRecord* next = m_freeRecords->next;
    delete m_freeRecords;
    m_freeRecords = next;
  }
  m_file.Close();
  delete[] m_fileName;
  delete[] m_title;
}

// Takes a record from the free list and allocates only when the list is empty. CallBegin calls
// this with m_lockB already held, so the lock must let its owner enter again.
tLogCallRecord* tLogObject::AllocCallRecord() {
  tAutoLock lock(m_lockB);
  tLogCallRecord* record = m_freeRecords;
  if (record) {
    m_freeRecords = record->next;
  } else {
    record = new (std::nothrow) tLogCallRecord;
    if (!record) return nullptr;
  }
  // A reused record still carries its old link and name, so both kinds are wiped.
  memset(record, 0, sizeof(*record));
  return record;
}

// Keeps the record at the head of the free list for the next AllocCallRecord. Handing the same
// record back twice in a row would link it to itself.
void tLogObject::FreeCallRecord(tLogCallRecord* record) {
  if (!record) return;
  tAutoLock lock(m_lockB);
  record->next = m_freeRecords;
  m_freeRecords = record;
}

int tLogObject::GetCallDepth() {
  tAutoLock lock(m_lockB);
  // find, unlike operator[], adds no entry for a thread without open calls.
  auto it = m_depths.find(Thread_GetCurrentHandle());
  return it == m_depths.end() ? 0 : it->second;
}

void tLogObject::IncCallDepth() {
  tAutoLock lock(m_lockB);
  ++m_depths[Thread_GetCurrentHandle()];
}

// Erasing at zero limits the map to threads with open calls, so threads that end leave nothing
// behind. A call with no matching IncCallDepth finds no entry and does nothing.
void tLogObject::DecCallDepth() {
  tAutoLock lock(m_lockB);
  auto it = m_depths.find(Thread_GetCurrentHandle());
  if (it == m_depths.end()) return;
  if (--it->second <= 0) m_depths.erase(it);  // never below 0
}

namespace {

// Returns the length of the stamp, which WriteLine uses as the offset for what follows. A thread
// handle of 77 shows as "[0077] ".
size_t FormatPrefix(char* out, size_t size) {
  Time_tSystemTime now;
  Time_GetSystem(&now);
  return String_FormatLen(out, size, "%02d.%02d.%04d %02d:%02d:%02d.%03d [%04lu] ", now.day,
                          now.month, now.year, now.hour, now.minute, now.second, now.millisecond,
                          static_cast<unsigned long>(Thread_GetCurrentHandle()));
}

}  // namespace

void tLogObject::WritePrefix() {
  char prefix[128];
  size_t length = FormatPrefix(prefix, sizeof(prefix));
  m_file.Write(prefix, length);
}

// Builds the line in one buffer and hands it over in a single Write, so the stamp, the dots and
// the message cannot be separated. At depth 2 the message is preceded by ".. ".
void tLogObject::WriteLine(const char* format, va_list arguments) {
  char line[kMaxLine + 1];
  size_t used = FormatPrefix(line, sizeof(line));
  int depth = GetCallDepth();
  if (depth > 0) {
    if (used + static_cast<size_t>(depth) + 1 >= sizeof(line)) return;
    memset(line + used, '.', static_cast<size_t>(depth));
    used += static_cast<size_t>(depth);
    line[used++] = ' ';
  }
  int written = vsnprintf(line + used, sizeof(line) - used, format, arguments);
  if (written < 0) return;
  // vsnprintf answers the length the full text would have had, so an overlong message is noticed
  // here even though the buffer holds only part of it. With 31 characters of stamp and no dots,
  // 2015 characters of message still fit: 31 + 2015 + 1 = 2047.
  size_t total = used + static_cast<size_t>(written) + 1;  // with the line feed
  if (total > kMaxLine) return;                             // too long: dropped whole
  // Overwrites the terminator of vsnprintf; Write goes by length and needs none.
  line[total - 1] = '\n';
  m_file.Write(line, total);
}

void tLogObject::WriteFormatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteLine(format, args);
  va_end(args);
}

// ---- tLog ----------------------------------------------------------------

tLog::tLog(tLogObject* object, int level) : m_object(object) {
  // The answer of SetLevel is not passed on here. If the file could not be opened, GetError
  // reports it.
  if (level != LOG_LEVEL_NONE) SetLevel(level);
}

int tLog::GetLevel() {
  return m_object ? __atomic_load_n(&m_object->m_level, __ATOMIC_RELAXED) : LOG_LEVEL_NONE;
}

bool tLog::IsEnabled(int level) {
  return m_object && level >= LOG_LEVEL_ERRORS && level <= LOG_LEVEL_FULL &&
         m_object->m_file.IsOpen();
}

int tLog::GetError() { return m_object ? __atomic_load_n(&m_object->m_error, __ATOMIC_RELAXED) : 0; }

// Returns the code that was set before. The new one stays until it is replaced or SetLevel clears
// it, and CallEnd adds it to its lines for as long as it is not 0.
int tLog::SetError(int code) {
  if (!m_object) return 0;
  return __atomic_exchange_n(&m_object->m_error, code, __ATOMIC_SEQ_CST);
}

void tLog::VPrint(int level, const char* format, va_list arguments) {
  if (!m_object || !format || level < LOG_LEVEL_ERRORS || level > LOG_LEVEL_FULL) return;
  tAutoLock lock(m_object->m_lockB);
  // Higher levels are more talkative: at LOG_LEVEL_WARNINGS (2) errors (1) and warnings (2) pass,
  // while level 3 is dropped. Checked under lock B, so SetLevel cannot close the file between the
  // check and the write.
  if (!m_object->m_file.IsOpen() || m_object->m_level < level) return;
  m_object->WriteLine(format, arguments);
}

void tLog::Print(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VPrint(level, format, args);
  va_end(args);
}

void tLog::VPrintEx(int /*ignored*/, int level, const char* format, va_list arguments) {
  VPrint(level, format, arguments);
}

// Logs the start of a call and returns the record that CallEnd needs. Null means the call is not
// traced; the depth is then unchanged, and CallEnd ignores null, so callers can pass the result on
// unchecked.
tLogCallRecord* tLog::CallBegin(int level, const char* format, ...) {
  if (!m_object || !format || level < LOG_LEVEL_ERRORS || level > LOG_LEVEL_FULL) return nullptr;
  tAutoLock lock(m_object->m_lockB);
  if (!m_object->m_file.IsOpen() || m_object->m_level < level) return nullptr;
  tLogCallRecord* record = m_object->AllocCallRecord();
  if (!record) return nullptr;
  char message[1024];
  va_list args;
  va_start(args, format);
  String_VFormatLen(message, sizeof(message), format, args);
  va_end(args);
  // Keeps the text before the first "(" or "|" as the name for the end line: "Open(a, 1)" becomes
  // "Open". Names are cut at 63 characters.
  size_t nameLength = strcspn(message, "(|");
  if (nameLength > sizeof(record->name) - 1) nameLength = sizeof(record->name) - 1;
  memcpy(record->name, message, nameLength);
  record->name[nameLength] = 0;
  record->log = this;
  // Written before the depth grows, while CallEnd lowers the depth before it writes, so both lines
  // of a call have the same indentation and those between them sit one dot deeper.
  m_object->WriteFormatted("Call beg: %s", message);
  m_object->IncCallDepth();
  return record;
}

// Must run on the thread that made the record, because the depth is kept per thread. The depth is
// lowered and the record given back even if the file was closed in the meantime.
void tLog::CallEnd(tLogCallRecord* record) {
  if (!record || !m_object) return;
  tAutoLock lock(m_object->m_lockB);
  m_object->DecCallDepth();
  if (m_object->m_file.IsOpen()) {
    int error = __atomic_load_n(&m_object->m_error, __ATOMIC_RELAXED);
    if (error != 0) {
      m_object->WriteFormatted("Call end: %s; Error = %d", record->name, error);
    } else {
      m_object->WriteFormatted("Call end: %s", record->name);
    }
  }
  m_object->FreeCallRecord(record);
}

// Opens, relabels or closes the log, depending on the new level and on whether the file is open.
// Lock A is always taken before lock B; the reverse order elsewhere could deadlock. An accepted
// level also clears the last error.
bool tLog::SetLevel(int level) {
  if (!m_object || level < LOG_LEVEL_NONE || level > LOG_LEVEL_FULL) return false;
  tLogObject& object = *m_object;
  tAutoLock lockA(object.m_lockA);
  tAutoLock lockB(object.m_lockB);
  __atomic_store_n(&object.m_error, 0, __ATOMIC_RELAXED);
  const int current = object.m_level;
  tLogFile& file = object.m_file;

  if (level == LOG_LEVEL_NONE) {
    if (current == LOG_LEVEL_NONE) return true;
    if (!file.IsOpen()) return false;
    object.WritePrefix();
    file.Printf("Logging %s Stopped.\n", LogLevel_GetName(current));
    __atomic_store_n(&object.m_level, int(LOG_LEVEL_NONE), __ATOMIC_RELAXED);
    file.Close();
    return true;
  }
  if (file.IsOpen()) {
    // A change between levels 1 to 3 keeps the file and its contents, and asking for the current
    // level writes nothing.
    if (level != current) {
      file.Printf("Logging %s Restarted To %s.\n", LogLevel_GetName(current),
                  LogLevel_GetName(level));
      __atomic_store_n(&object.m_level, level, __ATOMIC_RELAXED);
    }
    return true;
  }
  if (!file.Open(object.m_fileName, tFile::kModeWrite, true)) {
    // m_level is left as it was, so a later SetLevel tries to open the file again.
    __atomic_store_n(&object.m_error, LOG_ERROR_CANNOT_OPEN_LOG_FILE, __ATOMIC_RELAXED);
    return false;
  }
  __atomic_store_n(&object.m_level, level, __ATOMIC_RELAXED);
  char dashes[82];
  memset(dashes, '-', 80);
  dashes[80] = '\n';
  dashes[81] = 0;
  // 80 dashes and the line feed; the terminator at index 81 is not written.
  file.Write(dashes, 81);
  object.WritePrefix();
  char build[256];
  Info_GetBuildString(build, sizeof(build));
  file.Printf("(GMT) Logging %s Started. Version: \"%s\". File: \"%s\", Handle = %p\n",
              LogLevel_GetName(level), build, object.m_fileName ? object.m_fileName : "",
              static_cast<void*>(&object));
  static const struct {
    uint32_t bit;
    const char* name;
  } kExtensions[] = {{0x1, "MMX "},     {0x8, "MMXEXT "},   {0x20, "SSE "},
                     {0x40, "SSE2 "},   {0x80, "SSE3 "},    {0x1000, "SSSE3 "},
                     {0x4000, "SSE4.1 "}, {0x10000, "SSE4.2 "}, {0x100000, "AVX"},
                     {0x4, "NEON"}};
  const uint32_t flags = GetCPUSupportFlags();
  char extensions[128] = "";
  // Names appear in table order, not in bit order. Flags of 0x60 match 0x20 and 0x40 and give "SSE
  // SSE2 ".
  for (const auto& extension : kExtensions) {
    if (flags & extension.bit) String_AppendLen(extensions, extension.name, sizeof(extensions));
  }
  file.Printf("CPU Extensions: %s\n", extensions);
  return true;
}
