#pragma once

// Media devices over the engine's HX interface: speaker and microphone.

#include <string>
#include <vector>

namespace Norvan {

class tDevice {
public:
    virtual ~tDevice() = default;
    virtual void GetNames(std::vector<std::string>& names) = 0;
    virtual std::string Current() = 0;
    // 0, or 1 when the engine refuses or the current device cannot be read.
    virtual unsigned Select(const std::string& name) = 0;
};

class tAudioDevice : public tDevice {
public:
    explicit tAudioDevice(bool output) : output_(output) {}
    void GetNames(std::vector<std::string>& names) override;
    std::string Current() override;
    unsigned Select(const std::string& name) override;
    virtual unsigned SetVolume(unsigned short volume);
    virtual unsigned short GetVolume();
    virtual unsigned SetMute(bool mute);
    virtual bool GetMute();
    // Selects the system's default device (done once the engine runs).
    void SelectDefault();

private:
    bool output_;
};

class tSpeaker : public tAudioDevice {
public:
    tSpeaker() : tAudioDevice(true) {}
};

class tMicrophone : public tAudioDevice {
public:
    tMicrophone() : tAudioDevice(false) {}
};

}  // namespace Norvan
