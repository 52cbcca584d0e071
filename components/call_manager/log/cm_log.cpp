/*
 * Passes log lines to the file log attached at the moment, erases old dated log folders and
 * describes the processor as JSON. Writers go through the one logger held by g_Logger, which takes
 * its own reference to the attached log under FileLogLock and writes after unlocking, so
 * AttachLogClient can swap logs while other threads write. CleanLogFolders considers just the
 * names that IsDatedFolderName accepts, the form DatedFolderName produces.
 */
#include "components/call_manager/log/cm_log.h"

#include <cjson/cJSON.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/base/system/kdl_cpu_info.h"
#include "engine/base/text/text_utils.h"

namespace Tandemo {

namespace {

std::mutex& FileLogLock() {
    static std::mutex lock;
    return lock;
}

kelvo::intrusive_ptr<Norvan::tNorvanLog>& FileLog() {
    static kelvo::intrusive_ptr<Norvan::tNorvanLog> log;
    return log;
}

// The answer holds its own reference, so a log swapped out by another thread lives until this
// caller is done, and the lock is not held during the write.
kelvo::intrusive_ptr<Norvan::tNorvanLog> CurrentFileLog() {
    std::lock_guard<std::mutex> guard(FileLogLock());
    return FileLog();
}

// Forwards to whatever file log is attached; writes nothing without one.
class tCallManagerLog : public Norvan::tNorvanLog {
public:
    void Printf(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
        kelvo::intrusive_ptr<Norvan::tNorvanLog> file = CurrentFileLog();
        if (!file) return;
        // Each try starts a new va_list, since one already consumed by vsprintf cannot be read
        // again. Length 0 leads to another try, up to three in all, after which the line is
        // dropped; a null line ends the call at once.
        for (int attempt = 0; attempt < 3; ++attempt) {
            va_list args;
            va_start(args, format);
            unsigned length = 0;
            char* line = file->vsprintf(format, length, args);
            va_end(args);
            if (!line) return;
            if (length) {
                file->write(line, length);
                return;
            }
        }
    }
    // No formatting happens here: Printf uses the attached log's vsprintf, and a direct caller
    // gets null with length 0.
    char* vsprintf(const char*, unsigned& length, va_list) override {
        length = 0;
        return nullptr;
    }
    unsigned write(const char* text, unsigned length) override {
        kelvo::intrusive_ptr<Norvan::tNorvanLog> file = CurrentFileLog();
        return file ? file->write(text, length) : 0;
    }
    void AddRef() override { count_.fetch_add(1); }
    // The count starts at 0 and the first holder raises it to 1. fetch_sub answers the value
    // before the subtraction, so 1 marks the last holder.
    void Release() override {
        if (count_.fetch_sub(1) == 1) delete this;
    }

private:
    std::atomic<int> count_{0};
};

kelvo::intrusive_ptr<Norvan::tNorvanLog>& g_Logger() {
    // Kept for the life of the process: log calls come from every thread.
    static kelvo::intrusive_ptr<Norvan::tNorvanLog>* logger =
        new kelvo::intrusive_ptr<Norvan::tNorvanLog>(new tCallManagerLog());
    return *logger;
}

}  // namespace

// fileLog must not be the object answered here, as its write would then call itself without end.
kelvo::intrusive_ptr<Norvan::tNorvanLog> AttachLogClient(kelvo::intrusive_ptr<Norvan::tNorvanLog> fileLog) {
    // Declared outside the locked block so that the old log is let go after the mutex is free. If
    // its destructor logged a line under the lock, CurrentFileLog would wait on the same
    // non-recursive mutex.
    kelvo::intrusive_ptr<Norvan::tNorvanLog> previous;
    {
        std::lock_guard<std::mutex> guard(FileLogLock());
        previous = FileLog();
        FileLog() = fileLog;
    }
    return g_Logger();
}

extern "C" void g_InternalLoggerPrintf(const char* text) {
    // The text travels as an argument, so a percent sign in it is printed and not read as a
    // format.
    if (text) g_Logger()->Printf("%s", text);
}

std::string DatedFolderName(const struct timespec& now) {
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    char name[64];
    // tm_year 124 becomes 2024, tm_mon 2 becomes 03, and 45000000 ns / 1000000 = 45 ms becomes
    // 0045.
    std::snprintf(name, sizeof name, "%04u_%02u_%02u-%02u_%02u_%02u_%04u", unsigned(local.tm_year + 1900),
                  unsigned(local.tm_mon + 1), unsigned(local.tm_mday), unsigned(local.tm_hour),
                  unsigned(local.tm_min), unsigned(local.tm_sec), unsigned(now.tv_nsec / 1000000));
    return name;
}

// Checks the form alone: 24 characters, digits at each d and the exact separators elsewhere. A
// month of 99 passes too.
bool IsDatedFolderName(const char* name) {
    // dddd_dd_dd-dd_dd_dd_dddd
    static const char kPattern[] = "dddd_dd_dd-dd_dd_dd_dddd";
    if (!name || std::strlen(name) != sizeof kPattern - 1) return false;
    for (size_t i = 0; kPattern[i]; ++i) {
        if (kPattern[i] == 'd' ? (name[i] < '0' || name[i] > '9') : name[i] != kPattern[i]) return false;
    }
    return true;
}

namespace {

void EraseContents(int fd);

// Removes the folder name of the open folder dfd and everything in it.
void EraseDir(int dfd, const char* name) {
    int sub = openat(dfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0) EraseContents(sub);
    // Works on an empty folder only, hence after the contents. A failure is ignored and the folder
    // stays.
    unlinkat(dfd, name, AT_REMOVEDIR);
}

// Removes everything inside the open folder fd, then nothing else; links are
// removed as links, never followed.
void EraseContents(int fd) {
    // On success dir owns fd and closedir closes it; on failure it must be closed by hand. Either
    // way the caller has given fd away.
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return;
    }
    // Names are gathered before anything is removed, because removing entries during a readdir
    // scan leaves it unspecified what the scan still returns.
    std::vector<std::string> names;
    while (struct dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
    }
    int dfd = dirfd(dir);
    for (const std::string& name : names) {
        struct stat st;
        if (fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            EraseDir(dfd, name.c_str());
        } else {
            unlinkat(dfd, name.c_str(), 0);
        }
    }
    // dfd belongs to dir, so this has to follow the last removal.
    closedir(dir);
}

}  // namespace

