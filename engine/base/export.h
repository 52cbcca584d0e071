#pragma once

// Marks a function or class as part of liblinkcore.so's exported interface.
// Everything else in the engine is built with hidden visibility.
#define LC_EXPORT __attribute__((visibility("default")))

// Keeps a member of an exported class out of liblinkcore.so's interface.
#define LC_HIDDEN __attribute__((visibility("hidden")))
