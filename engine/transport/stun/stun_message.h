#pragma once

// STUN messages: the header, an ordered list of typed attributes, reading
// from and writing to bytes, HMAC-SHA1 message integrity and the CRC-32
// fingerprint, and the helpers every STUN user shares.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Norvan {
namespace Stun {

enum StunMessageType : uint16_t {
    STUN_BINDING_REQUEST = 0x0001,
    STUN_BINDING_RESPONSE = 0x0101,
    STUN_BINDING_ERROR_RESPONSE = 0x0111,
};

enum StunAttributeType : uint16_t {
    STUN_ATTR_MAPPED_ADDRESS = 0x0001,
    STUN_ATTR_RESPONSE_ADDRESS = 0x0002,
    STUN_ATTR_CHANGE_REQUEST = 0x0003,
    STUN_ATTR_SOURCE_ADDRESS = 0x0004,
    STUN_ATTR_CHANGED_ADDRESS = 0x0005,
    STUN_ATTR_USERNAME = 0x0006,
    STUN_ATTR_PASSWORD = 0x0007,
    STUN_ATTR_MESSAGE_INTEGRITY = 0x0008,
    STUN_ATTR_ERROR_CODE = 0x0009,
    STUN_ATTR_UNKNOWN_ATTRIBUTES = 0x000A,
    STUN_ATTR_REFLECTED_FROM = 0x000B,
    STUN_ATTR_TRANSPORT_PREFERENCES = 0x000C,
    STUN_ATTR_LIFETIME = 0x000D,
    STUN_ATTR_ALTERNATE_SERVER = 0x000E,
    STUN_ATTR_MAGIC_COOKIE = 0x000F,
    STUN_ATTR_BANDWIDTH = 0x0010,
    STUN_ATTR_DESTINATION_ADDRESS = 0x0011,
    STUN_ATTR_SOURCE_ADDRESS2 = 0x0012,
    STUN_ATTR_DATA = 0x0013,
    STUN_ATTR_XOR_MAPPED_ADDRESS = 0x0020,
    STUN_ATTR_PRIORITY = 0x0024,
    STUN_ATTR_USE_CANDIDATE = 0x0025,
    STUN_ATTR_OPTIONS = 0x8001,
    STUN_ATTR_SOFTWARE = 0x8022,
    STUN_ATTR_FINGERPRINT = 0x8028,
    STUN_ATTR_ICE_CONTROLLED = 0x8029,
    STUN_ATTR_ICE_CONTROLLING = 0x802A,
};

enum { STUN_ADDRESS_IPV4 = 1, STUN_ADDRESS_IPV6 = 2 };

extern const unsigned char szStunMagicCookie[4];

extern const char STUN_ERROR_REASON_BAD_REQUEST[];
extern const char STUN_ERROR_REASON_UNAUTHORIZED[];
extern const char STUN_ERROR_REASON_UNKNOWN_ATTRIBUTE[];
extern const char STUN_ERROR_REASON_STALE_CREDENTIALS[];
extern const char STUN_ERROR_REASON_INTEGRITY_CHECK_FAILURE[];
extern const char STUN_ERROR_REASON_MISSING_USERNAME[];
extern const char STUN_ERROR_REASON_USE_TLS[];
extern const char STUN_ERROR_REASON_SERVER_ERROR[];
extern const char STUN_ERROR_REASON_GLOBAL_FAILURE[];

// Bytes with a read position and an end; writes append and grow.
class ByteBuffer {
public:
    ByteBuffer();
    ByteBuffer(const void* bytes, size_t count);
    explicit ByteBuffer(const char* text);

    const unsigned char* Data() const { return mBytes.data() + mRead; }
    size_t Length() const { return mEnd - mRead; }
    size_t Capacity() const { return mBytes.size(); }

    // Each answers false and moves nothing when fewer bytes remain.
    bool ReadUInt8(uint8_t& v);
    bool ReadUInt16(uint16_t& v);
    bool ReadUInt32(uint32_t& v);
    bool ReadUInt64(uint64_t& v);
    bool ReadBytes(void* to, size_t count);
    bool ReadString(std::string& to, size_t count);

    void WriteUInt8(uint8_t v);
    void WriteUInt16(uint16_t v);
    void WriteUInt32(uint32_t v);
    void WriteUInt64(uint64_t v);
    void WriteBytes(const void* bytes, size_t count);
    void WriteString(const std::string& s) { WriteBytes(s.data(), s.size()); }
    // Drops count bytes at the read position.
    bool Shift(size_t count);

private:
    void Reserve(size_t count);
    std::vector<unsigned char> mBytes;
    size_t mRead = 0;
    size_t mEnd = 0;
};

class StunAttribute {
public:
    StunAttribute(uint16_t type, uint16_t length) : mType(type), mLength(length) {}
    virtual ~StunAttribute() = default;
    // Reads a value of the current length.
    virtual bool Read(ByteBuffer* buffer) = 0;
    virtual void Write(ByteBuffer* buffer) const = 0;

