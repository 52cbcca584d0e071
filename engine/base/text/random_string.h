#pragma once

// Pseudo-random identifiers: texts over the Base64 alphabet and 32-bit
// integers. Not for secrets.

#include <cstddef>
#include <cstdint>

namespace Norvan {

class tiRandomString {
public:
    virtual ~tiRandomString() = default;
    // size - 1 characters and a terminator; false for null or size 0.
    virtual bool GenerateString(char* buffer, size_t size) = 0;
    virtual uint32_t GenerateInt() = 0;
    virtual uint64_t GetRandomSeed() = 0;
    virtual void SetRandomSeed(uint64_t seed) = 0;

    // Seeds the platform's generator once per process, from the system's random source.
    static void InitSingleTime();
};

class tRandomString : public tiRandomString {
public:
    tRandomString() = default;
    bool GenerateString(char* buffer, size_t size) override;
    uint32_t GenerateInt() override;
    uint64_t GetRandomSeed() override { return m_state; }
    void SetRandomSeed(uint64_t seed) override { m_state = seed; }
    // One step; 0 to 32767.
    unsigned GetRandom();

    static const char kAlphabet[65];

private:
    uint32_t Step();
    uint64_t m_state = 1;
};

// A generator seeded from the text's length bytes and the wall clock.
tiRandomString* CreateNorvanRandomStringGenerator(const char* text, size_t length);

}  // namespace Norvan
