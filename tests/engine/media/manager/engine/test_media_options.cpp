// The media option table and its dispatch over a real engine: every key of
// the table reads and writes with its syntax; wrong values give their codes.
#include <cstring>
#include <map>
#include <vector>

#include <fstream>
#include <sstream>

#include "tests/engine/media/manager/engine/media_manager_fixture.h"
#include "tests/support/temp_folder.h"

using namespace mmtest;

namespace {

// Drives a real media manager through its text options and checks codes, readings and log lines.
// kRows states what the engine's option table must hold, while kCases, kSetCodes and kGetCodes,
// joined to it by key, state how a key behaves. The kind of a row picks its check: kBuilt runs the
// values of kCases, kRetired accepts a value and reads back empty, kVideoSide answers 5 both ways.
// A new kBuilt row therefore needs an entry in kCases, and one in the code maps when its answer is
// not 0. The remaining tests run ordered steps on a manager of their own, where a reading depends
// on the steps before it.
enum tKind { kBuilt, kRetired, kVideoSide };

// One expected row of the engine's table. The entries stand in table order, because the listing
// check counts listed rows as it walks them; moving an entry breaks that count even if its own
// fields are right.
struct tRow {
    // Serves twice: name2idx() must return this number for the key, and it is the index into
    // OPTIONS_INFO_EX for the field comparisons.
    int row;
    const char* key;
    // Compared as text, letter for letter, including blanks and brackets. It describes the syntax
    // and does not steer the dispatch test, which takes its values from kCases.
    const char* type;
    // Compared as a plain number. It does not foretell the set code: "view.participants" in group
    // 1 answers 7 to a write just as "cam.names" in group 2 does.
    int group;
    // Tells whether GetOptionsInfo() hands the row out. An unlisted key still works by name:
    // "voice.bitrate" is unlisted, yet it is set and read like the listed "voice.encoder.bitrate".
    bool listed;
    // A null here demands a null pointer in the engine's row; an empty string there would fail the
    // test.
    const char* help;
    // Independent of the listed flag: "video.static-h264" is retired and still listed, while
    // "video.channel_ssrc" is built and not listed.
    tKind kind;
};

// The option table as the media manager must list it.
const tRow kRows[] = {
    {0, "ssrc", "uint", 3, false, "stream source id", kVideoSide},
    {1, "log.brtp", "bool", 1, true, nullptr, kBuilt},
    {2, "log.level", "[none; errors; warnings; full]", 1, true, nullptr, kBuilt},
    {3, "log.path", "string", 1, true, nullptr, kBuilt},
    {4, "voice.wx.enabled", "bool", 1, true, nullptr, kBuilt},
    {5, "voice.wx.auto", "bool", 1, true, nullptr, kBuilt},
    {6, "voice.wx.mode", "[hs; hdt; hdf; fd]", 1, true, nullptr, kBuilt},
    {7, "voice.wx.echopath", "bool", 1, true, nullptr, kBuilt},
    {8, "voice.wx.nlp", "bool", 1, true, nullptr, kBuilt},
    {9, "voice.wx.cng", "bool", 1, true, nullptr, kBuilt},
    {10, "voice.wx.ns", "bool", 1, true, nullptr, kBuilt},
    {11, "voice.wx.agc", "bool", 1, true, nullptr, kBuilt},
    {12, "voice.encoder.bitrate", "uint", 1, true, nullptr, kBuilt},
    {13, "voice.bitrate", "uint", 1, false, nullptr, kBuilt},
    {14, "voice.encoder.framelength", "uint", 1, true, nullptr, kBuilt},
    {15, "voice.framelength", "uint", 1, false, nullptr, kBuilt},
    {16, "voice.encoder.cn", "bool", 0, true, nullptr, kBuilt},
    {17, "voice.encoder.ssvad", "bool", 0, true, nullptr, kBuilt},
    {18, "voice.fec", "fec", 0, true, nullptr, kBuilt},
    {19, "voice.fec.request", "fec", 0, true, nullptr, kBuilt},
    {20, "voice.ars.enabled", "bool", 0, true, nullptr, kBuilt},
    {21, "voice.ars.bitrate", "{uint; uint}", 0, true, nullptr, kBuilt},
    {22, "voice.rtcp.status", "uint", 0, true, nullptr, kBuilt},
    {23, "view.name", "bool", 1, true, nullptr, kBuilt},
    {24, "view.rating", "bool", 1, true, nullptr, kBuilt},
    {25, "view.stat", "bool", 1, true, nullptr, kBuilt},
    {26, "view.grid", "bool", 1, true, nullptr, kBuilt},
    {27, "view.aspect", "aspect", 1, true, nullptr, kBuilt},
    {28, "view.participants", "uint", 1, false, nullptr, kBuilt},
    {29, "video.maxparticipants", "uint", 0, true, nullptr, kBuilt},
    {30, "video.size", "{uint; uint}", 1, true, nullptr, kBuilt},
    {31, "video.framerate", "float", 1, true, nullptr, kBuilt},
    {32, "video.encoder.bitrate", "uint", 0, true, nullptr, kBuilt},
    {33, "video.bitrate", "uint", 0, false, nullptr, kBuilt},
    {34, "video.encoder.keyperiod", "uint", 0, true, nullptr, kBuilt},
    {35, "video.keyperiod", "uint", 0, false, nullptr, kBuilt},
    {36, "video.encoder.peakfactor", "uint", 0, false, nullptr, kRetired},
    {37, "video.peakfactor", "uint", 0, false, nullptr, kRetired},
    {38, "video.encoder.qualityfactor", "uint", 0, false, nullptr, kRetired},
    {39, "video.qualityfactor", "uint", 0, false, nullptr, kRetired},
    {40, "video.encoder.fastmode", "bool", 0, false, nullptr, kRetired},
    {41, "video.fastmode", "bool", 0, false, nullptr, kRetired},
    {42, "video.encoder.delayedsending", "bool", 0, false, nullptr, kRetired},
    {43, "video.delayedsending", "bool", 0, false, nullptr, kRetired},
    {44, "video.encoder.slices", "bool", 0, false, nullptr, kRetired},
    {45, "video.encoder.multithreading", "bool", 0, true, nullptr, kBuilt},
    {46, "video.encoder.max-packet-size", "uint", 0, true, nullptr, kBuilt},
    {47, "video.fec", "fec", 0, true, nullptr, kBuilt},
    {48, "video.fec.request", "fec", 0, true, nullptr, kBuilt},
    {49, "video.fec.auto", "autofec", 1, true, nullptr, kBuilt},
    {50, "video.decoder.deblocking", "bool", 0, true, nullptr, kBuilt},
    {51, "video.decoder.deringing", "bool", 0, true, nullptr, kBuilt},
    {52, "video.decoder.keysskip", "bool", 0, true, nullptr, kBuilt},
    {53, "video.decoder.freeze", "bool", 0, true, nullptr, kBuilt},
    {54, "video.decoder.keyperiod", "uint", 0, true, nullptr, kBuilt},
    {55, "video.ars.enabled", "bool", 0, true, nullptr, kBuilt},
    {56, "video.ars.bitrate", "{uint; uint}", 0, true, nullptr, kBuilt},
    {57, "video.ars.framerate", "{float; float}", 0, true, nullptr, kBuilt},
    {58, "video.ars.bitrate.reserve", "uint", 0, true, nullptr, kBuilt},
    {59, "video.rtcp.status", "uint", 0, true, nullptr, kBuilt},
    {60, "video.autofec", "bool", 0, true, nullptr, kBuilt},
    {61, "video.rtx-jb-delay", "uint", 0, true, nullptr, kBuilt},
    {62, "video.rtx-time", "uint", 0, true, nullptr, kBuilt},
    {63, "video.speaker-selector", "bool", 0, true, nullptr, kBuilt},
    {64, "video.frame-decimation", "bool", 0, true, nullptr, kBuilt},
    {65, "video.static-h264", "bool", 0, true, nullptr, kRetired},
    {66, "video.channel_ssrc", "uint", 0, false, "stream source id", kBuilt},
    {67, "cpulc.enable", "bool", 1, true, nullptr, kBuilt},
    {68, "cpulc.max_limit", "uint", 1, true, nullptr, kBuilt},
    {69, "vcam.local.name", "string", 1, true, nullptr, kBuilt},
    {70, "vcam.remote.name", "string", 1, true, nullptr, kBuilt},
    {71, "vcam.screensharing", "bool", 0, true, nullptr, kBuilt},
    {72, "vcam.screensharing.polycom-like", "bool", 0, true, nullptr, kBuilt},
    {73, "3d.enabled", "bool", 1, true, nullptr, kBuilt},
    {74, "3d.frf", "string", 1, true, nullptr, kBuilt},
    {75, "3d.img", "string", 1, true, nullptr, kBuilt},
    {76, "3d.color", "uint", 1, true, nullptr, kBuilt},
    {77, "3d.quality", "[low; medium; good; high]", 1, true, nullptr, kBuilt},
    {78, "3d.debug", "[none; dbl; lines; full]", 1, true, nullptr, kBuilt},
    {79, "3d.value", "string", 1, true, "writeonly", kBuilt},
    {80, "3d.ls_fast", "bool", 1, true, nullptr, kBuilt},
    {81, "3d.version", "string", 3, true, nullptr, kBuilt},
    {82, "codec.name", "string", 0, false, "SDPname, MIMEtype, writeonly", kBuilt},
    {83, "voice.codec", "string", 0, false, "SDPname, MIMEtype, writeonly", kBuilt},
    {84, "video.codec", "string", 0, false, "SDPname, MIMEtype, writeonly", kBuilt},
    {85, "sharing.codec", "string", 0, false, "SDPname, MIMEtype, writeonly", kBuilt},
    {86, "renderer.mode", "[auto;gdi;...]", 1, true, nullptr, kBuilt},
    {87, "renderer.alpha", "bool", 1, true, nullptr, kBuilt},
    {88, "renderer.avss_color", "uint", 1, true, "active speaker video frame color", kBuilt},
    {89, "renderer.layout_type", "uint", 1, true, "currently support only type 0-default, 1, 2-external", kBuilt},
    {90, "renderer.font_stat", "string;weight;size", 1, true, nullptr, kBuilt},
    {91, "renderer.font_stat_val_color", "uint", 1, true, nullptr, kBuilt},
    {92, "renderer.font_stat_txt_color", "uint", 1, true, nullptr, kBuilt},
    {93, "renderer.font_name", "string;weight;size", 1, true, nullptr, kBuilt},
    {94, "renderer.font_name_color", "uint", 1, true, nullptr, kBuilt},
    {95, "renderer.text_back_color", "uint", 1, true, nullptr, kBuilt},
    {96, "renderer.show_all", "bool", 0, false, "all participants in channel must be visible, undocumented feature", kBuilt},
    {97, "renderer.jsonfmt_layout", "string", 1, false, "writeonly", kBuilt},
    {98, "renderer.full_frame", "bool", 1, true, "all frame must be visible without cropping for 'view.aspect'", kBuilt},
    {99, "renderer.force_renderer_off", "window;display", 1, false, "for Xwindows must switch off in blocked call", kBuilt},
    {100, "conf.video_max_bitrate_request", "uint", 1, true, "number of bits per second", kBuilt},
    {101, "cam.enable", "bool", 1, true, "[1|0]", kBuilt},
    {102, "cam.current", "string", 1, true, "Device name", kBuilt},
    {103, "cam.names", "multi-string", 2, false, "Device names list in multistring (double-zero-terminated)", kBuilt},
    {104, "cam.configure", "void", 0, false, "Run settings dialog", kBuilt},
    {105, "cam.format", "[yuv420p|rgb24|rgb32|bgr24|bgr32|yuyvi|uyvyi|mjpeg]", 0, true, "capturing format", kBuilt},
    {106, "cam.formats", "multi-string", 2, true, "list of supported capturing formats (double-zero-terminated)", kBuilt},
    {107, "mic.mute", "bool", 1, true, "[1|0]", kBuilt},
    {108, "mic.vol", "uint", 1, true, "[0 .. 65535] the range from mute to max volume", kBuilt},
    {109, "mic.current", "string", 1, true, "Device name", kBuilt},
    {110, "mic.names", "multi-string", 2, false, "Device names list in multistring (double-zero-terminated)", kBuilt},
    {111, "spk.mute", "bool", 1, true, "[1|0]", kBuilt},
    {112, "spk.vol", "uint", 1, true, "[0 .. 65535] the range from mute to max volume", kBuilt},
    {113, "spk.current", "string", 1, true, "Device name", kBuilt},
    {114, "spk.names", "multi-string", 2, false, "Device names list in multistring (double-zero-terminated)", kBuilt},
    {115, "sound.play_wave", "string", 1, false, "filename", kBuilt},
    {116, "sound.record_wave", "string", 1, false, "filename", kBuilt},
    {117, "sound.level.enable", "bool", 1, true, "start-stop", kBuilt},
    {118, "sound.level.input", "bool", 1, true, "stream direction", kBuilt},
    {119, "displayname", "string", 1, false, "Canonical End-Point Identifier", kBuilt},
    {120, "ghost-mode", "bool", 1, false, "don`t send voice and video", kBuilt},
    {121, "beautification", "string", 1, true, "json", kBuilt},
    {122, "codecs.list.full", "string", 2, true, "json", kBuilt},
    {123, "codecs.list.current", "string", 1, true, "json", kBuilt},
    {124, "camera.pan", "int", 1, true, nullptr, kBuilt},
    {125, "camera.tilt", "int", 1, true, nullptr, kBuilt},
    {126, "camera.zoom", "int", 1, true, nullptr, kBuilt},
    {127, "camera.PTZSupported", "bool", 1, true, nullptr, kBuilt},
    {128, "cam.h264.enable", "bool", 1, true, nullptr, kBuilt},
    {129, "cam.h264.zoom", "float", 1, true, nullptr, kBuilt},
};

// A value each built key takes, what it reads back as ("*" = not compared),
// and a value it refuses with its code.
struct tCase {
    // Passed to SetOption() first. The expected answer is 0 unless kSetCodes names another, so for
    // keys that refuse writes, such as "mic.names", it is just some non-empty text.
    const char* good;
    // The reading is often a normal form of what was set: "{ 1000 ; 2000 }" comes back as "{1000;
    // 2000}", "vga" as "{640; 480} VGA", and "15" as "15.00". A null skips the comparison as "*"
    // does, whereas "" is a real expectation that the reading is empty.
    const char* back;
    // Null leaves out the refusal step, for keys where no wrong value is tried, such as the free
    // text of "log.path".
    const char* bad;
    // Code 2 also makes the test check that the refused value changed nothing. Another code, such
    // as the 4 for "mic.vol" 70000, is compared without that check.
    unsigned badCode;
};

// Looked up by key, so the order here is free; the order in which options are set is that of
// kRows. A key entered twice would keep just one of its entries without any error. Several pairs
// sit on the edge of a range: "voice.encoder.bitrate" takes 4000 and refuses 3999,
// "video.ars.bitrate.reserve" takes 99 and refuses 100, and "spk.vol" refuses 65536, one above its
// maximum.
const std::map<std::string, tCase> kCases = {
    {"view.name", {"0", "0", "maybe", 2}},
    {"view.rating", {"0", "0", "maybe", 2}},
    {"view.stat", {"1", "1", "maybe", 2}},
    {"view.grid", {"1", "1", "maybe", 2}},
    {"view.aspect", {"4:3", "4:3", "5:7", 2}},
    {"view.participants", {"1", "0", nullptr, 0}},
    {"video.maxparticipants", {"4", "4", "0", 2}},
    {"video.speaker-selector", {"1", "1", "maybe", 2}},
    {"renderer.layout_type", {"2", "2", "x", 2}},
    {"renderer.full_frame", {"1", "1", "maybe", 2}},
    {"renderer.show_all", {"1", nullptr, nullptr, 0}},
    // Process-wide: the values taken are the defaults, for the tests after.
    {"renderer.mode", {"D3Dyuv", "auto", "gdi", 2}},
    {"renderer.alpha", {"1", "1", "maybe", 2}},
    {"renderer.avss_color", {"39372", "39372", "x", 2}},
    {"renderer.font_stat", {"Arial;7;11", "Arial;7;11", "Arial;7", 2}},
    {"renderer.font_stat_val_color", {"41168", "41168", "x", 2}},
    {"renderer.font_stat_txt_color", {"55296", "55296", "x", 2}},
    {"renderer.font_name", {"Times-Roman;7;14", "Times-Roman;7;14", ";7;14", 2}},
    {"renderer.font_name_color", {"13684944", "13684944", "x", 2}},
    {"renderer.text_back_color", {"3225436224", "3225436224", "x", 2}},
    {"renderer.jsonfmt_layout", {"[]", nullptr, nullptr, 0}},
    {"renderer.force_renderer_off", {"{0x10; 0}", nullptr, "0x10", 2}},
    {"log.brtp", {"1", "1", "maybe", 2}},
    {"log.level", {"warnings", "warnings", "loud", 2}},
    {"log.path", {"/tmp", "/tmp", nullptr, 0}},
    {"voice.wx.enabled", {"0", "0", "2", 2}},
    {"voice.wx.auto", {"off", "0", "enable", 2}},
    {"voice.wx.mode", {"HDT", "hdt", "xx", 2}},
    {"voice.wx.echopath", {"yes", "1", "x", 2}},
    {"voice.wx.nlp", {"false", "0", "x", 2}},
    {"voice.wx.cng", {"no", "0", "x", 2}},
    {"voice.wx.ns", {"0", "0", "x", 2}},
    {"voice.wx.agc", {"0", "0", "x", 2}},
    {"voice.encoder.bitrate", {"4000", "4000", "3999", 2}},
    {"voice.bitrate", {"24000", "24000", "x", 2}},
    {"voice.encoder.framelength", {"20", "20", "x", 2}},
    {"voice.framelength", {"40", "40", "x", 2}},
    {"voice.encoder.cn", {"1", "1", "x", 2}},
    {"voice.encoder.ssvad", {"0", "0", "x", 2}},
    {"voice.fec", {"2+1", "2+1", "16+1", 2}},
    {"voice.fec.request", {"3+1,i", "3+1,i", "3+9", 2}},
    {"voice.ars.enabled", {"1", "1", "x", 2}},
    {"voice.ars.bitrate", {"{ 1000 ; 2000 }", "{1000; 2000}", "{5;4}", 2}},
    {"voice.rtcp.status", {"1", "1", "x", 2}},
    {"cpulc.enable", {"0", "0", "x", 2}},
    {"cpulc.max_limit", {"70", "70", "x", 2}},
    {"codec.name", {"G.711 uLaw", "", nullptr, 0}},
    {"voice.codec", {"G.711 ALaw", "", nullptr, 0}},
    {"video.codec", {"VP8", "", nullptr, 0}},
    {"sharing.codec", {"VP8", "", nullptr, 0}},
    {"video.size", {"vga", "{640; 480} VGA", "nonsense", 2}},
    {"video.framerate", {"15", "15.00", "1", 2}},
    {"video.encoder.bitrate", {"300", "300", "0", 2}},
    {"video.bitrate", {"512", "512", "x", 2}},
    {"video.encoder.keyperiod", {"2000", "2000", "x", 2}},
    {"video.keyperiod", {"3000", "3000", "x", 2}},
    {"video.encoder.multithreading", {"0", "0", "x", 2}},
    {"video.encoder.max-packet-size", {"1500", "1500", "99", 2}},
    {"video.fec", {"3+2,i", "3+2,i", "16+1", 2}},
    {"video.fec.request", {"2+1", "2+1", "3+9", 2}},
    {"video.fec.auto", {"4+0.5", "4+0.500000", "9+0.5", 2}},
    {"video.decoder.deblocking", {"1", "1", "x", 2}},
    {"video.decoder.deringing", {"on", "1", "x", 2}},
    {"video.decoder.keysskip", {"yes", "1", "x", 2}},
    {"video.decoder.freeze", {"off", "0", "x", 2}},
    {"video.decoder.keyperiod", {"2000", "2000", "x", 2}},
    {"video.ars.enabled", {"1", "1", "x", 2}},
    {"video.ars.bitrate", {"{100; 400}", "{100; 400}", "{5;4}", 2}},
    {"video.ars.framerate", {"{ 5 ; 15 }", "{5.00; 15.00}", "{16; 15}", 2}},
    {"video.ars.bitrate.reserve", {"99", "99", "100", 2}},
    {"video.rtcp.status", {"1", "1", "x", 2}},
    {"video.autofec", {"1", "1", "x", 2}},
    {"video.rtx-jb-delay", {"700", "700", "x", 2}},
    {"video.rtx-time", {"1500", "1500", "x", 2}},
    {"video.frame-decimation", {"1", "1", "x", 2}},
    {"video.channel_ssrc", {"5", "0", "x", 2}},
    {"cam.h264.enable", {"1", "1", "x", 2}},
    {"cam.h264.zoom", {"1.5", "1.50", "x", 2}},
    // No avatar library here: the wrapper stays off and the version is empty.
    {"3d.enabled", {"0", "0", "maybe", 2}},
    {"3d.frf", {"face.frf", "face.frf", nullptr, 0}},
    {"3d.img", {"sky.png", "sky.png", nullptr, 0}},
    {"3d.color", {"255", "255", "x", 2}},
    {"3d.quality", {"good", "good", "best", 2}},
    {"3d.debug", {"lines", "lines", "all", 2}},
    {"3d.value", {"text", "*", nullptr, 0}},
    {"3d.ls_fast", {"1", "1", "maybe", 2}},
    {"3d.version", {"1", "", nullptr, 0}},
    {"cam.enable", {"1", nullptr, "x", 2}},
    {"cam.current", {"No Such Camera", "", nullptr, 0}},
    {"cam.names", {"x", "", nullptr, 0}},
    {"cam.configure", {"0x10", nullptr, "window", 2}},
    {"cam.format", {"RGB24", nullptr, "rgb16", 2}},
    {"cam.formats", {"x", nullptr, nullptr, 0}},
    {"camera.pan", {"0", "0", "x", 2}},
    {"camera.tilt", {"0", "0", "x", 2}},
    {"camera.zoom", {"0", "0", "x", 2}},
    {"camera.PTZSupported", {"1", "0", nullptr, 0}},
    {"conf.video_max_bitrate_request", {"500000", "500000", "x", 2}},
    {"mic.mute", {"0", "0", "x", 2}},
    {"mic.vol", {"20000", "20000", "70000", 4}},
    {"mic.current", {"Virtual Mic", "Virtual Mic", nullptr, 0}},
    {"mic.names", {"x", nullptr, nullptr, 0}},
    {"spk.mute", {"0", "0", "x", 2}},
    {"spk.vol", {"30000", "30000", "65536", 4}},
    {"spk.current", {"Virtual Speaker", "Virtual Speaker", nullptr, 0}},
    {"spk.names", {"x", nullptr, nullptr, 0}},
    {"sound.play_wave", {"/nonexistent/none.wav", "", nullptr, 0}},
    {"sound.record_wave", {"/nonexistent/dir/out.wav", "", nullptr, 0}},
    {"sound.level.enable", {"1", "1", "x", 2}},
    {"sound.level.input", {"0", "0", "x", 2}},
    {"displayname", {"Alice", nullptr, nullptr, 0}},
    {"ghost-mode", {"1", "1", "x", 2}},
    // Window sharing: the names are fixed empty; the sharing value needs a
    // sharing-video stream (3 without).
    {"vcam.local.name", {"Alice", "", nullptr, 0}},
    {"vcam.remote.name", {"Alice", "", nullptr, 0}},
    {"vcam.screensharing", {"stop", nullptr, "1234", 2}},
    {"vcam.screensharing.polycom-like", {"1", "1", "maybe", 2}},
    {"beautification", {"{}", nullptr, nullptr, 0}},
    {"codecs.list.full", {"[]", "*", nullptr, 0}},
    {"codecs.list.current", {"[{\"type\":\"voice\",\"name\":\"PCMU\"}]",
                             "[{\"type\":\"voice\",\"name\":\"PCMU\",\"samplerate\":8000,\"bitrate\":64000}]", "[1", 2}},
};

// Keys whose set side answers a fixed code, and keys that cannot be read.
const std::map<std::string, unsigned> kSetCodes = {
    {"mic.names", 7}, {"view.participants", 7}, {"vcam.local.name", 7}, {"vcam.remote.name", 7}, {"vcam.screensharing", 3}, {"renderer.show_all", 3}, {"spk.names", 7}, {"beautification", 5}, {"codecs.list.full", 7},
    // Without a video engine no camera takes the size (4) or the rate (1);
    // the value is kept all the same.
    {"video.size", 4}, {"video.framerate", 1},
    // A stream's SSRC field needs the stream; the camera calls fail (1), a
    // name no camera has is 3, and the dialog is the engine's answer (2).
    {"video.channel_ssrc", 2}, {"cam.enable", 1}, {"cam.current", 3}, {"cam.names", 7}, {"cam.configure", 2},
    {"cam.format", 1}, {"cam.formats", 7}, {"camera.PTZSupported", 5},
    {"3d.value", 4}, {"3d.version", 7}};
// A key that is missing here must read with 0. The two sides are independent: "cam.formats"
// answers 7 to a write and 1 to a read, "displayname" is set with 0 but answers 7 when read. For
// the keys named here the reading itself is not compared, since that needs a successful read.
const std::map<std::string, unsigned> kGetCodes = {{"displayname", 7}, {"vcam.screensharing", 3}, {"renderer.show_all", 3}, {"beautification", 5}, {"cam.enable", 1},
                                                   {"renderer.jsonfmt_layout", 7}, {"renderer.force_renderer_off", 5},
                                                   {"cam.configure", 7}, {"cam.format", 1}, {"cam.formats", 1},
                                                   {"3d.value", 7}};

}  // namespace

