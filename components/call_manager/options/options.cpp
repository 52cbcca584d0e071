// Option strings: validated and kept by the call manager, or routed to the
// media side for all streams or for the streams of one call; the combined
// options-info table.

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "components/call_manager/core/call_manager.h"
#include "components/call_manager/core/cm_tasks.h"
#include "components/call_manager/log/cm_log.h"
#include "components/call_manager/video/json_layout.h"
#include "engine/base/text/random_alnum.h"

namespace Tandemo {

namespace {

// InitOptionsInfo puts these rows first. SetOption does not consult them: it compares keys itself
// and also takes some that are not listed, such as conference.focus.
const tsOptionInfo OPTIONS_INFO[] = {
    {"transport.console.show", "bool", nullptr, 0},
    {"transport.sockets.localIps", "string", nullptr, 0},
    {"transport.sockets.logSending", "bool", nullptr, 0},
    {"transport.stun.servers", "string", nullptr, 0},
    {"transport.udprelay.servers", "string", nullptr, 0},
    {"transport.tcprelay.servers", "string", nullptr, 0},
    {"transport.tunnel.url", "string", nullptr, 0},
    {"transport.tunnel.port", "uint", nullptr, 0},
    {"transport.tunnel.packetRate", "uint", nullptr, 0},
    {"transport.proxy.servers", "string", nullptr, 0},
    {"transport.upnp.use", "bool", nullptr, 0},
    {"transport.route.xmpp", "string", nullptr, 0},
    {"transport.route.sip", "string", nullptr, 0},
    {"transport.route.media", "string", nullptr, 0},
    {"transport.route.vnc", "string", nullptr, 0},
    {"transport.disable_detect_best_channel", "bool", nullptr, 0},
    {"transport.use_tls", "bool", nullptr, 0},
    {"transport.ping_period", "uint", nullptr, 0},
    {"transport.dtls.enabled", "bool", nullptr, 0},
    {"transport.dtls.fingerprint", "string", nullptr, 0},
    {"transport.srtp.enabled", "bool", nullptr, 0},
    {"transport.srtp.crypto", "string", nullptr, 0},
    {"transport.bitrate.control", "bool", nullptr, 0},
    {"vnc.client.bitrate", "string", nullptr, 0},
    {"vnc.client.viewonly", "bool", nullptr, 0},
    {"vnc.client.scaling", "string", nullptr, 0},
    {"vnc.client.background", "string", nullptr, 0},
    {"signalling.sip.proxy", "string", nullptr, 0},
    {"signalling.sip.port", "uint", nullptr, 0},
    {"signalling.sip.reg.timeout", "uint", nullptr, 0},
    {"signalling.sip.sips_policy", "string", nullptr, 0},
    {"signalling.sip.sip_instance", "string", nullptr, 0},
    {"signalling.nomedia.timeout", "uint", nullptr, 0},
    {"nomedia.timeout", "bool", "need terminate call", 0},
    {"log.type", "[fast; cached; sync]", nullptr, 1},
    {"log.startdate", "string", "DD.MM.YYYY", 1},
    {"log.vnc", "bool", nullptr, 1},
    {"video.nocamera.picture", "string", "Path to PNG-file", 1},
    {"video.mixer", "string", "json codec description", 1},
    {"qos.enable", "bool", nullptr, 1},
    {"qos.dscp.voice", "uint", "[0 .. 63]", 1},
    {"qos.dscp.video", "uint", "[0 .. 63]", 1},
    {"qos.dscp.rtcp", "uint", "[0 .. 63]", 1},
    {"low-bitrate-enable", "bool", "additional logic for slow channels", 1},
};

// Ignores case and writes rest only on a match: VNC.Client.Scaling with the prefix vnc.client.
// leaves Scaling, its case kept. A key equal to the prefix leaves an empty rest.
bool HasPrefix(const char* key, const char* prefix, std::string& rest) {
    size_t n = std::strlen(prefix);
    if (strncasecmp(key, prefix, n) != 0) return false;
    rest = key + n;
    return true;
}

bool Is(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

}  // namespace

void tCallManager::InitOptionsInfo() {
    optionsInfo.assign(std::begin(OPTIONS_INFO), std::end(OPTIONS_INFO));
    tsOptionInfo row;
    // The media side is asked for row 0, 1, 2 and so on until it answers false. Without a media
    // manager the table holds the own rows alone.
    for (int i = 0; mediaManager && mediaManager->GetOptionsInfo(i, &row); ++i) optionsInfo.push_back(row);
    // Readers get a bare pointer without a length, so this row of nulls marks the end.
    optionsInfo.push_back({nullptr, nullptr, nullptr, 0});
}

// The pointer goes stale when InitOptionsInfo fills the vector again.
const tsOptionInfo* tCallManager::GetOptionsInfo() { return optionsInfo.data(); }

// The listener gets pointers into key and value, which hold only as long as those strings live.
void tCallManager::RaiseOptionChanged(unsigned id, const std::string& key, const std::string& value, int result) {
    if (tiCallEvents* e = Ev()) e->OnOptionChanged(id, key.c_str(), value.c_str(), result);
}

// Queues the success event as a signalling task instead of raising it inside the caller's
// SetOption. The task owns copies of key and value, since the caller's text may be gone when it
// runs. Without a task queue no event is sent.
void tCallManager::Confirm(unsigned id, const std::string& key, const std::string& value) {
    if (!signallingTasks_) return;
    signallingTasks_->AddTask(
        new tFunctionTask("tOnSetOptionTask", [this, id, key, value] { RaiseOptionChanged(id, key, value, 0); }, this),
        0, true);
}

// Settles a key in one of three ways: stored here and confirmed by an event, refused with CM_FAIL
// and no event, or posted for later handling. In the last case CM_OK means just that the request
// was posted. A null value counts as empty text. Keys matched by no branch are posted as well, so
// an unknown key is not refused here.
int tCallManager::SetOption(const char* key, unsigned id, const char* value) {
    if (!key) return CM_INVALID_ARG;
    const char* v = value ? value : "";
    std::string rest;
    {
        std::unique_lock<std::recursive_mutex> lock(optionsLock);
        // Releases optionsLock before queueing the event, so the task queue is not entered with
        // this lock level held. It ends the branch: nothing guarded may be touched after it.
        auto confirm = [&](const std::string& stored) {
            lock.unlock();
            Confirm(id, key, stored);
            return CM_OK;
        };
        bool forward = false;
        if (HasPrefix(key, "transport.", rest)) {
            // Stored without a check, under the name after the prefix: transport.stun.servers is
            // kept as stun.servers, where GetOwnOption looks it up.
            transportOptions[rest] = v;
            return confirm(v);
        } else if (HasPrefix(key, "vnc.client.", rest)) {
            if (Is(rest, "bitrate")) {
                if (!Is(v, "low") && !Is(v, "normal") && !Is(v, "high")) return CM_FAIL;
                vncBitrate_ = v;
                return confirm(v);
            } else if (Is(rest, "viewonly")) {
                if (!options_set(vncViewOnly_, v)) return CM_FAIL;
                return confirm(v);
            } else if (Is(rest, "background")) {
                vncBackground_ = v;
                return confirm(v);
            } else if (Is(rest, "scaling")) {
                // Stored by the request it posts, which also rescales running viewers.
                if (!updateVncClientScalingOptions(v)) return CM_FAIL;
                return confirm(v);
            } else if (Is(rest, "position")) {
                if (!updateVncClientPositionOptions(v)) return CM_FAIL;
                return confirm(v);
            }
            forward = true;
        } else if (HasPrefix(key, "signalling.sip.", rest)) {
            if (Is(rest, "proxy")) {
                sipProxy_ = v;
                return confirm(v);
            } else if (Is(rest, "port")) {
                unsigned port = 0;
                // The range is tested before the value is narrowed to 16 bits, where 70000 would
                // turn into 4464. Port 0 selects 5060.
                if (!options_set(port, v) || port > 65535) return CM_FAIL;
                sipPort_ = uint16_t(port ? port : 5060);
                return confirm(v);
            } else if (Is(rest, "reg.timeout")) {
                unsigned t = 0;
                if (!options_set(t, v)) return CM_FAIL;
                // 0 selects the default of 3600.
                sipRegTimeout_ = t ? t : 3600;
                return confirm(v);
            } else if (Is(rest, "sips_policy")) {
                if (!Is(v, "always_sips") && !Is(v, "no_sips") && !Is(v, "best_effort_sips")) return CM_FAIL;
                sipsPolicy_ = v;
                return confirm(v);
            } else if (Is(rest, "sip_instance")) {
                // Empty text asks for a new GUID; off, no and false are all stored as off; 36
                // characters are taken as a GUID by length alone. Other lengths are logged and
                // replaced by a new GUID, so the call still succeeds.
                size_t n = std::strlen(v);
                if (n == 0) {
                    sipInstance_ = Norvan::GenerateGUID();
                } else if (Is(v, "off") || Is(v, "no") || Is(v, "false")) {
                    sipInstance_ = "off";
                } else if (n == 36) {
                    sipInstance_ = v;
                } else {
                    sipInstance_ = Norvan::GenerateGUID();
                    cmLog->Printf(
                        "CM: tCallManager::SetOption(signalling.sip.sip_instance) error : incorrect GUID length [%d]; "
                        "must be %d. New GUID generated.\n",
                        int(n), 36);
                }
                // Reports the stored value and not v, so the listener learns a GUID generated
                // here.
                return confirm(sipInstance_);
            }
            forward = true;
        } else if (!strcasecmp(key, "signalling.nomedia.timeout")) {
            if (!options_set(nomediaTimeoutSeconds_, v)) return CM_FAIL;
            return confirm(v);
        } else if (!strcasecmp(key, "nomedia.timeout")) {
            if (!options_set(nomediaTimeout_, v)) return CM_FAIL;
            return confirm(v);
        } else if (!strcasecmp(key, "video.nocamera.picture")) {
            camOffPicture_ = v;
            // Empty text is stored but does not touch the current image.
            if (*v) setCamOffImage(v);
            return confirm(v);
        } else if (!strcasecmp(key, "video.mixer")) {
            // Compared before it is overwritten: an unchanged mixer is just confirmed, while a new
            // one is also posted.
            bool same = strcasecmp(videoMixer_.c_str(), v) == 0;
            videoMixer_ = v;
            if (same) return confirm(v);
            forward = true;
        } else if (!strcasecmp(key, "renderer.jsonfmt_layout")) {
            void* layout = nullptr;
            char error[256] = {};
            // The new layout is loaded before the old one is freed, so text that fails to load
            // leaves the current layout in use.
            if (!JsonLayout::LoadLayout(v, &layout, error)) {
                cmLog->Printf("CM: %s(%s) error [%s]", "SetOption", key, error);
                return CM_FAIL;
            }
            JsonLayout::FreeLayout(jsonLayout_);
            jsonLayout_ = layout;
            forward = true;
        } else if (!strcasecmp(key, "qos.enable")) {
            if (!options_set(qosEnable_, v)) return CM_FAIL;
            return confirm(v);
        } else if (!strcasecmp(key, "qos.dscp.voice") || !strcasecmp(key, "qos.dscp.video") ||
                   !strcasecmp(key, "qos.dscp.rtcp")) {
            unsigned dscp = 0;
            // A DSCP is a six-bit field, so 63 is the highest value and 64 is refused.
            if (!options_set(dscp, v) || dscp >= 64) return CM_FAIL;
            (!strcasecmp(key, "qos.dscp.voice") ? qosVoice_ : !strcasecmp(key, "qos.dscp.video") ? qosVideo_ : qosRtcp_) =
                dscp;
            return confirm(v);
        } else if (!strcasecmp(key, "low-bitrate-enable")) {
            if (!options_set(lowBitrate_, v)) return CM_FAIL;
            return confirm(v);
        } else if (!strcasecmp(key, "notify-about-version")) {
            // Takes effect without an event, as does conference.focus.
            if (!options_set(notifyAboutVersion_, v)) return CM_FAIL;
            return CM_OK;
        } else if (!strcasecmp(key, "conference.focus")) {
            bool on = false;
            if (!options_set(on, v)) return CM_FAIL;
            conferenceFocus_ = on;
            return CM_OK;
        }
        (void)forward;
    }
    // Handled in this call, so the caller gets the media side's own answer. Code 4 stands in when
    // there is no media manager.
    if (!strcasecmp(key, "renderer.force_renderer_off"))
        return ME_to_Result(mediaManager ? mediaManager->SetOption(kNoHandle, key, v) : 4);
    // The message carries copies, because the caller may free key and value as soon as this
    // returns.
    Post(29, reinterpret_cast<uint64_t>(strDup(key)), id, reinterpret_cast<uint64_t>(strDup(v)));
    return CM_OK;
}

// Applies a key to the media side, to one call's streams or to all, and reports the outcome
// through RaiseOptionChanged. Log keys also change the manager's own log. A null key or value is
// dropped without an event.
void tCallManager::OnSetOption(const char* key, unsigned id, const char* value) {
    if (!key || !value) return;
    if (!strcasecmp(key, "vcam.screensharing")) {
        // Text starts sharing the window it names and empty text stops it. This path raises no
        // option event itself.
        if (*value)
            OnBeginVideoShareWindow(id, value);
        else
            OnStopVideoShareWindow(id);
        return;
    }
    if (!strcasecmp(key, "video.mixer")) {
        int r = SetVideoMixer(id, value);
        cmLog->Printf("CM: %s(%d) %s=%s:\t%d", "OnSetOption", int(id), key, value, r);
        RaiseOptionChanged(id, key, value, ME_to_Result(r));
        return;
    }
    int result = CM_OK;
    // Slot 0 is used for voice, 1 for the camera and 2 for sharing. The handles are copied under
    // callsLock and used after it is released, so the media side is not called with this lock
    // level held.
    uint64_t handles[3] = {kNoHandle, kNoHandle, kNoHandle};
    bool any = false;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        if (tCallInfoEx* r = calls_.FindCall(uint32_t(id))) {
            for (int i = 0; i < 3; ++i)
                if (tCallInfoEx::HasStream(r->streamHandles[i])) {
                    handles[i] = r->streamHandles[i];
                    any = true;
                }
        }
    }
    std::string rest;
    auto set = [&](uint64_t h) { return ME_to_Result(mediaManager ? mediaManager->SetOption(h, key, value) : 4); };
    // A call without the stream a key is for (not there yet, or never) sets
    // nothing, and says so: a caller told 0 would not ask again once it is.
    auto setOn = [&](uint64_t h) { return h != kNoHandle ? set(h) : int(CM_NOT_FOUND); };
    // An id without a call and a call without streams both end here, and the key is set for the
    // media side as a whole.
    if (!any) {
        result = set(kNoHandle);
    } else if (HasPrefix(key, "video.", rest) || HasPrefix(key, "view.", rest) || HasPrefix(key, "renderer.", rest) ||
               HasPrefix(key, "conf.", rest)) {
        result = setOn(handles[1]);
        // The codec, forwarding, rate limit and recording asked of a call are
        // its camera's.
        std::string sub;
        const bool cameraOnly = !strcasecmp(key, "video.codec") || HasPrefix(key, "video.tmmbr", sub) ||
                                !strcasecmp(key, "video.record") ||
                                HasPrefix(key, "video.forwarding.", sub);
        // Other video keys go to the sharing stream too, and one success is enough: if the camera
        // is missing but sharing accepts, the result is 0. If sharing refuses, the camera's result
        // stands.
        if (!cameraOnly && handles[2] != kNoHandle && set(handles[2]) == 0) result = 0;
    } else if (HasPrefix(key, "voice.", rest)) {
        result = setOn(handles[0]);
    } else if (HasPrefix(key, "codec.", rest) || HasPrefix(key, "hxm.", rest)) {
        // These keys go to each stream the call has. One acceptance makes the whole a success;
        // otherwise the last stream's error is reported.
        bool accepted = false;
        for (uint64_t h : handles)
            if (h != kNoHandle) {
                result = set(h);
                accepted = accepted || result == 0;
            }
        if (accepted) result = 0;
    } else if (HasPrefix(key, "sharing.", rest)) {
        result = setOn(handles[2]);
    } else {
        result = set(kNoHandle);
    }
    // The media side has already received the key above; from here on the manager's own log
    // follows it.
    if (HasPrefix(key, "log.", rest)) {
        std::lock_guard<std::recursive_mutex> guard(optionsLock);
        bool reopen = false;
        if (Is(rest, "level")) {
            // An unchanged level leaves the log open and keeps the media side's result.
            if (logLevel_ != value) {
                logLevel_ = value;
                logEnabled_ = *value && strcmp(value, "none") != 0;
                reopen = true;
            }
        } else if (Is(rest, "path")) {
            // The same folder still leads to a reopen when no file log is open.
            if (logFolder_ != value || !fileLog_) {
                logFolder_ = value;
                reopen = true;
                // The media side got the raw value above; this second call gives it the folder
                // that GetLogDir answers.
                if (mediaManager) mediaManager->SetOption(kNoHandle, "log.path", GetLogDir().c_str());
            }
            result = CM_OK;
        } else if (Is(rest, "startdate")) {
            unsigned d, m, y;
            if (std::sscanf(value, "%u.%u.%u", &d, &m, &y) != 3) {
                result = CM_INVALID_ARG;
            } else {
                struct tm t = {};
                t.tm_mday = int(d);
                // tm counts months from 0 and years from 1900, so month 3 is stored as 2 and year
                // 2024 as 124. mktime carries fields that are out of range: day 32 of a 31-day
                // month becomes the 1st of the next.
                t.tm_mon = int(m) - 1;
                t.tm_year = int(y) - 1900;
                t.tm_isdst = -1;
                cleanThreshold_ = mktime(&t);
                reopen = true;
                result = CM_OK;
            }
        } else if (Is(rest, "vnc")) {
            result = options_set(logVnc_, value) ? CM_OK : CM_INVALID_ARG;
        }
        // SetLogging gets null first and a new path only if logging is enabled, so level none ends
        // without one. The new folder, level or threshold must be stored before this point. CM_OK
        // then replaces the media side's answer.
        if (reopen) {
            SetLogging(nullptr);
            if (logEnabled_) {
                if (mediaManager) mediaManager->SetOption(kNoHandle, "log.level", logLevel_.c_str());
                SetLogging((GetLogDir() + "call_manager.log").c_str());
            }
            result = CM_OK;
        }
    }
    // Failures are reported here too, unlike Confirm, which passes 0.
    RaiseOptionChanged(id, key, value, result);
}

// Reads what the manager itself keeps. A result other than CM_OK is not final: GetOption then asks
// the media side. That is how log.level is answered, as it has no branch here.
int tCallManager::GetOwnOption(const std::string& key, unsigned, std::string& value) {
    std::lock_guard<std::recursive_mutex> guard(optionsLock);
    std::string rest;
    char text[64];
    if (HasPrefix(key.c_str(), "log.", rest)) {
        if (Is(rest, "path")) {
            value = logFolder_;
        } else if (Is(rest, "startdate")) {
            struct tm t;
            localtime_r(&cleanThreshold_, &t);
            std::snprintf(text, sizeof text, "%02u.%02u.%04u", unsigned(t.tm_mday), unsigned(t.tm_mon + 1),
                          unsigned(t.tm_year + 1900));
            value = text;
        } else if (Is(rest, "type")) {
            value = "fast";
        } else if (Is(rest, "vnc")) {
            value = logVnc_ ? "yes" : "no";
        } else {
            return CM_FAIL;
        }
        return CM_OK;
    }
    if (HasPrefix(key.c_str(), "transport.", rest)) {
        auto it = transportOptions.find(rest);
        // A transport key that was never set reads as empty text with CM_OK, so the media side is
        // not asked for it.
        value = it == transportOptions.end() ? std::string() : it->second;
        return CM_OK;
    }
    if (HasPrefix(key.c_str(), "vnc.client.", rest)) {
        if (Is(rest, "bitrate")) value = vncBitrate_;
        else if (Is(rest, "viewonly")) value = vncViewOnly_ ? "yes" : "no";
        else if (Is(rest, "scaling")) value = vncScaling_;
        else if (Is(rest, "background")) value = vncBackground_;
        else return CM_NOT_FOUND;
        return CM_OK;
    }
    if (HasPrefix(key.c_str(), "signalling.sip.", rest)) {
        if (Is(rest, "proxy")) value = sipProxy_;
        else if (Is(rest, "sips_policy")) value = sipsPolicy_;
        else if (Is(rest, "sip_instance")) value = sipInstance_;
        else if (Is(rest, "port")) value = std::to_string(sipPort_);
        else if (Is(rest, "reg.timeout")) value = std::to_string(sipRegTimeout_);
        else return CM_FAIL;
        return CM_OK;
    }
    if (Is(key, "signalling.nomedia.timeout")) value = std::to_string(nomediaTimeoutSeconds_);
    else if (Is(key, "nomedia.timeout")) value = nomediaTimeout_ ? "1" : "0";
    else if (Is(key, "video.nocamera.picture")) value = camOffPicture_;
    else if (Is(key, "video.mixer")) value = videoMixer_;
    else if (Is(key, "qos.enable")) value = qosEnable_ ? "yes" : "no";
    else if (Is(key, "qos.dscp.voice")) value = std::to_string(qosVoice_);
    else if (Is(key, "qos.dscp.video")) value = std::to_string(qosVideo_);
    else if (Is(key, "low-bitrate-enable")) value = lowBitrate_ ? "1" : "0";
    else return CM_FAIL;
    return CM_OK;
}

// Looks in three places in turn: the manager's own values, the media side, then the one special
// key below. The first answer wins.
int tCallManager::GetOption(const char* key, unsigned id, char* buffer, unsigned long size) {
    if (!key || !buffer || !size) return CM_INVALID_ARG;
    std::string value;
    int own = GetOwnOption(key, id, value);
    if (own == CM_OK) {
        std::snprintf(buffer, size, "%s", value.c_str());
        return CM_OK;
    }
    if (mediaManager) {
        uint64_t handles[3] = {kNoHandle, kNoHandle, kNoHandle};
        bool any = false;
        {
            std::lock_guard<std::recursive_mutex> guard(callsLock);
            if (tCallInfoEx* r = calls_.FindCall(uint32_t(id)))
                for (int i = 0; i < 3; ++i)
                    if (tCallInfoEx::HasStream(r->streamHandles[i])) {
                        handles[i] = r->streamHandles[i];
                        any = true;
                    }
        }
        if (any) {
            for (uint64_t h : handles) {
                // Slots are asked in order 0, 1, 2. Code 0 ends the search with the value in
                // buffer; 6 ends it as too long instead of trying the next slot; other codes move
                // on.
                int r = mediaManager->GetOption(h, key, buffer, size);
                if (r == 0) return CM_OK;
                if (r == 6) return CM_TOO_LONG;
            }
        } else {
            int r = mediaManager->GetOption(kNoHandle, key, buffer, size);
            if (r == 0) return CM_OK;
            if (r == 6) return CM_TOO_LONG;
        }
    }
    // Here buffer receives the eight raw bytes of a function pointer and not text. The key must
    // match in case and size must be exactly 8.
    if (!strcmp(key, "intptr_t") && size == 8) {
        void (*fn)(const char*) = g_InternalLoggerPrintf;
        std::memcpy(buffer, &fn, sizeof fn);
        return CM_OK;
    }
    // No source had the key, so the code from GetOwnOption is answered, CM_FAIL or CM_NOT_FOUND.
    return own;
}

}  // namespace Tandemo
