#pragma once

// The call-manager log: one process-wide object that forwards every line to
// the file log attached at the time, and the clean-up of old log folders.

#include <ctime>
#include <string>

#include "engine/base/kelvo.h"
#include "engine/base/norvan_log.h"

namespace Tandemo {

// Makes fileLog (possibly empty) the process-wide file log and answers the
// process-wide call-manager log.
kelvo::intrusive_ptr<Norvan::tNorvanLog> AttachLogClient(kelvo::intrusive_ptr<Norvan::tNorvanLog> fileLog);

// Writes text unchanged into the call-manager log.
extern "C" void g_InternalLoggerPrintf(const char* text);

// "%04u_%02u_%02u-%02u_%02u_%02u_%04u" of the local time of `now`.
std::string DatedFolderName(const struct timespec& now);
// True for a name of that form.
bool IsDatedFolderName(const char* name);

// Removes the dated log folders inside `parent` last modified before
// `threshold`; never follows a symbolic link and never leaves `parent`.
// 0, or 7 when `parent` cannot be opened.
int CleanLogFolders(const std::string& parent, time_t threshold);

// Creates every folder on the way to the last separator of path ('/' or
// '\\'), each the user's only (0700); folders already there are kept as
// they are.
void MakeFoldersFor(const std::string& path);

// Local midnight `days` days before `now`.
time_t MidnightDaysBefore(time_t now, int days);

// The JSON description of the processor; built once per process.
const char* CpuDescription();

}  // namespace Tandemo
