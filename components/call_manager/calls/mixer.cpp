/*
 * Judges the conference's mixed video stream from received RTP packets and picks media options for
 * low bit rates. update() keeps about two seconds of packets from the announced source, and a
 * chain of tCheckMixBitrateTask runs measures them and asks the host for a lower rate when loss is
 * too high. start() begins that chain, and stop() breaks it through checking_ and removal by
 * owner. Samples, check state and reference count have separate locks. Beside this, tBitrateCtrl
 * drops overfull send queues, and LowBitrateDecision turns rate-search reports into option values.
 */
#include "components/call_manager/calls/mixer.h"

#include "engine/transport/socket/socket_interface.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace Norvan {

namespace {

// The bit rate of a "codec_mime" text: "br" when br, fr, width and height
// are all given (1 for a br of 0), else 0.
uint32_t MimeBitrate(const std::string& raw) {
    // Blanks and case are removed first, so "Video/X; BR = 512; fr=15; width=640; height=480" is
    // read as br 512. Without one of the four parameters the result is 0, which differs from the 1
    // given for a br of 0.
    std::string text;
    for (char c : raw)
        if (!std::isspace(static_cast<unsigned char>(c))) text += char(std::tolower(static_cast<unsigned char>(c)));
    size_t type = text.find("audio/");
    if (type == std::string::npos) type = text.find("video/");
    if (type == std::string::npos) return 0;
    size_t sep = text.find_first_of(";:|");
    if (sep == std::string::npos) return 0;
    std::map<std::string, std::string> params;
    for (size_t at = sep + 1; at <= text.size();) {
        size_t end = text.find_first_of(";:|", at);
        if (end == std::string::npos) end = text.size();
        std::string piece = text.substr(at, end - at);
        size_t eq = piece.find('=');
        if (eq != std::string::npos) params[piece.substr(0, eq)] = piece.substr(eq + 1);
        at = end + 1;
    }
    for (const char* key : {"br", "fr", "width", "height"})
        if (params[key].empty()) return 0;
    unsigned long br = std::strtoul(params["br"].c_str(), nullptr, 10);
    if (br > UINT32_MAX) br = UINT32_MAX;
    return br ? uint32_t(br) : 1;
}

}  // namespace

std::pair<uint32_t, float> tMixParameters::get_bitrate_from_json(const cJSON* firstMember) {
    std::vector<std::pair<std::string, std::string>> pairs;
    bool haveMime = false;
    for (const cJSON* m = firstMember; m; m = m->next) {
        std::string name = m->string ? m->string : "";
        if (cJSON_IsNumber(m)) {
            char text[32];
            std::snprintf(text, sizeof text, "%lld", json_integer(m));
            pairs.emplace_back(name, text);
        } else if (cJSON_IsString(m)) {
            pairs.emplace_back(name, m->valuestring);
        } else {
            continue;
        }
        if (name == "codec_mime") haveMime = true;
    }
    float threshold = 100.0f;
    if (!haveMime) return {0, threshold};
    // Members are taken in their order and the walk ends at codec_mime, so a threshold takes
    // effect when it stands before it.
    for (const auto& p : pairs) {
        if (p.first == "threshold") {
            float t = std::strtof(p.second.c_str(), nullptr);
            threshold = (t >= 0.0f && t <= 9999999.0f) ? t : 100.0f;
        } else if (p.first == "codec_mime") {
            return {MimeBitrate(p.second), threshold};
        }
    }
    return {0, threshold};
}

void tMixParameters::update(const uint8_t* packet, unsigned long length, uint64_t nowMs) {
    if (!packet || length < 12) return;
    unsigned csrcs = packet[0] & 0x0F;
    const uint8_t* source = packet + 8;
    // A mixer puts its own SSRC in the header and lists the contributors after it, so with CSRCs
    // present the first contributor is compared instead.
    if (csrcs && length >= 16) source = packet + 12;
    uint32_t from = uint32_t(source[0]) << 24 | uint32_t(source[1]) << 16 | uint32_t(source[2]) << 8 | source[3];
    if (from != ssrc) return;
    uint32_t sequence = uint32_t(packet[2]) << 8 | packet[3];
    uint32_t payload = uint32_t(length - 12) & 0xFFFF;
    std::lock_guard<std::mutex> guard(lock_);
    // Length and sequence share one word: a 1012-byte packet with sequence 7 is stored as 1000 <<
    // 16 | 7. A sample exactly 2000 ms old stays, which lets get_avg_bitrate reach its minimum
    // span.
    samples_.emplace_back(nowMs, payload << 16 | sequence);
    while (!samples_.empty() && nowMs - samples_.front().first > 2000) samples_.pop_front();
}

