#pragma once

// A tunnel server for the tests, on loopback on a free port, speaking the
// tunnel's wire format: a GET opens a download and gets its tag, POSTs carry
// form field "d" with ">" tag, sequence ":" Base64 messages. Whatever a
// channel uploads is echoed on its download (datagrams back to the address
// of their prefix). Keep-alive connections take a bounded number of requests
// and then close, so the client has to rotate them.

#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/transport/tunnel/tunnel_text.h"
#include "tests/engine/transport/raw_socket.h"

namespace transport_test {

class TunnelServer {
public:
    struct Options {
        bool gzip = false;            // compress the download (and expect compressed uploads)
        int maxRequests = 0;          // per upload connection; 0: no limit
        int keepAliveTimeout = 0;     // seconds announced; 0: none
        std::string firstLineExtra;   // more lines sent right after the tag line
        SSL_CTX* tls = nullptr;       // serve TLS with this context
    };

    explicit TunnelServer(Options options) : mOptions(options) {
        // TLS writes to a connection the client has closed must not end the
        // test program.
        if (mOptions.tls) signal(SIGPIPE, SIG_IGN);
        mListen = RawBound(SOCK_STREAM, &mPort);
        mAcceptThread = std::thread([this] { AcceptLoop(); });
    }
    ~TunnelServer() {
        mStop = true;
        {
            std::lock_guard<std::mutex> hold(mLock);
            for (int fd : mOpen) shutdown(fd, SHUT_RDWR);
        }
        mAcceptThread.join();
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> hold(mLock);
            threads.swap(mThreads);
        }
        for (std::thread& t : threads) t.join();
        std::lock_guard<std::mutex> hold(mLock);
        for (auto& d : mDownloads)
            if (d.second->gzipOpen) deflateEnd(&d.second->z);
        close(mListen);
    }

    uint16_t Port() const { return mPort; }

    std::vector<std::string> Gets() {
        std::lock_guard<std::mutex> hold(mLock);
        return mGets;
    }
    int PostConnections() {
        std::lock_guard<std::mutex> hold(mLock);
        return int(mPostConnections.size());
    }
    int Posts() {
        std::lock_guard<std::mutex> hold(mLock);
        return mPosts;
    }
    int GzipPosts() {
        std::lock_guard<std::mutex> hold(mLock);
        return mGzipPosts;
    }
    std::vector<std::string> Errors() {
        std::lock_guard<std::mutex> hold(mLock);
        return mErrors;
    }
    // Jumps in the sequence numbers of datagrams uploaded.
    int SequenceGaps() {
        std::lock_guard<std::mutex> hold(mLock);
        return mSequenceGaps;
    }
    std::vector<std::string> Controls() {
        std::lock_guard<std::mutex> hold(mLock);
        return mControls;
    }
    // Bytes (or datagrams joined) uploaded for a tag.
    std::string Uploaded(const std::string& tag) {
        std::lock_guard<std::mutex> hold(mLock);
        return mUploaded[tag];
    }
    // Sends raw lines on the download of a tag (already in the wire text).
    bool SendLines(const std::string& tag, const std::string& text) {
        std::shared_ptr<Download> d;
        {
            std::lock_guard<std::mutex> hold(mLock);
            auto it = mDownloads.find(tag);
            if (it == mDownloads.end()) return false;
            d = it->second;
        }
        Write(*d, text);
        return true;
    }

private:
    struct Download {
        int fd = -1;
        SSL* ssl = nullptr;
        bool datagram = false;
        bool gzipOpen = false;
        z_stream z{};
        std::mutex writeLock;
        int expectedSequence = 0;
    };

    void AcceptLoop() {
        pollfd p{mListen, POLLIN, 0};
        while (!mStop) {
            if (poll(&p, 1, 50) <= 0) continue;
            int fd = accept(mListen, nullptr, nullptr);
            if (fd < 0) continue;
            std::lock_guard<std::mutex> hold(mLock);
            mOpen.push_back(fd);
            int id = ++mConnections;
            mThreads.emplace_back([this, fd, id] { Serve(fd, id); });
        }
    }

    void Error(const std::string& e) {
        std::lock_guard<std::mutex> hold(mLock);
        mErrors.push_back(e);
    }

    static std::string Lower(std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return s;
    }

    // One connection's reads and writes, in the clear or over TLS.
    struct Conn {
        int fd;
        SSL* ssl;
        ssize_t Read(char* out, size_t size) {
            if (!ssl) return recv(fd, out, size, 0);
            int n = SSL_read(ssl, out, int(size));
            return n > 0 ? n : -1;
        }
    };
    static void WriteConn(int fd, SSL* ssl, const std::string& data) {
        if (!ssl) return WriteAll(fd, data);
        size_t done = 0;
        while (done < data.size()) {
            int n = SSL_write(ssl, data.data() + done, int(data.size() - done));
            if (n <= 0) return;
            done += size_t(n);
        }
    }

