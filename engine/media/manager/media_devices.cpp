/*
 * Lists, selects, mutes and sets the volume of speakers and microphones through one class, whose
 * output_ flag picks the engine call, the mask bits and the struct fields for each direction. No
 * device state is kept here; the methods ask the engine again. Volume and mute go through
 * HXVoice_SetAudioParams, where mask names the fields that count. The two are linked, since a
 * volume of 0 reads as muted and unmuting sets volume 65535, so a change to one needs a look at
 * the other.
 */
#include "engine/media/manager/media_devices.h"

#include "engine/media/core/hx.h"

namespace Norvan {

namespace {

constexpr uint32_t kNameSize = 256;

// Audio parameter mask bits: system mute, volume, mute and gain.
struct tBits {
    int32_t systemMute, volume, mute, gain;
};
constexpr tBits kSpeakerBits{0x01, 0x02, 0x10, 0x20};
constexpr tBits kMicBits{0x04, 0x08, 0x40, 0x80};

struct tAudioValues {
    bool systemMute = false;
    uint16_t volume = 0;
    bool mute = false;
};

// Applies the fields of mask; the engine answers for each field it took.
bool set_params(_HXVoice_tAudioParams& p) { return HXVoice_SetAudioParams(&p) == HX_OK; }

// False only when system mute and volume cannot be read. The mixer flag is asked for on its own,
// so a refusal of it does not lose the other two.
bool read_values(bool output, tAudioValues& v) {
    const tBits& b = output ? kSpeakerBits : kMicBits;
    _HXVoice_tAudioParams p{};
    p.mask = b.systemMute | b.volume;
    if (HXVoice_GetAudioParams(&p) != HX_OK) return false;
    v.systemMute = output ? p.speakerMute : p.micMute;
    v.volume = output ? p.speakerGain : p.micGain;
    // The mixer's mute flag is optional: an engine without it reads as unmuted.
    _HXVoice_tAudioParams m{};
    m.mask = b.mute;
    v.mute = HXVoice_GetAudioParams(&m) == HX_OK && (output ? m.mixSpkMute : m.mixMicMute);
    return true;
}

}  // namespace

void tAudioDevice::GetNames(std::vector<std::string>& names) {
    names.clear();
    char name[kNameSize];
    for (uint32_t i = 0;; ++i) {
        uint32_t length = 0;
        HX_RESULT rc = output_ ? HXVoice_EnumOutputDevices(i, name, kNameSize, &length)
                               : HXVoice_EnumInputDevices(i, name, kNameSize, &length);
        // No count is asked for: the first index the engine refuses ends the list.
        if (rc != HX_OK) break;
        name[kNameSize - 1] = 0;
        names.emplace_back(name);
    }
}

std::string tAudioDevice::Current() {
    char name[kNameSize];
    uint32_t length = 0;
    HX_RESULT rc = output_ ? HXVoice_GetOutputDevice(name, kNameSize, &length)
                           : HXVoice_GetInputDevice(name, kNameSize, &length);
    if (rc != HX_OK) return std::string();
    name[kNameSize - 1] = 0;
    return name;
}

unsigned tAudioDevice::Select(const std::string& name) {
    char current[kNameSize];
    uint32_t length = 0;
    HX_RESULT rc = output_ ? HXVoice_GetOutputDevice(current, kNameSize, &length)
                           : HXVoice_GetInputDevice(current, kNameSize, &length);
    if (rc != HX_OK) return 1;
    current[kNameSize - 1] = 0;
    // Selecting the current device again sends nothing to the engine.
    if (name == current) return 0;
    const char* n = name.empty() ? nullptr : name.c_str();
    rc = output_ ? HXVoice_SetOutputDevice(n) : HXVoice_SetInputDevice(n);
    return rc == HX_OK ? 0 : 1;
}

void tAudioDevice::SelectDefault() {
    char name[kNameSize];
    uint32_t length = 0;
    HX_RESULT rc = output_ ? HXVoice_GetDefaultOutputDevice(name, kNameSize, &length)
                           : HXVoice_GetDefaultInputDevice(name, kNameSize, &length);
    if (rc != HX_OK) return;
    name[kNameSize - 1] = 0;
    if (output_)
        HXVoice_SetOutputDevice(name);
    else
        HXVoice_SetInputDevice(name);
}

unsigned tAudioDevice::SetVolume(unsigned short volume) {
    const tBits& b = output_ ? kSpeakerBits : kMicBits;
    // Must come before the volume is set: SetMute(false) writes volume 65535, which a request for
    // 30000 then replaces. In the other order the device would end at 65535.
    if (volume != 0 && GetMute()) SetMute(false);
    _HXVoice_tAudioParams p{};
    p.mask = b.volume;
    (output_ ? p.speakerGain : p.micGain) = volume;
    HX_RESULT rc = HXVoice_SetAudioParams(&p);
    // Mixer gain 1.0 where the engine has a mixer gain.
    _HXVoice_tAudioParams g{};
    g.mask = b.gain;
    (output_ ? g.mixSpkGain : g.mixMicGain) = 1.0f;
    set_params(g);
    return rc;
}

unsigned short tAudioDevice::GetVolume() {
    tAudioValues v;
    // 0 also stands for a failed read.
    return read_values(output_, v) ? v.volume : 0;
}

unsigned tAudioDevice::SetMute(bool mute) {
    const tBits& b = output_ ? kSpeakerBits : kMicBits;
    _HXVoice_tAudioParams p{};
    if (mute) {
        p.mask = b.mute;
        (output_ ? p.mixSpkMute : p.mixMicMute) = 1;
        HX_RESULT rc = HXVoice_SetAudioParams(&p);
        if (rc == HX_OK) return rc;
        // Without a mixer mute flag the device's own mute stands in.
        _HXVoice_tAudioParams d{};
        d.mask = b.systemMute;
        (output_ ? d.speakerMute : d.micMute) = 1;
        return HXVoice_SetAudioParams(&d);
    }
    p.mask = b.mute;
    set_params(p);
    _HXVoice_tAudioParams d{};
    // Both kinds of mute are cleared, the zeroed structs supplying the 0. Volume is raised too, as
    // GetMute counts volume 0 as muted and would still answer true.
    d.mask = b.systemMute | b.volume;
    (output_ ? d.speakerGain : d.micGain) = 65535;
    return HXVoice_SetAudioParams(&d);
}

bool tAudioDevice::GetMute() {
    tAudioValues v;
    // Values that cannot be read count as unmuted, so SetVolume then skips its unmute.
    if (!read_values(output_, v)) return false;
    return v.systemMute || v.mute || v.volume == 0;
}

}  // namespace Norvan
