#pragma once
// Test-only HVXC frame writer: frames in field order from chosen indices
// (2 and 4 kbit/s fixed rate, variable rate), and the split of a frame in
// class order into the error-sensitivity classes of the ER layers.

#include <cstdint>
#include <vector>

namespace hvxc_test {

struct Fields {
    int lsp1 = 0, lsp2 = 0, lsp3 = 0, lsp4 = 0;
    int vuv = 0;
    // Voiced: pitch index (lag - 20), envelope shapes 1 and 2, gain.
    int pitch = 0, shape1 = 0, shape2 = 0, gain = 0;
    // Unvoiced: noise shapes and gains of the first stage.
    int noiseShape[2] = {0, 0}, noiseGain[2] = {0, 0};
    // 4 kbit/s: LSP refinement, envelope shapes 3-6 / noise shapes, gains.
    int lsp5 = 0;
    int shape4k[4] = {0, 0, 0, 0};
    int noise4kShape[4] = {0, 0, 0, 0}, noise4kGain[4] = {0, 0, 0, 0};
    int update = 0;  // variable rate, 4 kbit/s background noise
};

class BitWriter {
public:
    void Put(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (bits_ % 8 == 0) bytes_.push_back(0);
            if ((v >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
            ++bits_;
        }
    }
    int bits() const { return bits_; }
    std::vector<uint8_t> Frame() const {
        std::vector<uint8_t> f = bytes_;
        f.resize(10, 0);
        return f;
    }

private:
    std::vector<uint8_t> bytes_;
    int bits_ = 0;
};

inline void Lsp(BitWriter& w, const Fields& f) {
    w.Put(f.lsp1, 5);
    w.Put(f.lsp2, 7);
    w.Put(f.lsp3, 5);
    w.Put(f.lsp4, 1);
}

// Fixed rate: 40 bits (fourK false) or 80.
inline BitWriter Fixed(const Fields& f, bool fourK) {
    BitWriter w;
    Lsp(w, f);
    w.Put(f.vuv, 2);
    if (f.vuv) {
        w.Put(f.pitch, 7), w.Put(f.shape1, 4), w.Put(f.shape2, 4), w.Put(f.gain, 5);
    } else {
        w.Put(f.noiseShape[0], 6), w.Put(f.noiseGain[0], 4), w.Put(f.noiseShape[1], 6), w.Put(f.noiseGain[1], 4);
    }
    if (fourK) {
        w.Put(f.lsp5, 8);
        if (f.vuv) {
            const int bits[4] = {7, 10, 9, 6};
            for (int i = 0; i < 4; ++i) w.Put(f.shape4k[i], bits[i]);
        } else {
            for (int i = 0; i < 4; ++i) w.Put(f.noise4kShape[i], 5), w.Put(f.noise4kGain[i], 3);
        }
    }
    return w;
}

// Variable rate; vuv 1 is a background-noise frame.
inline BitWriter Variable(const Fields& f, bool fourK) {
    BitWriter w;
    w.Put(f.vuv, 2);
    if (f.vuv == 1) {
        if (fourK) {
            w.Put(f.update, 1);
            if (f.update) Lsp(w, f), w.Put(f.noiseGain[0], 4);
        }
        return w;
    }
    Lsp(w, f);
    if (f.vuv == 0) {
        if (fourK) w.Put(f.noiseShape[0], 6);
        w.Put(f.noiseGain[0], 4);
        if (fourK) w.Put(f.noiseShape[1], 6);
        w.Put(f.noiseGain[1], 4);
        return w;
    }
    w.Put(f.pitch, 7), w.Put(f.shape1, 4), w.Put(f.shape2, 4), w.Put(f.gain, 5);
    if (fourK) {
        w.Put(f.lsp5, 8);
        const int bits[4] = {7, 10, 9, 6};
        for (int i = 0; i < 4; ++i) w.Put(f.shape4k[i], bits[i]);
    }
    return w;
}

// Splits the first bits of a class-order frame into classes of the given
// sizes, one byte-padded layer each.
inline std::vector<std::vector<uint8_t>> Classes(const std::vector<uint8_t>& frame, const std::vector<int>& sizes) {
    std::vector<std::vector<uint8_t>> out;
    int at = 0;
    for (int n : sizes) {
        BitWriter w;
        for (int i = 0; i < n; ++i, ++at) w.Put((frame[at / 8] >> (7 - at % 8)) & 1, 1);
        std::vector<uint8_t> bytes = w.Frame();
        bytes.resize((n + 7) / 8);
        out.push_back(bytes);
    }
    return out;
}

}  // namespace hvxc_test
