#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/signalling/sip/sdp/sdp.h"

namespace Norvan {

namespace {

class tPrinter {
public:
    void Line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        m_text += "\r\n";
        va_list args;
        va_start(args, format);
        Add(format, args);
        va_end(args);
    }
    void More(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        Add(format, args);
        va_end(args);
    }
    std::string m_text = "v=0";

private:
    void Add(const char* format, va_list args) {
        va_list copy;
        va_copy(copy, args);
        int n = std::vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        if (n <= 0) return;
        size_t at = m_text.size();
        m_text.resize(at + size_t(n) + 1);
        std::vsnprintf(&m_text[at], size_t(n) + 1, format, args);
        m_text.resize(at + size_t(n));
    }
};

template <size_t N>
const char* Name(const char* const (&table)[N], int32_t value, const char* kept) {
    if (value > 0 && size_t(value) < N) return table[value];
    return kept ? kept : table[0];
}

void PrintConnections(tPrinter& out, const tNorvanSdp_c* c) {
    for (; c; c = c->next) {
        out.Line("c=%s %s %s", Name(sdp_net_names, c->netType, nullptr), Name(sdp_addr_names, c->addrType, nullptr),
                 c->address ? c->address : "");
        if (c->hasTtl && c->addrType == SDP_ADDR_IP4) out.More("/%d", c->ttl);
        if (c->hasTtl && c->addressCount > 1) out.More("/%d", c->addressCount);
    }
}

void PrintBandwidths(tPrinter& out, const tNorvanSdp_b* b) {
    for (; b; b = b->next) out.Line("b=%s:%u", Name(sdp_bw_names, b->type, b->typeName), b->value);
}

void PrintKey(tPrinter& out, const tNorvanSdp_k* k) {
    if (k) out.Line("k=%s:%s", Name(sdp_key_names, k->method, k->methodName), k->data ? k->data : "");
}

void PrintAttrs(tPrinter& out, const char* prefix, const tNorvanSdp_a* a) {
    for (; a; a = a->next) out.Line("%s%s", prefix, a->text ? a->text : "");
}

}  // namespace

int sdp_print_session(const tNorvanSdp_session* s, char* buffer, size_t* length) {
    if (!s || !buffer || !length || *length == 0) return -1;
    tPrinter out;
    if (const tNorvanSdp_o* o = s->origin)
        out.Line("o=%s %llu %llu %s %s %s", o->user ? o->user : "", (unsigned long long)o->sessionId,
                 (unsigned long long)o->sessionVersion, Name(sdp_net_names, o->netType, nullptr),
                 Name(sdp_addr_names, o->addrType, nullptr), o->address ? o->address : "");
    if (s->subject) out.Line("s=%s", s->subject);
    if (s->info) out.Line("i=%s", s->info);
    if (s->uri) out.Line("u=%s", s->uri);
    PrintAttrs(out, "e=", s->emails);
    PrintAttrs(out, "p=", s->phones);
    PrintConnections(out, s->connection);
    PrintBandwidths(out, s->bandwidths);
    for (const tNorvanSdp_t* t = s->times; t; t = t->next) {
        out.Line("t=%llu %llu", (unsigned long long)t->start, (unsigned long long)t->stop);
        for (const tNorvanSdp_r* r = t->repeats; r; r = r->next) {
            out.Line("r=%u %u", r->interval, r->duration);
            for (uint32_t i = 0; i < r->offsetCount; ++i) out.More(" %u", r->offsets[i]);
        }
    }
    if (const tNorvanSdp_z* z = s->zones) {
        out.Line("z=");
        for (int32_t i = 0; i < z->count; ++i) out.More(i ? " %u %d" : "%u %d", z->pairs[i].time, z->pairs[i].offset);
    }
    PrintKey(out, s->key);
    PrintAttrs(out, "a=", s->attributes);
    for (const tNorvanSdp_m* m = s->media; m; m = m->next) {
        out.Line("m=%s %d", Name(sdp_media_names, m->type, m->typeName), m->port);
        if (m->portCount >= 2) out.More("/%d", m->portCount);
        out.More(" %s", Name(sdp_proto_names, m->proto, m->protoName));
        for (const tNorvanSdp_a* f = m->formats; f; f = f->next) out.More(" %s", f->text ? f->text : "");
        if (m->info) out.Line("i=%s", m->info);
        PrintConnections(out, m->connections);
        PrintBandwidths(out, m->bandwidths);
        PrintKey(out, m->key);
        PrintAttrs(out, "a=", m->attributes);
    }
    out.m_text += "\r\n";
    const std::string& text = out.m_text;
    if (text.size() + 1 > *length) {
        std::memcpy(buffer, text.data(), *length - 1);
        buffer[*length - 1] = '\0';
        *length = *length - 1;
        return -1;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *length = text.size();
    return 0;
}

}  // namespace Norvan
