// Feeds bytes to the SIP engine as a TCP stream in pieces: reassembly,
// dispatch, the answers outside dialogs and, with a registrar, the register
// dialog's handling of responses.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/base/task_manager.h"
#include "engine/signalling/sip/engine/sip_engine.h"
#include "tests/engine/transport/fake_channel.h"

using namespace Norvan;

// Builds a task manager, an engine and a fake channel for each input, so the objects made here
// don't outlive one run. The low bit of the first byte turns the registrar on, the second byte
// sets the piece length, and the rest is the stream. A two-byte input still starts and tears down
// the engine, with nothing to read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    bool registrar = data[0] & 1;
    // Ranges from 1 to 64, so the loop below always advances: a byte of 200 gives 200 % 64 + 1 =
    // 9.
    size_t piece = size_t(data[1] % 64) + 1;
    data += 2;
    size -= 2;
    tiTaskManager* manager = CreateTaskManager("fuzz", kelvo::intrusive_ptr<tNorvanLog>());
    {
        // Scoped so that the engine and the local channel pointers are gone before the manager is
        // released.
        std::unique_ptr<tSipSignallingEngine> engine(
            CreateNorvanSip(nullptr, manager, kelvo::intrusive_ptr<tNorvanLog>()));
        tTransportChannelPtr transport(new transport_test::FakeChannel(manager));
        engine->SetTransport(transport);
        tsSipSignallingConfiguration c;
        std::strcpy(c.localUser.authName, "alice");
        std::strcpy(c.localUser.authPassword, "secret");
        std::strcpy(c.localUser.authDomain, "127.0.0.1");
        c.registrar.use = registrar;
        std::strcpy(c.registrar.domain, "127.0.0.1");
        c.registrar.port = 5070;
        engine->Start(&c);
        tTransportChannelPtr channel = engine->Channel();
        if (channel && registrar) engine->OnTransportConnect(channel, nullptr, CS_CONNECTED);
        tsSockAddress from(0x7F000001, 5070);
        for (size_t at = 0; channel && at < size; at += piece) {
            size_t n = size - at < piece ? size - at : piece;
            engine->OnTransportRead(channel, &from, data + at, n);
            // Fetched again after each read, so feeding stops once the engine has no channel.
            channel = engine->Channel();
        }
        engine->DropRegisterDialog();
    }
    manager->Release();
    return 0;
}