// Checks the table from two sides at once: by row number, which reaches unlisted rows too, and
// through GetOptionsInfo(), which numbers the listed rows alone and without gaps.
TEST_F(MediaManagerTest, OptionTableRowsAndListing) {
    tEvents& events = NewEvents();
    tiMediaManager* mm = Create(&events);
    // Fatal on purpose, as the lines below call through the pointer.
    ASSERT_NE(mm, nullptr);
    // Pins the expectation at rows 0 to 129. The loop checks no more than what kRows holds, so a
    // row lost from it would otherwise go unnoticed if it was an unlisted one.
    ASSERT_EQ(sizeof kRows / sizeof kRows[0], 130u);
    // Counts the listed rows met so far and is at the same time the next index for
    // GetOptionsInfo().
    int listed = 0;
    for (const tRow& r : kRows) {
        // Stops the test at the first key found at another place. After an insertion in the middle
        // of the table, every comparison from there on would report a shifted row and hide the
        // cause.
        ASSERT_EQ(name2idx(r.key), r.row) << r.key;
        // Reads the table directly by row number, so the fields of unlisted rows are compared as
        // well.
        const tsOptionInfoEx& row = OPTIONS_INFO_EX[r.row];
        EXPECT_STREQ(row.name, r.key);
        EXPECT_STREQ(row.type, r.type) << r.key;
        EXPECT_EQ(row.group, r.group) << r.key;
        EXPECT_EQ(row.listed, r.listed) << r.key;
        // The two cases are split because a row without help must hold a null pointer, which is a
        // different demand from equal text.
        if (r.help)
            EXPECT_STREQ(row.help, r.help) << r.key;
        else
            EXPECT_EQ(row.help, nullptr) << r.key;
        // Must come before the index is used up below, or an unlisted row would take a place in
        // the listing.
        if (!r.listed) continue;
        // The increment moves on to the next listed row. Row 0 is unlisted, so row 1 "log.brtp"
        // has listing index 0; rows 1 to 12 take 0 to 11, row 13 "voice.bitrate" is skipped, and
        // row 14 gets 12.
        const tsOptionInfoEx* info = mm->GetOptionsInfo(listed++);
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->name, r.key);
    }
    // Of the 130 rows 31 are unlisted, which leaves 99 with indexes 0 to 98. Adding a listed row
    // changes this number and the two bounds checked below.
    EXPECT_EQ(listed, 99);
    EXPECT_STREQ(mm->GetOptionsInfo(0)->name, "log.brtp");
    EXPECT_STREQ(mm->GetOptionsInfo(98)->name, "cam.h264.zoom");
    // One past the last index gives null, so a caller can walk the listing from 0 until null
    // without knowing its length. A negative index gives null too.
    EXPECT_EQ(mm->GetOptionsInfo(99), nullptr);
    EXPECT_EQ(mm->GetOptionsInfo(-1), nullptr);
    // Lookup ignores letter case in both directions: an upper-case request finds a lower-case key,
    // and the next line finds "camera.PTZSupported" by an all-lower-case name.
    EXPECT_EQ(name2idx("VOICE.WX.ENABLED"), 4);
    EXPECT_EQ(name2idx("camera.ptzsupported"), 127);
    EXPECT_EQ(name2idx("no.such.key"), -1);
}