    void Serve(int fd, int id) {
        SSL* ssl = nullptr;
        if (mOptions.tls) {
            ssl = SSL_new(mOptions.tls);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) != 1) {
                SSL_free(ssl);
                return Finish(fd, nullptr);
            }
        }
        Conn conn{fd, ssl};
        std::string buffer;
        char chunk[65536];
        int requests = 0;
        bool keep = true;
        while (keep && !mStop) {
            size_t end;
            while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
                ssize_t n = conn.Read(chunk, sizeof chunk);
                if (n <= 0) return Finish(fd, ssl);
                buffer.append(chunk, size_t(n));
            }
            std::string head = buffer.substr(0, end + 2);
            buffer.erase(0, end + 4);
            std::string lower = Lower(head);
            if (head.compare(0, 4, "GET ") == 0) {
                Open(fd, ssl, head, lower);
                // The download stays open until the client ends it; nothing
                // is read from it (other threads write on it).
                pollfd p{fd, POLLIN, 0};
                while (!mStop && poll(&p, 1, 50) == 0) {
                }
                return Finish(fd, ssl);
            }
            if (head.compare(0, 5, "POST ") != 0) {
                Error("unknown request: " + head.substr(0, 40));
                return Finish(fd, ssl);
            }
            size_t at = lower.find("content-length:");
            if (at == std::string::npos) {
                Error("POST without length");
                return Finish(fd, ssl);
            }
            size_t length = std::stoul(head.substr(at + 15));
            while (buffer.size() < length) {
                ssize_t n = conn.Read(chunk, sizeof chunk);
                if (n <= 0) return Finish(fd, ssl);
                buffer.append(chunk, size_t(n));
            }
            std::string body = buffer.substr(0, length);
            buffer.erase(0, length);
            bool gzip = lower.find("content-encoding: gzip\r\n") != std::string::npos;
            {
                std::lock_guard<std::mutex> hold(mLock);
                ++mPosts;
                mGzipPosts += gzip;
                if (std::find(mPostConnections.begin(), mPostConnections.end(), id) == mPostConnections.end())
                    mPostConnections.push_back(id);
            }
            if (gzip && !Gunzip(body)) return Finish(fd, ssl);
            Take(body);
            ++requests;
            std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
            if (mOptions.maxRequests > 0 || mOptions.keepAliveTimeout > 0) {
                int left = mOptions.maxRequests > 0 ? mOptions.maxRequests - requests : 100;
                if (left <= 0) {
                    reply += "Connection: close\r\n";
                    keep = false;
                } else {
                    reply += "Keep-Alive: timeout=" + std::to_string(mOptions.keepAliveTimeout > 0 ? mOptions.keepAliveTimeout : 15) +
                             ", max=" + std::to_string(left) + "\r\nConnection: Keep-Alive\r\n";
                }
            }
            reply += "\r\nok";
            WriteConn(fd, ssl, reply);
        }
        Finish(fd, ssl);
    }

    void Finish(int fd, SSL* ssl) {
        std::lock_guard<std::mutex> hold(mLock);
        mOpen.erase(std::remove(mOpen.begin(), mOpen.end(), fd), mOpen.end());
        for (auto& d : mDownloads)
            if (d.second->fd == fd) {
                std::lock_guard<std::mutex> w(d.second->writeLock);
                d.second->fd = -1;
                d.second->ssl = nullptr;
            }
        if (ssl) SSL_free(ssl);
        close(fd);
    }

    void Open(int fd, SSL* ssl, const std::string& head, const std::string& lower) {
        auto d = std::make_shared<Download>();
        d->fd = fd;
        d->ssl = ssl;
        d->datagram = head.find("&o=4 ") != std::string::npos;
        std::string tag;
        {
            std::lock_guard<std::mutex> hold(mLock);
            mGets.push_back(head);
            tag = "T" + std::to_string(++mTags);
            mDownloads[tag] = d;
        }
        bool gzip = mOptions.gzip || lower.find("accept-encoding: gzip\r\n") != std::string::npos;
        std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n";
        if (gzip) reply += "Content-Encoding: gzip\r\n";
        reply += "\r\n";
        if (gzip) {
            static const char kHeader[10] = {0x1F, char(0x8B), 8, 0, 0, 0, 0, 0, 0, 3};
            reply.append(kHeader, 10);
            deflateInit2(&d->z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
            d->gzipOpen = true;
        }
        {
            std::lock_guard<std::mutex> w(d->writeLock);
            WriteConn(fd, ssl, reply);
        }
        Write(*d, "c:sn=10.1.2.3&sp=40000&i=" + tag + "&o=" + (d->datagram ? "4" : "0") + "\n" + mOptions.firstLineExtra);
    }

    void Write(Download& d, const std::string& text) {
        std::lock_guard<std::mutex> w(d.writeLock);
        if (d.fd < 0) return;
        if (!d.gzipOpen) return WriteConn(d.fd, d.ssl, text);
        std::string out;
        d.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        d.z.avail_in = uInt(text.size());
        unsigned char area[16384];
        do {
            d.z.next_out = area;
            d.z.avail_out = sizeof area;
            deflate(&d.z, Z_SYNC_FLUSH);
            out.append(reinterpret_cast<char*>(area), sizeof area - d.z.avail_out);
        } while (d.z.avail_out == 0);
        WriteConn(d.fd, d.ssl, out);
    }

    bool Gunzip(std::string& body) {
        if (body.size() < 18 || uint8_t(body[0]) != 0x1F || uint8_t(body[1]) != 0x8B) {
            Error("bad gzip upload");
            return false;
        }
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = reinterpret_cast<Bytef*>(&body[10]);
        z.avail_in = uInt(body.size() - 18);
        std::string out;
        unsigned char area[65536];
        int r;
        do {
            z.next_out = area;
            z.avail_out = sizeof area;
            r = inflate(&z, Z_FINISH);
            out.append(reinterpret_cast<char*>(area), sizeof area - z.avail_out);
        } while (r == Z_BUF_ERROR || (r == Z_OK && z.avail_out == 0));
        inflateEnd(&z);
        const unsigned char* tail = reinterpret_cast<const unsigned char*>(body.data() + body.size() - 8);
        uint32_t crc = tail[0] | (tail[1] << 8) | (tail[2] << 16) | (uint32_t(tail[3]) << 24);
        uint32_t size = tail[4] | (tail[5] << 8) | (tail[6] << 16) | (uint32_t(tail[7]) << 24);
        if (r != Z_STREAM_END || size != out.size() ||
            crc != uint32_t(crc32(0, reinterpret_cast<const Bytef*>(out.data()), uInt(out.size())))) {
            Error("gzip upload does not check");
            return false;
        }
        body.swap(out);
        return true;
    }

    // One form body: d=">" tag "\n" sequence ":" Base64, messages joined by "\n".
    void Take(const std::string& body) {
        if (body.compare(0, 2, "d=") != 0) return Error("form without d");
        std::string value = Norvan::Tunnel::UrlDecodeString(body.substr(2));
        size_t pos = 0;
        while (pos < value.size()) {
            size_t tagEnd = value.find('\n', pos);
            if (value[pos] != '>' || tagEnd == std::string::npos) return Error("message without tag");
            std::string tag = value.substr(pos + 1, tagEnd - pos - 1);
            size_t end = value.find('\n', tagEnd + 1);
            if (end == std::string::npos) end = value.size();
            std::string message = value.substr(tagEnd + 1, end - tagEnd - 1);
            pos = end + 1;
            size_t colon = message.find(':');
            if (colon == std::string::npos) return Error("message without sequence");
            int sequence = std::stoi(message.substr(0, colon));
            std::string data = Norvan::Tunnel::Base64::decode(message.substr(colon + 1));
            std::shared_ptr<Download> d;
            {
                std::lock_guard<std::mutex> hold(mLock);
                auto it = mDownloads.find(tag);
                if (it == mDownloads.end()) {
                    mErrors.push_back("unknown tag " + tag);
                    continue;
                }
                d = it->second;
                // A datagram tunnel may drop what waits for an upload: a
                // jump there is a gap, in a stream an error.
                if (sequence != d->expectedSequence && d->datagram)
                    ++mSequenceGaps;
                else if (sequence != d->expectedSequence)
                    mErrors.push_back("sequence " + std::to_string(sequence) + " instead of " +
                                      std::to_string(d->expectedSequence));
                d->expectedSequence = (sequence + 1) % 999;
            }
            std::string payload = d->datagram && data.size() >= 10 ? data.substr(10) : data;
            if (payload == "c:disconnect") {
                std::lock_guard<std::mutex> hold(mLock);
                mControls.push_back(tag + " disconnect");
                continue;
            }
            {
                std::lock_guard<std::mutex> hold(mLock);
                mUploaded[tag] += payload;
            }
            // Echo: in lines of at most 3000 bytes for a stream, one line per datagram.
            std::string lines;
            if (d->datagram) {
                lines = Norvan::Tunnel::Base64::encode(data) + "\n";
            } else {
                for (size_t i = 0; i < data.size(); i += 3000)
                    lines += Norvan::Tunnel::Base64::encode(data.substr(i, 3000)) + "\n";
            }
            Write(*d, lines);
        }
    }

    Options mOptions;
    uint16_t mPort = 0;
    int mListen = -1;
    std::atomic<bool> mStop{false};
    std::thread mAcceptThread;
    std::mutex mLock;
    std::vector<std::thread> mThreads;
    std::vector<int> mOpen;
    std::vector<std::string> mGets;
    std::vector<int> mPostConnections;
    int mPosts = 0, mGzipPosts = 0, mTags = 0, mConnections = 0;
    std::map<std::string, std::shared_ptr<Download>> mDownloads;
    std::map<std::string, std::string> mUploaded;
    std::vector<std::string> mErrors;
    int mSequenceGaps = 0;
    std::vector<std::string> mControls;
};

}  // namespace transport_test
