#include "engine/transport/tls/channel_bio.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace Norvan {

namespace {

struct tChannelBioData {
    tTransportChannelPtr lower;
    std::vector<unsigned char> pending;
    size_t consumed = 0;
    tsSockAddress destination;
    bool datagram = false;
    std::deque<std::string> datagrams;
    long mtu = kChannelBioMtu;
};

tChannelBioData* Data(BIO* bio) { return static_cast<tChannelBioData*>(BIO_get_data(bio)); }

int socket_write(BIO* bio, const char* data, int length) {
    BIO_clear_retry_flags(bio);
    tChannelBioData* d = Data(bio);
    if (!d || length < 0) return -1;
    if (d->lower && d->lower->Send(d->destination, data, static_cast<unsigned long>(length))) return length;
    BIO_set_retry_write(bio);
    return -1;
}

int socket_read(BIO* bio, char* out, int length) {
    BIO_clear_retry_flags(bio);
    tChannelBioData* d = Data(bio);
    if (!d || length <= 0) return 0;
    if (d->datagram) {
        if (d->datagrams.empty()) {
            BIO_set_retry_read(bio);
            return -1;
        }
        std::string& first = d->datagrams.front();
        size_t n = first.size() < size_t(length) ? first.size() : size_t(length);
        std::memcpy(out, first.data(), n);
        d->datagrams.pop_front();
        return int(n);
    }
    size_t available = d->pending.size() - d->consumed;
    if (available == 0) {
        BIO_set_retry_read(bio);
        return -1;
    }
    size_t n = available < size_t(length) ? available : size_t(length);
    std::memcpy(out, d->pending.data() + d->consumed, n);
    d->consumed += n;
    if (d->consumed == d->pending.size()) {
        d->pending.clear();
        d->consumed = 0;
    }
    return int(n);
}

int socket_puts(BIO* bio, const char* text) { return socket_write(bio, text, int(std::strlen(text))); }

long socket_ctrl(BIO* bio, int command, long number, void* pointer) {
    (void)pointer;
    tChannelBioData* d = Data(bio);
    switch (command) {
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_PENDING:
        if (!d) return 0;
        if (d->datagram) return d->datagrams.empty() ? 0 : long(d->datagrams.front().size());
        return long(d->pending.size() - d->consumed);
    case BIO_CTRL_WPENDING:
        return 0;
    default:
        break;
    }
    if (!d || !d->datagram) return 0;
    switch (command) {
    case BIO_CTRL_DGRAM_QUERY_MTU:
    case BIO_CTRL_DGRAM_GET_MTU:
        return d->mtu;
    case BIO_CTRL_DGRAM_SET_MTU:
        if (number > 0) d->mtu = number;
        return d->mtu;
    case BIO_CTRL_DGRAM_GET_FALLBACK_MTU:
        return kChannelBioMtu;
    case BIO_CTRL_DGRAM_SET_NEXT_TIMEOUT:
        return 1;
    default:
        return 0;
    }
}

int socket_new(BIO* bio) {
    BIO_set_data(bio, nullptr);
    BIO_set_init(bio, 0);
    BIO_clear_flags(bio, ~0);
    return 1;
}

int socket_free(BIO* bio) {
    if (!bio) return 0;
    delete Data(bio);
    BIO_set_data(bio, nullptr);
    BIO_set_init(bio, 0);
    return 1;
}

BIO_METHOD* MakeMethod() {
    BIO_METHOD* m = BIO_meth_new(19 | BIO_TYPE_SOURCE_SINK, "socket");
    if (!m) return nullptr;
    BIO_meth_set_write(m, socket_write);
    BIO_meth_set_read(m, socket_read);
    BIO_meth_set_puts(m, socket_puts);
    BIO_meth_set_ctrl(m, socket_ctrl);
    BIO_meth_set_create(m, socket_new);
    BIO_meth_set_destroy(m, socket_free);
    return m;
}

}  // namespace

const BIO_METHOD* BIO_s_channel() {
    static BIO_METHOD* method = MakeMethod();
    return method;
}

BIO* BIO_new_channel(tTransportChannelPtr lower, const tsSockAddress& destination, bool datagram) {
    const BIO_METHOD* method = BIO_s_channel();
    if (!method) return nullptr;
    BIO* bio = BIO_new(method);
    if (!bio) return nullptr;
    auto* d = new tChannelBioData;
    d->lower = std::move(lower);
    d->destination = destination;
    d->datagram = datagram;
    BIO_set_data(bio, d);
    BIO_set_init(bio, 1);
    return bio;
}

void BIO_channel_feed(BIO* bio, const void* data, unsigned long length) {
    tChannelBioData* d = bio ? Data(bio) : nullptr;
    if (!d) return;
    if (d->datagram) {
        d->datagrams.emplace_back(static_cast<const char*>(data), length);
        return;
    }
    if (length == 0) return;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    d->pending.insert(d->pending.end(), bytes, bytes + length);
}

tsSockAddress BIO_channel_destination(BIO* bio) {
    tChannelBioData* d = bio ? Data(bio) : nullptr;
    return d ? d->destination : tsSockAddress();
}

}  // namespace Norvan
