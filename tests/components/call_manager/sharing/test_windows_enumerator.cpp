// The window enumerator: against a scripted window server for its sorting
// and name rules, and under Xvfb with openbox against wmctrl and the
// window manager's own properties.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>

#include "components/call_manager/sharing/windows_enumerator.h"
#include "platform/coregraphics/virtual_window_server.h"
#include "tests/platform/coregraphics/x_window_server_fixture.h"

namespace {

using Norvan::tiWindowsEnumerator;

std::unique_ptr<tiWindowsEnumerator> NewEnumerator() {
    return std::unique_ptr<tiWindowsEnumerator>(Norvan::CreateNorvanWindowsEnumerator(nullptr));
}

std::string Name(tiWindowsEnumerator& e, unsigned index) {
    char buffer[512];
    unsigned length = sizeof buffer;
    if (!e.GetWindowName(index, buffer, &length)) return "<false>";
    return std::string(buffer, length);
}

cg::tVirtualWindowServer::tWindow Window(uint32_t number, const std::string& owner, const std::string& name,
                                         int32_t layer = cg::kLayerNormal, bool onScreen = true) {
    cg::tVirtualWindowServer::tWindow w;
    w.info.number = number;
    w.info.owner = owner;
    w.info.name = name;
    w.info.layer = layer;
    w.info.onScreen = onScreen;
    w.info.bounds = {10, 10, 100, 100};
    w.info.pid = int32_t(number + 1000);
    return w;
}

class ScriptedEnumerator : public testing::Test {
protected:
    void SetUp() override { cg::SetWindowServer(server_); }
    void TearDown() override { cg::SetWindowServer(nullptr); }
    std::shared_ptr<cg::tVirtualWindowServer> server_ = std::make_shared<cg::tVirtualWindowServer>();
};

TEST_F(ScriptedEnumerator, ListsTheDesktopFirstThenOnScreenLayerZeroWindowsSortedByOwnerInServerOrder) {
    server_->SetWindows({Window(11, "xterm", "b-one"), Window(12, "Xclock", "clock"), Window(13, "xterm", "b-two"),
                         Window(14, "Dock", "panel", cg::kLayerDock), Window(15, "Hidden", "gone", 0, false),
                         Window(16, "", "no owner"), Window(17, "XTerm", "")});
    auto e = NewEnumerator();
    ASSERT_EQ(e->GetWindowsCount(), 6u);
    std::vector<std::string> names;
    std::vector<unsigned> numbers;
    for (unsigned i = 0; i < e->GetWindowsCount(); ++i) {
        names.push_back(Name(*e, i));
        numbers.push_back(e->GetWindow(i));
    }
    // Upper-case owners before lower-case; an empty owner sorts with the desktop.
    EXPECT_EQ(names, (std::vector<std::string>{"Desktop", "no owner", "XTerm : ", "Xclock : clock", "xterm : b-one",
                                               "xterm : b-two"}));
    EXPECT_EQ(numbers, (std::vector<unsigned>{0, 16, 17, 12, 11, 13}));
    EXPECT_EQ(e->GetWindow(6), 0u);
    EXPECT_FALSE(e->DrawWindow(1, nullptr));
}

TEST_F(ScriptedEnumerator, GetWindowNameCutsEachPartToTheCapacityAndKeepsTheLengthWhenCut) {
    server_->SetWindows({Window(21, "Owner", "Title")});
    auto e = NewEnumerator();
    ASSERT_EQ(e->GetWindowsCount(), 2u);
    struct Case {
        unsigned index, capacity;
        const char* text;
        unsigned length;  // after the call
    } cases[] = {
        {1, 100, "Owner : Title", 13},  // everything fits
        {1, 14, "Owner : Title", 13},   // exactly, terminator included
        {1, 13, "Owner : Titl", 13},    // the title cut
        {1, 8, "Owner :", 8},           // the separator cut
        {1, 6, "Owner", 6},             // the separator does not fit at all
        {1, 3, "Ow", 3},                // the owner cut
        {1, 1, "", 1},
        {0, 8, "Desktop", 7},
        {0, 5, "Desk", 5},
    };
    for (const Case& c : cases) {
        char buffer[128];
        std::memset(buffer, 'x', sizeof buffer);
        unsigned length = c.capacity;
        EXPECT_TRUE(e->GetWindowName(c.index, buffer, &length)) << c.capacity;
        EXPECT_STREQ(buffer, c.text) << c.capacity;
        EXPECT_EQ(length, c.length) << c.capacity;
        EXPECT_EQ(buffer[c.capacity], 'x') << "wrote past the capacity " << c.capacity;
    }
    char buffer[8];
    unsigned length = sizeof buffer;
    EXPECT_FALSE(e->GetWindowName(2, buffer, &length));
    EXPECT_FALSE(e->GetWindowName(0, nullptr, &length));
    EXPECT_FALSE(e->GetWindowName(0, buffer, nullptr));
}

TEST_F(ScriptedEnumerator, CheckListUpdateReportsOnlyChangesOfNumberOwnerOrName) {
    server_->SetWindows({Window(31, "A", "one"), Window(32, "B", "two")});
    auto e = NewEnumerator();
    EXPECT_TRUE(e->CheckListUpdate());
    EXPECT_FALSE(e->CheckListUpdate());
    auto moved = Window(31, "A", "one");
    moved.info.bounds = {300, 300, 50, 50};
    server_->SetWindows({moved, Window(32, "B", "two")});
    EXPECT_FALSE(e->CheckListUpdate()) << "a move is no change of the list";
    server_->SetWindows({Window(31, "A", "renamed"), Window(32, "B", "two")});
    EXPECT_TRUE(e->CheckListUpdate());
    EXPECT_EQ(Name(*e, 1), "A : renamed");
    server_->SetWindows({Window(31, "A", "renamed")});
    EXPECT_TRUE(e->CheckListUpdate());
    EXPECT_EQ(e->GetWindowsCount(), 2u);
}

TEST_F(ScriptedEnumerator, ActivateWindowRaisesByNumberAndLeavesTheDesktopAlone) {
    server_->SetWindows({Window(41, "A", "front"), Window(42, "A", "back \" & quote")});
    auto e = NewEnumerator();
    ASSERT_EQ(e->GetWindowsCount(), 3u);
    EXPECT_TRUE(e->ActivateWindow(0));
    EXPECT_EQ(server_->Activated(), 0u);
    EXPECT_TRUE(e->ActivateWindow(2));
    EXPECT_EQ(server_->Activated(), 42u);
    EXPECT_FALSE(e->ActivateWindow(3));
}

// Under a real X server with a window manager.
class XEnumerator : public XWindowServerFixture {
protected:
    // wmctrl -lp: window number -> (pid, title).
    std::map<uint32_t, std::pair<int, std::string>> Wmctrl() {
        std::map<uint32_t, std::pair<int, std::string>> out;
        std::istringstream in(x_.Run("wmctrl -lp"));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string id, desk, pid, host;
            fields >> id >> desk >> pid >> host;
            std::string title;
            std::getline(fields, title);
            if (!title.empty() && title[0] == ' ') title.erase(0, 1);
            out[uint32_t(std::strtoul(id.c_str(), nullptr, 16))] = {std::atoi(pid.c_str()), title};
        }
        return out;
    }

