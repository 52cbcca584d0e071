#pragma once

// One BRTP recording out of several that one engine wrote (one per call of
// a conference, say): what the remote sides sent, each packet once, in time
// order.

#include <stddef.h>
#include <stdint.h>

#include <set>
#include <string>
#include <vector>

namespace Norvan {

struct tBrtpMergeInput {
  std::string path;
  std::set<uint32_t> own;  // the SSRCs the engine sent under in this file
};

struct tBrtpMergeCounts {
  uint32_t taken = 0;
  uint32_t own = 0;       // left out: sent under an own SSRC
  uint32_t repeated = 0;  // left out: already taken from another file
  uint32_t damaged = 0;   // left out: no record a player reads
};

// Leaves out an input's own packets (RTP by SSRC, RTCP by its first
// packet's SSRC) and a packet taken before within 10 s (RTP by SSRC and
// sequence number, RTCP by its bytes): the forwarded copy of another
// file's packet. A record whose time goes back in its file, of a length
// outside 12..8100, or cut short is dropped. An input that does not open
// counts as empty. False when the output cannot be written.
bool BrtpMerge(const std::vector<tBrtpMergeInput>& inputs, const std::string& output,
               tBrtpMergeCounts* counts = nullptr);

// The same on files already read: appends the merged records to *out.
void BrtpMergeBytes(const std::vector<std::vector<uint8_t>>& files,
                    const std::vector<std::set<uint32_t>>& own, std::vector<uint8_t>* out,
                    tBrtpMergeCounts* counts = nullptr);

}  // namespace Norvan