// Goes through the answers that come from the dispatch itself rather than from one option, then
// checks that the failures left their lines in the log. The log is handed over at creation so that
// the calls below are recorded in a file the test can read.
TEST_F(MediaManagerTest, DispatchCodes) {
    TempFolder folder("mm_log");
    const std::string logPath = folder.Path("mm.log");
    tEvents& events = NewEvents();
    tiMediaManager* mm = Create(&events, CreateNorvanLog(logPath.c_str()));
    ASSERT_NE(mm, nullptr);
    char buf[16];
    // An unknown key is 7 for writing and for reading; both calls also leave the "unknown option"
    // lines looked for at the end.
    EXPECT_EQ(mm->SetOption(nullptr, "no.such.key", "1"), 7u);
    EXPECT_EQ(mm->GetOption(nullptr, "no.such.key", buf, sizeof buf), 7u);
    // The arguments are judged before the key: with a null buffer even an unknown key answers 2
    // and not 7.
    EXPECT_EQ(mm->GetOption(nullptr, "no.such.key", nullptr, 10), 2u);
    // A size of 0 counts as a wrong argument (2), not as a buffer that is too small (6).
    EXPECT_EQ(mm->GetOption(nullptr, "log.level", buf, 0), 2u);
    // For this key an empty value is refused with 2, the same as a null one. That is not a rule
    // for the whole table, as the next check shows.
    EXPECT_EQ(mm->SetOption(nullptr, "log.level", ""), 2u);
    EXPECT_EQ(mm->SetOption(nullptr, "log.level", nullptr), 2u);
    // "vcam.screensharing" reaches its handler with an empty value (which
    // finds no sharing-video stream here).
    EXPECT_EQ(mm->SetOption(nullptr, "vcam.screensharing", ""), 3u);
    // The handle that names no stream is the manager as a whole.
    EXPECT_EQ(mm->SetOption(tiMediaManager::INVALID_MEDIA_CALL_ID, "voice.fec.request", "2+1"), 0u);
    // Read back through the same handle, so that both the set and the get side are shown to accept
    // it.
    EXPECT_EQ(Get(mm, "voice.fec.request", tiMediaManager::INVALID_MEDIA_CALL_ID), "2+1");
    // Defaults.
    EXPECT_EQ(Get(mm, "voice.encoder.bitrate"), "35");
    // Defaults are read before anything in this test changes them. A default does not have to be a
    // value the set side would take from a caller: the bitrate of 35 lies far under the 4000 that
    // "voice.encoder.bitrate" needs.
    EXPECT_EQ(Get(mm, "voice.encoder.framelength"), "60");
    EXPECT_EQ(Get(mm, "voice.wx.mode"), "fd");
    EXPECT_EQ(Get(mm, "voice.ars.bitrate"), "{21000; 50000}");
    EXPECT_EQ(Get(mm, "conf.video_max_bitrate_request"), "0");
    EXPECT_EQ(Get(mm, "sound.level.enable"), "0");
    EXPECT_EQ(Get(mm, "sound.level.input"), "1");
    EXPECT_EQ(Get(mm, "ghost-mode"), "0");
    EXPECT_EQ(Get(mm, "voice.fec"), "none");
    // A too small buffer.
    EXPECT_EQ(mm->GetOption(nullptr, "voice.encoder.bitrate", buf, 2), 6u);
    // The closing zero counts: "35" needs 3 bytes, so 2 are too few, and "0" needs 2, so 1 is too
    // few.
    EXPECT_EQ(mm->GetOption(nullptr, "ghost-mode", buf, 1), 6u);
    // Setting the value in force does nothing and succeeds.
    EXPECT_EQ(mm->SetOption(nullptr, "voice.wx.mode", "FD"), 0u);
    // One below the minimum of 4000. The refusal is logged with key, value and code, and that line
    // is looked for below.
    EXPECT_EQ(mm->SetOption(nullptr, "voice.encoder.bitrate", "3999"), 2u);
    // A lowered rate can be brought back to the default, which lies below the minimum.
    EXPECT_EQ(mm->SetOption(nullptr, "voice.bitrate", "7800"), 0u);
    // Takes the default back although it is under the minimum. It is written under the short key
    // and read under the long one.
    EXPECT_EQ(mm->SetOption(nullptr, "voice.bitrate", "35"), 0u);
    EXPECT_EQ(Get(mm, "voice.encoder.bitrate"), "35");
    // One above the default is refused, so 35 is let through as a single value and the minimum
    // itself has not moved.
    EXPECT_EQ(mm->SetOption(nullptr, "voice.bitrate", "36"), 2u);
    // A retired key succeeds without effect; the "OptDeprecatedSet ignored" line in the log is the
    // sign that it came this way.
    EXPECT_EQ(mm->SetOption(nullptr, "video.peakfactor", "3"), 0u);
    // Has to precede the reading of the file, as lines still waiting to be written would be
    // missing from it.
    FlushNorvanLogs();
    std::ifstream in(logPath);
    std::stringstream text;
    text << in.rdbuf();
    // Each text belongs to a call above, and the number at the end of an error line is the code
    // returned: 2 for the value 3999, 6 for the buffer of 2 bytes. They are searched as parts of
    // the whole text, so what the log puts before a line and the order of the lines do not matter.
    for (const char* line : {"MM: tMediaEngine::SetOption() err: unknown option [no.such.key]",
                             "MM: tMediaEngine::GetOption() err: unknown option [no.such.key]",
                             "MM: tMediaEngine::SetOption() err: option [voice.encoder.bitrate], value [3999], 2",
                             "MM: tMediaEngine::OptDeprecatedSet ignored",
                             "MM: tMediaEngine::GetOption() err: option [voice.encoder.bitrate], 6"})
        EXPECT_NE(text.str().find(line), std::string::npos) << line;
}

