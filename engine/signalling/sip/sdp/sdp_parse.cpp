#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "engine/signalling/sip/sdp/sdp.h"
#include "engine/signalling/sip/sdp/sdp_internal.h"

namespace Norvan {

using namespace sdp_detail;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

struct tCursor {
    const char* p;
    void SkipBlanks() {
        while (IsBlank(*p)) ++p;
    }
    bool AtEnd() const { return *p == '\0'; }
    // A word up to a blank or tab; false when empty.
    bool Word(std::string& out) {
        const char* s = p;
        while (*p && !IsBlank(*p)) ++p;
        out.assign(s, size_t(p - s));
        return p != s;
    }
    template <typename Pred>
    std::string Run(Pred pred) {
        const char* s = p;
        while (*p && pred(*p)) ++p;
        return std::string(s, size_t(p - s));
    }
    bool Number(uint64_t& out, uint64_t limit = ~uint64_t(0)) {
        if (!IsDigit(*p)) return false;
        uint64_t v = 0;
        while (IsDigit(*p)) {
            unsigned d = unsigned(*p - '0');
            if (v > (limit - d) / 10) return false;
            v = v * 10 + d;
            ++p;
        }
        out = v;
        return true;
    }
    bool Number32(uint32_t& out) {
        uint64_t v;
        if (!Number(v, 0xFFFFFFFFu)) return false;
        out = uint32_t(v);
        return true;
    }
    // A number with an optional d/h/m/s unit; nonZeroStart asks for 1-9 first.
    bool TypedTime(int64_t& out, bool nonZeroStart, bool signedValue) {
        bool negative = false;
        if (signedValue && *p == '-') {
            negative = true;
            ++p;
        }
        if (nonZeroStart && (*p < '1' || *p > '9')) return false;
        uint64_t v;
        if (!Number(v, 0xFFFFFFFFu)) return false;
        uint64_t unit = 1;
        switch (*p) {
        case 'd': unit = 86400; ++p; break;
        case 'h': unit = 3600; ++p; break;
        case 'm': unit = 60; ++p; break;
        case 's': unit = 1; ++p; break;
        default: break;
        }
        v *= unit;
        if (v > (signedValue ? 0x7FFFFFFFull : 0xFFFFFFFFull)) return false;
        out = negative ? -int64_t(v) : int64_t(v);
        return AtEnd() || IsBlank(*p);
    }
};

int TableIndex(const char* const* names, int count, const std::string& word) {
    for (int i = 1; i < count; ++i)
        if (strcasecmp(names[i], word.c_str()) == 0) return i;
    return 0;
}

// "IN IP4 address[/ttl[/count]]"
bool ParseNetAddress(tCursor& c, int32_t& net, int32_t& addr, char*& address, int32_t& hasTtl, int32_t& ttl,
                     int32_t& count) {
    std::string word;
    c.SkipBlanks();
    if (!c.Word(word) || strcasecmp(word.c_str(), "IN") != 0) return false;
    net = SDP_NET_IN;
    c.SkipBlanks();
    if (!c.Word(word)) return false;
    if (strcasecmp(word.c_str(), "IP4") == 0)
        addr = SDP_ADDR_IP4;
    else if (strcasecmp(word.c_str(), "IP6") == 0)
        addr = SDP_ADDR_IP6;
    else
        return false;
    c.SkipBlanks();
    std::string host = c.Run([](char ch) { return !IsBlank(ch) && ch != '/'; });
    if (host.empty()) return false;
    count = 1;
    hasTtl = 0;
    ttl = 0;
    if (*c.p == '/') {
        ++c.p;
        uint64_t v;
        if (!c.Number(v) || v > 255) return false;
        hasTtl = 1;
        ttl = int32_t(v);
        if (*c.p == '/') {
            ++c.p;
            if (!c.Number(v) || v > 0x7FFFFFFF) return false;
            count = int32_t(v);
        }
    }
    c.SkipBlanks();
    if (!c.AtEnd()) return false;
    address = Dup(host.c_str());
    return address != nullptr;
}

struct tParseState {
    tNorvanSdp_session* s;
    tNorvanSdp_m* media = nullptr;  // current media section
    tNorvanSdp_t* time = nullptr;   // latest t=
};

bool SetOnce(char*& field, const char* value) {
    if (field) return false;
    field = Dup(value);
    return field != nullptr;
}

bool RuleO(tParseState& st, const char* v) {
    if (st.media || st.s->origin) return false;
    tCursor c{v};
    c.SkipBlanks();
    std::string user;
    if (!c.Word(user)) return false;
    auto* o = static_cast<tNorvanSdp_o*>(sdpMalloc(sizeof(tNorvanSdp_o)));
    if (!o) return false;
    st.s->origin = o;
    o->user = Dup(user.c_str());
    c.SkipBlanks();
    if (!o->user || !c.Number(o->sessionId)) return false;
    c.SkipBlanks();
    if (!c.Number(o->sessionVersion)) return false;
    int32_t hasTtl, ttl, count;
    if (!ParseNetAddress(c, o->netType, o->addrType, o->address, hasTtl, ttl, count)) return false;
    return !hasTtl;
}

bool RuleS(tParseState& st, const char* v) { return !st.media && SetOnce(st.s->subject, v); }
bool RuleU(tParseState& st, const char* v) { return !st.media && SetOnce(st.s->uri, v); }
bool RuleI(tParseState& st, const char* v) { return SetOnce(st.media ? st.media->info : st.s->info, v); }
bool RuleE(tParseState& st, const char* v) { return !st.media && AppendText(&st.s->emails, v); }
bool RuleP(tParseState& st, const char* v) { return !st.media && AppendText(&st.s->phones, v); }

bool RuleC(tParseState& st, const char* v) {
    if (!st.media && st.s->connection) return false;
    auto* conn = static_cast<tNorvanSdp_c*>(sdpMalloc(sizeof(tNorvanSdp_c)));
    if (!conn) return false;
    tCursor c{v};
    if (!ParseNetAddress(c, conn->netType, conn->addrType, conn->address, conn->hasTtl, conn->ttl,
                         conn->addressCount)) {
        FreeConnections(conn);
        return false;
    }
    Append(st.media ? &st.media->connections : &st.s->connection, conn);
    return true;
}

bool RuleB(tParseState& st, const char* v) {
    tCursor c{v};
    c.SkipBlanks();
    std::string type = c.Run([](char ch) { return IsAlnum(ch) || ch == '-'; });
    if (type.empty() || c.AtEnd()) return false;
    ++c.p;  // separator
    uint32_t value;
    if (!c.Number32(value)) return false;
    auto* b = static_cast<tNorvanSdp_b*>(sdpMalloc(sizeof(tNorvanSdp_b)));
    if (!b) return false;
    b->value = value;
    b->typeName = Dup(type.c_str());
    b->type = 0;
    for (int i = 1; i < 6; ++i)
        if (type == sdp_bw_names[i]) b->type = i;
    if (!b->typeName) {
        FreeBandwidths(b);
        return false;
    }
    Append(st.media ? &st.media->bandwidths : &st.s->bandwidths, b);
    return true;
}

bool RuleT(tParseState& st, const char* v) {
    if (st.media) return false;
    tCursor c{v};
    c.SkipBlanks();
    auto* t = static_cast<tNorvanSdp_t*>(sdpMalloc(sizeof(tNorvanSdp_t)));
    if (!t) return false;
    bool ok = c.Number(t->start);
    c.SkipBlanks();
    ok = ok && c.Number(t->stop);
    c.SkipBlanks();
    if (!ok || !c.AtEnd()) {
        sdpFree(t);
        return false;
    }
    Append(&st.s->times, t);
    st.time = t;
    return true;
}

bool RuleR(tParseState& st, const char* v) {
    if (st.media || !st.time) return false;
    tCursor c{v};
    std::vector<int64_t> numbers;
    for (;;) {
        c.SkipBlanks();
        if (c.AtEnd()) break;
        int64_t n;
        if (!c.TypedTime(n, numbers.size() < 2, false)) return false;
        numbers.push_back(n);
    }
    if (numbers.size() < 3) return false;
    size_t offsets = numbers.size() - 2;
    auto* r = static_cast<tNorvanSdp_r*>(sdpMalloc(sizeof(tNorvanSdp_r) + sizeof(uint32_t) * offsets));
    if (!r) return false;
    r->interval = uint32_t(numbers[0]);
    r->duration = uint32_t(numbers[1]);
    r->offsetCount = uint32_t(offsets);
    for (size_t i = 0; i < offsets; ++i) r->offsets[i] = uint32_t(numbers[i + 2]);
    Append(&st.time->repeats, r);
    return true;
}

bool RuleZ(tParseState& st, const char* v) {
    if (st.media || st.s->zones) return false;
    tCursor c{v};
    std::vector<std::pair<int64_t, int64_t>> pairs;
    for (;;) {
        c.SkipBlanks();
        if (c.AtEnd()) break;
        int64_t time, offset;
        if (!c.TypedTime(time, true, false)) return false;
        c.SkipBlanks();
        if (!c.TypedTime(offset, false, true)) return false;
        pairs.emplace_back(time, offset);
    }
    if (pairs.empty()) return false;
    size_t size = sizeof(tNorvanSdp_z) + sizeof(tNorvanSdp_z::pairs[0]) * pairs.size();
    auto* z = static_cast<tNorvanSdp_z*>(sdpMalloc(size));
    if (!z) return false;
    z->count = int32_t(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        z->pairs[i].time = uint32_t(pairs[i].first);
        z->pairs[i].offset = int32_t(pairs[i].second);
    }
    st.s->zones = z;
    return true;
}

bool RuleK(tParseState& st, const char* v) {
    tNorvanSdp_k*& key = st.media ? st.media->key : st.s->key;
    if (key) return false;
    tCursor c{v};
    c.SkipBlanks();
    std::string method = c.Run([](char ch) { return IsAlnum(ch) || ch == '-'; });
    if (method.empty()) return false;
    if (!c.AtEnd()) ++c.p;
    auto* k = static_cast<tNorvanSdp_k*>(sdpMalloc(sizeof(tNorvanSdp_k)));
    if (!k) return false;
    k->method = TableIndex(sdp_key_names, 5, method);
    k->methodName = Dup(method.c_str());
    k->data = Dup(c.p);
    if (!k->methodName || !k->data) {
        FreeKey(k);
        return false;
    }
    key = k;
    return true;
}

bool RuleA(tParseState& st, const char* v) {
    return AppendText(st.media ? &st.media->attributes : &st.s->attributes, v) != nullptr;
}

bool RuleM(tParseState& st, const char* v) {
    tCursor c{v};
    c.SkipBlanks();
    std::string type = c.Run(IsAlnum);
    if (type.empty() || !IsBlank(*c.p)) return false;
    c.SkipBlanks();
    uint64_t port, ports = 1;
    if (!c.Number(port, 0x7FFFFFFF)) return false;
    if (*c.p == '/') {
        ++c.p;
        if (!c.Number(ports, 0x7FFFFFFF)) return false;
    }
    if (!IsBlank(*c.p)) return false;
    c.SkipBlanks();
    std::string proto = c.Run([](char ch) { return IsAlnum(ch) || ch == '/' || ch == '-' || ch == '_'; });
    if (proto.empty() || !(c.AtEnd() || IsBlank(*c.p))) return false;
    tNorvanSdp_media_params p = {TableIndex(sdp_media_names, 11, type), type.c_str(), int32_t(ports), int32_t(port),
                                 TableIndex(sdp_proto_names, 15, proto), proto.c_str()};
    tNorvanSdp_m* m = nullptr;
    if (sdp_add_media(&m, st.s, &p) != 0) return false;
    st.media = m;
    for (;;) {
        c.SkipBlanks();
        std::string format;
        if (!c.Word(format)) break;
        if (!AppendText(&m->formats, format.c_str())) return false;
    }
    return true;
}

typedef bool (*tRule)(tParseState&, const char*);
struct tsRule {
    char letter;
    tRule rule;
};
const tsRule sdp_parse_rules[] = {{'o', RuleO}, {'s', RuleS}, {'i', RuleI}, {'u', RuleU}, {'e', RuleE},
                                  {'p', RuleP}, {'c', RuleC}, {'b', RuleB}, {'t', RuleT}, {'r', RuleR},
                                  {'k', RuleK}, {'a', RuleA}, {'m', RuleM}, {'z', RuleZ}};

}  // namespace

