#pragma once

// Runs work on a thread of its own and waits for it. Work that does not
// return within the limit is held up for good (an engine lock it waits on
// cannot be given back), so the program ends at once with the message
// rather than hanging the whole run.

#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

// What a callback under test saw: whether it has run, and how many times
// it ran after the call that replaced or cleared it had returned.
struct tCallbackWatch {
  void Entered() { inside = true; }
  void Left() {
    if (gone.load()) ++late;
  }
  bool WaitInside() {
    for (int i = 0; i < 300 && !inside.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return inside.load();
  }
  std::atomic<bool> inside{false}, gone{false};
  std::atomic<int> late{0};
};

inline void RunOrEndTheProgram(const char* heldUp, const std::function<void()>& work,
                               std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done = true;
  });
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done.load() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!done.load()) {
    fprintf(stderr, "%s did not return within %lld ms\n", heldUp, static_cast<long long>(limit.count()));
    fflush(stderr);
    std::_Exit(1);
  }
  worker.join();
}