// Takes the rows in table order on one manager, so values set for earlier keys stay in force for
// later ones. A built key goes through up to four steps: set a good value, read it, set a bad
// value, read again.
TEST_F(MediaManagerTest, EveryKeyReadsAndWritesWithItsSyntax) {
    tEvents& events = NewEvents();
    tiMediaManager* mm = Create(&events);
    ASSERT_NE(mm, nullptr);
    for (const tRow& r : kRows) {
        SCOPED_TRACE(r.key);
        // Large enough for the long readings, such as the JSON text of the codec lists.
        char buf[8192];
        // Retired keys have no entry in kCases, so they must leave the loop before the lookup
        // below.
        if (r.kind == kRetired) {
            EXPECT_EQ(mm->SetOption(nullptr, r.key, "1"), 0u);
            // Filled with letters so that the empty reading must have been written by the call; a
            // GetOption() that returned 0 and left the buffer alone would fail here.
            std::memset(buf, 'x', sizeof buf);
            EXPECT_EQ(mm->GetOption(nullptr, r.key, buf, sizeof buf), 0u);
            EXPECT_STREQ(buf, "");
            continue;
        }
        // Without a stream handle this key answers 5 in both directions, so there is no value to
        // compare.
        if (r.kind == kVideoSide) {
            EXPECT_EQ(mm->SetOption(nullptr, r.key, "1"), 5u);
            EXPECT_EQ(mm->GetOption(nullptr, r.key, buf, sizeof buf), 5u);
            continue;
        }
        auto it = kCases.find(r.key);
        // A built row without a case ends the whole test here, so the rows after it are not tried
        // either.
        ASSERT_NE(it, kCases.end());
        const tCase& c = it->second;
        auto setCode = kSetCodes.find(r.key);
        // The maps hold just the exceptions, hence the 0 for a key they do not name.
        EXPECT_EQ(mm->SetOption(nullptr, r.key, c.good), setCode == kSetCodes.end() ? 0u : setCode->second);
        auto getCode = kGetCodes.find(r.key);
        // Read even when the set above answered with a code, since a value may be kept all the
        // same: "video.size" answers 4 and then reads "{640; 480} VGA".
        unsigned rc = mm->GetOption(nullptr, r.key, buf, sizeof buf);
        EXPECT_EQ(rc, getCode == kGetCodes.end() ? 0u : getCode->second);
        // The code comes first because the text means something after a successful read alone. The
        // null test has to stand before strcmp(), which must not be given a null.
        if (rc == 0 && c.back && std::strcmp(c.back, "*") != 0) {
            EXPECT_STREQ(buf, c.back);
        }
        if (c.bad) {
            // Taken after the good value was set, so the refusal is measured against that value
            // and not against the default.
            std::string before = Get(mm, r.key);
            EXPECT_EQ(mm->SetOption(nullptr, r.key, c.bad), c.badCode);
            // Code 2 promises that the option is untouched. The volumes, refused with 4, are left
            // out of this promise.
            if (c.badCode == 2) {
                EXPECT_EQ(Get(mm, r.key), before);
            }
        }
    }
    // Name lists are multi-strings.
    char names[512];
    // A fatal check, as the text comparisons below need a filled buffer.
    ASSERT_EQ(mm->GetOption(nullptr, "mic.names", names, sizeof names), 0u);
    EXPECT_STREQ(names, "Virtual Mic");
    // The comparison above ends at the first zero, so the second is checked by itself: "Virtual
    // Mic" has 11 characters, its own zero is at index 11 and the one that ends the list at index
    // 12. This also shows that no second name follows.
    EXPECT_EQ(names[std::strlen(names) + 1], 0);
    ASSERT_EQ(mm->GetOption(nullptr, "spk.names", names, sizeof names), 0u);
    EXPECT_STREQ(names, "Virtual Speaker");
}

