#pragma once

// "Tls": a TLS client over any lower channel. It passes data in the clear
// until its user starts TLS through the 'TLSc' control (STARTTLS), then
// checks the server's chain against the trusted roots and its name against
// the expected host.

#include <deque>
#include <string>
#include <vector>

#include <openssl/ssl.h>

#include "engine/transport/layers/layer_channel.h"
#include "engine/transport/route/transport_log.h"

namespace Norvan {
namespace Tls {

// "subject /CN=..., SHA-256 fingerprint AB:CD:...": a certificate as the log
// names it.
std::string DescribeCertificate(X509* cert);

class TlsSession : public tLayerChannel, public tiTlsChannelControl {
public:
    enum teTlsState { TLS_NONE = 0, TLS_WAIT = 1, TLS_CONNECTING = 2, TLS_CONNECTED = 3, TLS_ERROR = 4 };

    TlsSession(tiTaskManager* taskManager, tTransportChannelPtr lower, tLogPtr log, std::string caFile);
    ~TlsSession() override;

    bool StartSSL(const char* hostName, bool restartable) override;

    tTransportChannelPtr Clone() override;
    bool Bind(int port) override;
    bool Connect(const tsSockAddress& to) override;
    bool Send(const tsSockAddress& to, const void* data, unsigned long length) override;
    bool Close() override;
    void* GetTransportControl(int id) override;
    const char* GetProtocolName() override;

    teTlsState State();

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

    tLogPtr mLog;
    std::string mCaFile;
    kelvo::mutex mLock;
    teTlsState mState = TLS_NONE;
    bool mRestartable = false;
    std::string mHostName;
    SSL_CTX* mContext = nullptr;
    SSL* mSsl = nullptr;
    BIO* mBio = nullptr;
    std::deque<std::string> mQueued;
    std::string mCertificateProblem;
};

}  // namespace Tls

class tTlsFactory : public tAutoTransportFactory {
public:
    tTlsFactory(tiTaskManager* taskManager, tLogPtr log, std::string caFile);
    ~tTlsFactory() override;
    tTransportChannelPtr CreateChannel(const char* protocol, tTransportChannelPtr lower) override;

private:
    tiTaskManager* mTaskManager;
    tLogPtr mLog;
    std::string mCaFile;
};

// caFile: an extra PEM trust file besides the system's roots (may be empty).
tTransportFactoryPtr CreateTlsFactory(tiTaskManager* taskManager, tLogPtr log, const char* caFile = nullptr);

}  // namespace Norvan
