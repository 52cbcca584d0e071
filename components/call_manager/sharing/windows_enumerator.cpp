// The window enumerator over the window-server stand-in.

#include "components/call_manager/sharing/windows_enumerator.h"

#include <cstring>

#include "platform/coregraphics/window_server.h"

namespace Norvan {

namespace {

class tWindowsEnumerator : public tiWindowsEnumerator {
public:
    struct tWindow {
        uint32_t number = 0;
        std::string name;
        std::string owner;
        int32_t pid = 0;
    };

    bool CheckListUpdate() override {
        std::vector<tWindow> fresh = FillWindowsList();
        sortWindows(fresh);
        if (fresh.size() == windows_.size()) {
            bool same = true;
            for (size_t i = 0; i < fresh.size() && same; ++i)
                same = fresh[i].number == windows_[i].number && fresh[i].owner == windows_[i].owner &&
                       fresh[i].name == windows_[i].name;
            if (same) return false;
        }
        windows_ = std::move(fresh);
        valid_ = true;
        return true;
    }

    unsigned GetWindowsCount() override {
        if (!valid_ && !CheckListUpdate()) return 0;
        return unsigned(windows_.size());
    }

    unsigned GetWindow(unsigned index) override {
        if (!valid_ && !CheckListUpdate()) return 0;
        return index < windows_.size() ? windows_[index].number : 0;
    }

    bool GetWindowName(unsigned index, char* buffer, unsigned* length) override {
        if (!buffer || !length) return false;
        if (!valid_ && !CheckListUpdate()) return false;
        if (index >= windows_.size()) return false;
        const tWindow& w = windows_[index];
        const char* parts[3] = {w.owner.c_str(), " : ", w.name.c_str()};
        const int first = w.owner.empty() ? 2 : 0;
        const unsigned capacity = *length;
        unsigned used = 0;
        if (capacity) buffer[0] = 0;
        for (int p = first; p < 3; ++p) {
            const size_t size = std::strlen(parts[p]);
            if (used + size + 1 > capacity) {
                if (capacity > used) {
                    const size_t room = capacity - used - 1;
                    std::memcpy(buffer + used, parts[p], room);
                    buffer[used + room] = 0;
                }
                return true;
            }
            std::memcpy(buffer + used, parts[p], size + 1);
            used += unsigned(size);
        }
        *length = used;
        return true;
    }

    bool DrawWindow(unsigned, void*) override { return false; }

    bool ActivateWindow(unsigned index) override {
        if (!valid_ && !CheckListUpdate()) return false;
        if (index >= windows_.size()) return false;
        if (windows_[index].number == 0) return true;
        // The window manager raises it by number; nothing is built from titles.
        std::shared_ptr<cg::tiWindowServer> server = cg::WindowServer();
        if (server) server->ActivateWindow(windows_[index].number);
        return true;
    }

private:
    static std::vector<tWindow> FillWindowsList() {
        std::vector<tWindow> list(1);
        list[0].name = "Desktop";
        std::shared_ptr<cg::tiWindowServer> server = cg::WindowServer();
        if (!server) return list;
        for (const cg::tWindowInfo& info : server->CopyWindowInfo(cg::kListOnScreenOnly, 0)) {
            if (info.layer != cg::kLayerNormal) continue;
            tWindow w;
            w.number = info.number;
            w.name = info.name;
            w.owner = info.owner;
            w.pid = info.pid;
            list.push_back(std::move(w));
        }
        return list;
    }

    // Bubble sort by owner (bytes): one owner's windows keep their order.
    static void sortWindows(std::vector<tWindow>& list) {
        for (size_t end = list.size(); end > 1; --end)
            for (size_t i = 0; i + 1 < end; ++i)
                if (std::strcmp(list[i].owner.c_str(), list[i + 1].owner.c_str()) > 0) std::swap(list[i], list[i + 1]);
    }

    std::vector<tWindow> windows_;
    bool valid_ = false;
};

}  // namespace

tiWindowsEnumerator* CreateNorvanWindowsEnumerator(void*) { return new tWindowsEnumerator; }

}  // namespace Norvan