// Each device keeps the volume asked last, whatever is set after it.
TEST_F(MediaManagerTest, MicrophoneAndSpeakerVolumesStayApart) {
    // One manager serves all the orders, so what one of them leaves behind reaches the next; the
    // loop therefore sets both volumes anew at its start.
    tEvents& events = NewEvents();
    tiMediaManager* mm = Create(&events);
    ASSERT_NE(mm, nullptr);
    // A plain set call without a stream; in this test each one must answer 0.
    struct tStep {
        const char* key;
        const char* value;
    };
    // Every sequence contains "mic.vol" 26214 and "spk.vol" 39321 once, so one pair of
    // expectations fits them all. On the scale up to 65535 these are 40 and 60 percent, far enough
    // apart to show one device taking over the other's volume. What varies is which comes first
    // and what is set around them: choosing the devices, or switching the gain control on and off.
    const std::vector<std::vector<tStep>> orders = {
        {{"mic.vol", "26214"}, {"spk.vol", "39321"}},
        {{"spk.vol", "39321"}, {"mic.vol", "26214"}},
        {{"mic.current", "Virtual Mic"}, {"spk.current", "Virtual Speaker"}, {"mic.vol", "26214"}, {"spk.vol", "39321"}},
        // Stopping the gain control keeps the microphone's volume asked.
        {{"voice.wx.agc", "1"}, {"mic.vol", "26214"}, {"spk.vol", "39321"}, {"voice.wx.agc", "0"}},
        {{"voice.wx.agc", "1"}, {"spk.vol", "39321"}, {"mic.vol", "26214"}, {"voice.wx.agc", "0"}},
    };
    for (size_t i = 0; i < orders.size(); ++i) {
        const std::vector<tStep>& order = orders[i];
        SCOPED_TRACE(i);
        // Both start from 13107, which is 20 percent and differs from both targets. Without this
        // reset a volume left by the round before would pass for one set in this round.
        EXPECT_EQ(mm->SetOption(nullptr, "mic.vol", "13107"), 0u);
        EXPECT_EQ(mm->SetOption(nullptr, "spk.vol", "13107"), 0u);
        for (const tStep& s : order) EXPECT_EQ(mm->SetOption(nullptr, s.key, s.value), 0u) << s.key;
        // Read after the last step, so the volumes must also have survived the calls that followed
        // them, such as switching the gain control off.
        EXPECT_EQ(Get(mm, "mic.vol"), "26214");
        EXPECT_EQ(Get(mm, "spk.vol"), "39321");
    }
}