    uint16_t Type() const { return mType; }
    uint16_t Length() const { return mLength; }
    // Padding bytes as received, written back as they came; zeros otherwise.
    const std::string& Padding() const { return mPadding; }
    void SetPadding(std::string padding) { mPadding = std::move(padding); }

    // An empty attribute of the class and length the reader takes for the
    // type, or null when the length does not suit it.
    static std::unique_ptr<StunAttribute> Create(uint16_t type, uint16_t length);
    static std::unique_ptr<class StunAddressAttribute> CreateAddress(uint16_t type);
    static std::unique_ptr<class StunByteStringAttribute> CreateByteString(uint16_t type);
    static std::unique_ptr<class StunErrorCodeAttribute> CreateErrorCode();
    static std::unique_ptr<class StunUInt32Attribute> CreateUInt32(uint16_t type);
    static std::unique_ptr<class StunUInt64Attribute> CreateUInt64(uint16_t type);
    static std::unique_ptr<class StunUInt16ListAttribute> CreateUnknownAttributes();
    static std::unique_ptr<class StunTransportPrefsAttribute> CreateTransportPrefs();

protected:
    void SetLength(uint16_t length) { mLength = length; }

private:
    uint16_t mType;
    uint16_t mLength;
    std::string mPadding;
};

class StunAddressAttribute : public StunAttribute {
public:
    explicit StunAddressAttribute(uint16_t type, uint16_t length = 8) : StunAttribute(type, length) {}
    bool Read(ByteBuffer* buffer) override;
    void Write(ByteBuffer* buffer) const override;

    uint8_t Family() const { return mFamily; }
    uint16_t Port() const { return mPort; }
    // IPv4 address in host order.
    uint32_t Ip() const { return mIp; }
    // The 16 bytes of an IPv6 address.
    const unsigned char* Ip6() const { return mIp6; }
    void SetFamily(uint8_t family);
    void SetPort(uint16_t port) { mPort = port; }
    void SetIp(uint32_t ip) { mIp = ip; }
    void SetIp6(const unsigned char* ip6);
    // The id of the message, used by the XOR form for IPv6.
    void SetTransactionId(const std::string& id) { mTransactionId = id; }

protected:
    virtual void Mask(uint16_t& port, uint32_t& ip, unsigned char* ip6) const { (void)port, (void)ip, (void)ip6; }
    std::string mTransactionId;

private:
    uint8_t mReserved = 0;
    uint8_t mFamily = STUN_ADDRESS_IPV4;
    uint16_t mPort = 0;
    uint32_t mIp = 0;
    unsigned char mIp6[16] = {};
};

class StunXorAddressAttribute : public StunAddressAttribute {
public:
    using StunAddressAttribute::StunAddressAttribute;

protected:
    void Mask(uint16_t& port, uint32_t& ip, unsigned char* ip6) const override;
};

class StunUInt32Attribute : public StunAttribute {
public:
    explicit StunUInt32Attribute(uint16_t type, uint32_t value = 0) : StunAttribute(type, 4), mValue(value) {}
    bool Read(ByteBuffer* buffer) override { return buffer->ReadUInt32(mValue); }
    void Write(ByteBuffer* buffer) const override { buffer->WriteUInt32(mValue); }
    uint32_t Value() const { return mValue; }
    void SetValue(uint32_t v) { mValue = v; }

private:
    uint32_t mValue;
};

class StunUInt64Attribute : public StunAttribute {
public:
    explicit StunUInt64Attribute(uint16_t type, uint64_t value = 0) : StunAttribute(type, 8), mValue(value) {}
    bool Read(ByteBuffer* buffer) override { return buffer->ReadUInt64(mValue); }
    void Write(ByteBuffer* buffer) const override { buffer->WriteUInt64(mValue); }
    uint64_t Value() const { return mValue; }
    void SetValue(uint64_t v) { mValue = v; }

private:
    uint64_t mValue;
};

class StunByteStringAttribute : public StunAttribute {
public:
    explicit StunByteStringAttribute(uint16_t type, uint16_t length = 0) : StunAttribute(type, length) {}
    bool Read(ByteBuffer* buffer) override { return buffer->ReadString(mBytes, Length()); }
    void Write(ByteBuffer* buffer) const override { buffer->WriteString(mBytes); }
    // Takes the bytes and their count as the length (at most 65535).
    void CopyBytes(const void* bytes, size_t count);
    const std::string& Bytes() const { return mBytes; }

private:
    std::string mBytes;
};

class StunErrorCodeAttribute : public StunAttribute {
public:
    StunErrorCodeAttribute() : StunAttribute(STUN_ATTR_ERROR_CODE, 4) {}
    bool Read(ByteBuffer* buffer) override;
    void Write(ByteBuffer* buffer) const override;
    int Code() const { return mClass * 100 + mNumber; }
    uint8_t Class() const { return mClass; }
    uint8_t Number() const { return mNumber; }
    const std::string& Reason() const { return mReason; }
    void SetCode(int code);
    void SetReason(const std::string& reason);

private:
    uint8_t mClass = 0;
    uint8_t mNumber = 0;
    // Bits outside class and number, written back as they came.
    uint32_t mReserved = 0;
    std::string mReason;
};

class StunUInt16ListAttribute : public StunAttribute {
public:
    explicit StunUInt16ListAttribute(uint16_t type, uint16_t length = 0) : StunAttribute(type, length) {}
    bool Read(ByteBuffer* buffer) override;
    void Write(ByteBuffer* buffer) const override;
    void AddType(uint16_t value);
    const std::vector<uint16_t>& Types() const { return mValues; }

private:
    std::vector<uint16_t> mValues;
};

class StunTransportPrefsAttribute : public StunAttribute {
public:
    explicit StunTransportPrefsAttribute(uint16_t length = 4) : StunAttribute(STUN_ATTR_TRANSPORT_PREFERENCES, length) {}
    bool Read(ByteBuffer* buffer) override;
    void Write(ByteBuffer* buffer) const override;
    bool Preallocate() const { return mAddress != nullptr; }
    uint8_t Preference() const { return mPreference; }
    const StunAddressAttribute* Address() const { return mAddress.get(); }
    void SetPreference(uint8_t p) { mPreference = p & 3; }
    // With an address the preallocation flag is set and the length is 12.
    void SetPreallocateAddress(std::unique_ptr<StunAddressAttribute> address);

private:
    uint8_t mPreference = 0;
    uint32_t mReserved = 0;
    std::unique_ptr<StunAddressAttribute> mAddress;
};

class StunMessage {
public:
    StunMessage();
    StunMessage(const StunMessage&) = delete;
    StunMessage& operator=(const StunMessage&) = delete;