    std::vector<uint32_t> Stacking() {
        std::string text = x_.Run("xprop -root -notype _NET_CLIENT_LIST_STACKING");
        std::vector<uint32_t> out;
        size_t pos = text.find('#');
        while (pos != std::string::npos && (pos = text.find("0x", pos)) != std::string::npos) {
            out.push_back(uint32_t(std::strtoul(text.c_str() + pos, nullptr, 16)));
            pos += 2;
        }
        return out;
    }

    uint32_t ActiveWindow() {
        std::string text = x_.Run("xprop -root -notype _NET_ACTIVE_WINDOW");
        size_t pos = text.find("0x");
        return pos == std::string::npos ? 0 : uint32_t(std::strtoul(text.c_str() + pos, nullptr, 16));
    }
};

TEST_F(XEnumerator, TheListIsWhatWmctrlListsHeadedByTheDesktopSortedByOwnerInStackingOrder) {
    x_.Launch({"xlogo", "-geometry", "200x150+20+20"});
    x_.Launch({"xclock", "-geometry", "150x150+300+20"});
    x_.Launch({"xeyes", "-geometry", "150x100+500+20"});
    PatternWindow first, second;
    ASSERT_TRUE(first.Open(x_.name(), "pattern one", "Pattern", 40, 300, 200, 100));
    ASSERT_TRUE(second.Open(x_.name(), "pattern two", "Pattern", 300, 300, 200, 100));
    for (const PatternWindow* w : {&first, &second}) ASSERT_TRUE(x_.WaitViewable(w->id()));
    ASSERT_TRUE(XSession::WaitFor([&] { return Wmctrl().size() == 5; })) << x_.Run("wmctrl -lp");

    auto e = NewEnumerator();
    ASSERT_TRUE(XSession::WaitFor([&] {
        e->CheckListUpdate();
        return e->GetWindowsCount() == 6;
    }));
    EXPECT_EQ(e->GetWindow(0), 0u);
    EXPECT_EQ(Name(*e, 0), "Desktop");
    auto listed = Wmctrl();
    std::vector<uint32_t> stacking = Stacking();
    std::vector<std::string> owners;
    for (unsigned i = 1; i < e->GetWindowsCount(); ++i) {
        const uint32_t number = e->GetWindow(i);
        ASSERT_TRUE(listed.count(number)) << std::hex << number;
        std::string name = Name(*e, i);
        size_t cut = name.find(" : ");
        ASSERT_NE(cut, std::string::npos) << name;
        owners.push_back(name.substr(0, cut));
        EXPECT_EQ(name.substr(cut + 3), listed[number].second);
    }
    EXPECT_TRUE(std::is_sorted(owners.begin(), owners.end())) << testing::PrintToString(owners);
    EXPECT_NE(std::find(owners.begin(), owners.end(), "XClock"), owners.end()) << testing::PrintToString(owners);
    // Our two windows: one owner, the one in front (mapped last) first.
    std::vector<uint32_t> ours;
    for (unsigned i = 1; i < e->GetWindowsCount(); ++i)
        if (e->GetWindow(i) == first.id() || e->GetWindow(i) == second.id()) ours.push_back(e->GetWindow(i));
    ASSERT_EQ(ours.size(), 2u);
    auto place = [&](uint32_t w) { return std::find(stacking.begin(), stacking.end(), w) - stacking.begin(); };
    EXPECT_GT(place(ours[0]), place(ours[1])) << "front first";
    EXPECT_EQ(ours[0], second.id());

    // The process ids that wmctrl gives, for the windows that carry one.
    auto infos = server_->CopyWindowInfo(cg::kListOnScreenOnly, 0);
    for (const cg::tWindowInfo& info : infos) {
        if (listed[info.number].first > 0) {
            EXPECT_EQ(info.pid, listed[info.number].first) << info.name;
        }
    }
}

