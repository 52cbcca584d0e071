#include "engine/signalling/sip/sdp/sdp.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "engine/signalling/sip/sdp/sdp_internal.h"

namespace Norvan {

const char* const sdp_net_names[2] = {"?", "IN"};
const char* const sdp_addr_names[3] = {"?", "IP4", "IP6"};
const char* const sdp_bw_names[6] = {"?", "CT", "AS", "RS", "RR", "TIAS"};
const char* const sdp_key_names[5] = {"?", "prompt", "clear", "base64", "uri"};
const char* const sdp_media_names[11] = {"?",    "audio",   "video", "application", "data", "control",
                                         "text", "message", "image", "red",         "other"};
const char* const sdp_proto_names[15] = {"?",        "RTP/AVP",      "RTP/SAVP",          "RTP/AVPF", "udp",
                                         "udptl",    "TLS",          "BFCP",              "TCP",      "TCP/TLS",
                                         "TCP/BFCP", "TCP/TLS/BFCP", "UDP/BFCP", "UDP/TLS/RTP/SAVPF", "RTP/SAVPF"};

void* sdpMalloc(size_t size) { return std::calloc(1, size ? size : 1); }
void sdpFree(void* p) { std::free(p); }

namespace sdp_detail {

char* Dup(const char* text, size_t length) {
    char* copy = static_cast<char*>(sdpMalloc(length + 1));
    if (copy && length) std::memcpy(copy, text, length);
    return copy;
}
char* Dup(const char* text) { return text ? Dup(text, std::strlen(text)) : nullptr; }

void FreeAttrs(tNorvanSdp_a* a) {
    while (a) {
        tNorvanSdp_a* next = a->next;
        sdpFree(a->text);
        sdpFree(a);
        a = next;
    }
}
void FreeConnections(tNorvanSdp_c* c) {
    while (c) {
        tNorvanSdp_c* next = c->next;
        sdpFree(c->address);
        sdpFree(c);
        c = next;
    }
}
void FreeBandwidths(tNorvanSdp_b* b) {
    while (b) {
        tNorvanSdp_b* next = b->next;
        sdpFree(b->typeName);
        sdpFree(b);
        b = next;
    }
}
void FreeKey(tNorvanSdp_k* k) {
    if (!k) return;
    sdpFree(k->methodName);
    sdpFree(k->data);
    sdpFree(k);
}
void FreeTimes(tNorvanSdp_t* t) {
    while (t) {
        tNorvanSdp_t* next = t->next;
        for (tNorvanSdp_r* r = t->repeats; r;) {
            tNorvanSdp_r* rn = r->next;
            sdpFree(r);
            r = rn;
        }
        sdpFree(t);
        t = next;
    }
}
void FreeOrigin(tNorvanSdp_o* o) {
    if (!o) return;
    sdpFree(o->user);
    sdpFree(o->address);
    sdpFree(o);
}
void FreeMedia(tNorvanSdp_m* m) {
    sdpFree(m->typeName);
    sdpFree(m->protoName);
    sdpFree(m->info);
    FreeConnections(m->connections);
    FreeBandwidths(m->bandwidths);
    FreeKey(m->key);
    FreeAttrs(m->attributes);
    FreeAttrs(m->formats);
    sdpFree(m);
}

tNorvanSdp_a* AppendText(tNorvanSdp_a** list, const char* text) {
    if (!list || !text) return nullptr;
    auto* a = static_cast<tNorvanSdp_a*>(sdpMalloc(sizeof(tNorvanSdp_a)));
    if (!a) return nullptr;
    a->text = Dup(text);
    if (!a->text) {
        sdpFree(a);
        return nullptr;
    }
    Append(list, a);
    return a;
}

tNorvanSdp_c* CopyConnection(const tNorvanSdp_c* from) {
    auto* c = static_cast<tNorvanSdp_c*>(sdpMalloc(sizeof(tNorvanSdp_c)));
    if (!c) return nullptr;
    *c = *from;
    c->next = nullptr;
    c->address = Dup(from->address ? from->address : "");
    if (!c->address) {
        sdpFree(c);
        return nullptr;
    }
    return c;
}

}  // namespace sdp_detail

using namespace sdp_detail;

int sdp_new(tNorvanSdp_session** session) {
    if (!session) return -1;
    *session = static_cast<tNorvanSdp_session*>(sdpMalloc(sizeof(tNorvanSdp_session)));
    return *session ? 0 : -1;
}

int sdp_free_session(tNorvanSdp_session* s) {
    if (!s) return -1;
    FreeOrigin(s->origin);
    sdpFree(s->subject);
    sdpFree(s->info);
    sdpFree(s->uri);
    FreeAttrs(s->emails);
    FreeAttrs(s->phones);
    FreeConnections(s->connection);
    FreeBandwidths(s->bandwidths);
    FreeTimes(s->times);
    sdpFree(s->zones);
    FreeKey(s->key);
    FreeAttrs(s->attributes);
    for (tNorvanSdp_m* m = s->media; m;) {
        tNorvanSdp_m* next = m->next;
        FreeMedia(m);
        m = next;
    }
    sdpFree(s);
    return 0;
}

int sdp_delete(tNorvanSdp_session* session) { return sdp_free_session(session); }

int sdp_set_origin(tNorvanSdp_session* s, const tNorvanSdp_o* from) {
    if (!s || !from) return -1;
    auto* o = static_cast<tNorvanSdp_o*>(sdpMalloc(sizeof(tNorvanSdp_o)));
    if (!o) return -1;
    *o = *from;
    o->user = Dup(from->user ? from->user : "");
    o->address = Dup(from->address ? from->address : "");
    if (!o->user || !o->address) {
        FreeOrigin(o);
        return -1;
    }
    FreeOrigin(s->origin);
    s->origin = o;
    return 0;
}

int sdp_set_subject(tNorvanSdp_session* s, const char* subject) {
    if (!s || !subject) return -1;
    char* copy = Dup(subject);
    if (!copy) return -1;
    sdpFree(s->subject);
    s->subject = copy;
    return 0;
}

int sdp_set_connection(tNorvanSdp_session* s, const tNorvanSdp_c* from) {
    if (!s || !from) return -1;
    tNorvanSdp_c* c = CopyConnection(from);
    if (!c) return -1;
    FreeConnections(s->connection);
    s->connection = c;
    return 0;
}

int sdp_add_time(tNorvanSdp_session* s, const tNorvanSdp_t* from) {
    if (!s || !from) return -1;
    auto* t = static_cast<tNorvanSdp_t*>(sdpMalloc(sizeof(tNorvanSdp_t)));
    if (!t) return -1;
    t->start = from->start;
    t->stop = from->stop;
    FreeTimes(s->times);
    s->times = t;
    return 0;
}

int sdp_set_params(tNorvanSdp_session* s, const tNorvanSdp_session_params* p) {
    if (!s || !p || !p->subject) return -1;
    tNorvanSdp_o o = {const_cast<char*>(p->user), p->sessionId, p->sessionVersion, SDP_NET_IN, SDP_ADDR_IP4,
                      const_cast<char*>(p->address)};
    tNorvanSdp_c c = {nullptr, SDP_NET_IN, SDP_ADDR_IP4, const_cast<char*>(p->address), 0, 0, 1};
    tNorvanSdp_t t = {nullptr, p->start, p->stop, nullptr};
    if (sdp_set_origin(s, &o) || sdp_set_connection(s, &c) || sdp_add_time(s, &t) || sdp_set_subject(s, p->subject))
        return -1;
    return 0;
}

int sdp_add_attr(tNorvanSdp_a** attribute, tNorvanSdp_session* s, const char* text) {
    if (!s || !text) return -1;
    tNorvanSdp_a* a = AppendText(&s->attributes, text);
    if (attribute) *attribute = a;
    return a ? 0 : -1;
}

int sdp_del_attr(tNorvanSdp_session* s, tNorvanSdp_a* attribute) {
    if (!s || !Unlink(&s->attributes, attribute)) return -1;
    attribute->next = nullptr;
    FreeAttrs(attribute);
    return 0;
}

int sdp_add_media(tNorvanSdp_m** media, tNorvanSdp_session* s, const tNorvanSdp_media_params* p) {
    if (!s || !p) return -1;
    auto* m = static_cast<tNorvanSdp_m*>(sdpMalloc(sizeof(tNorvanSdp_m)));
    if (!m) return -1;
    m->type = p->type;
    m->portCount = p->portCount;
    m->port = p->port;
    m->proto = p->proto;
    m->typeName = Dup(p->typeName);
    m->protoName = Dup(p->protoName);
    if ((p->typeName && !m->typeName) || (p->protoName && !m->protoName)) {
        FreeMedia(m);
        return -1;
    }
    m->session = s;
    Append(&s->media, m);
    if (media) *media = m;
    return 0;
}

int sdp_del_media(tNorvanSdp_session* s, tNorvanSdp_m* media) {
    if (!s || !Unlink(&s->media, media)) return -1;
    FreeMedia(media);
    return 0;
}

int sdp_add_media_attr(tNorvanSdp_a** attribute, tNorvanSdp_m* media, const char* text) {
    if (!media || !text) return -1;
    tNorvanSdp_a* a = AppendText(&media->attributes, text);
    if (attribute) *attribute = a;
    return a ? 0 : -1;
}

namespace {
int AppendLine(tNorvanSdp_a** list, const char* format, ...) __attribute__((format(printf, 2, 3)));
int AppendLine(tNorvanSdp_a** list, const char* format, ...) {
    if (!list) return -1;
    char line[256];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0 || size_t(n) >= sizeof line) return -1;
    return AppendText(list, line) ? 0 : -1;
}
}  // namespace

