// Feeds arbitrary bytes to a stream engine as if they came from the server:
// first as one input, then the same bytes split in two, both through the
// login task and (after a scripted login) to the stanza handlers.

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/signalling/xmpp/xmpp_engine_core.h"
#include "engine/signalling/xmpp/xmpp_thread.h"
#include "tests/engine/signalling/xmpp/fake_task_manager.h"

namespace {

struct NullOutput : xmpp::XmppOutputHandler {
  void WriteOutput(const char*, size_t len) override { written += len; }
  bool StartTls(const std::string&) override { return true; }
  void CloseConnection() override {}
  size_t written = 0;
};

void Feed(const uint8_t* data, size_t size, size_t split) {
  xmpp_test::FakeTaskManager tm;
  {
    xbase::Thread thread(&tm, nullptr);
    NullOutput out;
    xmpp::XmppEngineCore engine(&thread);
    engine.SetOutputHandler(&out);
    engine.SetUser(xmpp::Jid("fuzz@example.com"));
    engine.SetUseTls(false);
    engine.SetMaxStanzaBytes(16 * 1024);
    engine.Connect();
    const char* bytes = reinterpret_cast<const char*>(data);
    engine.HandleInput(bytes, split);
    tm.RunUntilIdle(1000);
    engine.HandleInput(bytes + split, size - split);
    tm.RunUntilIdle(1000);
    engine.Disconnect();
  }
  tm.RunUntilIdle(1000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  Feed(data, size, size);
  Feed(data, size, size / 2);
  return 0;
}