uint32_t tMixParameters::get_avg_bitrate(float& lossOut, float& thresholdOut, uint64_t nowMs) {
    thresholdOut = threshold;
    lossOut = 0;
    std::lock_guard<std::mutex> guard(lock_);
    if (samples_.empty() || nowMs - samples_.front().first < 2000) return INT32_MAX;
    // Lost: the sequence numbers the samples span that none of them has. A
    // packet resent late, or one that came twice, is no loss and takes
    // none away.
    uint64_t bytes = 0;
    std::vector<int64_t> numbers;
    numbers.reserve(samples_.size());
    int64_t at = 0;
    for (size_t i = 0; i < samples_.size(); ++i) {
        bytes += samples_[i].second >> 16;
        // The signed 16-bit difference carries the count over the wrap: 65535 followed by 0 is +1,
        // and a late packet gives a negative step.
        if (i) at += int16_t(uint16_t(uint16_t(samples_[i].second) - uint16_t(samples_[i - 1].second)));
        numbers.push_back(at);
    }
    std::sort(numbers.begin(), numbers.end());
    const int64_t distinct = std::unique(numbers.begin(), numbers.end()) - numbers.begin();
    // Sequences 10, 11, 13, 12, 15 span six numbers and hold five, so one is lost. Divided by the
    // five samples that is 20 percent; as the base is packets received, the figure can exceed 100.
    const int64_t lost = numbers[size_t(distinct) - 1] - numbers[0] + 1 - distinct;
    lossOut = float(lost) * 100.0f / float(samples_.size());
    // Bits per millisecond equal kbit/s: 250000 bytes over 2000 ms give 1000.
    return uint32_t(double(bytes) * 8.0 / double(nowMs - samples_.front().first) + 0.5);
}

tMixParameters::~tMixParameters() {
    std::lock_guard<std::mutex> guard(refLock_);
    // A high count keeps a reference taken and dropped from here on from reaching zero and
    // deleting the record again.
    refs_ = 0x8000;
}

void tMixParameters::AddRef() {
    std::lock_guard<std::mutex> guard(refLock_);
    ++refs_;
}

void tMixParameters::Release() {
    bool last;
    {
        std::lock_guard<std::mutex> guard(refLock_);
        last = --refs_ == 0;
    }
    // Deleted after the guard is gone, because the destructor takes refLock_ itself and the mutex
    // is a member of the record.
    if (last) delete this;
}

void tMixParameters::start(tiMixHost* callManager, unsigned callId) {
    {
        std::lock_guard<std::mutex> guard(checkLock_);
        if (!ssrc || checking_ || !callManager) return;
        host_ = callManager;
        callId_ = callId;
        checking_ = true;
    }
    // AddCheck takes checkLock_ too, so the block above has to end first. On failure checking_ is
    // reset, or a later start() would return early.
    if (!AddCheck(2000)) {
        std::lock_guard<std::mutex> guard(checkLock_);
        checking_ = false;
    }
}

void tMixParameters::stop() {
    tiTaskManager* tasks;
    {
        std::lock_guard<std::mutex> guard(checkLock_);
        if (!checking_) return;
        checking_ = false;
        tasks = host_ ? host_->MixerTasks() : nullptr;
    }
    // The pending check holds a reference: keep this record alive until
    // the removal has deleted it.
    bool counted;
    {
        // A record that no pointer counts must not be wrapped, since dropping that one reference
        // would delete it.
        std::lock_guard<std::mutex> guard(refLock_);
        counted = refs_ > 0;
    }
    tMixParametersPtr self(counted ? this : nullptr);
    if (tasks) tasks->RemoveTasksByOwner(this);
}

bool tMixParameters::checking() {
    std::lock_guard<std::mutex> guard(checkLock_);
    return checking_;
}

bool tMixParameters::AddCheck(unsigned delayMs) {
    // Under the lock, so that a stop() either sees the new entry or
    // prevents it.
    std::lock_guard<std::mutex> guard(checkLock_);
    if (!checking_) return false;
    tiTaskManager* tasks = host_->MixerTasks();
    if (!tasks) return false;
    return tasks->AddTask(new tCheckMixBitrateTask(host_, callId_, tMixParametersPtr(this)), delayMs, true) == 0;
}

