#pragma once

// An OpenSSL BIO over a transport channel: writes go to the channel's Send,
// reads come from the bytes the channel received and OpenSSL has not
// consumed yet.

#include <openssl/bio.h>

#include "engine/transport/transport_channel.h"

namespace Norvan {

const BIO_METHOD* BIO_s_channel();
// A BIO over `lower` that sends to `destination`; null on failure.
BIO* BIO_new_channel(tTransportChannelPtr lower, const tsSockAddress& destination);
// Appends received bytes to the BIO's pending input.
void BIO_channel_feed(BIO* bio, const void* data, unsigned long length);
tsSockAddress BIO_channel_destination(BIO* bio);

}  // namespace Norvan
