/*
 * Turns STUN messages into bytes and back and computes the two checks carried inside them.
 * ByteBuffer is the cursor for parsing and writing; StunMessage reads the header, lets
 * StunAttribute::Create pick a class by type and length, and has that object read its own value.
 * Integrity and fingerprint are checked on the bytes Write produces, not on those received, so
 * parsing keeps padding and reserved bits to write them back unchanged. When building, set the
 * transaction id first, then add ordinary attributes, then integrity, and the fingerprint last.
 * Clock, random, Base64 and CRC helpers follow the message code.
 */
#include "engine/transport/stun/stun_message.h"

#include "engine/base/system/system_random.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/time.h>

#include <atomic>
#include <cstring>

namespace Norvan {
namespace Stun {

const unsigned char szStunMagicCookie[4] = {0x21, 0x12, 0xA4, 0x42};

const char STUN_ERROR_REASON_BAD_REQUEST[] = "BAD REQUEST";
const char STUN_ERROR_REASON_UNAUTHORIZED[] = "UNAUTHORIZED";
const char STUN_ERROR_REASON_UNKNOWN_ATTRIBUTE[] = "UNKNOWN ATTRIBUTE";
const char STUN_ERROR_REASON_STALE_CREDENTIALS[] = "STALE CREDENTIALS";
const char STUN_ERROR_REASON_INTEGRITY_CHECK_FAILURE[] = "INTEGRITY CHECK FAILURE";
const char STUN_ERROR_REASON_MISSING_USERNAME[] = "MISSING USERNAME";
const char STUN_ERROR_REASON_USE_TLS[] = "USE TLS";
const char STUN_ERROR_REASON_SERVER_ERROR[] = "SERVER ERROR";
const char STUN_ERROR_REASON_GLOBAL_FAILURE[] = "GLOBAL FAILURE";

namespace {

const uint32_t kMagicCookie = 0x2112A442u;
const uint32_t kFingerprintXor = 0x5354554Eu;
const size_t kHeaderSize = 20;

// Rounds up to a multiple of 4: 5 becomes 8, while 0 and 8 stay. An attribute's length field holds
// the unpadded size, so this is needed wherever the space it takes is counted.
size_t Padded(size_t length) { return (length + 3) & ~size_t(3); }

// Shared by Create, CreateAddress and GetAddress, so a type added here changes reading, building
// and lookup together.
bool IsAddressType(uint16_t t) {
    switch (t) {
    case 0x0001: case 0x0002: case 0x0004: case 0x0005: case 0x000B: case 0x000E: case 0x0011: case 0x0012:
    case 0x0020:
        return true;
    default:
        return false;
    }
}

// Limits CreateByteString and GetByteString, not the reader: Create also makes byte strings for
// types outside this list, and those are found through GetAttribute.
bool IsByteStringLookupType(uint16_t t) {
    return t == 0x0006 || t == 0x0007 || t == 0x0008 || t == 0x000F || t == 0x0013 || t == 0x8022;
}

bool IsUInt32Type(uint16_t t) {
    return t == 0x0003 || t == 0x000D || t == 0x0010 || t == 0x0024 || t == 0x8001;
}

bool MessageTypeAccepted(uint16_t t) {
    return (t >= 0x0001 && t <= 0x0004) || (t >= 0x0101 && t <= 0x0104) || (t >= 0x0111 && t <= 0x0115);
}

uint16_t Load16(const unsigned char* p) { return uint16_t((p[0] << 8) | p[1]); }

void Store16(unsigned char* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// Entry i is byte i worked through the reflected CRC-32 polynomial bit by bit, lowest bit first,
// which lets UpdateCrc32 take a whole byte per step.
struct tCrcTable {
    uint32_t entries[256];
    tCrcTable() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[i] = c;
        }
    }
};

}  // namespace

// ---- ByteBuffer --------------------------------------------------------------

ByteBuffer::ByteBuffer() : mBytes(4096) {}

// Copies the bytes, so the source may go away. The vector is exactly full afterwards, so appending
// even one byte reallocates.
ByteBuffer::ByteBuffer(const void* bytes, size_t count)
    : mBytes(static_cast<const unsigned char*>(bytes), static_cast<const unsigned char*>(bytes) + count),
      mEnd(count) {}

ByteBuffer::ByteBuffer(const char* text) : ByteBuffer(text, std::strlen(text)) {}

bool ByteBuffer::ReadBytes(void* to, size_t count) {
    if (Length() < count) return false;
    // The test for zero matters because an empty vector may return a null pointer, which memcpy
    // must not be given.
    if (count) std::memcpy(to, mBytes.data() + mRead, count);
    mRead += count;
    return true;
}

bool ByteBuffer::ReadString(std::string& to, size_t count) {
    if (Length() < count) return false;
    // Appends to what the string already holds; callers that want just the new bytes pass an empty
    // string or clear it first.
    to.append(reinterpret_cast<const char*>(mBytes.data() + mRead), count);
    mRead += count;
    return true;
}

bool ByteBuffer::ReadUInt8(uint8_t& v) { return ReadBytes(&v, 1); }

bool ByteBuffer::ReadUInt16(uint16_t& v) {
    unsigned char b[2];
    if (!ReadBytes(b, 2)) return false;
    v = Load16(b);
    return true;
}

bool ByteBuffer::ReadUInt32(uint32_t& v) {
    unsigned char b[4];
    if (!ReadBytes(b, 4)) return false;
    v = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    return true;
}

bool ByteBuffer::ReadUInt64(uint64_t& v) {
    uint32_t hi, lo;
    // Checked for all 8 bytes up front: otherwise a buffer with 5 left would lose 4 to the first
    // half before the second failed.
    if (Length() < 8) return false;
    ReadUInt32(hi);
    ReadUInt32(lo);
    v = (uint64_t(hi) << 32) | lo;
    return true;
}

// Makes room for count more bytes after mEnd. When they do not fit, the unread bytes move to the
// front of a new vector and those already read are dropped, so pointers taken from Data() become
// invalid. Growth is by half when that is enough: a full, unread 4096-byte buffer asked for 10
// more gets 6144, but asked for 5000 more it gets exactly 9096.
void ByteBuffer::Reserve(size_t count) {
    if (mEnd + count <= mBytes.size()) return;
    size_t live = Length();
    size_t needed = live + count;
    size_t old = mBytes.size();
    size_t grown = old + old / 2;
    size_t capacity = (needed > old && needed < grown) ? grown : needed;
    std::vector<unsigned char> bigger(capacity);
    if (live) std::memcpy(bigger.data(), mBytes.data() + mRead, live);
    mBytes.swap(bigger);
    mRead = 0;
    mEnd = live;
}

void ByteBuffer::WriteBytes(const void* bytes, size_t count) {
    Reserve(count);
    if (count) std::memcpy(mBytes.data() + mEnd, bytes, count);
    mEnd += count;
}

void ByteBuffer::WriteUInt8(uint8_t v) { WriteBytes(&v, 1); }

void ByteBuffer::WriteUInt16(uint16_t v) {
    unsigned char b[2];
    Store16(b, v);
    WriteBytes(b, 2);
}

void ByteBuffer::WriteUInt32(uint32_t v) {
    unsigned char b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    WriteBytes(b, 4);
}

void ByteBuffer::WriteUInt64(uint64_t v) {
    WriteUInt32(uint32_t(v >> 32));
    WriteUInt32(uint32_t(v));
}

bool ByteBuffer::Shift(size_t count) {
    if (Length() < count) return false;
    size_t rest = Length() - count;
    // Closes the gap in place and also discards what was read before; source and target may
    // overlap, hence memmove.
    std::memmove(mBytes.data(), mBytes.data() + mRead + count, rest);
    mRead = 0;
    mEnd = rest;
    return true;
}

// ---- attributes ----------------------------------------------------------------

std::unique_ptr<StunAttribute> StunAttribute::Create(uint16_t type, uint16_t length) {
    if (IsAddressType(type)) {
        // 8 bytes for IPv4; 20 for IPv6, which is kept but not used.
        if (length != 8 && length != 20) return nullptr;
        if (type == STUN_ATTR_XOR_MAPPED_ADDRESS) return std::make_unique<StunXorAddressAttribute>(type, length);
        return std::make_unique<StunAddressAttribute>(type, length);
    }
    if (IsUInt32Type(type)) {
        if (length != 4) return nullptr;
        return std::make_unique<StunUInt32Attribute>(type);
    }
    switch (type) {
    // Just the length is tested here; the 20 digest bytes are then kept as a byte string by the
    // common return below.
    case STUN_ATTR_MESSAGE_INTEGRITY:
        if (length != 20) return nullptr;
        break;
    case STUN_ATTR_ERROR_CODE:
        if (length < 4) return nullptr;
        return std::make_unique<StunErrorCodeAttribute>();
    case STUN_ATTR_UNKNOWN_ATTRIBUTES:
        if (length % 2) return nullptr;
        return std::make_unique<StunUInt16ListAttribute>(type, length);
    // Either the flag word alone, or the word followed by the 8-byte value of an IPv4 address.
    case STUN_ATTR_TRANSPORT_PREFERENCES:
        if (length != 4 && length != 12) return nullptr;
        return std::make_unique<StunTransportPrefsAttribute>(length);
    case STUN_ATTR_MAGIC_COOKIE:
        if (length % 4) return nullptr;
        break;
    case STUN_ATTR_ICE_CONTROLLED:
        if (length != 8) return nullptr;
        return std::make_unique<StunUInt64Attribute>(type);
    default:
        break;
    }
    // Types without a class of their own end up here too. Keeping their bytes lets the message be
    // written again in full, which the integrity and fingerprint checks depend on.
    return std::make_unique<StunByteStringAttribute>(type, length);
}

std::unique_ptr<StunAddressAttribute> StunAttribute::CreateAddress(uint16_t type) {
    if (!IsAddressType(type)) return nullptr;
    if (type == STUN_ATTR_XOR_MAPPED_ADDRESS) return std::make_unique<StunXorAddressAttribute>(type);
    return std::make_unique<StunAddressAttribute>(type);
}

std::unique_ptr<StunByteStringAttribute> StunAttribute::CreateByteString(uint16_t type) {
    if (!IsByteStringLookupType(type)) return nullptr;
    return std::make_unique<StunByteStringAttribute>(type);
}

std::unique_ptr<StunErrorCodeAttribute> StunAttribute::CreateErrorCode() {
    return std::make_unique<StunErrorCodeAttribute>();
}

std::unique_ptr<StunUInt32Attribute> StunAttribute::CreateUInt32(uint16_t type) {
    if (!IsUInt32Type(type)) return nullptr;
    return std::make_unique<StunUInt32Attribute>(type);
}

std::unique_ptr<StunUInt64Attribute> StunAttribute::CreateUInt64(uint16_t type) {
    if (type != STUN_ATTR_ICE_CONTROLLED && type != STUN_ATTR_ICE_CONTROLLING) return nullptr;
    return std::make_unique<StunUInt64Attribute>(type);
}

std::unique_ptr<StunUInt16ListAttribute> StunAttribute::CreateUnknownAttributes() {
    return std::make_unique<StunUInt16ListAttribute>(STUN_ATTR_UNKNOWN_ATTRIBUTES);
}

std::unique_ptr<StunTransportPrefsAttribute> StunAttribute::CreateTransportPrefs() {
    return std::make_unique<StunTransportPrefsAttribute>();
}

// Family and length change together, because Write picks the 4- or 16-byte form by family while
// the header announces the length.
void StunAddressAttribute::SetFamily(uint8_t family) {
    mFamily = family;
    SetLength(family == STUN_ADDRESS_IPV6 ? 20 : 8);
}

void StunAddressAttribute::SetIp6(const unsigned char* ip6) { std::memcpy(mIp6, ip6, 16); }

bool StunAddressAttribute::Read(ByteBuffer* buffer) {
    uint16_t port;
    if (!buffer->ReadUInt8(mReserved) || !buffer->ReadUInt8(mFamily) || !buffer->ReadUInt16(port)) return false;
    // The family must fit the length the attribute declared.
    if ((mFamily == STUN_ADDRESS_IPV4) != (Length() == 8)) return false;
    if (mFamily != STUN_ADDRESS_IPV4 && mFamily != STUN_ADDRESS_IPV6) return false;
    uint32_t ip = 0;
    if (mFamily == STUN_ADDRESS_IPV4 ? !buffer->ReadUInt32(ip) : !buffer->ReadBytes(mIp6, 16)) return false;
    // Does nothing for plain addresses; the XOR class overrides it to recover the real address, so
    // the members hold unmasked values.
    Mask(port, ip, mIp6);
    mPort = port;
    mIp = ip;
    return true;
}

void StunAddressAttribute::Write(ByteBuffer* buffer) const {
    uint16_t port = mPort;
    uint32_t ip = mIp;
    unsigned char ip6[16];
    std::memcpy(ip6, mIp6, 16);
    // Works on local copies: the method is const, and the attribute must keep the real address for
    // later calls and further writes.
    Mask(port, ip, ip6);
    buffer->WriteUInt8(mReserved);
    buffer->WriteUInt8(mFamily);
    buffer->WriteUInt16(port);
    if (mFamily == STUN_ADDRESS_IPV6)
        buffer->WriteBytes(ip6, 16);
    else
        buffer->WriteUInt32(ip);
}

void StunXorAddressAttribute::Mask(uint16_t& port, uint32_t& ip, unsigned char* ip6) const {
    port ^= uint16_t(kMagicCookie >> 16);
    ip ^= kMagicCookie;
    // IPv6: the address XOR the cookie and the rest of the id.
    for (int i = 0; i < 16; ++i) {
        // Bytes 0 to 3 use the constant cookie, whatever the id starts with; bytes 4 to 15 use the
        // same positions of the 16-byte id. With no id set they pass through unmasked.
        unsigned char m = i < 4 ? szStunMagicCookie[i]
                                : (mTransactionId.size() == 16 ? uint8_t(mTransactionId[size_t(i)]) : 0);
        ip6[i] ^= m;
    }
}

void StunByteStringAttribute::CopyBytes(const void* bytes, size_t count) {
    // Capped so the count fits the 16-bit length field: 70000 bytes are cut to 65535 instead of
    // wrapping to 4464.
    if (count > 0xFFFF) count = 0xFFFF;
    mBytes.assign(static_cast<const char*>(bytes), count);
    SetLength(uint16_t(count));
}

// The class is in bits 8 to 10 and the number in the low byte: the word 0x00000401 gives class 4
// and number 1, so Code() is 401. The remaining bits go to mReserved for Write.
bool StunErrorCodeAttribute::Read(ByteBuffer* buffer) {
    uint32_t word;
    if (!buffer->ReadUInt32(word)) return false;
    mReserved = word & ~uint32_t(0x7FF);
    mClass = uint8_t((word >> 8) & 7);
    mNumber = uint8_t(word & 0xFF);
    mReason.clear();
    // The reason is whatever follows the 4-byte word. Create refuses lengths under 4, so for
    // attributes made by the reader the subtraction cannot go below zero.
    return buffer->ReadString(mReason, Length() - 4u);
}

void StunErrorCodeAttribute::Write(ByteBuffer* buffer) const {
    buffer->WriteUInt32(mReserved | (uint32_t(mClass & 7) << 8) | mNumber);
    buffer->WriteString(mReason);
}

// Splits the decimal code: 420 becomes class 4 and number 20, which Write encodes as 0x0414.
void StunErrorCodeAttribute::SetCode(int code) {
    mClass = uint8_t(code / 100);
    mNumber = uint8_t(code % 100);
}

void StunErrorCodeAttribute::SetReason(const std::string& reason) {
    // Leaves room for the 4-byte word, so the total length still fits 16 bits.
    mReason = reason.substr(0, 0xFFFF - 4);
    SetLength(uint16_t(4 + mReason.size()));
}

bool StunUInt16ListAttribute::Read(ByteBuffer* buffer) {
    mValues.clear();
    for (unsigned i = 0; i < Length() / 2u; ++i) {
        uint16_t v;
        if (!buffer->ReadUInt16(v)) return false;
        mValues.push_back(v);
    }
    return true;
}

void StunUInt16ListAttribute::Write(ByteBuffer* buffer) const {
    for (uint16_t v : mValues) buffer->WriteUInt16(v);
}

void StunUInt16ListAttribute::AddType(uint16_t value) {
    // 32767 entries take 65534 bytes, the most whole entries a 16-bit length can describe; further
    // types are ignored.
    if (mValues.size() >= 0x7FFF) return;
    mValues.push_back(value);
    SetLength(uint16_t(2 * mValues.size()));
}

// Bits 0 and 1 are the preference, bit 2 says that an address follows, and the rest is kept as it
// came. The word 5 means preference 1 with an address and so needs a length of 12.
bool StunTransportPrefsAttribute::Read(ByteBuffer* buffer) {
    uint32_t word;
    if (!buffer->ReadUInt32(word)) return false;
    mPreference = uint8_t(word & 3);
    mReserved = word & ~uint32_t(7);
    bool flag = (word & 4) != 0;
    if (flag != (Length() == 12)) return false;
    mAddress.reset();
    if (!flag) return true;
    // The nested address has no attribute header of its own, so its value is read directly. Its
    // default length of 8 makes the address reader turn down IPv6.
    auto address = std::make_unique<StunAddressAttribute>(STUN_ATTR_MAPPED_ADDRESS);
    if (!address->Read(buffer)) return false;
    mAddress = std::move(address);
    return true;
}

void StunTransportPrefsAttribute::Write(ByteBuffer* buffer) const {
    buffer->WriteUInt32(mReserved | (mAddress ? 4u : 0u) | mPreference);
    if (mAddress) mAddress->Write(buffer);
}

void StunTransportPrefsAttribute::SetPreallocateAddress(std::unique_ptr<StunAddressAttribute> address) {
    mAddress = std::move(address);
    SetLength(mAddress ? 12 : 4);
}

// ---- message -------------------------------------------------------------------

StunMessage::StunMessage() : mTransactionId("0000000000000000") {}

bool StunMessage::SetTransactionID(const std::string& id) {
    // Write copies 16 bytes from the id without looking at its size, so every stored id must have
    // that length; a refused one leaves the old id in place.
    if (id.size() != 16) return false;
    mTransactionId = id;
    return true;
}

// A null attribute is ignored, so the result of a Create call can be passed on without a test.
void StunMessage::AddAttribute(std::unique_ptr<StunAttribute> attribute) {
    if (!attribute) return;
    // The id is copied at this moment. Call SetTransactionID before adding an XOR address with
    // IPv6, or it is masked with the earlier id.
    if (auto* address = dynamic_cast<StunAddressAttribute*>(attribute.get())) address->SetTransactionId(mTransactionId);
    // A 5-byte user name adds 4 + 8 = 12 here, though its own length field stays 5. The size is
    // taken now, so an attribute should have its final length when it is added.
    mLength = uint16_t(mLength + 4 + Padded(attribute->Length()));
    mAttributes.push_back(std::move(attribute));
}

// With duplicates the first one wins. The pointer belongs to the message and is invalid after
// Clear, another Read or the message's end.
const StunAttribute* StunMessage::GetAttribute(uint16_t type) const {
    for (const auto& a : mAttributes)
        if (a->Type() == type) return a.get();
    return nullptr;
}

// Null when the type is not an address type, when the message has no such attribute, or when the
// one found is of another class.
const StunAddressAttribute* StunMessage::GetAddress(uint16_t type) const {
    return IsAddressType(type) ? dynamic_cast<const StunAddressAttribute*>(GetAttribute(type)) : nullptr;
}

const StunByteStringAttribute* StunMessage::GetByteString(uint16_t type) const {
    return IsByteStringLookupType(type) ? dynamic_cast<const StunByteStringAttribute*>(GetAttribute(type)) : nullptr;
}

const StunUInt32Attribute* StunMessage::GetUInt32(uint16_t type) const {
    return IsUInt32Type(type) ? dynamic_cast<const StunUInt32Attribute*>(GetAttribute(type)) : nullptr;
}

const StunUInt64Attribute* StunMessage::GetUInt64(uint16_t type) const {
    return type == STUN_ATTR_ICE_CONTROLLED ? dynamic_cast<const StunUInt64Attribute*>(GetAttribute(type)) : nullptr;
}

const StunErrorCodeAttribute* StunMessage::GetErrorCode() const {
    return dynamic_cast<const StunErrorCodeAttribute*>(GetAttribute(STUN_ATTR_ERROR_CODE));
}

const StunUInt16ListAttribute* StunMessage::GetUnknownAttributes() const {
    return dynamic_cast<const StunUInt16ListAttribute*>(GetAttribute(STUN_ATTR_UNKNOWN_ATTRIBUTES));
}

const StunTransportPrefsAttribute* StunMessage::GetTransportPrefs() const {
    return dynamic_cast<const StunTransportPrefsAttribute*>(GetAttribute(STUN_ATTR_TRANSPORT_PREFERENCES));
}

void StunMessage::Clear() { mAttributes.clear(); }

// Header members are replaced once the header is accepted and the body is fully there; attributes
// are then added one by one. A failure among them leaves a partly filled message, so its contents
// should not be used after false.
bool StunMessage::Read(ByteBuffer* buffer) {
    uint16_t type, length;
    std::string id;
    if (!buffer->ReadUInt16(type) || !MessageTypeAccepted(type)) return false;
    if (!buffer->ReadUInt16(length) || !buffer->ReadString(id, 16)) return false;
    if (buffer->Length() < length) return false;
    mType = type;
    mLength = length;
    mTransactionId = id;
    mAttributes.clear();
    // Attributes are read from the declared length only: nothing may run
    // past it, whatever follows in the datagram.
    ByteBuffer body(buffer->Data(), length);
    std::string skip;
    // Moves the caller's buffer past the body before any attribute is parsed, so it stands at the
    // end of this message even if an attribute then proves malformed.
    if (!buffer->ReadString(skip, length)) return false;
    while (body.Length() > 0) {
        uint16_t atype, alength;
        if (!body.ReadUInt16(atype) || !body.ReadUInt16(alength)) return false;
        if (body.Length() < alength) return false;
        std::unique_ptr<StunAttribute> attribute = StunAttribute::Create(atype, alength);
        if (!attribute) return false;
        if (auto* address = dynamic_cast<StunAddressAttribute*>(attribute.get())) address->SetTransactionId(id);
        size_t before = body.Length();
        // A value must consume exactly its declared length; otherwise the next header would be
        // read from the wrong place.
        if (!attribute->Read(&body) || before - body.Length() != alength) return false;
        // A length of 5 is followed by 3 padding bytes. They are required after the last attribute
        // as well, and are stored because the checks cover them.
        if (alength % 4) {
            std::string padding;
            if (!body.ReadString(padding, 4 - alength % 4)) return false;
            attribute->SetPadding(std::move(padding));
        }
        mAttributes.push_back(std::move(attribute));
    }
    return true;
}

void StunMessage::Write(ByteBuffer* buffer) const {
    buffer->WriteUInt16(mType);
    // Writes the stored length, not one computed here: AddAttribute keeps it up to date while
    // building, and Read takes it from the header.
    buffer->WriteUInt16(mLength);
    buffer->WriteBytes(mTransactionId.data(), 16);
    static const unsigned char zeros[4] = {};
    for (const auto& a : mAttributes) {
        buffer->WriteUInt16(a->Type());
        buffer->WriteUInt16(a->Length());
        a->Write(buffer);
        size_t pad = Padded(a->Length()) - a->Length();
        // Received padding is reused when it still has the right size; attributes built locally
        // have none and get zeros.
        if (a->Padding().size() == pad)
            buffer->WriteString(a->Padding());
        else
            buffer->WriteBytes(zeros, pad);
    }
}

// Appends a zero-filled digest first so that the header length already counts this attribute's 24
// bytes, then computes the HMAC and fills it in. Attributes the digest should cover must be added
// before this call.
void StunMessage::AddMessageIntegrity(const void* key, size_t keyLength) {
    auto integrity = std::make_unique<StunByteStringAttribute>(STUN_ATTR_MESSAGE_INTEGRITY);
    integrity->CopyBytes(std::string(20, '\0').data(), 20);
    // Stays valid after the move, since the vector takes over the pointer and the attribute itself
    // does not change place.
    StunByteStringAttribute* raw = integrity.get();
    AddAttribute(std::move(integrity));
    ByteBuffer written;
    Write(&written);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    // Covers everything before the attribute just added: 24 is its 4-byte header plus the 20-byte
    // digest.
    HMAC(EVP_sha1(), key, int(keyLength), written.Data(), written.Length() - 24, digest, &digestLength);
    raw->CopyBytes(digest, 20);
}

// Serialises the message again, looks for the first MESSAGE-INTEGRITY and recomputes the HMAC over
// the bytes in front of it. A message without that attribute gives false, unlike
// ValidateFingerprint, which accepts a missing one.
bool StunMessage::ValidateMessageIntegrity(const void* key, size_t keyLength) const {
    ByteBuffer written;
    Write(&written);
    const unsigned char* bytes = written.Data();
    size_t size = written.Length();
    // The walk below trusts the length as its limit, so it must be a multiple of 4 and agree with
    // the bytes really written.
    if (mLength % 4 || size < kHeaderSize || Load16(bytes + 2) != mLength || size != kHeaderSize + mLength) return false;
    size_t at = kHeaderSize;
    size_t end = kHeaderSize + mLength;
    for (;;) {
        if (at + 4 > end) return false;
        uint16_t type = Load16(bytes + at);
        uint16_t length = Load16(bytes + at + 2);
        if (type == STUN_ATTR_MESSAGE_INTEGRITY) {
            if (length != 20 || at + 4 + 20 > end) return false;
            break;
        }
        at += 4 + Padded(length);
    }
    std::vector<unsigned char> copy(bytes, bytes + at);
    // Attributes after the digest, such as a fingerprint, were not there when it was computed, so
    // the length is set back to end right behind it. With 32 bytes of attributes before it and an
    // 8-byte fingerprint after, at is 52 and the length 64 becomes 52 - 20 + 24 = 56.
    if (end > at + 24) Store16(copy.data() + 2, uint16_t(at - kHeaderSize + 24));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    HMAC(EVP_sha1(), key, int(keyLength), copy.data(), copy.size(), digest, &digestLength);
    // CRYPTO_memcmp takes the same time wherever the digests differ, so timing does not reveal how
    // many bytes matched.
    return digestLength == 20 && CRYPTO_memcmp(digest, bytes + at + 4, 20) == 0;
}

// Added with value 0 first, so the header length in the CRC already includes it. Anything added
// later changes that length and makes the fingerprint fail.
void StunMessage::AddFingerprint() {
    auto fingerprint = std::make_unique<StunUInt32Attribute>(STUN_ATTR_FINGERPRINT);
    StunUInt32Attribute* raw = fingerprint.get();
    AddAttribute(std::move(fingerprint));
    ByteBuffer written;
    Write(&written);
    // Leaves out the last 8 bytes, which are the fingerprint's own header and value.
    raw->SetValue(UpdateCrc32(0, written.Data(), written.Length() - 8) ^ kFingerprintXor);
}

bool StunMessage::ValidateFingerprint() const {
    const StunAttribute* found = GetAttribute(STUN_ATTR_FINGERPRINT);
    if (!found) return true;
    // The lookup returns the first match, so a message with two fingerprints fails here: the first
    // is not the last attribute.
    if (found != mAttributes.back().get() || found->Length() != 4) return false;
    ByteBuffer written;
    Write(&written);
    // Taken from the written bytes because the class differs: the reader keeps a fingerprint as a
    // byte string, while AddFingerprint makes a 32-bit value. Both write the same 4 bytes.
    const unsigned char* tail = written.Data() + written.Length() - 4;
    uint32_t carried = (uint32_t(tail[0]) << 24) | (uint32_t(tail[1]) << 16) | (uint32_t(tail[2]) << 8) | tail[3];
    return carried == (UpdateCrc32(0, written.Data(), written.Length() - 8) ^ kFingerprintXor);
}

void StunMessage::AddIceControlled() { AddAttribute(std::make_unique<StunUInt64Attribute>(STUN_ATTR_ICE_CONTROLLED, 1)); }

void StunMessage::AddIceControlling() {
    AddAttribute(std::make_unique<StunUInt64Attribute>(STUN_ATTR_ICE_CONTROLLING, 1));
}

void StunMessage::AddPriority(uint32_t ip) {
    bool priv = (ip >> 24) == 10 || (ip >> 20) == 0xAC1 || (ip >> 16) == 0xC0A8;
    AddAttribute(std::make_unique<StunUInt32Attribute>(STUN_ATTR_PRIORITY, priv ? 0x03FFFC08u : 0x00FFFF02u));
}

// ---- helpers -------------------------------------------------------------------

namespace {
std::atomic<tClockSource> gClock{nullptr};
}  // namespace

void SetClockSource(tClockSource source) { gClock.store(source); }

// The 32-bit value wraps about every 49.7 days, so compare times with TimeDiff or TimeIsBetween
// rather than with a plain less-than.
uint32_t Time() {
    if (tClockSource clock = gClock.load()) return clock();
    timeval tv;
    gettimeofday(&tv, nullptr);
    return uint32_t(uint64_t(tv.tv_sec) * 1000u + uint64_t(tv.tv_usec) / 1000u);
}

uint32_t StartTime() {
    // Fixed by the first call and unchanged afterwards, even if SetClockSource installs another
    // clock.
    static const uint32_t start = Time();
    return start;
}

namespace {
// Makes that first call happen during static initialisation, so elapsed time counts from program
// load and not from its first use.
const uint32_t kLoadTime = StartTime();
}

// Unsigned subtraction stays correct across one wrap of the clock.
uint32_t ElapsedTime() { return Time() - StartTime(); }

// True when b lies on the way from c forward to a, both ends included. If c is greater than a, the
// span crosses the wrap: with c = 0xFFFFFFF0 and a = 5, both 0xFFFFFFF8 and 2 are inside and 100
// is not.
bool TimeIsBetween(uint32_t a, uint32_t b, uint32_t c) {
    if (c <= a) return c <= b && b <= a;
    return b <= a || b >= c;
}

void RandomBytes(void* to, size_t count) { SystemRandomBytes(to, count); }

std::string CreateRandomString(size_t n) { return SystemRandomBase64Text(n); }

uint32_t CreateRandomId() { return SystemRandom32(); }

void InitRandom(const char* text, size_t length) { (void)text, (void)length, (void)kLoadTime; }

bool IsBase64Char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Tests the alphabet and nothing else: an empty text passes, and one with '=' padding does not.
bool IsBase64Encoded(const std::string& text) {
    for (char c : text)
        if (!IsBase64Char(c)) return false;
    return true;
}

// Types 2 to 4 map to 0x0102 to 0x0104; every other value, known or not, gets the binding response
// 0x0101.
uint16_t GetStunResponseType(uint16_t t) { return t >= 2 && t <= 4 ? uint16_t(t + 0x0100) : uint16_t(0x0101); }

uint16_t GetStunErrorResponseType(uint16_t t) { return t >= 2 && t <= 4 ? uint16_t(t + 0x0110) : uint16_t(0x0111); }

// Start with 0 and pass the result back in to continue over more data: the inversion on entry
// undoes the one on return, so two pieces give the same CRC as one run over both.
uint32_t UpdateCrc32(uint32_t crc, const void* bytes, size_t count) {
    static const tCrcTable table;
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    uint32_t c = crc ^ 0xFFFFFFFFu;
    for (size_t i = 0; i < count; ++i) c = table.entries[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

}  // namespace Stun
}  // namespace Norvan
