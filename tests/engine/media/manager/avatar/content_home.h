/*
 * Makes a fresh folder under /tmp, points HOME at it and creates both content folders inside with
 * one mkdir; the destructor puts HOME back and deletes the tree. Fixtures assert Ok() before they
 * write into the folders.
 */
#pragma once

// A temporary home with the avatar and background content folders, set as
// HOME while it lives.

#include <stdlib.h>

#include <string>

namespace avtest {

class tContentHome {
public:
    tContentHome() {
        char folder[] = "/tmp/lc_test-avatar-XXXXXX";
        if (mkdtemp(folder)) root_ = folder;
        const char* old = getenv("HOME");
        oldHome_ = old ? old : "";
        setenv("HOME", root_.c_str(), 1);
        // The && skips mkdir when mkdtemp failed, since an empty root_ would make both paths start
        // at the file system's root.
        ok_ = !root_.empty() && system(("mkdir -p '" + Avatars() + "' '" + Backgrounds() + "'").c_str()) == 0;
    }
    ~tContentHome() {
        setenv("HOME", oldHome_.c_str(), 1);
        if (!root_.empty() && system(("rm -rf '" + root_ + "'").c_str()) != 0) root_.clear();
    }
    tContentHome(const tContentHome&) = delete;
    tContentHome& operator=(const tContentHome&) = delete;
    bool Ok() const { return ok_; }
    const std::string& Root() const { return root_; }
    std::string Avatars() const { return root_ + "/Zentrova/Content/avatars"; }
    std::string Backgrounds() const { return root_ + "/Zentrova/Content/backgrounds"; }

private:
    std::string root_, oldHome_;
    bool ok_ = false;
};

}  // namespace avtest
