/*
 * A caller builds a peer, may set keys with Protect or ready-made payloads with SendFrames, then
 * calls Start, which runs one sending and one receiving thread until Stop. Those settings are read
 * by the threads without a lock, so they have to be in place before Start. What arrives passes
 * through SRTP if keys are set, then header parsing, and ends in two mutex-guarded stores that are
 * handed out as copies. The decoded samples, or those ReadWave takes from a file, can then go to
 * HasTone.
 */
#pragma once

// The media end of a test call: an RTP socket pair that sends
// a G.711 tone in 20 ms packets and keeps what arrives, decoded, in clear
// or with SDES keys (AES_CM_128_HMAC_SHA1_80 through libsrtp2); and a
// tone check by Goertzel power.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <dlfcn.h>
#include <srtp2/srtp.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sip_interop {

// Adding 0x84 puts the highest set bit between 7 and 14, and its position gives the exponent; the
// clip at 32635 keeps the sum within 32767. For 1000 the sum is 1132, exponent 3, mantissa 1, and
// the inverted byte is 0xCE, which UlawDecode turns back into 988.
inline uint8_t UlawEncode(int pcm) {
    int sign = pcm < 0 ? 0x80 : 0;
    if (pcm < 0) pcm = -pcm;
    if (pcm > 32635) pcm = 32635;
    pcm += 0x84;
    int exponent = 7;
    for (int mask = 0x4000; (pcm & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
    int mantissa = (pcm >> (exponent + 3)) & 0x0F;
    return uint8_t(~(sign | (exponent << 4) | mantissa));
}
inline int UlawDecode(uint8_t u) {
    u = uint8_t(~u);
    int sample = ((((u & 0x0F) << 3) + 0x84) << ((u >> 4) & 7)) - 0x84;
    return (u & 0x80) ? -sample : sample;
}
inline uint8_t AlawEncode(int pcm) {
    int sign = pcm >= 0 ? 0x80 : 0;
    // Negative values shift by one, so -1 becomes 0 and -32768 becomes 32767 without overflow.
    int v = pcm >= 0 ? pcm : -pcm - 1;
    if (v > 32767) v = 32767;
    int exponent = 0, mantissa = v >> 4;
    // Below 256 the code is linear in steps of 16. From 256 up a bit between 8 and 14 is set, so
    // the search ends with an exponent of 1 to 7. For 1000 that is exponent 2, mantissa 15, and
    // the byte is 0xAF ^ 0x55 = 0xFA.
    if (v >= 256) {
        exponent = 7;
        for (int mask = 0x4000; (v & mask) == 0; mask >>= 1) --exponent;
        mantissa = (v >> (exponent + 3)) & 0x0F;
    }
    return uint8_t((sign | (exponent << 4) | mantissa) ^ 0x55);
}
inline int AlawDecode(uint8_t a) {
    a ^= 0x55;
    int exponent = (a >> 4) & 7, mantissa = a & 0x0F;
    // The added 8 lands in the middle of a quantising step. 0xFA gives (240 + 264) << 1 = 1008 for
    // an encoded 1000.
    int sample = exponent == 0 ? (mantissa << 4) + 8 : ((mantissa << 4) + 0x108) << (exponent - 1);
    return (a & 0x80) ? sample : -sample;
}

// Power of one frequency in the samples, by the Goertzel recurrence.
inline double TonePower(const std::vector<int16_t>& samples, double hz, double rate) {
    double k = 2 * std::cos(2 * M_PI * hz / rate), s1 = 0, s2 = 0;
    for (int16_t x : samples) {
        double s = x + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // Squared magnitude, not divided by the number of samples, so results compare only between
    // runs over the same samples.
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}
// True when hz carries clearly more power than frequencies well away from it.
inline bool HasTone(const std::vector<int16_t>& samples, double hz, double rate) {
    if (samples.size() < 800) return false;
    double at = TonePower(samples, hz, rate);
    // The comparison frequencies are not whole multiples of hz, so the tone's own harmonics do not
    // count against it. For 1000 Hz they are 600, 1500 and 2300, and each must hold at most a
    // twentieth of the power.
    for (double other : {hz * 0.6, hz * 1.5, hz * 2.3})
        if (at < 20 * TonePower(samples, other, rate)) return false;
    // All-zero samples have power 0 everywhere and get through the loop, so silence is turned down
    // here.
    return at > 0;
}

// 16-bit samples (the first channel's) and the rate of a PCM WAVE file.
inline std::vector<int16_t> ReadWave(const std::string& path, int* rate) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<int16_t> out;
    uint16_t channels = 1;
    // The chunks start after the 12 bytes of RIFF header. Sizes and samples are copied in host
    // byte order, which fits the format on a little-endian machine.
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size;
        std::memcpy(&size, &bytes[at + 4], 4);
        // The fmt chunk has to come before the data chunk for its channel count to be used;
        // without one, the data is read as mono and *rate keeps the caller's value.
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && at + 16 <= bytes.size()) {
            std::memcpy(&channels, &bytes[at + 10], 2);
            std::memcpy(rate, &bytes[at + 12], 4);
        }
        if (std::memcmp(&bytes[at], "data", 4) == 0) {
            if (channels == 0) channels = 1;
            // Cut to the bytes really present, so a data size larger than the file does no harm.
            // One frame is 2 * channels bytes: 1000 bytes of stereo give 250 samples.
            size_t n = std::min<size_t>(size, bytes.size() - at - 8) / (2 * channels);
            out.resize(n);
            for (size_t i = 0; i < n; ++i) std::memcpy(&out[i], &bytes[at + 8 + 2 * channels * i], 2);
            break;
        }
        // Chunks are padded to an even length: a size of 5 moves on by 14.
        at += 8 + size + (size & 1);
    }
    return out;
}

