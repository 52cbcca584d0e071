// The media manager's "3d." options: the avatar wrapper's settings and life.
#include <cstring>

#include "engine/media/manager/avatar/sv_wrapper.h"
#include "engine/media/manager/media_engine.h"
#include "engine/media/manager/option_values.h"

namespace Norvan {

// With a wrapper: re-apply the settings, then start it again.
void tMediaEngine::Opt3dApply(const char* setter) {
    // Some setters call this with optionLock_ already held, others without, which works because
    // the mutex is recursive. Errors are only logged, so the setters still answer 0 and the new
    // setting stays stored. A failed update does not prevent the start.
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    if (!svWrapper_) return;
    int rc = svWrapper_->update(svParams_);
    if (rc != 0) Log("CM: tMediaEngine::%s update err: %d", setter, rc);
    rc = svWrapper_->start();
    if (rc != 0) Log("CM: tMediaEngine::%s start err: %d", setter, rc);
}

unsigned tMediaEngine::Opt3dEnabledSet(void*, const char* value) {
    bool on;
    if (!options_set(value, on)) return 2;
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    // Switching on twice keeps the running wrapper. Switching off always goes on to the delete,
    // which does nothing for a null pointer.
    if (on && svWrapper_) return 0;
    Log("MM: tMediaEngine::Opt3dEnabledSet new [%u]", on ? 1u : 0u);
    if (!on) {
        delete svWrapper_;
        svWrapper_ = nullptr;
        return 0;
    }
    tSVWrapper* wrapper = tSVWrapper::Create(log_);
    // Settings made while no wrapper existed were kept in svParams_ and reach the new wrapper
    // here.
    int rc = wrapper->init(svParams_);
    const bool initFailed = rc != 0;
    if (initFailed) {
        Log("CM: tMediaEngine::Opt3dEnabledSet init err: %d", rc);
    } else {
        rc = wrapper->start();
        if (rc != 0) Log("CM: tMediaEngine::Opt3dEnabledSet start err: %d", rc);
    }
    // Before the streams the engine takes no hooks yet: the wrapper starts
    // with them.
    bool voice, video;
    StreamKinds(&voice, &video);
    // Only a failed start is forgiven, not a failed init, and only while voice or video is
    // missing. With just a voice channel the wrapper is kept for AvatarStart to start later; with
    // both kinds present the error stands and the wrapper is deleted.
    if (rc != 0 && !initFailed && !(voice && video)) {
        Log("MM: tMediaEngine::Opt3dEnabledSet: starts with the streams");
        rc = 0;
    }
    if (rc != 0) {
        delete wrapper;
        return static_cast<unsigned>(rc);
    }
    // Stored only once it is usable or waiting for its streams, so a non-null svWrapper_ means
    // that init succeeded.
    svWrapper_ = wrapper;
    return 0;
}

// Reports whether at least one voice and one video channel exist; both are false for an empty map.
// Opt3dEnabledSet calls this while holding optionLock_, so channelLock_ comes second, and code
// taking the two in the opposite order could deadlock.
void tMediaEngine::StreamKinds(bool* voice, bool* video) {
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    *voice = *video = false;
    for (auto& entry : channels_) {
        *voice = *voice || entry.second->type == eMediaVoice;
        *video = *video || entry.second->type == eMediaVideo;
    }
}

// Gives a wrapper whose first start was put off its next chance. A failure is only logged, and the
// wrapper stays for another attempt.
void tMediaEngine::AvatarStart() {
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    if (svWrapper_ && svWrapper_->start() != 0) Log("MM: tMediaEngine::StartStreaming: m_SVWrapper->start() failed");
}

void tMediaEngine::AvatarStop() {
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    if (svWrapper_ && svWrapper_->stop() != 0) Log("MM: tMediaEngine::FinishStreaming: m_SVWrapper->stop() failed");
}

unsigned tMediaEngine::Opt3dEnabledGet(void*, char* buffer, size_t length) {
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    // Reports whether a wrapper exists, not whether its start succeeded.
    return options_get(svWrapper_ != nullptr, buffer, length) ? 0 : 6;
}

unsigned tMediaEngine::Opt3dFrfSet(void*, const char* value) {
    if (!value) return 2;
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    // An unchanged value returns early, which spares a running wrapper an update and restart.
    if (svParams_.avatar == value) return 0;
    svParams_.avatar = value;
    // Without a wrapper the value is only stored, and init receives it when the avatar is enabled.
    if (!svWrapper_) return 0;
    Log("MM: tMediaEngine::Opt3DFrfSet new [%s]", value);
    Opt3dApply("Opt3DFrfSet");
    return 0;
}

unsigned tMediaEngine::Opt3dFrfGet(void*, char* buffer, size_t length) {
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    return options_get_text(svParams_.avatar.c_str(), buffer, length) ? 0 : 6;
}

unsigned tMediaEngine::Opt3dImgSet(void*, const char* value) {
    if (!value) return 2;
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    if (svParams_.background == value) return 0;
    svParams_.background = value;
    // Background text and colour exclude each other: a name such as "room.png" turns the colour
    // off, an empty text turns it on.
    svParams_.useColour = !*value;
    if (!svWrapper_) return 0;
    Log("MM: tMediaEngine::Opt3dImgSet new [%s]", value);
    Opt3dApply("Opt3dImgSet");
    return 0;
}

unsigned tMediaEngine::Opt3dImgGet(void*, char* buffer, size_t length) {
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    return options_get_text(svParams_.background.c_str(), buffer, length) ? 0 : 6;
}

unsigned tMediaEngine::Opt3dColorSet(void*, const char* value) {
    uint32_t colour;
    if (!options_set(value, colour)) return 2;
    {
        // The lock covers only the comparison and the store; Opt3dApply takes it again for the
        // wrapper.
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        if (svParams_.colour == colour) return 0;
        svParams_.colour = colour;
        // A changed colour also switches the background over to colour, while the stored
        // background text is kept.
        svParams_.useColour = true;
    }
    Log("MM: tMediaEngine::Opt3dColorSet new [%u]", colour);
    Opt3dApply("Opt3dColorSet");
    return 0;
}

unsigned tMediaEngine::Opt3dColorGet(void*, char* buffer, size_t length) {
    return UintGet(svParams_.colour, buffer, length);
}

// An enumerated avatar setting: stored, and handed to a running wrapper.
unsigned tMediaEngine::Opt3dEnumSet(const char* value, const tOptionEnumItem* items, int32_t& field,
                                    const char* setter) {
    // The text is looked up in the item table first, so an unknown name returns 2 and leaves the
    // field untouched. The field is a reference into svParams_, which is why it is compared and
    // written under the lock. The setter name serves only the log.
    int v;
    if (!options_set_enum(value, items, v)) return 2;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        if (field == v) return 0;
        field = v;
    }
    Log("MM: tMediaEngine::%s new [%d]", setter, v);
    Opt3dApply(setter);
    return 0;
}

