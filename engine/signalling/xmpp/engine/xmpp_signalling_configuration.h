#pragma once

// What the call manager hands the XMPP signalling engine, and the chat-room
// interfaces the engine offers and reports through.

#include <cstdint>
#include <functional>
#include <string>

namespace Norvan {

struct tsClientInfo {
    char name[256] = {};
    char version[256] = {};
    char os[256] = {};
};

struct tsXmppSignallingConfiguration {
    char user[256] = {};
    char password[256] = {};
    char domain[256] = {};
    char displayName[256] = {};
    char server[256] = {};
    uint64_t serverAddress = 0;  // host byte order, low 32 bits; written by the engine
    uint16_t port = 0;
    bool useTls = true;
    tsClientInfo clientInfo;
    uint32_t callSetupTimeout = 0;  // ms; 0: the session's own
    uint32_t pingPeriod = 0;        // ms; 0: 10000
    // Asked on the XMPP thread for each incoming initiate: the keys the
    // answer would carry (SDES keys, DTLS fingerprints). An offer whose audio
    // asks for keys these cannot meet is ended before it rings; unset, none is.
    std::function<void(bool& sdes, bool& dtls)> answerKeys;
};

// Crypto and fingerprint texts of one media kind, for accepts.
struct tsCryptoParameter {
    char crypto[256] = {};
    char fingerprint[256] = {};
};

class tiChatRoomNotify {
public:
    virtual void OnChatMessage(const char* room, const char* nick, const char* stamp, const char* sender,
                               const char* text) = 0;
    virtual void OnChatModerationMessage(const char* room, const char* nick, const char* stamp, const char* sender,
                                         const char* name, const char* data) = 0;
    virtual void OnChatRoomEvent(const char* room, const char* event) = 0;

protected:
    ~tiChatRoomNotify() = default;
};

class tiChatRoomControl {
public:
    virtual int32_t EnterChatRoom(tiChatRoomNotify* notify, const char* room, int32_t history) = 0;
    virtual int32_t LeaveChatRoom(const char* room) = 0;
    virtual int32_t SendChatMessage(const char* room, const char* text) = 0;
    virtual int32_t SendChatModerationMessage(const char* room, const char* name, const char* data) = 0;

protected:
    ~tiChatRoomControl() = default;
};

// Rooms of the client's own (one per call): entered as EnterChatRoom does,
// but a room the entry creates is made members-only, hidden and temporary
// before anyone else can join; one that refuses is left. Left with
// tiChatRoomControl::LeaveChatRoom. Reached through GetSignalingControl.
constexpr int32_t kSignControlPrivateRoom = 0x7072726D;  // "prrm"

class tiPrivateRoomControl {
public:
    virtual int32_t EnterPrivateChatRoom(tiChatRoomNotify* notify, const char* room) = 0;

protected:
    ~tiPrivateRoomControl() = default;
};

// Why the last sign-in failed, in words for the user, when more is known
// than the registration error says (an untrusted server certificate);
// empty otherwise. Reached through GetSignalingControl.
constexpr int32_t kSignControlSignInProblem = 0x73696E70;  // "sinp"

class tiSignInProblem {
public:
    virtual std::string SignInProblem() const = 0;

protected:
    ~tiSignInProblem() = default;
};

}  // namespace Norvan