// The bytes of a base64 text; empty when it is not base64.
inline std::string Base64Decode(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=') break;
        size_t v = alphabet.find(c);
        if (v == std::string::npos) return std::string();
        bits = (bits << 6) | uint32_t(v);
        // A byte leaves as soon as 8 bits are waiting, and count keeps the remainder: over four
        // characters it goes 6, 4, 2, 0 and three bytes come out. Bits left at the end are
        // dropped.
        if ((count += 6) >= 8) out.push_back(char((bits >> (count -= 8)) & 0xFF));
    }
    return out;
}

// libsrtp2, opened at run time: the program that includes this header is
// not linked with it.
struct Libsrtp {
    // The library is loaded and initialised once, on first use. Its handle stays open, so the
    // function pointers hold for the life of the process.
    static const Libsrtp& Get() {
        static const Libsrtp library;
        return library;
    }
    bool Loaded() const { return init && create && dealloc && protect && unprotect && rtpDefault && rtcpDefault; }

    // decltype takes the signatures from the srtp header without referring to the symbols at link
    // time.
    decltype(&srtp_init) init = nullptr;
    decltype(&srtp_create) create = nullptr;
    decltype(&srtp_dealloc) dealloc = nullptr;
    decltype(&srtp_protect) protect = nullptr;
    decltype(&srtp_unprotect) unprotect = nullptr;
    decltype(&srtp_crypto_policy_set_rtp_default) rtpDefault = nullptr;
    decltype(&srtp_crypto_policy_set_rtcp_default) rtcpDefault = nullptr;

private:
    Libsrtp() {
        void* handle = dlopen("libsrtp2.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        Bind(handle, "srtp_init", init);
        Bind(handle, "srtp_create", create);
        Bind(handle, "srtp_dealloc", dealloc);
        Bind(handle, "srtp_protect", protect);
        Bind(handle, "srtp_unprotect", unprotect);
        Bind(handle, "srtp_crypto_policy_set_rtp_default", rtpDefault);
        Bind(handle, "srtp_crypto_policy_set_rtcp_default", rtcpDefault);
        // A failed initialisation clears init, so Loaded() also reports that case and Protect
        // refuses.
        if (Loaded() && init() != srtp_err_status_ok) init = nullptr;
    }
    template <typename F>
    static void Bind(void* handle, const char* name, F& f) {
        f = reinterpret_cast<F>(dlsym(handle, name));
    }
};

class RtpTonePeer {
public:
    explicit RtpTonePeer(int toneHz) : toneHz_(toneHz) {
        // Looks for an even port whose odd neighbour is free too, as RTP and RTCP customarily
        // pair. The system may offer 50001, which is given back, then 50002, kept if 50003 can be
        // bound. After 50 failed attempts Port() stays 0.
        for (int attempt = 0; attempt < 50 && port_ == 0; ++attempt) {
            int rtp = Bind(0), port = rtp >= 0 ? LocalPort(rtp) : 0;
            if (port % 2) {
                close(rtp);
                continue;
            }
            int rtcp = port ? Bind(port + 1) : -1;
            if (rtcp < 0) {
                if (rtp >= 0) close(rtp);
                continue;
            }
            rtp_ = rtp;
            rtcp_ = rtcp;
            port_ = port;
        }
    }
    ~RtpTonePeer() {
        // The threads use the sessions and sockets, so they must have ended before these are
        // released.
        Stop();
        if (protect_) Libsrtp::Get().dealloc(protect_);
        if (unprotect_) Libsrtp::Get().dealloc(unprotect_);
        if (rtp_ >= 0) close(rtp_);
        if (rtcp_ >= 0) close(rtcp_);
    }
    uint16_t Port() const { return uint16_t(port_); }