void tCheckMixBitrateTask::OnTask() {
    tMixParametersPtr current = host_->FindMixer(callId_);
    // When the call holds another mixer record by now, the chain ends here because no successor is
    // added.
    if (!current || current.get() != mix_.get()) return;
    float loss = 0, threshold = 100.0f;
    uint32_t measured = mix_->get_avg_bitrate(loss, threshold, host_->MixerNowMs());
    unsigned delay = 1000;
    // INT32_MAX means too few samples. With 400 kbit/s measured, 512 announced and loss over the
    // threshold, 340 is requested, and the longer delay lets samples from before the change leave
    // the window.
    if (measured != uint32_t(INT32_MAX) && measured < mix_->bitrate && loss > threshold) {
        host_->DowngradeMixerBitrate(callId_, unsigned(double(measured) * 0.85));
        delay = 2000;
    }
    mix_->AddCheck(delay);
}

}  // namespace Norvan

namespace Tandemo {

void tBitrateCtrl::Set(int type, Norvan::tTransportChannelPtr channel, bool uncontrolled) {
    if (type < 0 || type > 3) return;
    if (!uncontrolled && channel)
        if (auto* socket = static_cast<Norvan::tiSocket*>(channel->GetTransportControl(Norvan::kControlSocket)))
            socket->IncreaseSendBufferTo(0, nullptr);
    std::lock_guard<std::mutex> guard(lock_);
    slots_[type].channel = std::move(channel);
    slots_[type].uncontrolled = uncontrolled;
}

void tBitrateCtrl::CheckBuffer(int streamType, unsigned long length) {
    if (streamType < 0 || streamType > 3) return;
    Norvan::tTransportChannelPtr channel;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (slots_[streamType].uncontrolled) return;
        channel = slots_[streamType].channel;
    }
    if (!channel) return;
    auto* socket = static_cast<Norvan::tiSocket*>(channel->GetTransportControl(Norvan::kControlSocket));
    // For a 1000-byte packet the queue is dropped above 20000 bytes; exactly 20000 is kept. The
    // socket is asked after lock_ is released.
    if (socket && socket->GetSendBufferSize(nullptr) > 20 * uint64_t(length)) socket->FlushSendBuffer(nullptr);
}

void tBitrateCtrl::Free() {
    std::lock_guard<std::mutex> guard(lock_);
    for (tSlot& s : slots_) s = tSlot();
}

// The order is shared with both value tables below and with IsVideoLowBitrateKey, which counts the
// first five as video.
const char* const kLowBitrateKey[kLowBitrateKeys] = {
    "video.encoder.slices", "video.size", "video.ars.bitrate", "video.ars.framerate", "video.codec",
    "voice.ars.enabled",    "voice.ars.bitrate", "voice.bitrate", "voice.encoder.framelength", "voice.fec"};

// A lowering to 100000 applies the low profile and one to 50000 the lowest. A raise to 100000
// applies the low profile, and one to 150000 restores. Since lowering acts below 128000 and
// restoring above 140000, a rate wavering between them does not flip the options. The values are
// written only with elb_APPLY.
teLowBitrateStep LowBitrateDecision(uint32_t code, uint32_t rate, const char* codec,
                                    std::string (&values)[kLowBitrateKeys]) {
    bool lowest;
    if (code == 253) {
        if (rate >= 128000) return elb_NOTHING;
        lowest = rate < 64000;
    } else if (code == 252) {
        if (rate > 140000) return elb_RESTORE;
        if (rate <= 75000) return elb_NOTHING;
        lowest = false;
    } else {
        return elb_NOTHING;
    }
    const char* videoCodec = codec && std::strstr(codec, "VP8") ? "VP8" : "NORVAN H.264";
    static const char* const kLowest[kLowBitrateKeys] = {"0", "{128; 96}", "{5; 150}", "{2; 15}", nullptr,
                                                         "0", "",          "7800",     "80",      "15+8,i"};
    static const char* const kLow[kLowBitrateKeys] = {"0", "{320; 240}", "{5; 150}", "{2; 15}", nullptr,
                                                      "1", "{7800; 20000}", "", "", "0+0"};
    for (int i = 0; i < kLowBitrateKeys; ++i) {
        // A null entry marks the codec key, filled with the codec chosen above; an empty text
        // means the key is not set.
        const char* v = (lowest ? kLowest : kLow)[i];
        values[i] = v ? v : videoCodec;
    }
    return elb_APPLY;
}

}  // namespace Tandemo
