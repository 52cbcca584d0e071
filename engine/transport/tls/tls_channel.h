#pragma once

// "Tls": a TLS client over any lower channel. It passes data in the clear
// until its user starts TLS through the 'TLSc' control (STARTTLS), then
// checks the server's chain against the trusted roots and its name against
// the expected host.
// Bound, it serves instead: every connection the listening lower channel
// accepts gets its own server session, with the configured certificate and,
// when asked for, a client certificate checked against the same trust.

#include <deque>
#include <map>
#include <string>
#include <vector>

#include <openssl/ssl.h>

#include "engine/transport/layers/layer_channel.h"
#include "engine/transport/route/transport_log.h"

namespace Norvan {

struct tsTlsSettings {
    // An extra PEM trust file besides the system's roots (may be empty).
    std::string caFile;
    // The server's certificate chain and private key (PEM); listening needs both.
    std::string certFile;
    std::string keyFile;
    // A client without a trusted certificate is refused.
    bool requireClientCert = false;
};

namespace Tls {

// "subject /CN=..., SHA-256 fingerprint AB:CD:...": a certificate as the log
// names it.
std::string DescribeCertificate(X509* cert);

class TlsSession : public tLayerChannel, public tiTlsChannelControl {
public:
    enum teTlsState { TLS_NONE = 0, TLS_WAIT = 1, TLS_CONNECTING = 2, TLS_CONNECTED = 3, TLS_ERROR = 4 };

    TlsSession(tiTaskManager* taskManager, tTransportChannelPtr lower, tLogPtr log, tsTlsSettings settings);
    ~TlsSession() override;

    bool StartSSL(const char* hostName, bool restartable) override;

    tTransportChannelPtr Clone() override;
    bool Bind(int port) override;
    bool Connect(const tsSockAddress& to) override;
    bool Send(const tsSockAddress& to, const void* data, unsigned long length) override;
    bool Close() override;
    bool CheckConnection(const tsSockAddress& to) override;
    bool CloseConnection(const tsSockAddress& to) override;
    void* GetTransportControl(int id) override;
    const char* GetProtocolName() override;

    teTlsState State();
    // Listening: whether the session with that peer has finished its handshake.
    bool PeerConnected(const tsSockAddress& peer);

    // Why the server's certificate was refused during the handshake (its
    // subject, fingerprint and the check that failed); empty when it was not.
    // Set from OpenSSL's verify callback, inside the handshake.
    const std::string& CertificateProblem() const { return mCertificateProblem; }
    void SetCertificateProblem(const std::string& text) { mCertificateProblem = text; }

private:
    void OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                         unsigned long length) override;
    void OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address,
                            teConnState state) override;

    bool SetupSSLContext();
    int BeginSSL();
    // 1 done, 0 waiting for the peer, negative on error.
    int ContinueSSL();
    bool VerifyServerIdentity();
    void Cleanup();
    // Reads what OpenSSL can decrypt now into `pieces`.
    void ReadPending(std::vector<std::string>& pieces);
    // Writes queued plaintext; false on a hard error.
    bool FlushQueued();
    void Error(const char* where, int code);

    // One accepted connection of the listening lower channel.
    struct tPeer {
        SSL* ssl = nullptr;  // owns its BIO
        BIO* bio = nullptr;
        bool up = false;
        std::deque<std::string> queued;
    };
    bool SetupServerContext();
    void AddPeer(const tsSockAddress& peer);
    void FreePeer(tPeer& peer, bool notify);
    void FreePeers();
    // Feeds a peer's bytes; `up` when its handshake finished now, `drop` when
    // the connection must end.
    void ServeRead(const tsSockAddress& from, const void* data, unsigned long length, std::vector<std::string>& pieces,
                   bool& up, bool& drop);
    bool ServerSend(const tsSockAddress& to, const void* data, unsigned long length);
    static bool FlushPeer(tPeer& peer, const tLogPtr& log);

    tLogPtr mLog;
    tsTlsSettings mSettings;
    kelvo::mutex mLock;
    teTlsState mState = TLS_NONE;
    bool mRestartable = false;
    std::string mHostName;
    SSL_CTX* mContext = nullptr;
    SSL* mSsl = nullptr;
    BIO* mBio = nullptr;
    std::deque<std::string> mQueued;
    std::string mCertificateProblem;
    bool mListening = false;
    // Listened since the last Connect: what a client's connection brings
    // outside a session of its own is dropped, never passed on in the clear.
    bool mServed = false;
    SSL_CTX* mServerContext = nullptr;
    std::map<tsSockAddress, tPeer> mPeers;
};

}  // namespace Tls

class tTlsFactory : public tAutoTransportFactory {
public:
    tTlsFactory(tiTaskManager* taskManager, tLogPtr log, tsTlsSettings settings);
    ~tTlsFactory() override;
    tTransportChannelPtr CreateChannel(const char* protocol, tTransportChannelPtr lower) override;

private:
    tiTaskManager* mTaskManager;
    tLogPtr mLog;
    tsTlsSettings mSettings;
};

// caFile: an extra PEM trust file besides the system's roots (may be empty).
tTransportFactoryPtr CreateTlsFactory(tiTaskManager* taskManager, tLogPtr log, const char* caFile = nullptr);
tTransportFactoryPtr CreateTlsFactory(tiTaskManager* taskManager, tLogPtr log, const tsTlsSettings& settings);

}  // namespace Norvan