// A recording asked through "sound.record_wave" runs: into a WAVE file, or
// into nothing for "null" (the microphone runs all the same).
TEST_F(MediaManagerTest, SoundRecordingStartsIntoAFileOrIntoNothing) {
    // The same manager makes three recordings in a row, which also shows that one can start after
    // another has ended.
    tEvents& events = NewEvents();
    tiMediaManager* mm = Create(&events);
    ASSERT_NE(mm, nullptr);
    TempFolder folder;
    const std::string path = folder.Path("mic.wav");
    // The two spellings of "null" show that the word is taken in any case, while the reading
    // returns it just as it was written.
    for (const std::string& target : {path, std::string("null"), std::string("NULL")}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(mm->SetOption(nullptr, "sound.record_wave", target.c_str()), 0u);
        // The code above does not prove a start: a path in a folder that does not exist is also
        // answered with 0 but reads back empty, as the case for this key in kCases shows. The
        // reading is the evidence.
        EXPECT_EQ(Get(mm, "sound.record_wave"), target) << "started";
        // The empty value, which "log.level" refuses, is valid here and ends the recording; the
        // reading is empty afterwards. It has to come before the next target and before the file
        // is opened below.
        ASSERT_EQ(mm->SetOption(nullptr, "sound.record_wave", ""), 0u);
        EXPECT_EQ(Get(mm, "sound.record_wave"), "");
    }
    std::ifstream wave(path, std::ios::binary);
    // Zeroed so that a missing or too short file compares unequal instead of leaving stray bytes
    // in the array.
    char riff[4] = {};
    wave.read(riff, 4);
    // The length is given because the four bytes have no closing zero. "RIFF" is how a WAVE file
    // begins.
    EXPECT_EQ(std::string(riff, 4), "RIFF");
}

