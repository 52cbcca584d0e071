#pragma once

// The contract with the VNC library loaded at run time: its entry points,
// the server and client objects, their notifications, and the records
// handed over (their layout is fixed: both sides read them by offset).

#include <cstddef>
#include <cstdint>

#include "engine/base/norvan_log.h"
#include "engine/base/task_manager.h"
#include "engine/transport/transport_channel.h"

namespace Norvan {

constexpr uint32_t kVncInterfaceVersion = 5;

struct tsVncServerParams {
  char key[8];  // 7 characters and a terminating zero
  int32_t bitrateLevel;
  int32_t bitrateLevelMax;
};
static_assert(sizeof(tsVncServerParams) == 16, "library record");

struct tsVncConnectParams {
  tsSockAddress server;
  char key[8];          // at most 8 characters, zero-padded
  uint32_t localCount;  // at most 8
  tsSockAddress local[8];
};
static_assert(sizeof(tsSockAddress) == 16, "library record");
static_assert(offsetof(tsVncConnectParams, key) == 16 &&
                  offsetof(tsVncConnectParams, localCount) == 24 &&
                  offsetof(tsVncConnectParams, local) == 32 && sizeof(tsVncConnectParams) == 160,
              "library record");

struct tsVncClientOptions {
  uint8_t fit = 1;  // 1: fit the picture to the window, 0: use scale
  float scale = 1.0f;
  uint8_t background[3] = {0, 0, 0};  // red, green, blue
  uint8_t viewOnly = 0;               // 1: no input is sent
  uint8_t reserved0[2] = {0, 0};
  uint8_t reserved1 = 1;
  int32_t reserved2 = 100;
  int32_t reserved3 = 4;
  float positionX = 0;
  float positionY = 0;
};
static_assert(offsetof(tsVncClientOptions, scale) == 4 &&
                  offsetof(tsVncClientOptions, background) == 8 &&
                  offsetof(tsVncClientOptions, viewOnly) == 11 &&
                  offsetof(tsVncClientOptions, reserved1) == 14 &&
                  offsetof(tsVncClientOptions, reserved2) == 16 &&
                  offsetof(tsVncClientOptions, positionX) == 24 && sizeof(tsVncClientOptions) == 32,
              "library record");

class tiVncServer;
class tiVncClient;

class tiVncServerNotify {
 public:
  // Listening: peers connect to address; an entry of localAddresses whose
  // address is 0 stands for every local interface, with its port.
  virtual void OnVncServerReady(tiVncServer* server, const tsSockAddress* address,
                                const tsSockAddress* localAddresses, unsigned count) = 0;
  virtual void OnVncServerClosed(tiVncServer* server) = 0;

 protected:
  ~tiVncServerNotify() = default;
};

class tiVncClientNotify {
 public:
  virtual void OnVncClientReady(tiVncClient* client) = 0;
  virtual void OnVncClientClosed(tiVncClient* client) = 0;
  virtual void OnVncFrame(tiVncClient* client, const void* data, unsigned length) = 0;

 protected:
  ~tiVncClientNotify() = default;
};

class tiVncServer {
 public:
  virtual void SetLogPath(const char* path) = 0;
  virtual bool Start(void* window, const tsVncServerParams* params, tTransportChannelPtr* channelA,
                     tTransportChannelPtr* channelB) = 0;
  // Stops and frees the server.
  virtual void Release() = 0;

 protected:
  ~tiVncServer() = default;
};

class tiVncClient {
 public:
  // Stops and frees the client.
  virtual void Release() = 0;
  // Operations the call manager does not use.
  virtual void Reserved1() = 0;
  virtual void Reserved2() = 0;
  virtual void Reserved3() = 0;
  virtual void Reserved4() = 0;
  virtual void Reserved5() = 0;
  virtual tsVncClientOptions* GetOptions() = 0;
  virtual void SetOptions(const tsVncClientOptions* options) = 0;
  virtual void SetLogPath(const char* path) = 0;
  virtual bool Start(tTransportChannelPtr* channelA, tTransportChannelPtr* channelB) = 0;

 protected:
  ~tiVncClient() = default;
};

// The library's entry points, resolved by these names.
extern "C" {
typedef tiVncServer* (*tCreateVncServer)(uint32_t version, tiTaskManager* taskManager,
                                         tiVncServerNotify* notify, tNorvanLog* log);
typedef tiVncClient* (*tCreateVncClient)(uint32_t version, tiTaskManager* taskManager,
                                         tiVncClientNotify* notify,
                                         const tsVncConnectParams* connect,
                                         const tsVncClientOptions* options, void* parentWindow,
                                         tNorvanLog* log);
}

}  // namespace Norvan
