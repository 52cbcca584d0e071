/*
 * Reduces raw engine messages to zero-filled records with a log line, and keeps the option values
 * that low bit rate replaces. PackNotification checks the code against its category, copies the
 * payload fields known for that code and tells the caller how to proceed; VideoDecisionOf then
 * reads a packed video record. tLowBitrateOptions saves the current values on the first Apply,
 * writes the new ones to the calls' streams, and Restore writes the saved ones back and forgets
 * them. Its lock guards only the saved map.
 */
#include "components/call_manager/calls/media_notes.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Tandemo {

namespace {

// memcpy reads the value at any alignment and in the machine's own byte order. The offset is not
// checked, so it must lie at least 4 bytes before the payload's end.
uint32_t U32(const Norvan::tMessage& m, size_t at) {
    uint32_t v;
    std::memcpy(&v, m.payload + at, sizeof v);
    return v;
}

float F32(const Norvan::tMessage& m, size_t at) {
    float v;
    std::memcpy(&v, m.payload + at, sizeof v);
    return v;
}

// The argument's type picks the overload. A plain int converts equally well to both and does not
// compile, so pass a uint32_t or a float.
void Put(Norvan::tMessage& m, size_t at, uint32_t v) { std::memcpy(m.payload + at, &v, sizeof v); }
void Put(Norvan::tMessage& m, size_t at, float v) { std::memcpy(m.payload + at, &v, sizeof v); }

// The name field of a record, always ended within its 256 bytes.
const char* NameOf(Norvan::tMessage& m) {
    // This writes to the record itself, so its receiver gets an ended name as well; a name filling
    // all 256 bytes loses its last one.
    m.payload[255] = 0;
    return reinterpret_cast<const char*>(m.payload);
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    // vsnprintf cuts longer lines to 511 characters and still ends them.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Sets general to the category's fallback code and returns whether code belongs to the category.
// Category 1 with code 103 gives true; with code 150 it gives false and 100; an unknown category
// gives false and 0.
bool CodeOf(uint32_t category, uint32_t code, uint32_t& general) {
    switch (category) {
        case 1: general = 100; return code >= 101 && code <= 107;
        case 2: general = 150; return code >= 151 && code <= 153;
        case 16: general = 200; return code >= 201 && code <= 204;
        case 32:
        case 64:
        case 96: general = 250; return code >= 251 && code <= 254;
        default: general = 0; return false;
    }
}

}  // namespace

// An empty line on return means there is nothing to log. The record is cleared first, so fields
// that a case does not fill reach the receiver as zero.
teNoteKind PackNotification(const Norvan::tMessage& in, Norvan::tMessage& out, std::string& line) {
    line.clear();
    std::memset(&out, 0, sizeof out);
    // A record without payload counts 16 bytes. The cases below add their payload rounded up to 8:
    // a 256-byte name gives 272, a single 4-byte value 24.
    out.size = 16;
    // Decided by the code alone, before the category is looked at; the caller works from the
    // original message, so out stays empty.
    if (in.code == 302) return enk_MEDIA_TIMEOUT;
    uint32_t general = 0;
    bool known = CodeOf(in.category, in.code, general);
    if (!general) {
        out.category = uint32_t(-1);
        out.code = 0;
        return enk_RAISE;
    }
    out.category = in.category;
    // A known category with a foreign code is still raised, under the fallback: category 2 with
    // code 200 goes out as 150, with no payload and no log line.
    out.code = known ? in.code : general;
    if (!known) return enk_RAISE;
    const int code = int(in.code);
    switch (in.code) {
        case 101:
        case 102:
        case 151:
            line = Format("CM: tCallManager::OnVVENotification() dev-lst[%d]", code);
            break;
        case 103:
        case 104:
        case 152:
        case 153:
            std::memcpy(out.payload, in.payload, 256);
            out.size = 272;
            line = Format("CM: tCallManager::OnVVENotification() dev[%s]", NameOf(out));
            break;
        case 105:
        case 106:
        case 107:
            Put(out, 0, U32(in, 0));
            out.size = 24;
            line = Format("CM: tCallManager::OnVVENotification() dev[%d] gain[%u]", code, U32(in, 0));
            break;
        case 201: {
            uint32_t load = U32(in, 8);
            // The load is narrowed to one byte, so it is capped first: 300 becomes 255 instead of
            // wrapping to 44. The log shows the capped value.
            out.payload[8] = uint8_t(load > 255 ? 255 : load);
            Put(out, 0, F32(in, 0));
            out.size = 32;
            line = Format("CM: cpu[%d] load[%u] rate[%f]", code, unsigned(out.payload[8]), double(F32(in, 0)));
            break;
        }
        case 202:
            Put(out, 0, U32(in, 0));
            Put(out, 8, U32(in, 8));
            out.size = 32;
            line = Format("CM: cpu[%d] load[%u] profile[%d]", code, U32(in, 8), int(U32(in, 0)));
            break;
        case 203:
            Put(out, 0, U32(in, 0));
            Put(out, 4, U32(in, 4));
            Put(out, 8, U32(in, 8));
            out.size = 32;
            line = Format("CM: cpu[%d] load[%u] size[%ux%u]", code, U32(in, 8), U32(in, 0), U32(in, 4));
            break;
        case 204:
            Put(out, 0, U32(in, 0));
            out.size = 24;
            line = Format("CM: tCallManager::OnVVENotification() cpu load[%u]", U32(in, 0));
            break;
        case 251:
        case 252:
        case 253:
            // Codes 251 to 253 are shared by three categories, so the category picks the layout.
            // Only this branch returns enk_VIDEO_ARS and can thus set off the low-bit-rate logic;
            // category 96 falls out with an empty payload.
            if (in.category == 64) {
                std::memcpy(out.payload, in.payload, 256);
                Put(out, 256, U32(in, 256));
                Put(out, 260, F32(in, 260));
                Put(out, 264, U32(in, 264));
                out.size = 288;
                line = Format("CM: tCallManager::OnVVENotification() video ars[%d] codec[%s] rate[%u] fps[%f]", code,
                              NameOf(out), U32(in, 256), double(F32(in, 260)));
                return enk_VIDEO_ARS;
            }
            if (in.category == 32) {
                std::memcpy(out.payload, in.payload, 256);
                Put(out, 256, U32(in, 256));
                Put(out, 260, F32(in, 260));
                uint32_t mode = U32(in, 264);
                // Modes other than 1 and 2 are passed on as 0, so the receiver sees just three
                // values.
                Put(out, 264, mode == 1 || mode == 2 ? mode : 0u);
                // Copies the three words at 268, 272 and 276. The payload then ends at 280, which
                // with the 16 bytes ahead of it makes 296.
                for (size_t at = 268; at < 280; at += 4) Put(out, at, U32(in, at));
                out.size = 296;
                line = Format("CM: tCallManager::OnVVENotification() voice ars[%d] codec[%s] rate[%u]", code,
                              NameOf(out), U32(in, 256));
            }
            break;
        case 254:
            // In categories 32 and 64 code 254 is valid but carries nothing on: the record keeps
            // its 16 bytes and no line is logged.
            if (in.category == 96) {
                Put(out, 0, F32(in, 0));
                Put(out, 4, F32(in, 4));
                out.payload[8] = in.payload[8];
                Put(out, 12, U32(in, 12));
                out.size = 32;
                line = Format("CM: tCallManager::OnVVENotification() ars lost[%f] quality[%f] fec[%s] rtt[%u]",
                              double(F32(in, 0)), double(F32(in, 4)), in.payload[8] ? "yes" : "no", U32(in, 12));
            }
            break;
        default: break;
    }
    return enk_RAISE;
}

// Expects a record packed as enk_VIDEO_ARS, with the name in the first 256 bytes and the rate
// right after it. strnlen keeps the read inside the name field.
Norvan::tVideoARSDecision VideoDecisionOf(const Norvan::tMessage& record) {
    Norvan::tVideoARSDecision d;
    d.code = record.code;
    d.codec.assign(reinterpret_cast<const char*>(record.payload), strnlen(reinterpret_cast<const char*>(record.payload), 256));
    d.rate = U32(record, 256);
    return d;
}

// lock_ is not recursive, so this must not be called by code that already holds it.
bool tLowBitrateOptions::empty() {
    std::lock_guard<std::mutex> guard(lock_);
    return saved_.empty();
}

namespace {

uint64_t StreamOf(const tCallStreams& c, bool video) { return video ? c.video : c.audio; }

}  // namespace

void tLowBitrateOptions::SaveOptions(tiCallMedia& media, const std::vector<tCallStreams>& calls) {
    std::lock_guard<std::mutex> guard(lock_);
    // Values already saved are kept. A second Apply would otherwise read back the lowered values
    // and Restore would bring those back instead of the originals.
    if (!saved_.empty()) return;
    for (const tCallStreams& c : calls)
        for (int i = 0; i < kLowBitrateKeys; ++i) {
            uint64_t handle = StreamOf(c, IsVideoLowBitrateKey(i));
            if (!tCallInfoEx::HasStream(handle)) continue;
            char value[256] = {};
            if (media.GetOption(handle, kLowBitrateKey[i], value, sizeof value) == 0) {
                value[sizeof value - 1] = 0;
                // Saved by option name, not by call: if two calls report 30 and 15 for the same
                // key, the later 15 stays and Restore gives it to both.
                saved_[kLowBitrateKey[i]] = value;
            }
        }
}

void tLowBitrateOptions::Apply(tiCallMedia& media, const std::vector<tCallStreams>& calls,
                               const std::string (&values)[kLowBitrateKeys], Norvan::tNorvanLog* log) {
    // Has to come before the first SetOption, while the streams still hold their own values. It
    // saves the readable options for all keys, even those whose new value is empty and is skipped
    // below.
    SaveOptions(media, calls);
    for (const tCallStreams& c : calls)
        for (int i = 0; i < kLowBitrateKeys; ++i) {
            uint64_t handle = StreamOf(c, IsVideoLowBitrateKey(i));
            if (values[i].empty() || !tCallInfoEx::HasStream(handle)) continue;
            int r = media.SetOption(handle, kLowBitrateKey[i], values[i].c_str());
            if (log)
                log->Printf("CM: ars-lbl: #%u:[%s = %s]: %d", unsigned(handle), kLowBitrateKey[i], values[i].c_str(), r);
        }
}

void tLowBitrateOptions::Restore(tiCallMedia& media, const std::vector<tCallStreams>& calls, Norvan::tNorvanLog* log) {
    std::map<std::string, std::string> saved;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The swap takes the values out and leaves the map empty in one step, so a second Restore
        // does nothing and the next Apply saves afresh. The engine is then called without the
        // lock.
        saved.swap(saved_);
    }
    for (const auto& entry : saved) {
        const bool video = strncasecmp(entry.first.c_str(), "video.", 6) == 0;
        bool set = false;
        for (const tCallStreams& c : calls) {
            uint64_t handle = StreamOf(c, video);
            if (!tCallInfoEx::HasStream(handle)) continue;
            int r = media.SetOption(handle, entry.first.c_str(), entry.second.c_str());
            // Marks that a stream was there to try, whatever SetOption answered; a failed call is
            // logged but does not lead to the fallback below.
            set = true;
            if (log)
                log->Printf("CM: ars-lbl restore: #%u [%s = %s]: %d", unsigned(handle), entry.first.c_str(),
                            entry.second.c_str(), r);
        }
        // With no call left that has such a stream, the value is set on kNoHandle instead of being
        // dropped, as the saved map has already been emptied.
        if (!set) {
            int r = media.SetOption(kNoHandle, entry.first.c_str(), entry.second.c_str());
            if (log)
                log->Printf("CM: ars-lbl restore: #%u [%s = %s]: %d", unsigned(kNoHandle), entry.first.c_str(),
                            entry.second.c_str(), r);
        }
    }
}

}  // namespace Tandemo