// The field comes in by reference so that it is read after the lock is taken; passed by value, it
// would be read before.
unsigned tMediaEngine::Opt3dEnumGet(const tOptionEnumItem* items, const int32_t& field, char* buffer,
                                    size_t length) {
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    return options_get_enum(field, items, buffer, length) ? 0 : 6;
}

unsigned tMediaEngine::Opt3dQualitySet(void*, const char* value) {
    return Opt3dEnumSet(value, OPTIONS_ENUM_3D_QUALITY, svParams_.quality, "Opt3dQualitySet");
}

unsigned tMediaEngine::Opt3dQualityGet(void*, char* buffer, size_t length) {
    return Opt3dEnumGet(OPTIONS_ENUM_3D_QUALITY, svParams_.quality, buffer, length);
}

unsigned tMediaEngine::Opt3dDebugSet(void*, const char* value) {
    return Opt3dEnumSet(value, OPTIONS_ENUM_3D_DEBUG, svParams_.debug, "Opt3dDebugSet");
}

unsigned tMediaEngine::Opt3dDebugGet(void*, char* buffer, size_t length) {
    return Opt3dEnumGet(OPTIONS_ENUM_3D_DEBUG, svParams_.debug, buffer, length);
}

// Unlike the other settings this text is not stored: it goes straight to the wrapper, whose own
// code is returned. A value sent before enabling is answered with 4 and is not replayed later.
unsigned tMediaEngine::Opt3dValueSet(void*, const char* value) {
    if (!value) return 2;
    Log("MM: tMediaEngine::Opt3dValueSet new [%s]", value);
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    // Without a wrapper nothing takes the text.
    if (!svWrapper_) return 4;
    return static_cast<unsigned>(svWrapper_->set_3d_value(value));
}

// The text is not kept by the setter, so there is nothing to read back.
unsigned tMediaEngine::Opt3dValueGet(void*, char*, size_t) { return 7; }

unsigned tMediaEngine::Opt3dLsFastSet(void*, const char* value) {
    bool v;
    if (!options_set(value, v)) return 2;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        // Compared under the lock, so that setting the same value again does not restart the
        // wrapper.
        if (svParams_.lsFast == v) return 0;
        svParams_.lsFast = v;
    }
    Log("MM: tMediaEngine::Opt3dLsFastSet new [%u]", v ? 1u : 0u);
    Opt3dApply("Opt3dLsFastSet");
    return 0;
}

unsigned tMediaEngine::Opt3dLsFastGet(void*, char* buffer, size_t length) {
    return BoolGet(svParams_.lsFast, buffer, length);
}

unsigned tMediaEngine::Opt3dVersionSet(void*, const char*) { return 7; }

unsigned tMediaEngine::Opt3dVersionGet(void*, char* buffer, size_t length) {
    // Asked of the class rather than of an instance, so the version can be read while the avatar
    // is off, and no lock is needed for svWrapper_.
    const std::string version = tSVWrapper::get_version();
    return options_get_text(version.c_str(), buffer, length) ? 0 : 6;
}

}  // namespace Norvan
