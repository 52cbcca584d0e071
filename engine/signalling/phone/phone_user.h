#pragma once

// A remote user of a termination: URI, display name and presence state.

#include "engine/signalling/phone/phone_framework.h"

namespace Norvan {

class tPhoneTermination;

class tPhoneUser : public tiPhoneUser {
public:
    enum { kTextSize = 128 };

    // uri and name are cut to fit their fields.
    tPhoneUser(tPhoneTermination* termination, const char* uri, const char* name,
               kelvo::intrusive_ptr<tNorvanLog> log);

    int32_t GetUri(char* buffer, uint64_t* length) override;
    int32_t GetName(char* buffer, uint64_t* length) override;
    int32_t GetState(int32_t* state) override;

    // Same user: letter case ignored after a leading "xmpp:" or "sip:".
    bool Identical(const char* uri) const;
    void OnEvent(int32_t state, tiSignallingEngine* engine, const char* uri, const char* attributes);
    const char* Uri() const { return m_uri; }

private:
    static int32_t CopyOut(const char* text, uint64_t textLength, char* buffer, uint64_t* length);

    int32_t m_state = eus_OFFLINE;
    tPhoneTermination* m_termination;
    char m_uri[kTextSize] = {};
    uint64_t m_uriLength = 0;
    char m_name[kTextSize] = {};
    uint64_t m_nameLength = 0;
    kelvo::intrusive_ptr<tNorvanLog> m_log;
};

}  // namespace Norvan
