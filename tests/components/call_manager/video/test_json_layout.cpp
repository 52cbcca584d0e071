// Participant layouts read from JSON: the error texts of bad documents, the
// crop attribute, and the places chosen for an area and a participant count.

#include <gtest/gtest.h>

#include <string>

#include "components/call_manager/video/json_layout.h"

using Rect = Norvan::tiMediaEvents::tRect;

namespace {

struct Loaded {
    explicit Loaded(const std::string& json) { ok = JsonLayout::LoadLayout(json.c_str(), &layout, error); }
    ~Loaded() { JsonLayout::FreeLayout(layout); }
    void* layout = nullptr;
    char error[256] = {};
    bool ok = false;
};

bool Same(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

const char kOnePlace[] = "[{\"l\":0,\"t\":0,\"w\":1,\"h\":1}]";

}  // namespace

TEST(JsonLayout, BadDocumentsGiveTheirErrorTexts) {
    struct Case {
        const char* json;
        const char* error;
    } const cases[] = {
        {"{\"crop\":1,\"aspect_list\":[[1.0,[[{}]]]]}", "invalid value of crop"},
        {"{\"aspect_list\":[]}", "expected aspect`s array"},
        {"{\"aspect_list\":{}}", "expected aspect`s array"},
        {"{\"aspect_list\":[[\"wide\",[[{}]]]]}", "item[0] expected valid aspect object"},
        {"{\"aspect_list\":[[1.0,[[{}]]],[2.0]]}", "item[1] invalid enumerator array"},
        {"{\"aspect_list\":[[1.0,[]]]}", "item[0] invalid enumerator array"},
        {"{\"aspect_list\":[[1.0,[[{}],[]]]]}", "item[0][1] invalid rect array"},
        {"{\"aspect_list\":[[1.0,[[{},5]]]]}", "item[0][0][1] invalid object"},
        {"{\"aspect_list\":[[1.0,[[{\"l\":\"left\"}]]]]}", "item[0][0][0] invalid value"},
        {"{\"aspect_list\":[[1.0,[[{\"l\":0", "parse error before []"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        Loaded l(c.json);
        EXPECT_FALSE(l.ok);
        EXPECT_EQ(nullptr, l.layout);
        EXPECT_STREQ(c.error, l.error);
    }
    void* layout = nullptr;
    char error[256] = {};
    EXPECT_FALSE(JsonLayout::LoadLayout(nullptr, &layout, error));
    EXPECT_STREQ("invalid parameter", error);
    EXPECT_FALSE(JsonLayout::LoadLayout("[]", nullptr, nullptr));
    // Neither an object nor an array: nothing to lay out.
    Loaded number("42");
    EXPECT_FALSE(number.ok);
    EXPECT_STREQ("", number.error);
    // A parse error quotes at most 251 characters of the rest, and the text
    // stays within 256 bytes.
    Loaded longTail("[" + std::string(400, '@'));
    EXPECT_FALSE(longTail.ok);
    EXPECT_EQ((std::string("parse error before [") + std::string(251, '@') + "]").substr(0, 255), longTail.error);
}

TEST(JsonLayout, CropAttributeAndBareAspectArrays) {
    const std::string list = std::string("[[1.7778,[") + kOnePlace + "]]]";
    struct Case {
        std::string json;
        bool noCrop;
    } const cases[] = {
        {"{\"crop\":true,\"aspect_list\":" + list + "}", false},
        {"{\"crop\":false,\"aspect_list\":" + list + "}", true},
        {"{\"crop\":false,\"crop\":true,\"aspect_list\":" + list + "}", false},
        {"{\"aspect_list\":" + list + ",\"other\":\"x\"}", false},
        {list, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        Loaded l(c.json);
        ASSERT_TRUE(l.ok) << l.error;
        JsonLayout::tLayoutAttributes a;
        a.noCrop = !c.noCrop;
        JsonLayout::GetLayoutAttributes(l.layout, a);
        EXPECT_EQ(c.noCrop, a.noCrop);
    }
    JsonLayout::tLayoutAttributes a;
    a.noCrop = true;
    JsonLayout::GetLayoutAttributes(nullptr, a);
    EXPECT_FALSE(a.noCrop);
    // A bare array keeps the aspects read before a faulty item.
    Loaded partial("[[1.0,[" + std::string(kOnePlace) + "]],[\"bad\"]]");
    EXPECT_TRUE(partial.ok);
    EXPECT_STREQ("item[1] expected valid aspect object", partial.error);
    // In an object a faulty list fails the whole document.
    Loaded failed("{\"aspect_list\":[[1.0,[" + std::string(kOnePlace) + "]],[\"bad\"]]}");
    EXPECT_FALSE(failed.ok);
}

TEST(JsonLayout, PlacesFollowTheNearestAspectAndTheCount) {
    // Aspect 4:3 puts everyone in the left half, 16:9 in the right half, so
    // the table used shows in the places.
    Loaded l(
        "{\"aspect_list\":["
        "[1.3333,[[{\"l\":0,\"t\":0,\"w\":0.5,\"h\":1}],"
        "[{\"l\":0,\"t\":0,\"w\":0.25,\"h\":1},{\"l\":0.25,\"t\":0,\"w\":0.25,\"h\":1}]]],"
        "{\"a\":1.7778,\"b\":[[{\"l\":0.5,\"t\":0,\"w\":0.6,\"h\":1}],"
        "[{\"L\":0.5,\"T\":0,\"W\":0.25,\"H\":0.5,\"extra\":9},{\"l\":0.75,\"t\":0,\"w\":0.25,\"h\":0.5}],"
        "[{\"l\":0.5,\"t\":0,\"w\":0.25,\"h\":0.5},{\"l\":0.75,\"t\":0,\"w\":0.25,\"h\":0.5},"
        "{\"l\":0.5,\"t\":0.5,\"w\":0.25,\"h\":0.5},{\"l\":0.75,\"t\":0.5,\"w\":0.25,\"h\":0.5}]]}]}");
    ASSERT_TRUE(l.ok) << l.error;
    const Rect unset{-1, -1, -1, -1}, zero{0, 0, 0, 0};
    struct Case {
        int count, width, height;
        std::vector<Rect> want;  // then one place that must stay unwritten
    } const cases[] = {
        // 16:9 area, one place: clipped at the right edge (1100 -> 1000).
        {1, 1000, 562, {{500, 0, 1000, 562}}},
        // 4:3 wins for a square area (nearer to 1.0).
        {1, 1000, 1000, {{0, 0, 500, 1000}}},
        // Upper-case member names count; other members are ignored.
        {2, 1280, 720, {{640, 0, 960, 360}, {960, 0, 1280, 360}}},
        // No 3-place layout: the largest (4) fills three places.
        {3, 1280, 720, {{640, 0, 960, 360}, {960, 0, 1280, 360}, {640, 360, 960, 720}}},
        // 4:3 has layouts for 1 and 2 only: place 2 is zero.
        {3, 800, 600, {{0, 0, 200, 600}, {200, 0, 400, 600}, zero}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " in " + std::to_string(c.width) + "x" + std::to_string(c.height));
        Rect places[8];
        std::fill(places, places + 8, unset);
        JsonLayout::GetLayoutPosition(c.count, places, c.width, c.height, l.layout);
        for (size_t i = 0; i < c.want.size(); ++i)
            EXPECT_TRUE(Same(c.want[i], places[i])) << "place " << i << ": " << places[i].left << ","
                                                    << places[i].top << "," << places[i].right << ","
                                                    << places[i].bottom;
        EXPECT_TRUE(Same(unset, places[c.want.size()])) << "written past the count";
    }
    // No layout: every place zero; a count of 0 writes nothing.
    Rect places[3];
    std::fill(places, places + 3, unset);
    JsonLayout::GetLayoutPosition(3, places, 100, 100, nullptr);
    for (const Rect& r : places) EXPECT_TRUE(Same(zero, r));
    std::fill(places, places + 3, unset);
    JsonLayout::GetLayoutPosition(0, places, 100, 100, l.layout);
    EXPECT_TRUE(Same(unset, places[0]));
}

TEST(JsonLayout, EqualDistanceTakesTheSmallerAspectAndHugeValuesStayInRange) {
    Loaded l("[[1.0,[[{\"l\":0,\"t\":0,\"w\":1,\"h\":1}]]],[3.0,[[{\"l\":1e30,\"t\":1e30,\"w\":1e30,\"h\":-1e30}]]]]");
    ASSERT_TRUE(l.ok) << l.error;
    Rect r{-1, -1, -1, -1};
    JsonLayout::GetLayoutPosition(1, &r, 200, 100, l.layout);  // 2.0: as near to 1.0 as to 3.0
    EXPECT_TRUE(Same(Rect{0, 0, 200, 100}, r));
    JsonLayout::GetLayoutPosition(1, &r, 300, 100, l.layout);
    EXPECT_EQ(INT32_MAX, r.left);
    EXPECT_EQ(INT32_MAX, r.top);
    EXPECT_EQ(300, r.right);
    EXPECT_EQ(-1, r.bottom);
}
