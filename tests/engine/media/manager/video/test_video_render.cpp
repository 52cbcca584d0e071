// Renderers bound through SetRenderer on a receiving video channel that
// several media managers send into (one engine, one virtual camera): the
// layout reports for 1, 2 and 4 participants per layout type, the rating
// bar by the size of its place, and the peer's picture in the composited
// layer.
#include <atomic>
#include <thread>

#include "engine/media/manager/layout/fake_layout_notifications.h"
#include "tests/engine/media/manager/layout/label_check.h"
#include "tests/engine/media/manager/video/render_fixture.h"
#include "tests/engine/media/manager/layout/fontconfig_suppression.h"
#include "tests/engine/media/rtp/confctl/conf_packets.h"
#include "engine/base/log/memory_log.h"
#include "engine/media/rtp/confctl/conf_control.h"
#include "engine/media/rtp/confctl/conf_info.h"

using namespace mmtest;

namespace {

// The places of n participants in a W x H area by the layout's algorithm,
// turned over to y downward as the call manager gets them.
std::vector<tRect4> Expected(int type, unsigned n, uint32_t W, uint32_t H) {
    std::vector<_HXVideoRender_tStreamParams> records(n);
    std::memset(records.data(), 0, n * sizeof records[0]);
    const _HX_tSize size{W, H};
    if (type == 0) Renderer::UpdateLayout(n, records.data(), size, 0.5625f);
    if (type == 1) Renderer::UpdateGrid(n, records.data(), size, 0.5625f);
    if (type == 2) Renderer::UpdateLayout1(n, records.data(), size, 0.5625f);
    std::vector<tRect4> out;
    for (auto& r : records)
        out.push_back({r.dest.left, int(H) - r.dest.bottom, r.dest.right, int(H) - r.dest.top});
    std::sort(out.begin(), out.end());
    return out;
}

// 1, 2 and 4 senders placed by the speaker layout, the grid and layout 1:
// every participant gets one place of the layout, reported with its SSRC
// and y downward. Layout 1 of a 1024 x 768 area gives the speaker exactly
// 16:9 (1024 x 576) and a strip of one-unit places below it.
TEST_F(VideoRenderTest, LayoutChangedReportsThePlacesOfEachLayoutType) {
    ASSERT_NO_FATAL_FAILURE(Connect(4));
    const struct {
        const char* name;
        const char* grid;
        const char* type;
    } layouts[] = {{"speaker", "0", "0"}, {"grid", "1", "0"}, {"layout 1", "0", "1"}};
    uint64_t second = 1;
    for (int t = 0; t < 3; ++t) {
        ASSERT_EQ(b->SetOption(nullptr, "view.grid", layouts[t].grid), 0u);
        ASSERT_EQ(b->SetOption(nullptr, "renderer.layout_type", layouts[t].type), 0u);
        for (unsigned n : {1u, 2u, 4u}) {
            SCOPED_TRACE(std::string(layouts[t].name) + ", " + std::to_string(n) + " participants");
            ASSERT_NO_FATAL_FAILURE(Parties(n));
            ASSERT_NO_FATAL_FAILURE(Bind(kW, kH, second++));
            tRenderEvents::tLayout got;
            ASSERT_TRUE(LayoutOf(n, &got));
            std::vector<unsigned> s = got.ssrcs;
            std::sort(s.begin(), s.end());
            EXPECT_EQ(s, std::vector<unsigned>(ssrcs.begin(), ssrcs.begin() + n));
            std::vector<tRect4> rects = got.rects;
            std::sort(rects.begin(), rects.end());
            EXPECT_EQ(rects, Expected(t, n, kW, kH));
            if (t == 2 && n >= 2) {
                EXPECT_TRUE(std::find(rects.begin(), rects.end(), tRect4{0, 0, 1024, 576}) != rects.end());
                EXPECT_TRUE(std::find(rects.begin(), rects.end(), tRect4{0, 576, 341, 768}) != rects.end());
            }
        }
    }
    // The receiver counts one renderer; the renderer reported its kind (6).
    EXPECT_EQ(Get(b, "view.participants"), "1");
    std::lock_guard<std::mutex> hold(eventsB.lock);
    EXPECT_NE(std::find(eventsB.states.begin(), eventsB.states.end(), 6u), eventsB.states.end());
}

// A renderer replaced while another thread sets its options, or the engine's
// thread reports its layout, stays alive until that use ends
// (AddressSanitizer watches).
TEST_F(VideoRenderTest, RendererReplacedWhileInUseOutlivesItsUse) {
    ASSERT_NO_FATAL_FAILURE(Connect(4));
    ASSERT_NO_FATAL_FAILURE(Parties(4));
    std::atomic<bool> done{false};
    std::thread options([&] {
        for (int k = 0; !done; ++k) {
            b->SetOption(nullptr, "renderer.full_frame", k % 2 ? "1" : "0");
            b->SetOption(nullptr, "renderer.layout_type", k % 2 ? "1" : "0");
        }
    });
    for (uint64_t second = 1; second <= 80 && !HasFatalFailure(); ++second) Bind(kW, kH, second);
    done = true;
    options.join();
    ASSERT_FALSE(HasFatalFailure());
    tRenderEvents::tLayout got;
    ASSERT_TRUE(LayoutOf(4, &got));
    EXPECT_EQ(got.rects.size(), 4u);
    EXPECT_EQ(Get(b, "view.participants"), "1");
}

// A placed party's label follows the name its owner gives it later.
TEST_F(VideoRenderTest, APlacedPartysLabelFollowsANewName) {
    ASSERT_NO_FATAL_FAILURE(Connect(1));
    ASSERT_NO_FATAL_FAILURE(Parties(1));
    ASSERT_NO_FATAL_FAILURE(Bind(640, 480, 1));
    auto shows = [&](const char* name) {
        return WaitFor([&] { return label_check::ShowsLabel(Grab(), name); }, 10000);
    };
    ASSERT_TRUE(shows("Party"));
    tiMediaManager::tVideoPartyInfo renamed{0, ssrcs[0], "Renamed"};
    ASSERT_EQ(b->AddVParty(hb, renamed), 0u);
    EXPECT_TRUE(shows("Renamed"));
    EXPECT_FALSE(label_check::ShowsLabel(Grab(), "Party"));
}

// Whether the composite holds rating r's stripes exactly at the bar's place
// of a participant placed at (left, top, right, bottom), y downward.
bool ShowsRatingBar(const ca::tRGBAImage& pic, const tRect4& place) {
    const int w = place.right - place.left;
    for (int r = 0; r < 6; ++r) {
        const Renderer::tRGBA c = Renderer::RATING_LEVEL_COLORS[r];
        const uint32_t want = uint32_t(c.r) << 24 | uint32_t(c.g) << 16 | uint32_t(c.b) << 8 | 0xff;
        bool all = true;
        for (int y = 0; y < 29 && all; ++y)
            for (int x = 0; x < 16 && all; ++x) {
                const bool stripe = !Renderer::RatingBmp_IsBack(x, y, r);
                if (!stripe) continue;
                // The bar's image sits at (w - 24, 2) from the place's bottom-left.
                const int px = place.left + w - 24 + x, py = place.bottom - 3 - y;
                if (px < 0 || py < 0 || uint32_t(px) >= pic.width || uint32_t(py) >= pic.height) return false;
                all = pic.At(px, py) == want;
            }
        if (all) return true;
    }
    return false;
}

// The rating bar needs a drawn place of at least 53 x 79 pixels. The
// engine draws places with even edges, so the sizes next to the bounds are
// 54 and 52 wide, 80 and 78 high. The places come from the call manager
// (layout type 2); full frame keeps the picture over the whole place.
TEST_F(VideoRenderTest, RatingBarNeedsAPlaceOf53By79) {
    ASSERT_NO_FATAL_FAILURE(Connect(1));
    ASSERT_EQ(b->SetOption(nullptr, "renderer.layout_type", "2"), 0u);
    ASSERT_EQ(b->SetOption(nullptr, "renderer.full_frame", "1"), 0u);
    ASSERT_EQ(b->SetOption(nullptr, "view.rating", "1"), 0u);
    ASSERT_NO_FATAL_FAILURE(Parties(1));
    const struct {
        int width, height;
        bool shown;
    } cases[] = {{54, 80, true}, {52, 80, false}, {54, 78, false}, {54, 80, true}};
    uint64_t second = 1;
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const tRect4 place{20, 30, 20 + c.width, 30 + c.height};
        {
            std::lock_guard<std::mutex> hold(eventsB.lock);
            eventsB.places = {{place.left, place.top, place.right, place.bottom}};
        }
        ASSERT_NO_FATAL_FAILURE(Bind(320, 240, second++));
        tRenderEvents::tLayout got;
        ASSERT_TRUE(LayoutOf(1, &got));
        ASSERT_EQ(got.rects[0], place);
        // Drawing passes go on: by 40 of them the bar is up if it ever is.
        const int start = eventsB.frameUpdates.load();
        bool shown = false;
        WaitFor([&] {
            shown = ShowsRatingBar(Grab(), place);
            return shown || eventsB.frameUpdates.load() >= start + 40;
        }, 15000);
        if (!shown) {
            shown = ShowsRatingBar(Grab(), place);
            // Not shown: only after 40 drawing passes have been reported.
            EXPECT_GE(eventsB.frameUpdates.load(), start + 40);
        }
        EXPECT_EQ(shown, c.shown);
    }
}


