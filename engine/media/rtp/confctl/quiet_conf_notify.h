/*
 * Gives the callbacks of tiConfControlNotify empty bodies, so a derived class sees only the calls
 * it overrides and the rest are dropped, with no state kept.
 */
#pragma once

// A conference-control listener that ignores every call; a user overrides
// what it looks at.

#include "engine/media/rtp/confctl/conf_control.h"

// The override keyword on each stub turns a changed signature in the base into a compile error.
struct tQuietConfNotify : tiConfControlNotify {
    // Unless this is overridden, the outgoing record is dropped as well.
    void SendControlPacket(void*, uint32_t, const tConfControlRecord&) override {}
    void OnControlConnect(void*, uint32_t) override {}
    void OnControlDisconnect(void*, uint32_t) override {}
    void OnRemoteInfo(void*, uint32_t, uint32_t, const tConfParticipantInfo&) override {}
    void OnParticipantInfo(void*, uint32_t, const tConfParticipantInfo&) override {}
    void OnParticipantRemoved(void*, uint32_t, uint32_t) override {}
    void OnHideOrLayout(void*, uint32_t, bool, uint32_t, const tConfHideRecord&) override {}
    void OnSourceList1(void*, uint32_t, const tConfSourceEntry1*, uint32_t) override {}
    void OnSourceList2(void*, uint32_t, const tConfSourceEntry2*, uint32_t) override {}
    void OnSourceList3(void*, uint32_t, const tConfSourceEntry3*, uint32_t) override {}
    void OnControlItem(void*, uint32_t, uint32_t, const uint8_t*, uint32_t) override {}
};