    uint16_t Type() const { return mType; }
    uint16_t Length() const { return mLength; }
    const std::string& TransactionID() const { return mTransactionId; }
    void SetType(uint16_t type) { mType = type; }
    // Exactly 16 bytes; false otherwise.
    bool SetTransactionID(const std::string& id);

    // Takes ownership; the length grows by the attribute with its header
    // and padding.
    void AddAttribute(std::unique_ptr<StunAttribute> attribute);
    const StunAttribute* GetAttribute(uint16_t type) const;
    const std::vector<std::unique_ptr<StunAttribute>>& Attributes() const { return mAttributes; }
    const StunAddressAttribute* GetAddress(uint16_t type) const;
    const StunByteStringAttribute* GetByteString(uint16_t type) const;
    const StunUInt32Attribute* GetUInt32(uint16_t type) const;
    const StunUInt64Attribute* GetUInt64(uint16_t type) const;
    const StunErrorCodeAttribute* GetErrorCode() const;
    const StunUInt16ListAttribute* GetUnknownAttributes() const;
    const StunTransportPrefsAttribute* GetTransportPrefs() const;

    // Reads one message at the buffer's read position; false for anything
    // malformed (every length is checked against the bytes there are).
    bool Read(ByteBuffer* buffer);
    void Write(ByteBuffer* buffer) const;

    // Appends MESSAGE-INTEGRITY keyed with the bytes given.
    void AddMessageIntegrity(const void* key, size_t keyLength);
    bool ValidateMessageIntegrity(const void* key, size_t keyLength) const;
    void AddFingerprint();
    // True without FINGERPRINT; else whether it is the last attribute and
    // matches the message.
    bool ValidateFingerprint() const;
    void AddIceControlled();
    void AddIceControlling();
    // PRIORITY by the address the check goes to (host order).
    void AddPriority(uint32_t ip);
    void Clear();

private:
    uint16_t mType = 0;
    uint16_t mLength = 0;
    std::string mTransactionId;
    std::vector<std::unique_ptr<StunAttribute>> mAttributes;
};

// Wall-clock milliseconds, truncated to 32 bits.
uint32_t Time();
// Puts another clock under Time() (tests drive the checks' timing with
// one); null returns to the wall clock.
typedef uint32_t (*tClockSource)();
void SetClockSource(tClockSource source);
uint32_t StartTime();
uint32_t ElapsedTime();
inline int32_t TimeDiff(uint32_t a, uint32_t b) { return int32_t(a - b); }
bool TimeIsBetween(uint32_t a, uint32_t b, uint32_t c);

// n characters of the Base64 alphabet from the system's cryptographic random source.
std::string CreateRandomString(size_t n);
uint32_t CreateRandomId();
// Kept for its callers; the random source needs no seed.
void InitRandom(const char* text, size_t length);
bool IsBase64Char(char c);
bool IsBase64Encoded(const std::string& text);
// Fills `to` from the cryptographic random source.
void RandomBytes(void* to, size_t count);

uint16_t GetStunResponseType(uint16_t requestType);
uint16_t GetStunErrorResponseType(uint16_t requestType);

uint32_t UpdateCrc32(uint32_t crc, const void* bytes, size_t count);

}  // namespace Stun
}  // namespace Norvan
