#pragma once

// Session descriptions: a tree of plain zero-filled records, with builders,
// a line parser and a printer. Lists are singly linked through their first
// field and grow at the tail. Functions return 0 on success, -1 on failure.

#include <cstddef>
#include <cstdint>

namespace Norvan {

enum a_NetType { SDP_NET_OTHER = 0, SDP_NET_IN = 1 };
enum a_AddrType { SDP_ADDR_OTHER = 0, SDP_ADDR_IP4 = 1, SDP_ADDR_IP6 = 2 };
enum a_BwType { SDP_BW_OTHER = 0, SDP_BW_CT, SDP_BW_AS, SDP_BW_RS, SDP_BW_RR, SDP_BW_TIAS };
enum a_KeyType { SDP_KEY_OTHER = 0, SDP_KEY_PROMPT, SDP_KEY_CLEAR, SDP_KEY_BASE64, SDP_KEY_URI };
enum a_MediaType {
    SDP_MEDIA_OTHER = 0,
    SDP_MEDIA_AUDIO,
    SDP_MEDIA_VIDEO,
    SDP_MEDIA_APPLICATION,
    SDP_MEDIA_DATA,
    SDP_MEDIA_CONTROL,
    SDP_MEDIA_TEXT,
    SDP_MEDIA_MESSAGE,
    SDP_MEDIA_IMAGE,
    SDP_MEDIA_RED,
    SDP_MEDIA_OTHER_NAMED
};
enum a_ProtoType {
    SDP_PROTO_OTHER = 0,
    SDP_PROTO_RTP_AVP,
    SDP_PROTO_RTP_SAVP,
    SDP_PROTO_RTP_AVPF,
    SDP_PROTO_UDP,
    SDP_PROTO_UDPTL,
    SDP_PROTO_TLS,
    SDP_PROTO_BFCP,
    SDP_PROTO_TCP,
    SDP_PROTO_TCP_TLS,
    SDP_PROTO_TCP_BFCP,
    SDP_PROTO_TCP_TLS_BFCP,
    SDP_PROTO_UDP_BFCP,
    SDP_PROTO_UDP_TLS_RTP_SAVPF,
    SDP_PROTO_RTP_SAVPF
};

extern const char* const sdp_net_names[2];
extern const char* const sdp_addr_names[3];
extern const char* const sdp_bw_names[6];
extern const char* const sdp_key_names[5];
extern const char* const sdp_media_names[11];
extern const char* const sdp_proto_names[15];

struct tNorvanSdp_a {
    tNorvanSdp_a* next;
    char* text;
};
typedef tNorvanSdp_a tNorvanSdp_e;
typedef tNorvanSdp_a tNorvanSdp_p;
typedef tNorvanSdp_a tNorvanSdp_media_format;

struct tNorvanSdp_o {
    char* user;
    uint64_t sessionId;
    uint64_t sessionVersion;
    int32_t netType;
    int32_t addrType;
    char* address;
};

struct tNorvanSdp_c {
    tNorvanSdp_c* next;
    int32_t netType;
    int32_t addrType;
    char* address;
    int32_t hasTtl;
    int32_t ttl;
    int32_t addressCount;
};

struct tNorvanSdp_b {
    tNorvanSdp_b* next;
    int32_t type;
    uint32_t value;
    char* typeName;
};

struct tNorvanSdp_r {
    tNorvanSdp_r* next;
    uint32_t offsetCount;
    uint32_t interval;
    uint32_t duration;
    uint32_t offsets[1];  // offsetCount entries
};

struct tNorvanSdp_t {
    tNorvanSdp_t* next;
    uint64_t start;
    uint64_t stop;
    tNorvanSdp_r* repeats;
};

struct tNorvanSdp_z {
    int32_t count;
    struct {
        uint32_t time;
        int32_t offset;
    } pairs[1];  // count entries
};

struct tNorvanSdp_k {
    int32_t method;
    char* methodName;
    char* data;
};

struct tNorvanSdp_session;

struct tNorvanSdp_m {
    tNorvanSdp_m* next;
    int32_t type;
    char* typeName;
    int32_t portCount;
    int32_t port;
    int32_t proto;
    char* protoName;
    char* info;
    tNorvanSdp_c* connections;
    tNorvanSdp_b* bandwidths;
    tNorvanSdp_k* key;
    tNorvanSdp_a* attributes;
    tNorvanSdp_session* session;
    tNorvanSdp_media_format* formats;
};

struct tNorvanSdp_session {
    uint8_t valid;
    tNorvanSdp_o* origin;
    char* subject;
    char* info;
    char* uri;
    tNorvanSdp_e* emails;
    tNorvanSdp_p* phones;
    tNorvanSdp_c* connection;
    tNorvanSdp_b* bandwidths;
    tNorvanSdp_t* times;
    tNorvanSdp_z* zones;
    tNorvanSdp_k* key;
    tNorvanSdp_a* attributes;
    tNorvanSdp_m* media;
};

struct tNorvanSdp_session_params {
    const char* user;
    uint64_t sessionId;
    uint64_t sessionVersion;
    const char* address;
    const char* subject;
    uint64_t start;
    uint64_t stop;
};

struct tNorvanSdp_media_params {
    int32_t type;
    const char* typeName;
    int32_t portCount;
    int32_t port;
    int32_t proto;
    const char* protoName;
};

void* sdpMalloc(size_t size);
void sdpFree(void* p);

int sdp_new(tNorvanSdp_session** session);
int sdp_delete(tNorvanSdp_session* session);
int sdp_free_session(tNorvanSdp_session* session);
int sdp_set_params(tNorvanSdp_session* session, const tNorvanSdp_session_params* params);
int sdp_set_origin(tNorvanSdp_session* session, const tNorvanSdp_o* origin);
int sdp_set_subject(tNorvanSdp_session* session, const char* subject);
int sdp_set_connection(tNorvanSdp_session* session, const tNorvanSdp_c* connection);
int sdp_add_time(tNorvanSdp_session* session, const tNorvanSdp_t* time);
int sdp_add_attr(tNorvanSdp_a** attribute, tNorvanSdp_session* session, const char* text);
int sdp_del_attr(tNorvanSdp_session* session, tNorvanSdp_a* attribute);
int sdp_add_media(tNorvanSdp_m** media, tNorvanSdp_session* session, const tNorvanSdp_media_params* params);
int sdp_del_media(tNorvanSdp_session* session, tNorvanSdp_m* media);
int sdp_add_media_attr(tNorvanSdp_a** list, tNorvanSdp_m* media, const char* text);
int sdp_add_codec_attr(tNorvanSdp_a** list, int payloadType, int clockRate, const char* name);
int sdp_add_codec_params(tNorvanSdp_a** list, int payloadType, const char* parameters);
// -2 without feedback text.
int sdp_add_codec_rtcp(tNorvanSdp_a** list, int payloadType, const char* feedback);
int sdp_del_media_attr(tNorvanSdp_m* media, tNorvanSdp_a* attribute);
int sdp_add_media_fmt(tNorvanSdp_media_format** format, tNorvanSdp_m* media, int payloadType);
int sdp_del_media_fmt(tNorvanSdp_m* media, tNorvanSdp_media_format* format);
int sdp_session_check(const tNorvanSdp_session* session);
int sdp_parse_session(tNorvanSdp_session** session, const char* text, size_t length);
// length: buffer size in, characters printed out.
int sdp_print_session(const tNorvanSdp_session* session, char* buffer, size_t* length);

}  // namespace Norvan