TEST_F(XEnumerator, CheckListUpdateFollowsOpeningRenamingAndClosing) {
    PatternWindow w;
    ASSERT_TRUE(w.Open(x_.name(), "first title", "Pattern", 50, 50, 120, 80));
    ASSERT_TRUE(x_.WaitViewable(w.id()));
    ASSERT_TRUE(XSession::WaitFor([&] { return Wmctrl().size() == 1; })) << x_.Run("wmctrl -lp; xprop -root");
    auto e = NewEnumerator();
    ASSERT_TRUE(XSession::WaitFor([&] {
        e->CheckListUpdate();
        return e->GetWindowsCount() == 2;
    }));
    EXPECT_FALSE(e->CheckListUpdate());

    PatternWindow other;
    ASSERT_TRUE(other.Open(x_.name(), "second", "Other", 300, 50, 120, 80));
    ASSERT_TRUE(x_.WaitViewable(other.id()));
    EXPECT_TRUE(XSession::WaitFor([&] { return e->CheckListUpdate(); }));
    EXPECT_EQ(e->GetWindowsCount(), 3u);
    EXPECT_FALSE(e->CheckListUpdate());

    w.SetTitle("renamed");
    EXPECT_TRUE(XSession::WaitFor([&] { return e->CheckListUpdate(); }));
    EXPECT_EQ(Name(*e, 2), "Pattern : renamed");
    EXPECT_FALSE(e->CheckListUpdate());

    other.Close();
    EXPECT_TRUE(XSession::WaitFor([&] { return e->CheckListUpdate(); }));
    EXPECT_EQ(e->GetWindowsCount(), 2u);
}

TEST_F(XEnumerator, ActivateWindowMakesItTheActiveWindowOnTopOfTheStack) {
    PatternWindow a, b;
    ASSERT_TRUE(a.Open(x_.name(), "window a", "Alpha", 50, 50, 200, 150));
    ASSERT_TRUE(b.Open(x_.name(), "window b", "Beta", 100, 100, 200, 150));
    for (const PatternWindow* w : {&a, &b}) ASSERT_TRUE(x_.WaitViewable(w->id()));
    ASSERT_TRUE(XSession::WaitFor([&] { return Stacking().size() == 2 && Stacking().back() == b.id(); }));
    auto e = NewEnumerator();
    ASSERT_EQ(e->GetWindowsCount(), 3u);
    ASSERT_EQ(e->GetWindow(1), a.id());  // "Alpha" sorts first
    EXPECT_TRUE(e->ActivateWindow(1));
    EXPECT_TRUE(XSession::WaitFor([&] { return ActiveWindow() == a.id() && Stacking().back() == a.id(); }))
        << std::hex << ActiveWindow();
    const std::vector<uint32_t> before = Stacking();
    EXPECT_TRUE(e->ActivateWindow(0));
    EXPECT_EQ(Stacking(), before);
}

}  // namespace