int CleanLogFolders(const std::string& parent, time_t threshold) {
    int fd = open(parent.empty() ? "/" : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 7;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return 7;
    }
    std::vector<std::string> old;
    int dfd = dirfd(dir);
    while (struct dirent* e = readdir(dir)) {
        if (!IsDatedFolderName(e->d_name)) continue;
        struct stat st;
        if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // A folder stamped exactly at threshold stays. A folder's time moves when entries are
        // added, removed or renamed in it, not when a file already there grows.
        if (S_ISDIR(st.st_mode) && st.st_mtime < threshold) old.push_back(e->d_name);
    }
    for (const std::string& name : old) EraseDir(dfd, name.c_str());
    closedir(dir);
    return 0;
}

void MakeFoldersFor(const std::string& path) {
    // Private folders, as every folder the engine makes for its files.
    Dir_CreateRecursive(path.c_str(), 1);
}

time_t MidnightDaysBefore(time_t now, int days) {
    // With days 3, Wednesday 15:30 becomes Sunday 15:30, and clearing the time fields then gives
    // Sunday 00:00. With days 0 it is today's midnight.
    time_t t = now - time_t(days) * 86400;
    struct tm local;
    localtime_r(&t, &local);
    local.tm_sec = local.tm_min = local.tm_hour = 0;
    // Daylight saving may differ between t and that midnight, so mktime has to work it out anew.
    local.tm_isdst = -1;
    return mktime(&local);
}

