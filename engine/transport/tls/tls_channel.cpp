#include "engine/transport/tls/tls_channel.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "engine/transport/tls/channel_bio.h"
#include "engine/transport/tls/tls_library.h"

namespace Norvan {
namespace Tls {

namespace {

const char kCipherList[] = "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH";

// A refused server certificate is described for the log: its subject, its
// SHA-256 fingerprint and why it was refused.
int VerifyPeerCallback(int preverifyOk, X509_STORE_CTX* store) {
    if (preverifyOk) return preverifyOk;
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* session = ssl ? static_cast<TlsSession*>(SSL_get_ex_data(ssl, 0)) : nullptr;
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    if (session && leaf && session->CertificateProblem().empty())
        session->SetCertificateProblem(DescribeCertificate(leaf) + ": " +
                                       X509_verify_cert_error_string(X509_STORE_CTX_get_error(store)));
    return preverifyOk;
}

}  // namespace

std::string DescribeCertificate(X509* cert) {
    char subject[512] = "";
    X509_NAME_oneline(X509_get_subject_name(cert), subject, sizeof subject);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    std::string fingerprint;
    if (X509_digest(cert, EVP_sha256(), digest, &length) == 1) {
        static const char kHex[] = "0123456789ABCDEF";
        for (unsigned i = 0; i < length; ++i) {
            if (i) fingerprint += ':';
            fingerprint += kHex[digest[i] >> 4];
            fingerprint += kHex[digest[i] & 15];
        }
    }
    return std::string("subject ") + subject + ", SHA-256 fingerprint " + fingerprint;
}

TlsSession::TlsSession(tiTaskManager* taskManager, tTransportChannelPtr lower, tLogPtr log, std::string caFile)
    : tLayerChannel(taskManager, std::move(lower)), mLog(std::move(log)), mCaFile(std::move(caFile)) {}

TlsSession::~TlsSession() {
    {
        kelvo::scoped_lock lock(mLock);
        Cleanup();
    }
    mLower->SetClient(nullptr);
    mLower->Close();
}

TlsSession::teTlsState TlsSession::State() {
    kelvo::scoped_lock lock(mLock);
    return mState;
}

void TlsSession::Error(const char* where, int code) {
    LC_TLOG(mLog, "Transport: TlsSession::Error(%s, %d)", where, code);
}

bool TlsSession::SetupSSLContext() {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) return false;
    // Trust: the system's roots and, when configured, one extra PEM file.
    SSL_CTX_set_default_verify_paths(ctx);
    if (!mCaFile.empty() && SSL_CTX_load_verify_locations(ctx, mCaFile.c_str(), nullptr) != 1) {
        LC_TLOG(mLog, "Transport: TLS trust file [%s] cannot be loaded", mCaFile.c_str());
        SSL_CTX_free(ctx);
        return false;
    }
    SSL_CTX_set_max_send_fragment(ctx, 8192);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, VerifyPeerCallback);
    SSL_CTX_set_verify_depth(ctx, 4);
    SSL_CTX_set_cipher_list(ctx, kCipherList);
    mContext = ctx;
    return true;
}

