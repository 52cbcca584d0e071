#pragma once
// The table sets the MPEG audio classes code with.

class CodecTableSet;

// An installed set of kind standard, or under the test hook
// (AacClasses_SetTestHook) the test's set; null when there is none.
const CodecTableSet* MpaClasses_FindSet(const char* name);
