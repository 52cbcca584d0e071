#pragma once
// What the chat benchmarks share: the application on the offscreen platform
// with the software renderer, a fake agent and the options the transcript
// reads, and the messages they append.

#include "client/app/agent/gui_records.h"

namespace chat_bench {

void setUp();
// Message number n of a chat between Ann and Bob, one second apart, with an
// emoticon, a link and markup to escape.
gui::ChatMessageInfo message(int n);

}  // namespace chat_bench