// The video options' ranges and readings, step by step: each step sets a
// value (on the voice stream when asked) and reads the option back.
TEST_F(MediaManagerTest, VideoOptionRangesAndReadings) {
    TempFolder folder("mm_log");
    const std::string logPath = folder.Path("mm.log");
    tEvents& events = NewEvents();
    tiMediaManager* mm = Create(&events, CreateNorvanLog(logPath.c_str()));
    ASSERT_NE(mm, nullptr);
    // A stream of the wrong kind for video options. It lets the steps tell a bad value (2) from a
    // good value sent to a stream that cannot take it (3).
    void* voice = nullptr;
    ASSERT_EQ(mm->CreateStreaming(eMediaVoice, &voice), 0u);
    // The list shadows no state of its own: whatever a step stores stays in the manager for the
    // steps after it.
    struct tStep {
        const char* key;
        const char* value;
        // Chooses the handle for the set call. Even when it is true, the reading is taken without
        // a handle, so it shows whether the manager's own value was touched.
        bool onVoice;
        // The code depends on the handle as well as on the value: "video.channel_ssrc" 7 answers 2
        // without a stream and 3 on the voice stream.
        unsigned code;
        // After a refusal this is the value from an earlier step or, if none took effect, the
        // default. That is how 10 for the bitrate reserve and 1272 for the packet size show up
        // here.
        const char* reading;  // read without a handle
    };
    // Order matters: "{8; 7}" is refused and still reads "{7; 7}" from the step before. Equal
    // bounds are valid, a lower bound above the upper one is not, even by half a frame in "{15.5;
    // 15}". Packet sizes run from 100 to 1500, with 99 and 1501 just outside. A correction of
    // "0+3" is accepted and reads "none". On the voice stream "2+0.25" passes because it is
    // already in force, while "3+0.5" would be a change and gets 3.
    const tStep steps[] = {
        {"video.ars.bitrate", "{7; 7}", false, 0, "{7; 7}"},
        {"video.ars.bitrate", "{8; 7}", false, 2, "{7; 7}"},
        {"video.ars.bitrate", "{100; 400}", true, 3, "{7; 7}"},
        {"video.ars.framerate", "{5; 15}", false, 0, "{5.00; 15.00}"},
        {"video.ars.framerate", "{15; 15}", false, 0, "{15.00; 15.00}"},
        {"video.ars.framerate", "{15.5; 15}", false, 2, "{15.00; 15.00}"},
        {"video.ars.framerate", "{; 15}", false, 2, "{15.00; 15.00}"},
        {"video.ars.framerate", "5; 15", false, 2, "{15.00; 15.00}"},
        {"video.ars.bitrate.reserve", "100", false, 2, "10"},
        {"video.ars.bitrate.reserve", "99", false, 0, "99"},
        {"video.ars.bitrate.reserve", "99", false, 0, "99"},
        {"video.fec", "0+3", false, 0, "none"},
        {"video.fec", "3+1", false, 0, "3+1"},
        {"video.fec", "3+2,i", false, 0, "3+2,i"},
        {"video.fec", "16+1", false, 2, "3+2,i"},
        {"video.fec", "3+9", false, 2, "3+2,i"},
        {"video.fec.auto", "9+0.5", false, 2, "none"},
        {"video.fec.auto", "1+1.5", false, 2, "none"},
        {"video.fec.auto", "1+-0.5", false, 2, "none"},
        {"video.fec.auto", "x", false, 2, "none"},
        {"video.fec.auto", "2+0.25", false, 0, "2+0.250000"},
        {"video.fec.auto", "2+0.25", true, 0, "2+0.250000"},  // the value in force
        {"video.fec.auto", "NONE", false, 0, "none"},
        {"video.fec.auto", "3+0.5", true, 3, "none"},
        {"video.encoder.max-packet-size", "99", false, 2, "1272"},
        {"video.encoder.max-packet-size", "1501", false, 2, "1272"},
        {"video.encoder.max-packet-size", "100", false, 0, "100"},
        {"video.encoder.max-packet-size", "1500", false, 0, "1500"},
        {"video.encoder.max-packet-size", "1400", true, 3, "1500"},
        {"video.rtcp.status", "2", true, 3, "2"},  // stored before the streams are looked at
        {"video.decoder.freeze", "on", false, 0, "1"},
        {"video.decoder.freeze", "OFF", false, 0, "0"},
        {"video.channel_ssrc", "7", false, 2, "0"},
        {"video.channel_ssrc", "7", true, 3, "0"},
        {"video.autofec", "1", true, 3, "0"},
        {"video.rtx-jb-delay", "800", false, 0, "800"},
        {"video.rtx-time", "0", false, 0, "0"},
        {"cam.h264.zoom", "0.5", false, 0, "0.50"},
        {"cam.h264.zoom", "-1", false, 0, "-1.00"},
    };
    // Uses non-fatal checks, so one wrong step does not hide the rest, though steps on the same
    // key may then fail in its wake.
    for (const tStep& s : steps) {
        SCOPED_TRACE(std::string(s.key) + " " + s.value);
        EXPECT_EQ(mm->SetOption(s.onVoice ? voice : nullptr, s.key, s.value), s.code);
        // Checked for refused steps too, which is what proves that they left the value alone.
        EXPECT_EQ(Get(mm, s.key), s.reading);
    }
    // Defaults of the rows read back untouched above.
    for (const auto& d : std::map<std::string, std::string>{{"video.decoder.deblocking", "0"},
                                                            {"video.decoder.keyperiod", "0"},
                                                            {"video.ars.enabled", "0"},
                                                            {"video.encoder.multithreading", "1"},
                                                            {"video.fec.request", "none"},
                                                            {"video.frame-decimation", "0"},
                                                            {"cam.h264.enable", "0"}})
        EXPECT_EQ(Get(mm, d.first.c_str()), d.second) << d.first;
    // The stream is ended after the last step that needs its handle.
    mm->FinishStreaming(voice);
    // Brings the lines of the steps above into the file before it is opened.
    FlushNorvanLogs();
    std::ifstream in(logPath);
    std::stringstream text;
    text << in.rdbuf();
    // One refusal and three accepted values, as logged by their own handlers. The freeze line with
    // 0 comes from the "OFF" step, so the log shows the value as understood and not as typed; the
    // zoom line likewise has 0.50 for "0.5".
    for (const char* line : {"MM: tMediaEngine::OptVideoArsBitrateReserveSet err value [100]%  not in range [0-99].",
                             "MM: tMediaEngine::OptVideoDecoderFreezeSet new [0]", "MM: tMediaEngine::OptVideoFecSet new [3+2,i]",
                             "MM: OptCamH264ZoomSet new [0.50]"})
        EXPECT_NE(text.str().find(line), std::string::npos) << line;
}

