// The enumerator as callers of liblinkcore.so get it: exported, and on a
// machine without a display it lists the desktop alone.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "components/call_manager/sharing/windows_enumerator.h"

TEST(WindowsEnumeratorExport, WithoutADisplayOnlyTheDesktopIsListed) {
    unsetenv("DISPLAY");
    std::unique_ptr<Norvan::tiWindowsEnumerator> e(Norvan::CreateNorvanWindowsEnumerator(nullptr));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetWindowsCount(), 1u);
    EXPECT_EQ(e->GetWindow(0), 0u);
    char name[16];
    unsigned length = sizeof name;
    ASSERT_TRUE(e->GetWindowName(0, name, &length));
    EXPECT_STREQ(name, "Desktop");
    EXPECT_FALSE(e->CheckListUpdate());
    EXPECT_TRUE(e->ActivateWindow(0));
}
