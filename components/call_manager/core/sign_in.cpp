// Sign-in over XMPP or SIP: the engine's configuration, the three
// transports with their route lists, registration reports and sign-out.

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "components/call_manager/core/call_manager.h"
#include "components/call_manager/core/cm_tasks.h"
#include "engine/signalling/sip/engine/sip_engine.h"
#include "engine/transport/layers/console_channel.h"
#include "engine/transport/media/media_channel.h"

namespace Tandemo {

namespace {

template <size_t N>
void Put(char (&to)[N], const std::string& from) {
    std::snprintf(to, N, "%s", from.c_str());
}

}  // namespace

int tCallManager::Login(const tSignParams& params, const char* statusText) {
    Post(1, reinterpret_cast<uint64_t>(new tSignParams(params)), reinterpret_cast<uint64_t>(strDup(statusText)));
    return CM_OK;
}

int tCallManager::Logout(const char* statusText, teLoggedOutReason reason) {
    Post(2, reinterpret_cast<uint64_t>(strDup(statusText)), uint64_t(reason));
    return CM_OK;
}

void tCallManager::NotifyLoggedOut(teLoggedOutReason reason) {
    if (tiCallEvents* e = Ev()) e->OnLoggedOut(reason);
}

bool tCallManager::ConsoleShowParam() {
    std::lock_guard<std::recursive_mutex> guard(optionsLock);
    auto it = transportOptions.find("console.show");
    if (it == transportOptions.end()) return false;
    const char* v = it->second.c_str();
    return !strcasecmp(v, "1") || !strcasecmp(v, "true") || !strcasecmp(v, "yes") || !strcasecmp(v, "on");
}

int tCallManager::ConfigureSipSignalling(const tSignParams* params, Norvan::tsSipSignallingConfiguration& sip) {
    std::string user = params->user[0] ? params->user : "p2p-user";
    Put(sip.localUser.authName, user);
    Put(sip.localUser.displayName, user);
    sip.registrar.use = params->useRegistrar;
    {
        std::lock_guard<std::recursive_mutex> guard(optionsLock);
        if (params->useRegistrar) {
            Put(sip.localUser.authPassword, params->password);
            Put(sip.localUser.authDomain, params->domain);
            if (sipProxy_.empty()) {
                Put(sip.registrar.domain, params->domain);
            } else {
                sip.proxy.set_domain(sipProxy_.c_str());
                sip.proxy.port = params->port;
                Put(sip.registrar.domain, sipProxy_);
            }
            sip.registrar.port = params->port;
            sip.registrar.reg_timeout = sipRegTimeout_;
        }
        sip.sipPort = sipPort_;
        sip.sipsPolicy = !strcasecmp(sipsPolicy_.c_str(), "always_sips")
                             ? Norvan::SP_ALWAYS_SIPS
                             : !strcasecmp(sipsPolicy_.c_str(), "best_effort_sips") ? Norvan::SP_BEST_EFFORT_SIPS
                                                                                    : Norvan::SP_NO_SIPS;
        if (sipInstance_.size() == 36) Put(sip.instanceId, sipInstance_);
    }
    sip.receiveBandwidth = 1024;
    sip.answerKeys = [this](bool& sdes, bool& dtls) { AnswerKeys(sdes, dtls); };
    if (!mediaManager) return CM_FAIL;
    char bitrate[20] = {};
    int refused = mediaManager->GetOption(kNoHandle, "video.encoder.bitrate", bitrate, sizeof bitrate);
    // 5: a media side without video keeps the default bandwidth.
    if (refused == 5) {
        bitrate[0] = 0;
    } else if (refused != 0) {
        cmLog->Printf("CM: tMediaManager::GetOptions video.encoder.bitrate fail");
        return CM_FAIL;
    }
    if (bitrate[0]) {
        char* end = nullptr;
        unsigned long v = std::strtoul(bitrate, &end, 10);
        sip.receiveBandwidth = end == bitrate ? 80 : v;
    }
    cmLog->Printf("CM: create SIP signaling with params:");
    cmLog->Printf("CM: localUser.authName = %s", sip.localUser.authName);
    cmLog->Printf("CM: localUser.authPassword present ? %s", "yes");
    cmLog->Printf("CM: localUser.authDomain = %s", sip.localUser.authDomain);
    cmLog->Printf("CM: localUser.displayName = %s", sip.localUser.displayName);
    cmLog->Printf("CM: registrar.use = %s", sip.registrar.use ? "yes" : "no");
    cmLog->Printf("CM: registrar.domain = %s", sip.registrar.domain);
    cmLog->Printf("CM: registrar.port = %d", int(sip.registrar.port));
    cmLog->Printf("CM: registrar.reg_timeout = %d", int(sip.registrar.reg_timeout));
    cmLog->Printf("CM: receive bandwidth = %d", int(sip.receiveBandwidth));
    engine_ = sipEngine;
    signType_ = est_SIP;
    return CM_OK;
}

void tCallManager::ConfigureXmppSignalling(const tSignParams* params, std::map<std::string, std::string>& options,
                                           Norvan::tsXmppSignallingConfiguration& xmpp) {
    Put(xmpp.user, params->user);
    Put(xmpp.password, params->password);
    Put(xmpp.domain, params->domain);
    Put(xmpp.displayName, params->displayName);
    Put(xmpp.server, params->domain);
    xmpp.port = params->port;
    bool tls = true;
    if (!options_set(tls, options["use_tls"].c_str())) tls = true;
    xmpp.useTls = tls;
    unsigned ping = 10000;
    if (!options_set(ping, options["ping_period"].c_str())) ping = 10000;
    xmpp.pingPeriod = ping;
    Put(clientInfo_.name, params->client.client);
    Put(clientInfo_.version, std::string(params->client.version) + "(6.3.0.212");
    Put(clientInfo_.os, params->client.os);
    xmpp.clientInfo = clientInfo_;
    xmpp.answerKeys = [this](bool& sdes, bool& dtls) { AnswerKeys(sdes, dtls); };
    cmLog->Printf("CM: create XMPP signaling with params:");
    cmLog->Printf("CM: mClient = %s", clientInfo_.name);
    cmLog->Printf("CM: mVersion = %s", clientInfo_.version);
    cmLog->Printf("CM: mOs = %s", clientInfo_.os);
    cmLog->Printf("CM: localUser.authName = %s", xmpp.user);
    cmLog->Printf("CM: localUser.authPassword present ? %s", "yes");
    cmLog->Printf("CM: localUser.authDomain = %s", xmpp.domain);
    cmLog->Printf("CM: registrar.domain = %s", xmpp.server);
    cmLog->Printf("CM: registrar.port = %d", int(xmpp.port));
    cmLog->Printf("CM: transport.useTls = %s", xmpp.useTls ? "yes" : "no");
    engine_ = xmppEngine;
    signType_ = est_XMPP;
}

int tCallManager::StartSignallingEngine(const void* configuration) {
    Norvan::tiPhoneTermination* termination = nullptr;
    if (phoneFramework->GetTermination(0, &termination) != 0 || !termination ||
        termination->AddSignallingEngine(Engine(), mediaTransportManager.get()) != 0) {
        cmLog->Printf("CM: tCallManager::OnLogin: AddSignallingEngine() fail");
        NotifyLoggedOut(elr_CONNECTION_INTERRUPTED);
        engine_ = nullptr;
        signType_ = 0;
        return CM_FAIL;
    }
    InitCodecs();
    Norvan::tTransportChannelPtr channel;
    if (signallingManager_)
        channel = signType_ == est_XMPP ? signallingManager_->CreateParallelChannel()
                                        : signallingManager_->CreateSerialChannel();
    Norvan::tTransportChannelPtr forEngine = channel;
    if (channel) {
        signallingChannels.push_back(channel);
        if (consoleFactory_ && ConsoleShowParam()) {
            Norvan::tTransportChannelPtr console = consoleFactory_->CreateChannel("Console", channel);
            if (console) forEngine = console;
        }
    }
    Engine()->SetTransport(forEngine);
    if (Engine()->Start(configuration) != 0) {
        cmLog->Printf("CM: tCallManager::OnLogin: start signalling fail");
        NotifyLoggedOut(elr_CONNECTION_INTERRUPTED);
        termination->RemoveSignallingEngine(Engine());
        engine_ = nullptr;
        signType_ = 0;
        return CM_FAIL;
    }
    return CM_OK;
}

void tCallManager::SetOwnIdentity(const tSignParams* params, const char* statusText) {
    char uri[256] = {};
    uint64_t length = 255;
    bool haveUri = Engine()->GetLocalUri(uri, &length) == 0;
    {
        std::lock_guard<std::mutex> guard(selfLock);
        ownUser_ = params->user;
        ownDisplayName_ = params->displayName;
        if (!haveUri) {
            uri[0] = 0;
            self_.id.clear();
            ownDisplayName_.clear();
        } else {
            self_.id = uri;
            if (ownDisplayName_.empty() || ownDisplayName_ == "@") ownDisplayName_ = Traits().GetPeerIdFromURI(uri);
        }
        self_.text = statusText ? statusText : "";
    }
    mediaManager->SetOption(kNoHandle, "displayname", uri);
}

int tCallManager::OnLogin(const tSignParams* params, const char* statusText) {
    cmLog->Printf("CM: tCallManager::OnLogin()");
    OnLogout("", elr_NORMAL);
    if (!params) return CM_INVALID_ARG;
    std::map<std::string, std::string> options;
    {
        std::lock_guard<std::recursive_mutex> guard(optionsLock);
        if (!CheckTransportParam(transportOptions, "use_tls")) transportOptions["use_tls"] = "1";
        if (!CheckTransportParam(transportOptions, "ping_period")) transportOptions["ping_period"] = "10000";
        options = transportOptions;
    }
    Norvan::tsSipSignallingConfiguration sip;
    Norvan::tsXmppSignallingConfiguration xmpp;
    const void* configuration = nullptr;
    if (params->signType == est_SIP) {
        int result = ConfigureSipSignalling(params, sip);
        if (result != CM_OK) return result;
        configuration = &sip;
    } else if (params->signType == est_XMPP) {
        ConfigureXmppSignalling(params, options, xmpp);
        configuration = &xmpp;
    } else {
        cmLog->Printf("CM: tCallManager::OnLogin: fail, invalid signalling type %d", int(params->signType));
        return CM_INVALID_SIGN_TYPE;
    }
    proxyUser_ = params->proxyUser;
    proxyPassword_ = params->proxyPassword;
    CreateTransport(*params);

    int started = StartSignallingEngine(configuration);
    if (started != CM_OK) return started;
    SetOwnIdentity(params, statusText);
    regState_ = 0;
    cmLog->Printf("CM: tCallManager::OnLogin: success");
    return CM_OK;
}

void tCallManager::CreateTransport(const tSignParams& params) {
    (void)params;
    std::map<std::string, std::string> map;
    Norvan::tsCustomCryptSettings crypt;
    {
        std::lock_guard<std::recursive_mutex> guard(optionsLock);
        map = transportOptions;
        crypt = crypt_;
    }
    cmLog->Printf("CM: Create Transport with params:");
    for (const auto& kv : map) {
        // Secrets stay out of the log.
        bool secret = kv.first.find("password") != std::string::npos;
        cmLog->Printf("CM: %s = %s", kv.first.c_str(), secret ? "***" : kv.second.c_str());
    }
    signallingTransport_ = Norvan::CreateNorvanTransport(signallingTasks_, cmLog, this);
    mediaTransport_ = Norvan::CreateNorvanTransport(mediaTasks_, cmLog, this);
    vncTransport_ = Norvan::CreateNorvanTransport(vncTasks, cmLog, this);
    Norvan::tiTransport* all[3] = {signallingTransport_.get(), mediaTransport_.get(), vncTransport_.get()};
    if (signallingTransport_) signallingTransport_->SetCryptCallbacks(crypt);
    if (mediaTransport_) mediaTransport_->SetCryptCallbacks(crypt);
    auto setAll = [&](const char* key, const std::string& value, int count = 3) {
        for (int i = 0; i < count; ++i)
            if (all[i]) all[i]->SetParam(key, value.c_str());
    };
    auto has = [&](const char* key) { return CheckTransportParam(map, key); };
    bool tcpRelay = has("tcprelay.servers"), udpRelay = has("udprelay.servers"), stun = has("stun.servers");
    for (const char* key : {"tcprelay.servers", "udprelay.servers", "stun.servers"})
        if (has(key)) setAll(key, map[key]);
    bool tunnel = has("tunnel.url") && has("tunnel.port");
    if (tunnel) {
        setAll("tunnel.url", map["tunnel.url"]);
        setAll("tunnel.port", map["tunnel.port"]);
        setAll("tunnel.packetRate", has("tunnel.packetRate") ? map["tunnel.packetRate"] : "400");
    }
    if (has("proxy.servers")) setAll("proxy.http.servers", map["proxy.servers"]);
    if (tunnel) setAll("proxy.http.destUrl", map["tunnel.url"]);
    if (has("sockets.localIps")) setAll("sockets.localIps", map["sockets.localIps"]);
    if (has("sockets.logSending")) setAll("sockets.logSending", map["sockets.logSending"], 2);
    // The signalling TLS layer: its trust anchor, and the certificate, key
    // and client check of its listening side.
    for (const char* key : {"tls.caFile", "tls.certFile", "tls.keyFile", "tls.requireClientCert"})
        if (has(key)) setAll(key, map[key], 1);
    setAll("proxy.username", proxyUser_);
    setAll("proxy.password", proxyPassword_);
    setAll("ping.acceptRtpFromUnknown", "yes", 2);

    bool console = ConsoleShowParam();
    auto forced = [&](const char* key, const char* log, Norvan::tiTransportManager* manager) {
        if (!has(key) || !manager) return false;
        cmLog->Printf(log, map[key].c_str());
        manager->AddRoute(map[key].c_str());
        return true;
    };
    if (signallingTransport_) signallingManager_ = signallingTransport_->CreateTransportManager();
    if (mediaTransport_) mediaTransportManager = mediaTransport_->CreateTransportManager();
    Norvan::tiTransportManager* s = signallingManager_.get();
    if (signType_ == est_SIP) {
        if (console) {
            Norvan::tsTransportConsoleSettings settings;
            std::snprintf(settings.file, sizeof settings.file, "%ssip_log", GetLogDir().c_str());
            consoleFactory_ = Norvan::CreateConsoleTransportFactory(signallingTasks_, settings, cmLog);
        }
        if (s && !forced("route.sip", "CM: Force SIP transport route [%s]", s)) {
            s->AddRoute("Udp");
            s->AddRoute("Tcp");
            if (tcpRelay) {
                s->AddRoute("Tcp-TcpRelay");
                s->AddRoute("Tcp-HttpsProxy-TcpRelay");
            }
            if (tunnel) {
                s->AddRoute("Tcp-HttpUdpTunnel");
                s->AddRoute("Tcp-HttpTcpTunnel");
                s->AddRoute("Tcp-HttpProxy-HttpUdpTunnel");
                s->AddRoute("Tcp-HttpProxy-HttpTcpTunnel");
            }
        }
    } else {
        if (console) {
            Norvan::tsTransportConsoleSettings settings;
            settings.xml = true;
            std::snprintf(settings.file, sizeof settings.file, "%sxmpp_log", GetLogDir().c_str());
            consoleFactory_ = Norvan::CreateConsoleTransportFactory(signallingTasks_, settings, cmLog);
        }
        if (s && !forced("route.xmpp", "CM: Force XMPP transport route [%s]", s)) {
            s->AddRoute("Tcp-Tls");
            if (tcpRelay) {
                s->AddRoute("Tcp-TcpRelay-Tls");
                s->AddRoute("Tcp-HttpsProxy-TcpRelay-Tls");
            }
            if (tunnel) {
                s->AddRoute("Tcp-HttpTcpTunnel-Tls");
                s->AddRoute("Tcp-HttpProxy-HttpTcpTunnel-Tls");
            }
        }
        if (vncTransport_) {
            vncServerManager_ = vncTransport_->CreateTransportManager();
            vncClientManager_ = vncTransport_->CreateTransportManager();
        }
        Norvan::tiTransportManager* vs = vncServerManager_.get();
        Norvan::tiTransportManager* vc = vncClientManager_.get();
        if (vs && vc && has("route.vnc")) {
            forced("route.vnc", "CM: Force VNC Server transport route [%s]", vs);
            forced("route.vnc", "CM: Force VNC Client transport route [%s]", vc);
        } else if (vs && vc) {
            if (tcpRelay) {
                vs->AddRoute("Tcp-VncRelay");
                vs->AddRoute("Tcp-HttpsProxy-VncRelay");
            }
            vc->AddRoute("Tcp-VncRelay");
            vc->AddRoute("Tcp-HttpsProxy-VncRelay");
            if (tunnel) {
                for (auto* m : {vs, vc}) {
                    m->AddRoute("Tcp-HttpTcpTunnel-VncRelay");
                    m->AddRoute("Tcp-HttpProxy-HttpTcpTunnel-VncRelay");
                }
            }
        }
    }
    Norvan::tiTransportManager* m = mediaTransportManager.get();
    if (m && !forced("route.media", "CM: Force Media transport route [%s]", m)) {
        m->AddRoute("Udp-Ping");
        if (stun) m->AddRoute("Udp-Stun-Ping");
        if (udpRelay) m->AddRoute("Udp-UdpRelay-Ping");
        m->AddRoute("Tcp-Pack-Ping");
        m->AddRoute("Tcp-HttpsProxy-Pack-Ping");
        if (tcpRelay) {
            m->AddRoute("Tcp-TcpRelay-Pack-Ping");
            m->AddRoute("Tcp-HttpsProxy-TcpRelay-Pack-Ping");
        }
        if (tunnel) {
            m->AddRoute("Tcp-HttpUdpTunnel-Ping");
            m->AddRoute("Tcp-HttpProxy-HttpUdpTunnel-Ping");
        }
    }
}

void tCallManager::DestroyTransport() {
    if (!signallingTasks_) return;
    signallingTransport_ = nullptr;
    mediaTransport_ = nullptr;
    vncTransport_ = nullptr;
    signallingManager_ = nullptr;
    mediaTransportManager = nullptr;
    vncServerManager_ = nullptr;
    vncClientManager_ = nullptr;
    consoleFactory_ = nullptr;
}

void tCallManager::OnLogout(const char* statusText, teLoggedOutReason reason) {
    if (!signallingTasks_) return;
    uint32_t previous = regState_;
    cmLog->Printf("CM: tCallManager::Logout(reg=%d, reason=%d)", int(previous), int(reason));
    ShutdownVnc();
    DeleteCalls(false);
    int32_t state;
    std::string text;
    {
        std::lock_guard<std::mutex> guard(selfLock);
        self_.state = 3;
        self_.text = statusText ? statusText : "";
        self_.id.clear();
        ownDisplayName_.clear();
        state = self_.state;
        text = self_.text;
    }
    if (engine_) {
        if (Engine()->SetMyPresence(state, text.c_str()) != 0)
            cmLog->Printf("CM: tCallManager::Logout: SetMyPresence(%d) fail", int(state));
        else
            cmLog->Printf("CM: tCallManager::Logout: change user status to (%d)", int(state));
        int r = Engine()->Stop();
        if (r != 0) cmLog->Printf("CM: tCallManager::Logout: Stop fail (%d)", r);
        Norvan::tiPhoneTermination* termination = nullptr;
        if (phoneFramework && phoneFramework->GetTermination(0, &termination) == 0 && termination)
            termination->RemoveSignallingEngine(Engine());
        Engine()->SetTransport(nullptr);
        engine_ = nullptr;
        signType_ = 0;
    }
    DestroyTransport();
    {
        std::lock_guard<std::mutex> guard(peersLock);
        peers_.Clear();
    }
    signallingChannels.clear();
    vncChannels.clear();
    regState_ = 2;
    if (Ev() && (reason != elr_NORMAL || previous == 0 || previous == 1)) {
        if (reason != elr_OTHER && IsSignallingThread()) {
            // Told after the handler that caused it has returned.
            signallingTasks_->AddTask(new tFunctionTask("tOnLogoutNotifyTask",
                                                        [this, reason] {
                                                            NotifyLoggedOut(reason);
                                                            cmLog->Printf("CM: tCallManager::Logout notified, reason=%d",
                                                                           int(reason));
                                                        },
                                                        this),
                                      0, true);
        } else {
            NotifyLoggedOut(reason);
        }
    }
    cmLog->Printf("CM: tCallManager::Logout: success, reg=%d", int(regState_.load()));
}

void tCallManager::OnEngineStateChanged(Norvan::tiSignallingEngine* engine, int32_t state, int32_t error) {
    (void)engine;
    cmLog->Printf("CM: tCallManager::OnEngineStateChanged(reg=%d)", int(state));
    switch (state) {
        case 0: regState_ = 0; break;
        case 1: {
            if (engine_) {
                char uri[256] = {};
                uint64_t length = 255;
                int32_t status;
                std::string text;
                {
                    bool have = Engine()->GetLocalUri(uri, &length) == 0 && uri[0];
                    std::lock_guard<std::mutex> guard(selfLock);
                    if (have) self_.id = Traits().GetPeerIdFromURI(uri);
                    self_.state = 0;
                    status = self_.state;
                    text = self_.text;
                }
                cmLog->Printf("CM: tCallManager::OnEngineStateChanged(REG_OK): change user status to (%d)", int(status));
                Engine()->SetMyPresence(0, text.c_str());
            }
            regState_ = 1;
            if (tiCallEvents* e = Ev()) e->OnLoggedIn();
            cmLog->Printf("CM: tCallManager::OnEngineStateChanged(REG_OK): changed to reg=%d", int(regState_.load()));
            break;
        }
        case 2:
            cmLog->Printf("CM: tCallManager::OnEngineStateChanged(ese_REG_NONE)");
            // fall through
        case 3: {
            // What the engine knows beyond the error, told before the sign-out.
            void* control = nullptr;
            if (error != 0 && engine_ &&
                Engine()->GetSignalingControl(Norvan::kSignControlSignInProblem, &control) == 0 && control) {
                const std::string problem = static_cast<Norvan::tiSignInProblem*>(control)->SignInProblem();
                if (!problem.empty()) {
                    cmLog->Printf("CM: tCallManager::OnEngineStateChanged: %s", problem.c_str());
                    if (tiCallEvents* e = Ev()) e->OnSignInProblem(problem.c_str());
                }
            }
            OnLogout("", GetLoggedOutReason(error));
            break;
        }
        default: break;
    }
}

void tCallManager::OnTransportRoute(Norvan::tTransportChannelPtr channel, const char* route) {
    cmLog->Printf("CM: on route [%s] for channel %p selected", route ? route : "", static_cast<void*>(channel.get()));
    tiTransportEvents* t = transportEvents;
    if (!t || !route || !*route || !channel) return;
    for (auto& c : signallingChannels) {
        if (c.get() == channel.get()) {
            if (signType_ == est_XMPP) t->OnSignallingRoute(route);
            return;
        }
    }
    for (auto& c : vncChannels)
        if (c.get() == channel.get()) {
            t->OnRemoteWindowRoute("", route);
            return;
        }
}

tCallInfoEx* tCallManager::DetectCallByMediaTransport(Norvan::tiMediaChannel* mediaChannel, int& type) {
    for (size_t i = 0; i < calls_.GetCount(); ++i) {
        tCallInfoEx* r = calls_.GetById(i);
        if (!r->call) continue;
        type = r->call->GetChannelType(mediaChannel);
        if (type < 4) return r;
    }
    type = 4;
    return nullptr;
}

void tCallManager::OnMediaTransportRoute(Norvan::tiMediaChannel* mediaChannel, const char* route) {
    unsigned id = 0;
    int type = 4;
    uint64_t handle = 0;
    int rtt = -1;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        if (tCallInfoEx* r = DetectCallByMediaTransport(mediaChannel, type)) {
            id = r->id;
            int slot = tCallInfoEx::SlotOf(type);
            handle = slot >= 0 ? r->streamHandles[slot] : 0;
            rtt = r->call->GetRtt(type);
            const bool tcp = route && strncasecmp(route, "tcp", 3) == 0;
            if (r->bitrateCtrl && mediaChannel) r->bitrateCtrl->Set(type, mediaChannel->GetTransportChannel(), !tcp);
        }
    }
    if (type >= 4) return;
    const char* r = route ? route : "";
    const char* kinds[4] = {"voice", "video", "", "sharing"};
    if (type == 2) return;
    cmLog->Printf("CM: %s #%u/#%u (%s, rtt %d) route [%s]", "OnMediaTransportRoute", id, unsigned(handle), kinds[type],
                   rtt, r);
    tiTransportEvents* t = transportEvents;
    if (!t) return;
    if (type == 1) t->OnVideoRoute(id, r, rtt);
    if (type == 0) t->OnVoiceRoute(id, r, rtt);
}

