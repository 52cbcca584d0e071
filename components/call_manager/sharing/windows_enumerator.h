#pragma once

// The list of windows a user can share: the machine's on-screen
// application windows, headed by the whole desktop, sorted by owner; and
// raising one of them to the front.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/export.h"

namespace Norvan {

class tiWindowsEnumerator {
public:
    virtual ~tiWindowsEnumerator() = default;
    // Builds a fresh list; true (and the fresh list held) when it differs.
    virtual bool CheckListUpdate() = 0;
    virtual unsigned GetWindowsCount() = 0;
    // The entry's window number; 0 out of range.
    virtual unsigned GetWindow(unsigned index) = 0;
    // "owner : title" (the title alone without owner) into buffer of
    // *length bytes; *length gets the text's length when all of it fits.
    virtual bool GetWindowName(unsigned index, char* buffer, unsigned* length) = 0;
    // Draws nothing; false.
    virtual bool DrawWindow(unsigned index, void* context) = 0;
    virtual bool ActivateWindow(unsigned index) = 0;
};

// A new enumerator with an empty list; the argument is ignored.
LC_EXPORT tiWindowsEnumerator* CreateNorvanWindowsEnumerator(void* context);

}  // namespace Norvan
