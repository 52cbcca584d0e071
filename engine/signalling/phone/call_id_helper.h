#pragma once

// The process-wide source of signalling call identifiers.

#include <atomic>
#include <cstdint>

namespace Norvan {

class tiCallIdHelper {
public:
    virtual ~tiCallIdHelper() = default;
    // The counter incremented, then returned (first 1).
    virtual uint32_t GetNextCallId() = 0;
    // One helper for the process, made on first use.
    static tiCallIdHelper* GetSimpleCallIdHelper();
};

class tCallIdHelper : public tiCallIdHelper {
public:
    uint32_t GetNextCallId() override { return ++m_counter; }

private:
    // Shared by the signalling threads of every call manager.
    std::atomic<uint32_t> m_counter{0};
};

}  // namespace Norvan