// The peer's pictures reach the layer of a renderer bound through
// SetRenderer: the camera pattern's code reads back from the composite with
// the camera's number, and its frame number moves on between two grabs.
TEST_F(VideoRenderTest, BoundRendererShowsThePeersPicture) {
    ASSERT_NO_FATAL_FAILURE(ShowOnePeer());
    tMediaRenderInfo got{};
    ASSERT_EQ(b->GetRenderer(hb, &got), 0u);
    EXPECT_EQ(got.window.view, layerHost.Layer().get());
    EXPECT_EQ(got.type, 7u);
    EXPECT_EQ(got.width, 320u);
    EXPECT_EQ(got.height, 240u);
    EXPECT_EQ(got.color, 0x200010u);
    uint32_t first = 0, later = 0;
    ASSERT_TRUE(WaitFor([&] { return ReadsCode(&first); }, 15000));
    ASSERT_TRUE(WaitFor([&] { return ReadsCode(&later) && later > first; }, 5000)) << first << " " << later;
    // Unbound, the manager has no renderer for the channel.
    ASSERT_EQ(b->SetRenderer(hb, nullptr), 0u);
    EXPECT_EQ(b->GetRenderer(hb, &got), 3u);
}

// Show-all per stream: refused on a voice stream (7) and a missing one (3);
// on a bound channel it rebuilds the renderer on the same window, and the
// engine places every participant itself: the peer's picture shows without
// any video party registered.
TEST_F(VideoRenderTest, ShowAllRebuildsTheRendererAndShowsEveryParticipant) {
    ASSERT_NO_FATAL_FAILURE(Connect(1));
    void* voice = nullptr;
    ASSERT_EQ(b->CreateStreaming(eMediaVoice, &voice), 0u);
    EXPECT_EQ(b->SetOption(voice, "renderer.show_all", "1"), 7u);
    EXPECT_EQ(b->SetOption(reinterpret_cast<void*>(0x1234), "renderer.show_all", "1"), 3u);
    EXPECT_EQ(b->FinishStreaming(voice), 0u);
    EXPECT_EQ(Get(b, "renderer.show_all", hb), "0");
    ASSERT_NO_FATAL_FAILURE(Bind(320, 240, 1));
    ASSERT_EQ(b->SetOption(hb, "renderer.show_all", "1"), 0u);
    EXPECT_EQ(Get(b, "renderer.show_all", hb), "1");
    tMediaRenderInfo got{};
    ASSERT_EQ(b->GetRenderer(hb, &got), 0u);
    EXPECT_EQ(got.window.view, layerHost.Layer().get());
    EXPECT_EQ(got.width, 320u);
    uint32_t first = 0;
    EXPECT_TRUE(WaitFor([&] { return ReadsCode(&first); }, 15000));
}

