#pragma once

// Conference moderation attributes: the working copy of one party's
// attributes while a moderation message is read, the packed "a" value, the
// one-to-one probe form and the texts sent back to the conference.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "components/call_manager/core/call_manager_api.h"

namespace Tandemo {

// Rows of the moderation attribute table.
enum { kAttrBanned = 0, kAttrSpeaker, kAttrVisible, kAttrHidden, kAttrPresenter, kAttrWriter, kAttrReader,
       kAttrWantSpeak, kAttrWantShare, kAttrOwner, kAttrModerator, kAttrRa, kAttrVisibleForCascade,
       kAttrCascaded, kAttrSsrc, kAttrRows };

// The attribute value a client announces for itself in one-to-one calls.
constexpr uint32_t kSelfAttributes = 3296;

// The table rows: name and type, closed by a null name.
const tsOptionInfo* ModerationAttrInfo();
// The row of a name (any case), -1 for none.
int ModerationRow(const char* name);

struct tPartyAttrEx {
    tPartyAttrEx() = default;
    tPartyAttrEx(const tPartyAttr& attr, uint32_t ssrc);
    // Rows 1-13 of the flags as stored in tPartyAttr.
    tPartyAttr ToAttr() const;
    uint64_t& Flag(int row) { return flags[row - 1]; }
    uint64_t Flag(int row) const { return flags[row - 1]; }
    uint64_t Value(int row) const { return row == kAttrBanned ? banned : Flag(row) != 0; }

    bool changed[kAttrRows] = {};
    uint64_t banned = 0;
    uint64_t flags[13] = {};
    uint32_t ssrc = 0;
};

// Unpacks a packed "a" value, marking the rows whose value changes. 1.
int set_moder_attribute(tPartyAttrEx& attrEx, uint64_t value);
// The packed "a" value of stored attributes.
uint64_t PackModerAttributes(const tPartyAttr& attr);

// The own party's record announced in a one-to-one call: a JSON array of
// one object {"j": jid, "n": name, "a": kSelfAttributes, "s": ssrc,
// "p2p": true}, its texts escaped as JSON.
std::string P2PSelfRecord(const std::string& jid, const std::string& name, uint32_t ssrc);

// A "pid:...;attr:...;val:..." text (labels found scanning back from its end).
bool IsModerationProbe(const char* text);

// "a.b.c.d" packed as a<<48 | b<<32 | c<<16 | d; missing parts count 0.
uint64_t ParseServerVersion(const char* text, unsigned parts[4]);

// The number sent for an attribute value: for "bool" rows 1 for
// "true"/"yes"/"on" (any case) or a non-zero integer, for "uint" rows the
// leading decimal digits.
uint32_t ModerationValueNumber(int row, const char* value);

// Moderation text arriving in pieces, kept per sender until a piece ends
// the array: a piece beginning with '[' starts a sender's text, others are
// appended. Bounded in size per sender, in senders and in time.
class tModerationBuffers {
public:
    static constexpr size_t kMaxText = 64 * 1024;
    static constexpr size_t kMaxSenders = 16;
    static constexpr uint64_t kMaxAgeMs = 10000;
    enum teResult { eStored, eComplete, eDropped };

    // eComplete hands the whole text over in `text` and forgets it; eDropped:
    // a continuation without a start, or a text past the bound (forgotten).
    teResult Add(const std::string& sender, const std::string& piece, uint64_t nowMs, std::string& text);
    void Forget(const std::string& sender) { pending_.erase(sender); }
    size_t Bytes() const;
    size_t Senders() const { return pending_.size(); }

private:
    struct tPending {
        std::string text;
        uint64_t since = 0;
    };
    std::map<std::string, tPending> pending_;
};

// Owned copies of attribute texts in order.
class CStringList {
public:
    void add_string(const char* text, bool atEnd = true) {
        if (atEnd)
            items_.emplace_back(text ? text : "");
        else
            items_.insert(items_.begin(), text ? text : "");
    }
    const std::vector<std::string>& items() const { return items_; }
    bool empty() const { return items_.empty(); }

private:
    std::vector<std::string> items_;
};

}  // namespace Tandemo
