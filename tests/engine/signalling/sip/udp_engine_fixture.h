#pragma once

// One of our SIP engines on a free UDP port of 127.0.0.1 as user alice with
// PCMU, on its own signalling thread, reporting into a CallSink.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/base/net/host_resolver.h"
#include "engine/base/task_manager.h"
#include "engine/signalling/sip/engine/sip_engine.h"
#include "engine/transport/transport.h"
#include "tests/engine/signalling/sip/call_sink.h"
#include "tests/engine/signalling/sip/kamailio_fixture.h"
#include "tests/engine/signalling/sip/run_on.h"

namespace sip_test {

class UdpEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = CreateTaskManager("CM:signalling", kelvo::intrusive_ptr<tNorvanLog>());
        ASSERT_EQ(0, manager->Start());
        transport = CreateNorvanTransport(manager, kelvo::intrusive_ptr<tNorvanLog>(), nullptr);
        PrepareTransport();
        tsSipSignallingConfiguration c;
        std::strcpy(c.localUser.authName, "alice");
        std::strcpy(c.localUser.authDomain, "127.0.0.1");
        port = FreePort();
        c.sipPort = uint16_t(port);
        Configure(c);
        RunOn(manager, [&] {
            engine.reset(CreateNorvanSip(tiCallIdHelper::GetSimpleCallIdHelper(), manager, EngineLog()));
            engine->SetNotify(&sink);
            engine->SetTransport(SignallingChannel());
            EXPECT_EQ(ExpectedStart(), engine->Start(&c));
            tsSignCodecDescription pcmu;
            pcmu.mediaType = 0;
            std::strcpy(pcmu.name, "PCMU");
            pcmu.payloadType = 0;
            pcmu.clockRate = 8000;
            engine->AddCodecs(&pcmu, 1, false);
        });
    }
    // The engine's log: SIPLOG names a file, else none.
    virtual kelvo::intrusive_ptr<tNorvanLog> EngineLog() {
        return getenv("SIPLOG") ? CreateNorvanLog(getenv("SIPLOG")) : kelvo::intrusive_ptr<tNorvanLog>();
    }
    // The signalling route: "Udp", or "Tcp" for a listening port without registrar.
    virtual const char* Protocol() const { return "Udp"; }
    // Transport settings before the first channel is made.
    virtual void PrepareTransport() {}
    virtual int32_t ExpectedStart() const { return kSignOk; }
    virtual void Configure(tsSipSignallingConfiguration&) {}
    virtual tTransportChannelPtr SignallingChannel() { return transport->CreateChannel(Protocol()); }
    void TearDown() override {
        RunOn(manager, [&] { engine.reset(); });
        transport = nullptr;
        manager->Stop();
        manager->Release();
        Norvan::AsyncResolver::SetLookup(nullptr);  // a test's stand-in name server ends with it
    }

    tiTaskManager* manager = nullptr;
    tTransportPtr transport;
    std::unique_ptr<tSipSignallingEngine> engine;
    CallSink sink;
    int port = 0;
};

}  // namespace sip_test