// A party the owner says left goes from a show-all channel (which places
// every participant) at once, while its sender still sends and no BYE came,
// and its late packets do not bring it back for seconds, as after its BYE.
// An SSRC of no participant changes nothing; a voice stream refuses (3).
TEST_F(VideoRenderTest, AnEndedPartysStreamLeavesAShowAllChannelAtOnce) {
    ASSERT_NO_FATAL_FAILURE(Connect(1));
    void* voice = nullptr;
    ASSERT_EQ(b->CreateStreaming(eMediaVoice, &voice), 0u);
    EXPECT_EQ(b->EndVPartyStream(voice, ssrcs[0]), 3u);
    EXPECT_EQ(b->FinishStreaming(voice), 0u);
    ASSERT_NO_FATAL_FAILURE(Bind(320, 240, 1));
    ASSERT_EQ(b->SetOption(hb, "renderer.show_all", "1"), 0u);
    uint32_t frame = 0;
    ASSERT_TRUE(WaitFor([&] { return ReadsCode(&frame); }, 15000));
    EXPECT_EQ(b->EndVPartyStream(hb, ssrcs[0] ^ 0x5A5A5A5Au), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(ReceivedSsrcs(), ssrcs);
    EXPECT_TRUE(ReadsCode(&frame));

    const auto ended = std::chrono::steady_clock::now();
    ASSERT_EQ(b->EndVPartyStream(hb, ssrcs[0]), 0u);
    ASSERT_TRUE(WaitFor([&] { return ReceivedSsrcs().empty(); }, 3000)) << "the stream is still in the channel";
    EXPECT_LT(std::chrono::steady_clock::now() - ended, std::chrono::milliseconds(500));
    // Its sender goes on sending: the stream stays out of the channel.
    const auto gone = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - gone < std::chrono::seconds(3)) {
        ASSERT_TRUE(ReceivedSsrcs().empty()) << "the sender's packets brought the stream back";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// "renderer.force_renderer_off" with the window of a bound renderer (and
// display 0) destroys its engine object: the drawing passes stop. Another
// window or a display of its own leaves it drawing; unbinding afterwards
// is clean.
TEST_F(VideoRenderTest, ForcedSwitchOffStopsTheWindowsDrawing) {
    ASSERT_NO_FATAL_FAILURE(ShowOnePeer());
    uint32_t frame = 0;
    ASSERT_TRUE(WaitFor([&] { return ReadsCode(&frame); }, 15000));
    const auto drawing = [&] {
        const int start = eventsB.frameUpdates.load();
        return WaitFor([&] { return eventsB.frameUpdates.load() >= start + 5; }, 5000);
    };
    char text[64];
    void* view = layerHost.Layer().get();
    std::snprintf(text, sizeof text, "{%p; 0}", static_cast<void*>(static_cast<char*>(view) + 16));
    ASSERT_EQ(b->SetOption(nullptr, "renderer.force_renderer_off", text), 0u);
    EXPECT_TRUE(drawing()) << text;
    std::snprintf(text, sizeof text, "{%p; 0x1}", view);
    ASSERT_EQ(b->SetOption(nullptr, "renderer.force_renderer_off", text), 0u);
    EXPECT_TRUE(drawing()) << text;
    std::snprintf(text, sizeof text, "{%p; 0}", view);
    ASSERT_EQ(b->SetOption(nullptr, "renderer.force_renderer_off", text), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int stopped = eventsB.frameUpdates.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(eventsB.frameUpdates.load(), stopped);
    EXPECT_EQ(b->SetRenderer(hb, nullptr), 0u);
}

// The preview renderer (no channel) shows the local camera: its code reads
// back from the composite and moves on; GetRenderer answers its window, and
// without one answers an empty record. A 4:3 window proportion gives the 4:3
// picture the whole window (at 16:9 it is fitted between background bands,
// where the code strip's rows lie). An empty or black composite reads as
// frame 0, so the first code is taken once it is past 0.
TEST_F(VideoRenderTest, PreviewShowsTheLocalCamera) {
    tiMediaManager* m = Create(&eventsB);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->SetOption(nullptr, "video.size", "{320; 240}"), 0u);
    ASSERT_EQ(m->SetOption(nullptr, "view.aspect", "4:3"), 0u);
    tMediaRenderInfo out{};
    ASSERT_EQ(m->GetRenderer(nullptr, &out), 0u);
    EXPECT_EQ(out.window.view, nullptr);
    // A stream keeps the camera capturing while the preview shows it.
    void* h = nullptr;
    ASSERT_EQ(m->CreateStreaming(eMediaVideo, &h), 0u);
    tsMediaRtpItem map[] = {Item("VP8", 107, 90000, 0), Item(nullptr, 0, 0, 0)};
    tSecurityParameter none{};
    ASSERT_EQ(m->StartStreaming(h, map, &none), 0u);
    layerHost.Resize(320, 240);
    tMediaRenderInfo info{};
    info.window.view = layerHost.Layer().get();
    info.type = eRendererLayer;
    info.width = 320, info.height = 240;
    ASSERT_EQ(m->SetRenderer(nullptr, &info), 0u);
    ASSERT_EQ(m->GetRenderer(nullptr, &out), 0u);
    EXPECT_EQ(out.window.view, layerHost.Layer().get());
    EXPECT_EQ(out.width, 320u);
    uint32_t first = 0;
    EXPECT_TRUE(WaitFor([&] { return ReadsCode(&first) && first != 0; }, 15000));
    uint32_t later = first;
    EXPECT_TRUE(WaitFor([&] { return ReadsCode(&later) && later != first; }, 5000)) << first;
    EXPECT_EQ(m->SetRenderer(nullptr, nullptr), 0u);
    EXPECT_EQ(m->FinishStreaming(h), 0u);
}

// A channel's layer renderer made directly: the limit, the proportion's
// bounds, repeated and zero ids, a limit below the list, the same size
// again, a stale engine handle and the quality without participants.
TEST_F(VideoRenderTest, LayoutRendererSettingsAndParticipants) {
    tiMediaManager* m = Create(&eventsB);
    ASSERT_TRUE(m);
    void* h = nullptr;
    ASSERT_EQ(m->CreateStreaming(eMediaVideo, &h), 0u);
    tFakeLayoutNotifications handler;
    Renderer::tParams params;
    params.kind = Renderer::kKindLayer;
    params.view = layerHost.Layer().get();
    params.channel = h;
    params.width = 640, params.height = 360;
    std::unique_ptr<tLayoutRenderer> r(tLayoutRenderer::Create(handler, params, 0, nullptr));
    ASSERT_TRUE(r);
    ASSERT_NE(r->RenderHandle(), nullptr);
    EXPECT_FLOAT_EQ(r->GetLargestRectQuality(), -1.0f);
    r->RestrictParticipantsCount(0);
    EXPECT_EQ(r->Limit(), 1u);
    r->RestrictParticipantsCount(2);
    EXPECT_TRUE(r->AddParticipant(5, tParticipantInfo{"five"}));
    EXPECT_TRUE(r->AddParticipant(5, tParticipantInfo{"again"}));
    EXPECT_TRUE(r->AddParticipant(7, tParticipantInfo{nullptr}));
    EXPECT_TRUE(r->AddParticipant(9, tParticipantInfo{nullptr}));
    EXPECT_EQ(r->GetParticipantCount(), 3u);
    // Id 0 takes no place; three ids over a limit of two show the first two.
    const uint64_t ids[] = {0, 9, 5, 7};
    r->RemakeLayout(ids, 4);
    EXPECT_EQ(r->PlaceOrder(), (std::vector<uint64_t>{9, 5}));
    EXPECT_EQ(r->FirstPlace(), 9u);
    const _HX_tRect first = r->PlaceOf(9);
    std::vector<_HXVideoRender_tStreamParams> want(2);
    std::memset(want.data(), 0, 2 * sizeof want[0]);
    Renderer::UpdateLayout(2, want.data(), _HX_tSize{640, 360}, 0.5625f);
    EXPECT_EQ(0, std::memcmp(&first, &want[0].dest, sizeof first));
    // Proportions outside 0.4..2.5 change nothing; the bounds are taken.
    for (float p : {0.39f, 2.6f}) {
        r->SetWindowProportion(p);
        r->RemakeLayout(ids, 4);
        EXPECT_EQ(0, std::memcmp(&first, &want[0].dest, sizeof first)) << p;
        const _HX_tRect now = r->PlaceOf(9);
        EXPECT_EQ(0, std::memcmp(&now, &first, sizeof now)) << p;
    }
    r->SetWindowProportion(2.5f);
    r->RemakeLayout(ids, 4);
    Renderer::UpdateLayout(2, want.data(), _HX_tSize{640, 360}, 2.5f);
    _HX_tRect tall = r->PlaceOf(9);
    EXPECT_EQ(0, std::memcmp(&tall, &want[0].dest, sizeof tall));
    // The same size again neither remakes nor invalidates.
    const int changed = handler.Count(ELRNH_LayoutChanged), invalidated = handler.Count(ELRNH_PartsInvalidated);
    r->UpdateSize(_HX_tSize{640, 360});
    EXPECT_EQ(handler.Count(ELRNH_LayoutChanged), changed);
    EXPECT_EQ(handler.Count(ELRNH_PartsInvalidated), invalidated);
    // A callback with a stale engine handle is ignored; the current one is heard.
    const _HX_tRect other{0, 0, 100, 100};
    const int sized = handler.Count(ELRNH_SizeChanged);
    tLayoutRenderer::cbOnBeforeDraw(r.get(), reinterpret_cast<void*>(0x77), nullptr, &other);
    EXPECT_EQ(handler.Count(ELRNH_SizeChanged), sized);
    tLayoutRenderer::cbOnBeforeDraw(r.get(), r->RenderHandle(), nullptr, &other);
    EXPECT_EQ(handler.Count(ELRNH_SizeChanged), sized + 1);
    r.reset();
    EXPECT_EQ(m->FinishStreaming(h), 0u);
}

// Types that make no renderer here fail with 6 and leave none; the same
// view twice updates in place.
TEST_F(VideoRenderTest, SetRendererResultsByType) {
    tiMediaManager* m = Create(&eventsB);
    ASSERT_TRUE(m);
    void* h = nullptr;
    ASSERT_EQ(m->CreateStreaming(eMediaVideo, &h), 0u);
    void* voice = nullptr;
    ASSERT_EQ(m->CreateStreaming(eMediaVoice, &voice), 0u);
    tMediaRenderInfo info{};
    info.window.view = layerHost.Layer().get();
    info.width = 320, info.height = 240;
    tMediaRenderInfo out{};
    for (uint32_t type : {3u, 4u, 5u, 6u}) {
        info.type = type;
        EXPECT_EQ(m->SetRenderer(h, &info), 6u) << type;
        EXPECT_EQ(m->GetRenderer(h, &out), 3u) << type;
    }
    info.type = eRendererLayer;
    EXPECT_EQ(m->SetRenderer(voice, &info), 3u);
    EXPECT_EQ(m->SetRenderer(reinterpret_cast<void*>(0x1234), &info), 3u);
    ASSERT_EQ(m->SetRenderer(h, &info), 0u);
    info.width = 640, info.height = 480;
    ASSERT_EQ(m->SetRenderer(h, &info), 0u);
    ASSERT_EQ(m->GetRenderer(h, &out), 0u);
    EXPECT_EQ(out.width, 640u);
    EXPECT_EQ(out.height, 480u);
    EXPECT_EQ(m->GetRenderer(tiMediaManager::INVALID_MEDIA_CALL_ID, &out), 2u);
    tiMediaManager::tVideoPartyInfo zero{0, 0, "x"};
    EXPECT_EQ(m->AddVParty(h, zero), 2u);
    EXPECT_EQ(m->DelVParty(voice, 5), 3u);
    EXPECT_EQ(m->SetRenderer(h, nullptr), 0u);
    EXPECT_EQ(m->FinishStreaming(h), 0u);
    EXPECT_EQ(m->FinishStreaming(voice), 0u);
}

}  // namespace

namespace {

// A conference's stream-information list as it reaches a channel: an RTCP
// receiver report, then an APP "STAT" packet holding an item packet with
// item 3 (entries of in use, SSRC, activity, flags, [second SSRC]).
std::vector<uint8_t> StreamListPacket(uint32_t ssrc, uint16_t counter, const std::vector<tConfSourceEntry3>& list) {
    const std::vector<uint8_t> items = conf_test::SourceListItem(list);
    const uint32_t now = uint32_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
    return conf_test::StatDatagram(ssrc, tConfControlRecord{items.data(), uint32_t(items.size()), now, counter, 0});
}

}  // namespace

// The conference's stream information decides what the renderer shows: a
// list sent to the receiving channel as the conference sends it, and the
// places the two senders get from the periodical placement. Places: 0 left
// half, 1 right half; an SSRC not listed has no place. With show-all a
// stream of no video party is announced, first streams as "rtx", second
// streams as "mux".
TEST_F(VideoRenderTest, StreamInformationOrdersAndFiltersTheShownStreams) {
    auto log = tMemoryLog::Create();
    ASSERT_NO_FATAL_FAILURE(Connect(2, log));
    ASSERT_EQ(b->SetOption(nullptr, "renderer.layout_type", "2"), 0u);
    ASSERT_NO_FATAL_FAILURE(Parties(2));
    const std::vector<tRect4> halves = {{0, 0, 160, 240}, {160, 0, 320, 240}};
    {
        std::lock_guard<std::mutex> hold(eventsB.lock);
        for (const tRect4& h : halves) eventsB.places.push_back({h.left, h.top, h.right, h.bottom});
    }
    ASSERT_NO_FATAL_FAILURE(Bind(320, 240, 1));
    std::map<unsigned, uint64_t> idOf;
    {
        uint64_t ids[8];
        uint32_t count = 8;
        ASSERT_EQ(HXVideo_EnumParticipants(hb, &count, ids, 0), HX_OK);
        for (uint32_t i = 0; i < count; ++i) {
            _HX_tParticipantInfo pi{};
            pi.mask = 1;
            if (HX_RTP_GetParticipantInfo(hb, ids[i], &pi) == HX_OK) idOf[pi.ssrc] = ids[i];
        }
    }
    const unsigned A = ssrcs[0], B = ssrcs[1], kNoSource = 0x0b0b0b0b;
    ASSERT_TRUE(idOf.count(A) && idOf.count(B));
    const uint32_t kConference = 0x51a7c0de;
    uint16_t counter = 20000;
    auto send = [&](const std::vector<tConfSourceEntry3>& list) {
        const std::vector<uint8_t> p = StreamListPacket(kConference, counter, list);
        counter = uint16_t(counter + 100);
        ASSERT_FALSE(p.empty());
        b->PushMediaPacket(hb, eMediaPacketRtcp, reinterpret_cast<const char*>(p.data()), p.size());
    };
    // The list is unreliable, as the conference sends it: sent again until seen.
    auto sendUntil = [&](const std::vector<tConfSourceEntry3>& list, const std::function<bool()>& seen) {
        auto sent = std::chrono::steady_clock::now() - std::chrono::seconds(1);
        return WaitFor(
            [&] {
                if (std::chrono::steady_clock::now() - sent > std::chrono::milliseconds(300)) {
                    send(list);
                    sent = std::chrono::steady_clock::now();
                }
                return seen();
            },
            10000);
    };
    // The half whose shown party layer has the speaker's frame (width 3),
    // -1: none, -2: more than one.
    auto Speaker = [&] {
        layerHost.Repaint();
        int found = -1, framed = 0;
        std::vector<ca::tLayerRef> open = {layerHost.Layer()};
        while (!open.empty()) {
            const ca::tLayerRef l = open.back();
            open.pop_back();
            if (l->IsHidden()) continue;
            for (const ca::tLayerRef& sub : l->Sublayers()) open.push_back(sub);
            if (l->BorderWidth() != 3) continue;
            ++framed;
            const ca::tRect f = l->Frame();
            for (size_t i = 0; i < halves.size(); ++i)
                if (int(f.x) == halves[i].left && int(f.x + f.width) == halves[i].right) found = int(i);
        }
        return framed == 1 ? found : framed == 0 ? -1 : -2;
    };
    // The latest layout report places want[i] in half i and the others nowhere.
    auto shows = [&](const std::vector<unsigned>& want) {
        std::lock_guard<std::mutex> hold(eventsB.lock);
        if (eventsB.layouts.empty()) return false;
        const tRenderEvents::tLayout& l = eventsB.layouts.back();
        for (unsigned ssrc : {A, B}) {
            auto at = std::find(l.ssrcs.begin(), l.ssrcs.end(), ssrc);
            if (at == l.ssrcs.end()) return false;
            const tRect4& r = l.rects[size_t(at - l.ssrcs.begin())];
            auto w = std::find(want.begin(), want.end(), ssrc);
            if (w != want.end() ? !(r == halves[size_t(w - want.begin())])
                                : (r == halves[0] || r == halves[1]))
                return false;
        }
        return true;
    };
    // Entries: {in use, SSRC, second SSRC, activity, flags}.
    struct tCase {
        const char* name;
        const char* selector;
        std::vector<tConfSourceEntry3> list;
        std::vector<unsigned> want;
        int speaker;  // the half framed as the loudest (the highest score)
    };
    const int kAny = -9;
    const tCase cases[] = {
        {"selector on: the louder first", "1", {{1, A, 0, 100, 0}, {1, B, 0, 300, 0}}, {B, A}, 0},
        {"selector off: the list's order, the scores still the activity", "0",
         {{1, A, 0, 100, 0}, {1, B, 0, 300, 0}}, {A, B}, 1},
        {"selector off: a second stream keeps the list's place", "0",
         {{1, B, 0, 100, 0}, {1, kNoSource, A, 900, 0x8000}}, {B, A}, 1},
        {"selector on: a second stream of an entry whose first SSRC is no source", "1",
         {{1, kNoSource, A, 500, 0x8000}, {1, B, 0, 300, 0}}, {A, B}, 0},
        // One stream shown: no speaker frame is drawn.
        {"ignored entry", "1", {{1, A, 0, 100, 4}, {1, B, 0, 300, 0}}, {B}, kAny},
        {"entry not in use", "1", {{1, A, 0, 100, 0}, {0, B, 0, 300, 0}}, {A}, kAny},
        {"first stream ignored", "1", {{1, A, 0, 900, 1}, {1, B, 0, 300, 0}}, {B}, kAny},
        {"second stream without its SSRC", "1", {{1, B, 0, 500, 0x8000}, {1, A, 0, 300, 0}}, {A}, kAny},
        // Both again after a stream left and came back on a new sublayer:
        // the frame goes to the louder's, not to the old sublayer.
        {"both again, selector on", "1", {{1, A, 0, 100, 0}, {1, B, 0, 300, 0}}, {B, A}, 0},
        {"both again, selector off", "0", {{1, A, 0, 100, 0}, {1, B, 0, 300, 0}}, {A, B}, 1},
    };
    for (const tCase& k : cases) {
        ASSERT_EQ(b->SetOption(nullptr, "video.speaker-selector", k.selector), 0u) << k.name;
        EXPECT_TRUE(sendUntil(k.list, [&] { return shows(k.want) && (k.speaker == kAny || Speaker() == k.speaker); }))
            << k.name << ": speaker " << Speaker();
    }
    // Show-all, A no longer a video party: its stream is announced from
    // the participant information, as a first stream and as a second one.
    ASSERT_EQ(b->DelVParty(hb, A), 0u);
    ASSERT_EQ(b->SetOption(hb, "renderer.show_all", "1"), 0u);
    const std::string idA = std::to_string(unsigned(idOf[A]));  // logged with 32 bits
    const std::string rtx = "id:" + idA + "/0/" + idA + "; ssrc:" + std::to_string(A) + "/0/" + std::to_string(A) + ")";
    const std::string mux = "id:0/" + idA + "/" + idA + "; ssrc:" + std::to_string(kNoSource) + "/" +
                            std::to_string(A) + "/" + std::to_string(A) + ")";
    auto logged = [&](const char* kind, const std::string& tail) {
        for (const std::string& m : log->Messages())
            if (m.rfind(std::string("MM: nps(") + kind + ", ", 0) == 0 && m.size() >= tail.size() &&
                m.compare(m.size() - tail.size(), tail.size(), tail) == 0)
                return true;
        return false;
    };
    for (auto& k : {std::make_pair("rtx", std::vector<tConfSourceEntry3>{{1, A, 0, 100, 0}}),
                    std::make_pair("mux", std::vector<tConfSourceEntry3>{{1, kNoSource, A, 100, 0x8000}})}) {
        {
            std::lock_guard<std::mutex> hold(eventsB.lock);
            eventsB.newStreams.clear();
        }
        const std::string& tail = std::string(k.first) == "rtx" ? rtx : mux;
        EXPECT_TRUE(sendUntil(k.second, [&] {
            std::lock_guard<std::mutex> hold(eventsB.lock);
            return logged(k.first, tail) &&
                   std::find(eventsB.newStreams.begin(), eventsB.newStreams.end(), A) != eventsB.newStreams.end();
        }))
            << k.first << ": " << tail;
    }
}

namespace {

// "%.1f" texts from lo to hi in steps of 0.1.
std::vector<std::string> Rates(double lo, double hi) {
    std::vector<std::string> out;
    for (int t = int(lo * 10); t <= int(hi * 10); ++t) out.push_back(Renderer::str_fmt("%.1f", t / 10.0));
    return out;
}

}  // namespace

// The statistics overlay over a received picture: its "Dm:" row shows the
// size of the pictures the sender sends, and follows it when the sender
// changes size; its "Fr:" row shows the pictures received a second, near
// the sender's frame rate. Read from the composite's pixels.
TEST_F(VideoRenderTest, StatisticsOverlayShowsTheReceivedSizeAndFrameRate) {
    ASSERT_NO_FATAL_FAILURE(Connect(1));
    ASSERT_EQ(senders[0]->SetOption(nullptr, "video.framerate", "10"), 0u);
    ASSERT_EQ(b->SetOption(nullptr, "renderer.layout_type", "2"), 0u);
    ASSERT_EQ(b->SetOption(nullptr, "view.stat", "1"), 0u);
    ASSERT_NO_FATAL_FAILURE(Parties(1));
    {
        std::lock_guard<std::mutex> hold(eventsB.lock);
        eventsB.places = {{0, 0, 640, 480}};
    }
    ASSERT_NO_FATAL_FAILURE(Bind(640, 480, 1));
    const std::vector<std::string> sizes = {"0x0", "320x240", "640x480"};
    std::string shown;
    auto showsSize = [&](const char* size) {
        return WaitFor([&] { return (shown = label_check::StatValueOf(Grab(), "Dm:", sizes)) == size; }, 20000);
    };
    EXPECT_TRUE(showsSize("320x240")) << shown;
    // Ten pictures a second, give or take what a loaded machine drops.
    const std::vector<std::string> rates = Rates(0, 30);
    EXPECT_TRUE(WaitFor([&] {
        shown = label_check::StatValueOf(Grab(), "Fr:", rates);
        return !shown.empty() && std::stod(shown) >= 7 && std::stod(shown) <= 13;
    }, 20000)) << shown;
    ASSERT_EQ(senders[0]->SetOption(nullptr, "video.size", "{640; 480}"), 0u);
    EXPECT_TRUE(showsSize("640x480")) << shown;
}

// "video.decoder.keyperiod" on a show-all stream: a key-frame request of
// that stream to the owner every period, the first one period after the
// set; 0 ends them, and a period set later starts them again. A period
// set without a stream, or on a stream without show-all, asks for none.
TEST_F(VideoRenderTest, KeyPeriodAsksTheOwnerForKeyFramesEveryPeriod) {
    ASSERT_NO_FATAL_FAILURE(Connect(1));
    ASSERT_NO_FATAL_FAILURE(Bind(320, 240, 1));
    using Clock = std::chrono::steady_clock;
    auto requests = [&] {
        std::lock_guard<std::mutex> hold(eventsB.lock);
        return eventsB.keyframeRequests;
    };
    auto clear = [&] {
        std::lock_guard<std::mutex> hold(eventsB.lock);
        eventsB.keyframeRequests.clear();
    };
    // No show-all yet: stored, no task.
    ASSERT_EQ(b->SetOption(hb, "video.decoder.keyperiod", "2000"), 0u);
    EXPECT_EQ(Get(b, "video.decoder.keyperiod"), "2000");
    ASSERT_EQ(b->SetOption(hb, "video.decoder.keyperiod", "0"), 0u);
    ASSERT_EQ(b->SetOption(hb, "renderer.show_all", "1"), 0u);
    ASSERT_EQ(b->SetOption(nullptr, "video.decoder.keyperiod", "2000"), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    EXPECT_TRUE(requests().empty()) << requests().size();
    ASSERT_EQ(b->SetOption(nullptr, "video.decoder.keyperiod", "0"), 0u);

    const struct {
        uint32_t period;
    } rounds[] = {{2000}, {1000}};
    for (auto& r : rounds) {
        SCOPED_TRACE(r.period);
        clear();
        const Clock::time_point set = Clock::now();
        ASSERT_EQ(b->SetOption(hb, "video.decoder.keyperiod", std::to_string(r.period).c_str()), 0u);
        ASSERT_TRUE(WaitFor([&] { return requests().size() >= 4; }, int(r.period) * 4 + 20000)) << requests().size();
        const auto got = requests();
        // Each one a period after the one before: never early, late only by
        // what a loaded machine delays a task.
        Clock::time_point before = set;
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(got[i].first, hb);
            const long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(got[i].second - before).count());
            EXPECT_GE(ms, long(r.period) - 20) << i;
            EXPECT_LE(ms, long(r.period) + 1500) << i;
            before = got[i].second;
        }
        // At 0 the next run ends the task: at most that one more request.
        ASSERT_EQ(b->SetOption(hb, "video.decoder.keyperiod", "0"), 0u);
        const size_t at = requests().size();
        std::this_thread::sleep_for(std::chrono::milliseconds(r.period * 2 + 500));
        EXPECT_LE(requests().size(), at + 1);
        const size_t ended = requests().size();
        std::this_thread::sleep_for(std::chrono::milliseconds(r.period + 500));
        EXPECT_EQ(requests().size(), ended);
    }
}

