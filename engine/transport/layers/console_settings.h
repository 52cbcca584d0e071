#pragma once

// Settings of the "Console" tracing layer.

namespace Norvan {

struct tsTransportConsoleSettings {
    bool xml = false;    // lay data out as indented XML
    bool hex = false;    // hex dump; wins over xml
    bool quiet = false;  // nothing to the standard output
    char file[1024] = {};  // base name of the trace files; empty: none
};

}  // namespace Norvan
