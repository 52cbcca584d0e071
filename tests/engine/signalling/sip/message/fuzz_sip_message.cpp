// Parses one message, reads its fields as the engine does and answers it.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "engine/signalling/sip/auth/sip_digest.h"
#include "engine/signalling/sip/message/sip_builder.h"
#include "engine/signalling/sip/message/sip_parser.h"

using namespace Norvan;

// One parser object takes up to four messages in a row from the same buffer, so what an earlier
// message leaves in it meets the next. The results of the reads go unchecked: the calls themselves
// are what is exercised.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> copy(data, data + size);  // exact size: reads past it are caught
    tSipMessageParser p;
    const char* at = copy.data();
    size_t left = copy.size();
    for (int round = 0; round < 4 && p.Parse(at, left); ++round) {
        tSipString a, b;
        int n = 0;
        p.Check();
        a = p.GetMethodText();
        p.ParseField(SF_CSEQ, "%d %s", &n, &a);
        p.ParseField(SF_FROM, "\"%s\" <%s>", &a, &b);
        p.ParseField(SF_TO, "<sip:%s@%s>", &a, &b);
        p.ReadString(SF_TO, "tag", &a);
        p.ReadString(SF_VIA, "branch", &a);
        for (int i = 0; i < p.GetFieldCount(); ++i) {
            std::deque<tSipString> pieces;
            p.ParseMultiField(i, pieces, i % 2 == 0);
        }
        const int32_t order[2] = {SF_WWW_AUTHENTICATE, SF_PROXY_AUTHENTICATE};
        tsSipChallenge ch;
        FillSipChallenge(p, SP_401, order, order, ch);
        tSipMessageBuilder builder;
        // The text passed here is whatever the reads above last left in a, so bytes from the input
        // can reach the builder.
        builder.BuildResponse(p.IsRequest() ? SP_200 : SP_OTHER - 1, a.c_str());
        builder.AddField(SF_CALL_ID, p.FieldText(SF_CALL_ID).c_str());
        builder.Finalize();
        // Each further round needs a strictly smaller remainder. With left at 100, a Remaining()
        // of 60 goes on, while 0 or 100 ends the loop.
        if (p.Remaining() == 0 || p.Remaining() >= left) break;
        left = p.Remaining();
        at = p.Cursor();
    }
    return 0;
}