// The decoder options of "video.decoder.*" reach the decoder of each
// participant of a running video stream: the receiving channel reads them
// back from the participant's decoder, one option at a time on and off.
TEST_F(VideoRenderTest, DecoderOptionsReachTheParticipantsDecoder) {
    ASSERT_NO_FATAL_FAILURE(ShowOnePeer());
    uint32_t frame = 0;
    ASSERT_TRUE(WaitFor([&] { return ReadsCode(&frame); }, 15000));
    uint64_t ids[4];
    uint32_t count = 4;
    ASSERT_EQ(HXVideo_EnumParticipants(hb, &count, ids, 0), HX_OK);
    ASSERT_EQ(count, 1u);
    auto flags = [&](uint32_t bit, uint32_t* value) {
        _HXVideo_tDecodeSettings s{};
        s.mask = 1;
        if (HXVideo_GetDecodeSettings(hb, ids[0], &s) != HX_OK || !(s.mask & 1) || !(s.flagMask & bit)) return false;
        *value = s.flags & bit;
        return true;
    };
    const struct {
        const char* option;
        const char* on;
        const char* off;
        uint32_t bit;  // the decoder's: 8 means no freeze
    } cases[] = {
        {"video.decoder.deblocking", "1", "0", 1},
        {"video.decoder.deringing", "1", "0", 2},
        {"video.decoder.keysskip", "1", "0", 4},
        {"video.decoder.freeze", "0", "1", 8},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.option);
        uint32_t v = 99;
        ASSERT_TRUE(flags(c.bit, &v));
        EXPECT_EQ(v, 0u);
        ASSERT_EQ(b->SetOption(nullptr, c.option, c.on), 0u);
        EXPECT_TRUE(flags(c.bit, &v) && v == c.bit) << v;
        // The others stay off.
        for (auto& o : cases) {
            if (o.bit == c.bit) continue;
            uint32_t w = 99;
            EXPECT_TRUE(flags(o.bit, &w) && w == 0) << o.option;
        }
        ASSERT_EQ(b->SetOption(nullptr, c.option, c.off), 0u);
        EXPECT_TRUE(flags(c.bit, &v) && v == 0) << v;
    }
}