void tCallManager::OnPingTimeout() {
    if (tiTransportEvents* t = transportEvents) t->OnPingTimeout();
}

void tCallManager::AddStunServer(const Norvan::tsSockAddress& address) {
    if (!signallingTransport_) return;
    char text[512];
    uint32_t ip = uint32_t(address.address);
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%d", ip >> 24, (ip >> 16) & 255, (ip >> 8) & 255, ip & 255,
                  int(address.port));
    signallingTransport_->SetParam("stun.servers", text);
    if (mediaTransport_) mediaTransport_->SetParam("stun.servers", text);
}

void tCallManager::InitCodecs() {
    Norvan::tiPhoneTermination* termination = nullptr;
    if (!phoneFramework || phoneFramework->GetTermination(0, &termination) != 0 || !termination) return;
    termination->ClearCodecsList();
    Norvan::tMediaControlCodec codec;
    for (int i = 0; mediaManager && mediaManager->GetCodec(i, &codec); ++i) termination->AppendCodec(&codec);
}

Norvan::tiChatRoomControl* tCallManager::ChatRooms() {
    void* control = nullptr;
    if (!engine_ || Engine()->GetSignalingControl(Norvan::kSignControlChatRoom, &control) != 0) return nullptr;
    return static_cast<Norvan::tiChatRoomControl*>(control);
}

Norvan::tiPrivateRoomControl* tCallManager::PrivateRooms() {
    void* control = nullptr;
    if (!engine_ || Engine()->GetSignalingControl(Norvan::kSignControlPrivateRoom, &control) != 0) return nullptr;
    return static_cast<Norvan::tiPrivateRoomControl*>(control);
}

void tCallManager::LeaveCallRoom(const std::string& room) {
    if (closing_) return;
    Post(23, reinterpret_cast<uint64_t>(strDup(room.c_str())));
}

}  // namespace Tandemo
