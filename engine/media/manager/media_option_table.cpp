#include <cctype>
#include <map>
#include <mutex>
#include <string>

#include "engine/media/manager/media_engine.h"

namespace Norvan {

#define R(key, type, group, listed, help, area) \
    {key, type, help, group, listed, &tMediaEngine::Opt##area##Set, &tMediaEngine::Opt##area##Get}
// Keys of the video side, not offered yet.
#define V(key, type, group, listed, help) R(key, type, group, listed, help, NotOffered)
#define D(key, type, group) R(key, type, group, false, nullptr, Deprecated)
#define Y true
#define N false

const tsOptionInfoEx OPTIONS_INFO_EX[] = {
    R("ssrc", "uint", 3, N, "stream source id", NotOffered),
    R("log.brtp", "bool", 1, Y, nullptr, LogBrtp),
    R("log.level", "[none; errors; warnings; full]", 1, Y, nullptr, LogLevel),
    R("log.path", "string", 1, Y, nullptr, LogPath),
    R("voice.wx.enabled", "bool", 1, Y, nullptr, VoiceWxEnabled),
    R("voice.wx.auto", "bool", 1, Y, nullptr, VoiceWxAuto),
    R("voice.wx.mode", "[hs; hdt; hdf; fd]", 1, Y, nullptr, VoiceWxMode),
    R("voice.wx.echopath", "bool", 1, Y, nullptr, VoiceWxEchoPath),
    R("voice.wx.nlp", "bool", 1, Y, nullptr, VoiceWxNlp),
    R("voice.wx.cng", "bool", 1, Y, nullptr, VoiceWxCng),
    R("voice.wx.ns", "bool", 1, Y, nullptr, VoiceWxNs),
    R("voice.wx.agc", "bool", 1, Y, nullptr, VoiceWxAgc),
    R("voice.encoder.bitrate", "uint", 1, Y, nullptr, VoiceEncoderBitrate),
    R("voice.bitrate", "uint", 1, N, nullptr, VoiceEncoderBitrate),
    R("voice.encoder.framelength", "uint", 1, Y, nullptr, VoiceEncoderFrameLength),
    R("voice.framelength", "uint", 1, N, nullptr, VoiceEncoderFrameLength),
    R("voice.encoder.cn", "bool", 0, Y, nullptr, VoiceEncoderCn),
    R("voice.encoder.ssvad", "bool", 0, Y, nullptr, VoiceEncoderSSVad),
    R("voice.fec", "fec", 0, Y, nullptr, VoiceFec),
    R("voice.fec.request", "fec", 0, Y, nullptr, VoiceFecRequest),
    R("voice.ars.enabled", "bool", 0, Y, nullptr, VoiceArsEnabled),
    R("voice.ars.bitrate", "{uint; uint}", 0, Y, nullptr, VoiceArsBitrate),
    R("voice.rtcp.status", "uint", 0, Y, nullptr, VoiceRtcpStatus),
    R("view.name", "bool", 1, Y, nullptr, ViewName),
    R("view.rating", "bool", 1, Y, nullptr, ViewRating),
    R("view.stat", "bool", 1, Y, nullptr, ViewStat),
    R("view.grid", "bool", 1, Y, nullptr, ViewGrid),
    R("view.aspect", "aspect", 1, Y, nullptr, ViewAspect),
    R("view.participants", "uint", 1, N, nullptr, ViewParticipants),
    R("video.maxparticipants", "uint", 0, Y, nullptr, VideoMaxParticipants),
    R("video.size", "{uint; uint}", 1, Y, nullptr, VideoSize),
    R("video.framerate", "float", 1, Y, nullptr, VideoFramerate),
    R("video.encoder.bitrate", "uint", 0, Y, nullptr, VideoEncoderBitrate),
    R("video.bitrate", "uint", 0, N, nullptr, VideoEncoderBitrate),
    R("video.encoder.keyperiod", "uint", 0, Y, nullptr, VideoEncoderKeyperiod),
    R("video.keyperiod", "uint", 0, N, nullptr, VideoEncoderKeyperiod),
    D("video.encoder.peakfactor", "uint", 0),
    D("video.peakfactor", "uint", 0),
    D("video.encoder.qualityfactor", "uint", 0),
    D("video.qualityfactor", "uint", 0),
    D("video.encoder.fastmode", "bool", 0),
    D("video.fastmode", "bool", 0),
    D("video.encoder.delayedsending", "bool", 0),
    D("video.delayedsending", "bool", 0),
    D("video.encoder.slices", "bool", 0),
    R("video.encoder.multithreading", "bool", 0, Y, nullptr, VideoEncoderMultithreading),
    R("video.encoder.max-packet-size", "uint", 0, Y, nullptr, VideoEncoderMaxRTPSize),
    R("video.fec", "fec", 0, Y, nullptr, VideoFec),
    R("video.fec.request", "fec", 0, Y, nullptr, VideoFecRequest),
    R("video.fec.auto", "autofec", 1, Y, nullptr, VideoFecAuto),
    R("video.decoder.deblocking", "bool", 0, Y, nullptr, VideoDecoderDeblocking),
    R("video.decoder.deringing", "bool", 0, Y, nullptr, VideoDecoderDeringing),
    R("video.decoder.keysskip", "bool", 0, Y, nullptr, VideoDecoderKeysskip),
    R("video.decoder.freeze", "bool", 0, Y, nullptr, VideoDecoderFreeze),
    R("video.decoder.keyperiod", "uint", 0, Y, nullptr, VideoDecoderKeyperiod),
    R("video.ars.enabled", "bool", 0, Y, nullptr, VideoArsEnabled),
    R("video.ars.bitrate", "{uint; uint}", 0, Y, nullptr, VideoArsBitrate),
    R("video.ars.framerate", "{float; float}", 0, Y, nullptr, VideoArsFramerate),
    R("video.ars.bitrate.reserve", "uint", 0, Y, nullptr, VideoArsBitrateReserve),
    R("video.rtcp.status", "uint", 0, Y, nullptr, VideoRtcpStatus),
    R("video.autofec", "bool", 0, Y, nullptr, VideoAutoFec),
    R("video.rtx-jb-delay", "uint", 0, Y, nullptr, VideoRtxJbDelay),
    R("video.rtx-time", "uint", 0, Y, nullptr, VideoRtxTime),
    R("video.speaker-selector", "bool", 0, Y, nullptr, VideoSpeakerSelector),
    R("video.frame-decimation", "bool", 0, Y, nullptr, VideoFrameDecimation),
    {"video.static-h264", "bool", nullptr, 0, Y, &tMediaEngine::OptDeprecatedSet, &tMediaEngine::OptDeprecatedGet},
    R("video.channel_ssrc", "uint", 0, N, "stream source id", VideoChannelSSRC),
    R("cpulc.enable", "bool", 1, Y, nullptr, CpulcEnable),
    R("cpulc.max_limit", "uint", 1, Y, nullptr, CpulcMaxLimit),
    R("vcam.local.name", "string", 1, Y, nullptr, VcamName),
    R("vcam.remote.name", "string", 1, Y, nullptr, VcamName),
    R(cn_VCAM_SHARING, "bool", 0, Y, nullptr, VcamScreensharing),
    R("vcam.screensharing.polycom-like", "bool", 0, Y, nullptr, VcamScreensharingFixedSize),
    R("3d.enabled", "bool", 1, Y, nullptr, 3dEnabled),
    R("3d.frf", "string", 1, Y, nullptr, 3dFrf),
    R("3d.img", "string", 1, Y, nullptr, 3dImg),
    R("3d.color", "uint", 1, Y, nullptr, 3dColor),
    R("3d.quality", "[low; medium; good; high]", 1, Y, nullptr, 3dQuality),
    R("3d.debug", "[none; dbl; lines; full]", 1, Y, nullptr, 3dDebug),
    R("3d.value", "string", 1, Y, "writeonly", 3dValue),
    R("3d.ls_fast", "bool", 1, Y, nullptr, 3dLsFast),
    R("3d.version", "string", 3, Y, nullptr, 3dVersion),
    R("codec.name", "string", 0, N, "SDPname, MIMEtype, writeonly", CodecName),
    R("voice.codec", "string", 0, N, "SDPname, MIMEtype, writeonly", CodecName),
    R("video.codec", "string", 0, N, "SDPname, MIMEtype, writeonly", CodecName),
    R("sharing.codec", "string", 0, N, "SDPname, MIMEtype, writeonly", CodecName),
    R("renderer.mode", "[auto;gdi;...]", 1, Y, nullptr, RendererMode),
    R("renderer.alpha", "bool", 1, Y, nullptr, RendererAlpha),
    R("renderer.avss_color", "uint", 1, Y, "active speaker video frame color", RendererAvssColor),
    R("renderer.layout_type", "uint", 1, Y, "currently support only type 0-default, 1, 2-external", RendererLayoutType),
    R("renderer.font_stat", "string;weight;size", 1, Y, nullptr, RendererFontStat),
    R("renderer.font_stat_val_color", "uint", 1, Y, nullptr, RendererFontStatValColor),
    R("renderer.font_stat_txt_color", "uint", 1, Y, nullptr, RendererFontStatTxtColor),
    R("renderer.font_name", "string;weight;size", 1, Y, nullptr, RendererFontName),
    R("renderer.font_name_color", "uint", 1, Y, nullptr, RendererFontNameColor),
    R("renderer.text_back_color", "uint", 1, Y, nullptr, RendererFontBackColor),
    R("renderer.show_all", "bool", 0, N, "all participants in channel must be visible, undocumented feature",
      RendererShowAll),
    R("renderer.jsonfmt_layout", "string", 1, N, "writeonly", RendererJsonLayout),
    R("renderer.full_frame", "bool", 1, Y, "all frame must be visible without cropping for 'view.aspect'",
      RendererFullFrame),
    R("renderer.force_renderer_off", "window;display", 1, N, "for Xwindows must switch off in blocked call",
      RendererForceOff),
    R("conf.video_max_bitrate_request", "uint", 1, Y, "number of bits per second", ConfVideoMaxBitrateRequest),
    R("cam.enable", "bool", 1, Y, "[1|0]", CamEnable),
    R("cam.current", "string", 1, Y, "Device name", CamCurrent),
    R("cam.names", "multi-string", 2, N, "Device names list in multistring (double-zero-terminated)", CamNames),
    R("cam.configure", "void", 0, N, "Run settings dialog", CamConfigure),
    R("cam.format", "[yuv420p|rgb24|rgb32|bgr24|bgr32|yuyvi|uyvyi|mjpeg]", 0, Y, "capturing format", CamCaptureFormat),
    R("cam.formats", "multi-string", 2, Y, "list of supported capturing formats (double-zero-terminated)",
      CamCaptureFormats),
    R("mic.mute", "bool", 1, Y, "[1|0]", MicMute),
    R("mic.vol", "uint", 1, Y, "[0 .. 65535] the range from mute to max volume", MicVol),
    R("mic.current", "string", 1, Y, "Device name", MicCurrent),
    R("mic.names", "multi-string", 2, N, "Device names list in multistring (double-zero-terminated)", MicNames),
    R("spk.mute", "bool", 1, Y, "[1|0]", SpkMute),
    R("spk.vol", "uint", 1, Y, "[0 .. 65535] the range from mute to max volume", SpkVol),
    R("spk.current", "string", 1, Y, "Device name", SpkCurrent),
    R("spk.names", "multi-string", 2, N, "Device names list in multistring (double-zero-terminated)", SpkNames),
    R("sound.play_wave", "string", 1, N, "filename", SoundPlayWave),
    R("sound.record_wave", "string", 1, N, "filename", SoundRecordWave),
    R("sound.level.enable", "bool", 1, Y, "start-stop", SoundLevelEnable),
    R("sound.level.input", "bool", 1, Y, "stream direction", SoundLevelInput),
    R("displayname", "string", 1, N, "Canonical End-Point Identifier", DisplayName),
    R("ghost-mode", "bool", 1, N, "don`t send voice and video", GhostMode),
    R("beautification", "string", 1, Y, "json", BeautificationLib),
    R("codecs.list.full", "string", 2, Y, "json", CodecsListFull),
    R("codecs.list.current", "string", 1, Y, "json", CodecsListCurrent),
    R("camera.pan", "int", 1, Y, nullptr, CameraPan),
    R("camera.tilt", "int", 1, Y, nullptr, CameraTilt),
    R("camera.zoom", "int", 1, Y, nullptr, CameraZoom),
    R("camera.PTZSupported", "bool", 1, Y, nullptr, CameraPTZSupported),
    R("cam.h264.enable", "bool", 1, Y, nullptr, CamH264Enable),
    R("cam.h264.zoom", "float", 1, Y, nullptr, CamH264Zoom),
    {nullptr, nullptr, nullptr, 0, false, nullptr, nullptr},
};

#undef R
#undef V
#undef D
#undef Y
#undef N

static_assert(sizeof(OPTIONS_INFO_EX) / sizeof(OPTIONS_INFO_EX[0]) == kOptionRows + 1, "130 rows and a terminator");

namespace {

std::string lower(const char* text) {
    std::string s(text);
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

int name2idx(const char* name) {
    if (!name) return -1;
    static std::once_flag once;
    static std::map<std::string, int> index;
    std::call_once(once, [] {
        for (int row = 0; OPTIONS_INFO_EX[row].name; ++row) index.emplace(lower(OPTIONS_INFO_EX[row].name), row);
    });
    auto it = index.find(lower(name));
    return it == index.end() ? -1 : it->second;
}

}  // namespace Norvan