    // SRTP from now on: what we send under our key, what arrives under the
    // peer's (the inline keys of the two a=crypto lines). False for a key
    // libsrtp refuses.
    bool Protect(const std::string& ourKey, const std::string& theirKey) {
        if (!Libsrtp::Get().Loaded()) return false;
        return Session(ourKey, ssrc_any_outbound, &protect_) && Session(theirKey, ssrc_any_inbound, &unprotect_);
    }
    int Unprotected() const { return unprotected_; }
    // Sends these frames in turn instead of the G.711 tone (encoded
    // elsewhere), each advancing the timestamp by step.
    void SendFrames(const std::vector<std::string>& frames, uint32_t step) {
        frames_ = frames;
        step_ = step;
    }
    // What arrived of the payload type, packet by packet.
    std::vector<std::string> Packets() {
        std::lock_guard<std::mutex> hold(mutex_);
        return packets_;
    }

    // Sends to the remote RTP port with the payload type (0 PCMU, 8 PCMA,
    // else silence bytes) and receives until Stop().
    void Start(uint16_t remotePort, int payloadType) {
        // Port and payload type are plain fields, written before the threads exist. A running peer
        // needs Stop() before another Start, because assigning to a joinable std::thread
        // terminates the program.
        payloadType_ = payloadType;
        remote_ = remotePort;
        running_ = true;
        sender_ = std::thread([this] { Send(); });
        receiver_ = std::thread([this] { Receive(); });
    }
    void Stop() {
        // The sender sees the flag at its next 20 ms step, the receiver after at most one 100 ms
        // timeout. The joinable checks let the destructor call this again.
        running_ = false;
        if (sender_.joinable()) sender_.join();
        if (receiver_.joinable()) receiver_.join();
    }
    int Received() const { return received_; }
    int ReceivedType() const { return receivedType_; }
    std::vector<int16_t> Decoded() {
        std::lock_guard<std::mutex> hold(mutex_);
        return decoded_;
    }
    // Waits until n packets arrived.
    bool WaitPackets(int n, int ms) const {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (received_ < n && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return received_ >= n;
    }

private:
    // On every address: the engine's SDP names the host's own address, not loopback.
    static int Bind(int port) {
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons(uint16_t(port));
        if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(s);
            return -1;
        }
        // The 100 ms timeout brings a silent recv back, so that Receive can check running_.
        timeval tv{0, 100000};
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        return s;
    }
    static bool Session(const std::string& key, srtp_ssrc_type_t direction, srtp_t* session) {
        std::string master = Base64Decode(key);
        // A 16-byte key and a 14-byte salt, 30 bytes in all, which is 40 base64 characters. Text
        // that is not base64 decodes to nothing and fails here too.
        if (master.size() != SRTP_AES_ICM_128_KEY_LEN_WSALT) return false;
        srtp_policy_t policy;
        std::memset(&policy, 0, sizeof policy);
        Libsrtp::Get().rtpDefault(&policy.rtp);
        Libsrtp::Get().rtcpDefault(&policy.rtcp);
        policy.ssrc.type = direction;
        // Points into master, which therefore has to live until create has returned.
        policy.key = reinterpret_cast<unsigned char*>(&master[0]);
        policy.window_size = 128;
        return Libsrtp::Get().create(session, &policy) == srtp_err_status_ok;
    }
    static int LocalPort(int s) {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        return ntohs(a.sin_port);
    }
    void Send() {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(remote_);
        uint16_t seq = 1000;
        uint32_t timestamp = 0, ssrc = 0x5A17C0DE;
        long n = 0, sent = 0;
        auto next = std::chrono::steady_clock::now();
        while (running_) {
            // Room for the header, the largest frame and the trailer that protect appends in
            // place.
            uint8_t packet[12 + 1024 + SRTP_MAX_TRAILER_LEN];
            size_t payload = 160;
            packet[0] = 0x80;
            packet[1] = uint8_t(payloadType_ & 0x7F);
            packet[2] = uint8_t(seq >> 8);
            packet[3] = uint8_t(seq);
            for (int i = 0; i < 4; ++i) packet[4 + i] = uint8_t(timestamp >> (24 - 8 * i));
            for (int i = 0; i < 4; ++i) packet[8 + i] = uint8_t(ssrc >> (24 - 8 * i));
            uint32_t step = 160;
            if (!frames_.empty()) {
                // The frames repeat from the first once all were sent.
                const std::string& frame = frames_[size_t(sent++) % frames_.size()];
                payload = std::min<size_t>(frame.size(), 1024);
                std::memcpy(packet + 12, frame.data(), payload);
                step = step_;
            } else {
                for (int i = 0; i < 160; ++i, ++n) {
                    // n runs on across packets, so the sine has no phase jump at packet borders.
                    int pcm = int(8000 * std::sin(2 * M_PI * toneHz_ * double(n) / 8000));
                    packet[12 + i] = payloadType_ == 0 ? UlawEncode(pcm) : payloadType_ == 8 ? AlawEncode(pcm) : 0;
                }
            }
            int length = int(12 + payload);
            // protect raises length by the authentication tag: 172 bytes of G.711 packet become
            // 182. A failure ends the sending thread.
            if (protect_ && Libsrtp::Get().protect(protect_, packet, &length) != srtp_err_status_ok) break;
            sendto(rtp_, packet, size_t(length), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            ++seq;
            timestamp += step;
            // Deadlines advance from the start time rather than from now, so the work in each
            // round does not add up to drift.
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
        }
    }
    void Receive() {
        uint8_t packet[2048];
        while (running_) {
            ssize_t n = recv(rtp_, packet, sizeof packet, 0);
            // A timeout returns -1 and also lands here, back to the check of running_.
            if (n < 12 || (packet[0] >> 6) != 2) continue;
            if (unprotect_) {
                int length = int(n);
                // Decrypts in place and shortens length. Packets that fail authentication or are
                // replayed are dropped before any counter moves.
                if (Libsrtp::Get().unprotect(unprotect_, packet, &length) != srtp_err_status_ok) continue;
                n = length;
                ++unprotected_;
            }
            // Each contributing source adds 4 bytes, so two make the header 20. An extension adds
            // its own 4 bytes plus as many 32-bit words as its length field says.
            size_t header = 12 + 4 * size_t(packet[0] & 0x0F);
            if (packet[0] & 0x10) {
                if (size_t(n) < header + 4) continue;
                header += 4 + 4 * size_t((packet[header + 2] << 8) | packet[header + 3]);
            }
            if (size_t(n) < header) continue;
            int type = packet[1] & 0x7F;
            receivedType_ = type;
            ++received_;
            std::lock_guard<std::mutex> hold(mutex_);
            // packets_ takes only the type we send, while decoded_ takes both G.711 types whatever
            // was asked for.
            if (type == payloadType_) packets_.emplace_back(reinterpret_cast<char*>(packet) + header, size_t(n) - header);
            for (size_t i = header; i < size_t(n); ++i)
                if (type == 0 || type == 8) decoded_.push_back(int16_t(type == 0 ? UlawDecode(packet[i]) : AlawDecode(packet[i])));
        }
    }

    int toneHz_;
    // rtcp_ only keeps the neighbouring port occupied; nothing is read from it.
    int rtp_ = -1, rtcp_ = -1, port_ = 0;
    uint16_t remote_ = 0;
    int payloadType_ = 0;
    std::atomic<bool> running_{false};
    srtp_t protect_ = nullptr, unprotect_ = nullptr;
    std::atomic<int> received_{0}, receivedType_{-1}, unprotected_{0};
    std::thread sender_, receiver_;
    // Guards decoded_ and packets_, which the receiver fills while a test may be copying them.
    std::mutex mutex_;
    std::vector<int16_t> decoded_;
    std::vector<std::string> frames_, packets_;
    uint32_t step_ = 160;
};

}  // namespace sip_interop