int sdp_parse_session(tNorvanSdp_session** session, const char* text, size_t length) {
    if (!session || !text) return -1;
    *session = nullptr;
    std::string copy(text, length);
    copy.resize(std::strlen(copy.c_str()));  // ends at a NUL byte
    std::vector<char*> lines;
    char* p = &copy[0];
    char* end = p + copy.size();
    while (p < end) {
        while (p < end && (*p == '\r' || *p == '\n')) ++p;
        if (p >= end) break;
        char* start = p;
        while (p < end && *p != '\r' && *p != '\n') ++p;
        if (p < end) *p++ = '\0';
        while (*start == ' ' || *start == '\t') ++start;
        lines.push_back(start);
    }
    if (lines.empty() || std::strcmp(lines[0], "v=0") != 0) return -1;
    tNorvanSdp_session* s = nullptr;
    if (sdp_new(&s) != 0) return -1;
    tParseState st{s};
    size_t handled = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        const char* line = lines[i];
        if (!line[0] || line[1] != '=') break;
        tRule rule = nullptr;
        for (const auto& r : sdp_parse_rules)
            if (r.letter == line[0]) rule = r.rule;
        if (!rule || !rule(st, line + 2)) {
            sdp_free_session(s);
            return -1;
        }
        ++handled;
    }
    if (!handled) {
        sdp_free_session(s);
        return -1;
    }
    s->valid = sdp_session_check(s) == 0;
    *session = s;
    return 0;
}

}  // namespace Norvan
