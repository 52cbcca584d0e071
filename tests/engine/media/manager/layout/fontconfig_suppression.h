#pragma once

// fontconfig keeps its configuration, made on the first font look-up of the
// overlays' text, until FcFini, which nothing in the process calls: not a
// leak of ours. Include in one file of a test program.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