int sdp_add_codec_attr(tNorvanSdp_a** list, int payloadType, int clockRate, const char* name) {
    if (!name) return -1;
    if (strcasecmp(name, "opus") == 0) return AppendLine(list, "rtpmap:%d %s/%d/2", payloadType, name, clockRate);
    return AppendLine(list, "rtpmap:%d %s/%d", payloadType, name, clockRate);
}

int sdp_add_codec_params(tNorvanSdp_a** list, int payloadType, const char* parameters) {
    return AppendLine(list, "fmtp:%d %s", payloadType, parameters ? parameters : "");
}

int sdp_add_codec_rtcp(tNorvanSdp_a** list, int payloadType, const char* feedback) {
    if (!feedback) return -2;
    if (payloadType == 255) return AppendLine(list, "rtcp-fb:* %s", feedback);
    return AppendLine(list, "rtcp-fb:%d %s", payloadType, feedback);
}

int sdp_del_media_attr(tNorvanSdp_m* media, tNorvanSdp_a* attribute) {
    if (!media || !Unlink(&media->attributes, attribute)) return -1;
    attribute->next = nullptr;
    FreeAttrs(attribute);
    return 0;
}

int sdp_add_media_fmt(tNorvanSdp_media_format** format, tNorvanSdp_m* media, int payloadType) {
    if (!media) return -1;
    char text[16];
    std::snprintf(text, sizeof text, "%d", payloadType);
    tNorvanSdp_a* f = AppendText(&media->formats, text);
    if (format) *format = f;
    return f ? 0 : -1;
}

int sdp_del_media_fmt(tNorvanSdp_m* media, tNorvanSdp_media_format* format) {
    if (!media || !Unlink(&media->formats, format)) return -1;
    format->next = nullptr;
    FreeAttrs(format);
    return 0;
}

int sdp_session_check(const tNorvanSdp_session* s) {
    if (!s || !s->origin || !s->subject || !s->times) return -1;
    if (s->connection) return 0;
    for (const tNorvanSdp_m* m = s->media; m; m = m->next)
        if (!m->connections) return -1;
    return 0;
}

}  // namespace Norvan
