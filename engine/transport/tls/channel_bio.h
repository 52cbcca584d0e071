#pragma once

// An OpenSSL BIO over a transport channel: writes go to the channel's Send,
// reads come from the bytes the channel received and OpenSSL has not
// consumed yet.

#include <openssl/bio.h>

#include "engine/transport/transport_channel.h"

namespace Norvan {

const BIO_METHOD* BIO_s_channel();
// A BIO over `lower` that sends to `destination`; null on failure. A stream
// BIO joins what it receives into one byte stream; a datagram BIO (for
// DTLS) keeps each received block apart: one read answers one block, cut to
// the reader's buffer as a datagram socket does, and it answers the MTU
// controls.
BIO* BIO_new_channel(tTransportChannelPtr lower, const tsSockAddress& destination, bool datagram = false);
// Adds received bytes to the BIO's pending input (one datagram, for a
// datagram BIO).
void BIO_channel_feed(BIO* bio, const void* data, unsigned long length);
// The MTU a datagram BIO answers until told otherwise.
constexpr long kChannelBioMtu = 1200;
tsSockAddress BIO_channel_destination(BIO* bio);

}  // namespace Norvan