int TlsSession::BeginSSL() {
    LC_TLOG(mLog, "Transport: BeginSSL: %s", mHostName.c_str());
    if (!mContext && !SetupSSLContext()) {
        Cleanup();
        return -1;
    }
    if (!mBio) {
        Cleanup();
        return -1;
    }
    mSsl = SSL_new(mContext);
    if (!mSsl) {
        Cleanup();
        return -1;
    }
    SSL_set_ex_data(mSsl, 0, this);
    mCertificateProblem.clear();
    SSL_set_bio(mSsl, mBio, mBio);
    // Server name indication, so that name-based servers present the right
    // certificate.
    if (!mHostName.empty()) SSL_set_tlsext_host_name(mSsl, mHostName.c_str());
    SSL_set_mode(mSsl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    return ContinueSSL();
}

int TlsSession::ContinueSSL() {
    tTransportChannelPtr self(this);
    LC_TLOG(mLog, "Transport: ContinueSSL");
    if (!mSsl) {
        LC_TLOG(mLog, "Transport: ContinueSSL error %d ", 0);
        return -1;
    }
    ERR_clear_error();
    int r = SSL_connect(mSsl);
    int e = SSL_get_error(mSsl, r);
    if (e == SSL_ERROR_WANT_WRITE) {
        LC_TLOG(mLog, "Transport:  ContinueSSL error want write");
        return 0;
    }
    if (e == SSL_ERROR_WANT_READ) {
        LC_TLOG(mLog, "Transport:  ContinueSSL error want read");
        return 0;
    }
    if (e == SSL_ERROR_NONE) {
        LC_TLOG(mLog, "Transport: ContinueSSL success");
        if (!VerifyServerIdentity()) {
            LC_TLOG(mLog, "Transport: TLS post connection check failed");
            Cleanup();
            return -1;
        }
        // The caller reports CS_CONNECTED once the lock is released.
        mState = TLS_CONNECTED;
        return 1;
    }
    long verify = SSL_get_verify_result(mSsl);
    char reason[256] = "";
    ERR_error_string_n(ERR_peek_last_error(), reason, sizeof reason);
    LC_TLOG(mLog, "Transport: ContinueSSL error %d ", r);
    LC_TLOG(mLog, "Transport: TLS handshake with [%s] failed: %s (certificate check: %s)", mHostName.c_str(), reason,
            X509_verify_cert_error_string(verify));
    if (!mCertificateProblem.empty())
        LC_TLOG(mLog, "Transport: the server certificate of [%s] is not trusted: %s", mHostName.c_str(),
                mCertificateProblem.c_str());
    return r < 0 ? r : -1;
}

bool TlsSession::VerifyServerIdentity() {
    if (mHostName.empty() || !mSsl) return false;
    X509* cert = SSL_get1_peer_certificate(mSsl);
    if (!cert) return false;
    bool nameOk = X509_check_host(cert, mHostName.c_str(), mHostName.size(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS,
                                  nullptr) == 1;
    if (!nameOk)
        LC_TLOG(mLog, "Transport: TLS certificate does not match host [%s]: %s", mHostName.c_str(),
                DescribeCertificate(cert).c_str());
    X509_free(cert);
    return nameOk && SSL_get_verify_result(mSsl) == X509_V_OK;
}

void TlsSession::Cleanup() {
    LC_TLOG(mLog, "Transport: SSL Cleanup");
    mState = TLS_NONE;
    if (mSsl) {
        SSL_free(mSsl);  // frees the BIO too
        mSsl = nullptr;
        mBio = nullptr;
    } else if (mBio) {
        BIO_free(mBio);
        mBio = nullptr;
    }
    if (mContext) {
        SSL_CTX_free(mContext);
        mContext = nullptr;
    }
    mQueued.clear();
}

bool TlsSession::StartSSL(const char* hostName, bool restartable) {
    tTransportChannelPtr self(this);
    kelvo::scoped_lock lock(mLock);
    if (mState != TLS_NONE) return false;
    mHostName = hostName ? hostName : "";
    mRestartable = restartable;
    mState = TLS_CONNECTING;
    int r = BeginSSL();
    if (r < 0) {
        Error("BeginSSL", r);
        mState = TLS_ERROR;
        return false;
    }
    if (r > 0) {
        tsSockAddress destination = BIO_channel_destination(mBio);
        ConnectNotify(&destination, CS_CONNECTED, true);
    }
    return true;
}

bool TlsSession::Bind(int port) {
    (void)port;
    return false;
}

bool TlsSession::Connect(const tsSockAddress& to) {
    if (to.IsEmpty()) return false;
    {
        kelvo::scoped_lock lock(mLock);
        if (mSsl) {
            bool started = mState != TLS_NONE;
            Cleanup();
            mState = started && mRestartable ? TLS_WAIT : TLS_NONE;
        } else if (mBio) {
            BIO_free(mBio);
            mBio = nullptr;
        }
        mBio = BIO_new_channel(mLower, to);
        if (!mBio) return false;
    }
    return mLower->Connect(to);
}

bool TlsSession::FlushQueued() {
    while (!mQueued.empty() && mSsl) {
        std::string& first = mQueued.front();
        int r = SSL_write(mSsl, first.data(), int(first.size()));
        if (r > 0) {
            if (size_t(r) == first.size())
                mQueued.pop_front();
            else
                first.erase(0, size_t(r));
            continue;
        }
        int e = SSL_get_error(mSsl, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return true;
        LC_TLOG(mLog, "Transport: (Send) SSL_ERROR: code %d, result %d", r, e);
        return false;
    }
    return true;
}

bool TlsSession::Send(const tsSockAddress& to, const void* data, unsigned long length) {
    {
        kelvo::scoped_lock lock(mLock);
        if (mState != TLS_NONE) {
            if (mState != TLS_CONNECTED) return false;
            if (length == 0) return true;
            if (!mSsl) return false;
            const char* p = static_cast<const char*>(data);
            if (!mQueued.empty()) {
                // Keep the order: new data waits behind what is queued.
                mQueued.emplace_back(p, length);
                return FlushQueued();
            }
            unsigned long done = 0;
            while (done < length) {
                int r = SSL_write(mSsl, p + done, int(length - done));
                if (r > 0) {
                    done += static_cast<unsigned long>(r);
                    continue;
                }
                int e = SSL_get_error(mSsl, r);
                if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
                    // Finished once the peer's next data has been read.
                    LC_TLOG(mLog, "Transport: (Send) SSL_ERROR: code %d, result %d", r, e);
                    mQueued.emplace_back(p + done, length - done);
                    return true;
                }
                LC_TLOG(mLog, "Transport: (Send) SSL_ERROR: code %d, result %d", r, e);
                return false;
            }
            return true;
        }
    }
    return mLower->Send(to, data, length);
}

bool TlsSession::Close() {
    {
        kelvo::scoped_lock lock(mLock);
        // The peer hears the session end (close_notify) before the
        // connection does; without it a server reads a cut.
        if (mSsl && mState == TLS_CONNECTED) SSL_shutdown(mSsl);
        Cleanup();
        mState = mRestartable ? TLS_WAIT : TLS_NONE;
    }
    return mLower->Close();
}

void* TlsSession::GetTransportControl(int id) {
    if (id == kControlTls) return static_cast<tiTlsChannelControl*>(this);
    return mLower->GetTransportControl(id);
}

const char* TlsSession::GetProtocolName() {
    const char* name = mLower ? mLower->GetProtocolName() : nullptr;
    if (!name) return "INVALID PROTOCOL (SSL CHANNEL)";
    if (SameProtocol(name, "tcp")) return "ssltcp";
    if (SameProtocol(name, "udp")) return "ssludp";
    return name;
}

tTransportChannelPtr TlsSession::Clone() {
    tTransportChannelPtr lower = mLower->Clone();
    if (!lower) return nullptr;
    auto* copy = new TlsSession(mTaskManager, lower, mLog, mCaFile);
    tTransportChannelPtr held(copy);
    copy->SetClient(GetClient());
    copy->mRestartable = mRestartable;
    copy->mHostName = mHostName;
    return held;
}

void TlsSession::ReadPending(std::vector<std::string>& pieces) {
    char buffer[4096];
    for (;;) {
        if (!mSsl) return;
        int r = SSL_read(mSsl, buffer, int(sizeof buffer - 1));
        if (r <= 0) return;
        buffer[r] = 0;
        pieces.emplace_back(buffer, size_t(r));
    }
}

void TlsSession::OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                                 unsigned long length) {
    (void)channel;
    tTransportChannelPtr self(this);
    std::vector<std::string> pieces;
    bool closeLower = false;
    bool tlsUp = false;
    tsSockAddress destination;
    {
        kelvo::scoped_lock lock(mLock);
        if (mState == TLS_NONE) {
            // Clear pass-through until TLS is started.
        } else {
            BIO_channel_feed(mBio, data, length);
            if (mState == TLS_CONNECTED) {
                ReadPending(pieces);
                FlushQueued();
            } else if (mState == TLS_CONNECTING) {
                int r = ContinueSSL();
                if (r > 0) {
                    tlsUp = true;
                    destination = BIO_channel_destination(mBio);
                    ReadPending(pieces);
                    FlushQueued();
                } else if (r < 0) {
                    Error("ContinueSSL", r);
                    mState = TLS_ERROR;
                    closeLower = true;
                }
            }
            data = nullptr;
        }
    }
    if (data) {
        ReadNotify(from, data, length);
        return;
    }
    // The client hears that TLS is up before the first data that follows.
    if (tlsUp) ConnectNotify(&destination, CS_CONNECTED, false);
    for (const std::string& piece : pieces) ReadNotify(from, piece.data(), piece.size());
    if (closeLower) mLower->Close();
}

void TlsSession::OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address, teConnState state) {
    (void)channel;
    tTransportChannelPtr self(this);
    if (state == CS_CONNECTED) {
        bool failed = false;
        {
            kelvo::scoped_lock lock(mLock);
            if (mState == TLS_WAIT) {
                mState = TLS_CONNECTING;
                int r = BeginSSL();
                if (r < 0) {
                    Error("BeginSSL", r);
                    mState = TLS_ERROR;
                    failed = true;
                } else if (r == 0) {
                    return;
                } else {
                    tsSockAddress destination = BIO_channel_destination(mBio);
                    ConnectNotify(&destination, CS_CONNECTED, true);
                    return;
                }
            }
        }
        ConnectNotify(failed ? nullptr : address, failed ? CS_CLOSED : CS_CONNECTED, false);
        return;
    }
    if (state == CS_CLOSED) {
        if (!address) {
            // The session is over with its connection; a later connection
            // starts a fresh one (at once when restartable).
            kelvo::scoped_lock lock(mLock);
            if (mState != TLS_NONE) {
                Cleanup();
                mState = mRestartable ? TLS_WAIT : TLS_NONE;
            }
        }
        ConnectNotify(nullptr, CS_CLOSED, false);
    }
}

}  // namespace Tls

tTlsFactory::tTlsFactory(tiTaskManager* taskManager, tLogPtr log, std::string caFile)
    : mTaskManager(taskManager), mLog(std::move(log)), mCaFile(std::move(caFile)) {
    if (g_TlsCounter.fetch_add(1) == 0) InitializeSSL();
}

tTlsFactory::~tTlsFactory() {
    if (g_TlsCounter.fetch_sub(1) == 1) CleanupSSL();
}

tTransportChannelPtr tTlsFactory::CreateChannel(const char* protocol, tTransportChannelPtr lower) {
    if (!lower || !SameProtocol(protocol, "Tls")) return nullptr;
    return tTransportChannelPtr(new Tls::TlsSession(mTaskManager, lower, mLog, mCaFile));
}

tTransportFactoryPtr CreateTlsFactory(tiTaskManager* taskManager, tLogPtr log, const char* caFile) {
    return tTransportFactoryPtr(new tTlsFactory(taskManager, std::move(log), caFile ? caFile : ""));
}

}  // namespace Norvan
