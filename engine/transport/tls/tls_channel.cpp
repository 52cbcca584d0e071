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

TlsSession::TlsSession(tiTaskManager* taskManager, tTransportChannelPtr lower, tLogPtr log, tsTlsSettings settings)
    : tLayerChannel(taskManager, std::move(lower)), mLog(std::move(log)), mSettings(std::move(settings)) {}

TlsSession::~TlsSession() {
    {
        kelvo::scoped_lock lock(mLock);
        Cleanup();
        FreePeers();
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
    if (!mSettings.caFile.empty() && SSL_CTX_load_verify_locations(ctx, mSettings.caFile.c_str(), nullptr) != 1) {
        LC_TLOG(mLog, "Transport: TLS trust file [%s] cannot be loaded", mSettings.caFile.c_str());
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

bool TlsSession::SetupServerContext() {
    if (mServerContext) return true;
    if (mSettings.certFile.empty() || mSettings.keyFile.empty()) {
        LC_TLOG(mLog, "Transport: TLS server certificate or key not configured");
        return false;
    }
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) return false;
    const char* failed = nullptr;
    if (SSL_CTX_use_certificate_chain_file(ctx, mSettings.certFile.c_str()) != 1)
        failed = mSettings.certFile.c_str();
    else if (SSL_CTX_use_PrivateKey_file(ctx, mSettings.keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
             SSL_CTX_check_private_key(ctx) != 1)
        failed = mSettings.keyFile.c_str();
    if (failed) {
        char reason[256] = "";
        ERR_error_string_n(ERR_peek_last_error(), reason, sizeof reason);
        LC_TLOG(mLog, "Transport: TLS server file [%s] cannot be used: %s", failed, reason);
        ERR_clear_error();
        SSL_CTX_free(ctx);
        return false;
    }
    if (mSettings.requireClientCert) {
        // Client certificates chain to the same trust as servers' do.
        SSL_CTX_set_default_verify_paths(ctx);
        if (!mSettings.caFile.empty() && SSL_CTX_load_verify_locations(ctx, mSettings.caFile.c_str(), nullptr) != 1) {
            LC_TLOG(mLog, "Transport: TLS trust file [%s] cannot be loaded", mSettings.caFile.c_str());
            SSL_CTX_free(ctx);
            return false;
        }
        if (!mSettings.caFile.empty()) {
            if (STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(mSettings.caFile.c_str()))
                SSL_CTX_set_client_CA_list(ctx, names);
        }
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, VerifyPeerCallback);
    } else {
        SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    }
    SSL_CTX_set_verify_depth(ctx, 4);
    SSL_CTX_set_max_send_fragment(ctx, 8192);
    SSL_CTX_set_cipher_list(ctx, kCipherList);
    mServerContext = ctx;
    return true;
}

bool TlsSession::Bind(int port) {
    {
        kelvo::scoped_lock lock(mLock);
        if (mState != TLS_NONE || mListening) return false;
        if (!SetupServerContext()) return false;
        mListening = mServed = true;
    }
    if (mLower->Bind(port)) return true;
    kelvo::scoped_lock lock(mLock);
    mListening = false;
    return false;
}

bool TlsSession::PeerConnected(const tsSockAddress& peer) {
    kelvo::scoped_lock lock(mLock);
    auto it = mPeers.find(peer);
    return it != mPeers.end() && it->second.up;
}

void TlsSession::AddPeer(const tsSockAddress& address) {
    auto old = mPeers.find(address);
    if (old != mPeers.end()) {
        FreePeer(old->second, false);
        mPeers.erase(old);
    }
    tPeer peer;
    peer.bio = BIO_new_channel(mLower, address);
    peer.ssl = peer.bio ? SSL_new(mServerContext) : nullptr;
    if (!peer.ssl) {
        if (peer.bio) BIO_free(peer.bio);
        LC_TLOG(mLog, "Transport: TLS session for a client cannot be made");
        return;
    }
    SSL_set_ex_data(peer.ssl, 0, this);
    SSL_set_bio(peer.ssl, peer.bio, peer.bio);
    SSL_set_mode(peer.ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_set_accept_state(peer.ssl);
    mPeers[address] = peer;
}

void TlsSession::FreePeer(tPeer& peer, bool notify) {
    if (notify && peer.up && peer.ssl) SSL_shutdown(peer.ssl);
    if (peer.ssl) SSL_free(peer.ssl);
    peer.ssl = nullptr;
    peer.bio = nullptr;
    peer.up = false;
    peer.queued.clear();
}

void TlsSession::FreePeers() {
    for (auto& p : mPeers) FreePeer(p.second, false);
    mPeers.clear();
    if (mServerContext) {
        SSL_CTX_free(mServerContext);
        mServerContext = nullptr;
    }
    mListening = false;
}

void TlsSession::ServeRead(const tsSockAddress& from, const void* data, unsigned long length,
                           std::vector<std::string>& pieces, bool& up, bool& drop) {
    auto it = mPeers.find(from);
    if (it == mPeers.end()) return;
    tPeer& peer = it->second;
    BIO_channel_feed(peer.bio, data, length);
    char text[64];
    if (!peer.up) {
        ERR_clear_error();
        mCertificateProblem.clear();
        int r = SSL_accept(peer.ssl);
        int e = SSL_get_error(peer.ssl, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return;
        if (e != SSL_ERROR_NONE || (mSettings.requireClientCert && SSL_get_verify_result(peer.ssl) != X509_V_OK)) {
            char reason[256] = "";
            ERR_error_string_n(ERR_peek_last_error(), reason, sizeof reason);
            LC_TLOG(mLog, "Transport: TLS handshake with client %s failed: %s", from.toString(text, sizeof text),
                    reason);
            if (!mCertificateProblem.empty())
                LC_TLOG(mLog, "Transport: the client certificate of %s is not trusted: %s", text,
                        mCertificateProblem.c_str());
            FreePeer(peer, false);
            mPeers.erase(it);
            drop = true;
            return;
        }
        LC_TLOG(mLog, "Transport: TLS client %s connected", from.toString(text, sizeof text));
        peer.up = true;
        up = true;
    }
    char buffer[4096];
    for (;;) {
        ERR_clear_error();
        int r = SSL_read(peer.ssl, buffer, int(sizeof buffer - 1));
        if (r > 0) {
            buffer[r] = 0;
            pieces.emplace_back(buffer, size_t(r));
            continue;
        }
        int e = SSL_get_error(peer.ssl, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) break;
        // The client ended its session (close_notify) or broke it.
        LC_TLOG(mLog, "Transport: TLS session with client %s ended (%d)", from.toString(text, sizeof text), e);
        drop = true;
        break;
    }
    if (!drop && !FlushPeer(peer, mLog)) drop = true;
    if (drop) {
        FreePeer(peer, false);
        mPeers.erase(it);
    }
}

bool TlsSession::FlushPeer(tPeer& peer, const tLogPtr& log) {
    while (!peer.queued.empty()) {
        std::string& first = peer.queued.front();
        int r = SSL_write(peer.ssl, first.data(), int(first.size()));
        if (r > 0) {
            if (size_t(r) == first.size())
                peer.queued.pop_front();
            else
                first.erase(0, size_t(r));
            continue;
        }
        int e = SSL_get_error(peer.ssl, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return true;
        LC_TLOG(log, "Transport: (Send) SSL_ERROR: code %d, result %d", r, e);
        return false;
    }
    return true;
}

bool TlsSession::ServerSend(const tsSockAddress& to, const void* data, unsigned long length) {
    auto it = mPeers.find(to);
    if (it == mPeers.end() || !it->second.up) return false;
    if (length == 0) return true;
    tPeer& peer = it->second;
    peer.queued.emplace_back(static_cast<const char*>(data), length);
    return FlushPeer(peer, mLog);
}

bool TlsSession::Connect(const tsSockAddress& to) {
    if (to.IsEmpty()) return false;
    {
        kelvo::scoped_lock lock(mLock);
        mServed = false;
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
        if (mListening) return ServerSend(to, data, length);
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
        for (auto& p : mPeers) FreePeer(p.second, true);
        FreePeers();
        Cleanup();
        mState = mRestartable ? TLS_WAIT : TLS_NONE;
    }
    return mLower->Close();
}

bool TlsSession::CheckConnection(const tsSockAddress& to) {
    {
        kelvo::scoped_lock lock(mLock);
        if (mListening) {
            auto it = mPeers.find(to);
            if (it == mPeers.end() || !it->second.up) return false;
        }
    }
    return mLower->CheckConnection(to);
}

bool TlsSession::CloseConnection(const tsSockAddress& to) {
    bool served = false;
    {
        kelvo::scoped_lock lock(mLock);
        auto it = mPeers.find(to);
        if (it != mPeers.end()) {
            FreePeer(it->second, true);
            mPeers.erase(it);
            served = true;
        }
    }
    // A client that answers our close_notify at once may have ended its
    // connection before we close it: closed all the same.
    const bool closed = mLower->CloseConnection(to);
    return closed || served;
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
    auto* copy = new TlsSession(mTaskManager, lower, mLog, mSettings);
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
    bool serving = false, drop = false;
    {
        kelvo::scoped_lock lock(mLock);
        if (mListening) {
            // Nothing of a client reaches ours in the clear.
            if (!from) return;
            serving = true;
            ServeRead(*from, data, length, pieces, tlsUp, drop);
        } else if (mServed) {
            // Its listening ended (closed, or the socket went): the lower
            // connections may still report before they are gone.
            return;
        }
    }
    if (serving) {
        if (tlsUp) ConnectNotify(from, CS_CONNECTED, false);
        for (const std::string& piece : pieces) ReadNotify(from, piece.data(), piece.size());
        if (drop) mLower->CloseConnection(*from);
        return;
    }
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
    bool serving = false;
    {
        kelvo::scoped_lock lock(mLock);
        if (mListening) {
            // A client is heard of once its handshake is done; its
            // connection's end and the listening port's state pass on.
            if (state == CS_CONNECTED) {
                if (address) AddPeer(*address);
                return;
            }
            if (state == CS_CLOSED && address) {
                auto it = mPeers.find(*address);
                if (it != mPeers.end()) {
                    FreePeer(it->second, false);
                    mPeers.erase(it);
                }
            } else if (state == CS_CLOSED) {
                FreePeers();
            }
            serving = true;
        } else if (mServed && state == CS_CONNECTED) {
            return;  // a client's connection after the listening ended
        }
    }
    if (serving) {
        ConnectNotify(address, state, false);
        return;
    }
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

tTlsFactory::tTlsFactory(tiTaskManager* taskManager, tLogPtr log, tsTlsSettings settings)
    : mTaskManager(taskManager), mLog(std::move(log)), mSettings(std::move(settings)) {
    if (g_TlsCounter.fetch_add(1) == 0) InitializeSSL();
}

tTlsFactory::~tTlsFactory() {
    if (g_TlsCounter.fetch_sub(1) == 1) CleanupSSL();
}

tTransportChannelPtr tTlsFactory::CreateChannel(const char* protocol, tTransportChannelPtr lower) {
    if (!lower || !SameProtocol(protocol, "Tls")) return nullptr;
    return tTransportChannelPtr(new Tls::TlsSession(mTaskManager, lower, mLog, mSettings));
}

tTransportFactoryPtr CreateTlsFactory(tiTaskManager* taskManager, tLogPtr log, const char* caFile) {
    tsTlsSettings settings;
    settings.caFile = caFile ? caFile : "";
    return CreateTlsFactory(taskManager, std::move(log), settings);
}

tTransportFactoryPtr CreateTlsFactory(tiTaskManager* taskManager, tLogPtr log, const tsTlsSettings& settings) {
    return tTransportFactoryPtr(new tTlsFactory(taskManager, std::move(log), settings));
}

}  // namespace Norvan