namespace {

std::string BuildCpuDescription() {
    static const char* const kClasses[] = {"GENERIC", "PPro",     "PMMX",     "K6MMX",    "K6-3DNow",
                                           "PII",     "M2",       "PIII",     "PIV",      "PM",
                                           "PIV_Plus", "PM_Plus", "PIV_64K7", "A64",      "Itanium",
                                           "Core-2",  "Atom",     "Core-i5",  "Core-i7"};
    // Each row carries its own bit, so the rows follow output order: hyper-threading is bit 10 yet
    // comes last.
    static const struct {
        const char* name;
        int bit;
    } kFlags[] = {{"MMX", 0},          {"P6", 1},          {"3DNow", 2},     {"MMX2", 3},
                  {"3DNowEx", 4},      {"SSE1", 5},        {"SSE2", 6},      {"SSE3", 7},
                  {"PNI", 8},          {"AMD-64/EM64T", 9}, {"SSE2_MMX", 11}, {"SSSE3", 12},
                  {"SSSE3_MMX", 13},   {"SSE4_1", 14},     {"SSE4_1_MMX", 15}, {"SSE4_2", 16},
                  {"SSSE4.A", 17},     {"POPCNT", 18},     {"CRC32", 19},    {"hyper-threading", 10}};
    static const char* const kHt[] = {"not capable", "enabled", "disabled", "capable but not enabled",
                                      "cannot be detected"};
    cJSON* root = cJSON_CreateObject();
    KDL_CPUIdData* data = nullptr;
    // The block comes from malloc through this callback and is therefore returned with std::free.
    uint32_t count = KDL_InterrogateCPUId(&data, [](size_t bytes) { return std::malloc(bytes); });
    std::string brand;
    if (data && count) {
        std::vector<char> text(KDL_GetCPUBrandStringLength(data, count) + 1, 0);
        KDL_GetCPUBrandString(text.data(), data, count);
        brand = text.data();
    }
    std::free(data);
    cJSON_AddStringToObject(root, "name", brand.c_str());
    cJSON* details = cJSON_AddObjectToObject(root, "details");
    uint32_t index = KDL_GetCPULUTIndex();
    // The position in kClasses is the index itself, so the order of the names matters; an index
    // past the end reads as GENERIC.
    cJSON_AddStringToObject(details, "index", index < sizeof kClasses / sizeof *kClasses ? kClasses[index] : "GENERIC");
    uint32_t logical = 0, physical = 0;
    int ht = KDL_CPUCount(&logical, &physical);
    cJSON_AddNumberToObject(details, "physical", physical);
    cJSON_AddNumberToObject(details, "logical", logical);
    // 2 physical and 4 logical give 8. The double keeps the product from wrapping at 32 bits.
    cJSON_AddNumberToObject(details, "total", double(physical) * logical);
    uint32_t flags = KDL_GetCPUSupportFlags();
    // Flags 0x60 have bits 5 and 6 set, so SSE1 and SSE2 become 1 and the others 0.
    for (const auto& f : kFlags) cJSON_AddNumberToObject(details, f.name, (flags >> f.bit) & 1);
    cJSON_AddStringToObject(details, "hyper-threading-status", ht >= 0 && ht <= 4 ? kHt[ht] : "cannot be detected");
    uint32_t caches = KDL_GetCacheDescriptorsNumber();
    if (caches) {
        std::vector<KDL_CacheDescriptor> list(caches);
        KDL_GetCacheDescriptors(list.data());
        cJSON* array = cJSON_AddArrayToObject(root, "cache");
        for (const auto& c : list) {
            static const char* const kTypes[] = {"unknown", "data", "code", "trace", "undefied"};
            static const char* const kSpeeds[] = {"unknown", "cpu_speed", "half_cpu_speed", "memory_bus_speed",
                                                  "max_index"};
            cJSON* item = cJSON_CreateObject();
            cJSON_AddStringToObject(item, "type", c.type <= 4 ? kTypes[c.type] : "unknown");
            cJSON_AddNumberToObject(item, "level", c.level);
            cJSON_AddNumberToObject(item, "AssociativityWays", c.ways);
            cJSON_AddNumberToObject(item, "exclusive", c.exclusive ? 1 : 0);
            cJSON_AddStringToObject(item, "speed", c.speed <= 4 ? kSpeeds[c.speed] : "unknown");
            if (brand.find("AMD") != std::string::npos) cJSON_AddNumberToObject(item, "lines_per_tag", c.linesPerTag);
            cJSON_AddNumberToObject(item, "size", c.size);
            cJSON_AddNumberToObject(item, "line_size", c.lineSize);
            if (c.sectorSize) cJSON_AddNumberToObject(item, "sector_size", c.sectorSize);
            else cJSON_AddStringToObject(item, "sector_size", "not sectored");
            cJSON_AddItemToArray(array, item);
        }
    }
    // The machine's model as the firmware names it, and its kind as the
    // kernel does.
    char model[256] = {};
    if (FILE* f = std::fopen("/sys/devices/virtual/dmi/id/product_name", "r")) {
        if (std::fgets(model, sizeof model, f)) model[std::strcspn(model, "\n")] = 0;
        std::fclose(f);
    }
    if (model[0]) cJSON_AddStringToObject(root, "hw.model", model);
    struct utsname names;
    if (uname(&names) == 0 && names.machine[0]) cJSON_AddStringToObject(root, "hw.machine", names.machine);
    char* printed = cJSON_Print(root);
    // The text is copied before the printed buffer and the tree are freed; a failed print gives an
    // empty description.
    std::string text = printed ? printed : "";
    cJSON_free(printed);
    cJSON_Delete(root);
    return text;
}

}  // namespace

const char* CpuDescription() {
    // The string is never destroyed, so the pointer handed out stays valid even during process
    // exit.
    static const std::string* text = new std::string(BuildCpuDescription());
    return text->c_str();
}

}  // namespace Tandemo
