/*
 * Implements a TCP or UDP channel over one IPv4 descriptor, driven by poll events from its
 * factory. Bind and Connect make the descriptor under mLock, then leave poll registration and the
 * first state report to RunStart, usually as a task. After that OnSocketEvent reads, writes,
 * accepts or completes a connect as mState tells it. A bound TCP socket keeps a child tSocket per
 * accepted peer, passes sends and closes for that peer to the child, and relays the child's events
 * to its own client. Some methods lock mLock again while a caller holds it, so it must be a
 * recursive mutex.
 */
#include "engine/transport/socket/socket_channel.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/base/net/net_utils.h"
#include "engine/transport/socket/socket_setup.h"

namespace Norvan {

namespace {

// tsSockAddress holds address and port in host order, the system wants network order: port 5060
// (0x13C4) goes out as the bytes 13 C4. FromSockaddr undoes this.
sockaddr_in ToSockaddr(const tsSockAddress& a) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(a.port);
    sa.sin_addr.s_addr = htonl(a.Ip());
    return sa;
}

tsSockAddress FromSockaddr(const sockaddr_in& sa) {
    return tsSockAddress(ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port));
}

// Errors that mean "nothing moved this time".
bool IsTransient(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }
// Refused and unreachable count as well, so a stream send that meets them queues its bytes instead
// of failing.
bool CountsAsNothing(int error) {
    return IsTransient(error) || error == ECONNREFUSED || error == EHOSTUNREACH;
}

}  // namespace

tSocket::tSocket(tSocketsThread* factory, bool udp)
    : tAutoTransportChannel(factory->TaskManager()), mFactory(factory), mLog(factory->Log()), mUdp(udp) {}

// Wraps an accepted connection, which starts out connected without Bind or Connect. The socket
// takes over the descriptor and closes it in CloseLocked.
tSocket::tSocket(tSocketsThread* factory, int descriptor, unsigned localIndex, const tsSockAddress& remote)
    : tAutoTransportChannel(factory->TaskManager()),
      mFactory(factory),
      mLog(factory->Log()),
      mUdp(false),
      mFd(descriptor),
      mLocalIndex(localIndex),
      mRemote(remote),
      mState(CS_CONNECTED) {}

tSocket::~tSocket() {
    // Out of the poll before anything goes, without the lock: an event call
    // that began meanwhile on the manager's thread is waited for, and finds
    // the socket dying.
    mFactory->SetupSocketHandling(this, 0);
    kelvo::scoped_lock lock(mLock);
    // No close report from here: the object is already being destroyed, so no new reference to it
    // may be handed out.
    CloseLocked(false);
}

teConnState tSocket::State() {
    kelvo::scoped_lock lock(mLock);
    return mState;
}

// Takes over the protocol, client, local address index and traffic type. The descriptor, peer and
// queued output stay with the original.
tTransportChannelPtr tSocket::Clone() {
    kelvo::scoped_lock lock(mLock);
    tSocket* copy = new tSocket(mFactory.get(), mUdp);
    copy->SetClient(GetClient());
    copy->mLocalIndex = mLocalIndex;
    copy->mTraffic = mTraffic;
    return tTransportChannelPtr(copy);
}

bool tSocket::Bind(int port) {
    // Keeps the socket alive through PostStart, which may call the client directly; that client
    // could drop its last reference.
    tTransportChannelPtr self(this);
    unsigned serial;
    {
        kelvo::scoped_lock lock(mLock);
        if (mState != CS_CLOSED) {
            LC_TLOG(mLog, "Transport: [%p] tSocket::Bind(): socket not closed", (void*)this);
            return false;
        }
        int fd = MakeBoundSocket(mUdp, mFactory->LocalAddresses()[mLocalIndex], port, mReuse);
        if (fd < 0) {
            LogSystemError(mLog, "Transport: tSocket::Bind(): socket create failed", this, errno);
            return false;
        }
        // A datagram socket has nothing to listen for. For TCP, 1000 is the backlog asked for,
        // which the system may cap.
        if (!mUdp && listen(fd, 1000) != 0) {
            // Logged before close, which could overwrite errno.
            LogSystemError(mLog, "Transport: tSocket::Bind(): listen call failed", this, errno);
            close(fd);
            return false;
        }
        // InitQos takes mLock a second time here. No peer is known yet, so it gets the zero
        // address.
        if (!InitQos(fd, tsSockAddress())) {
            LogSystemError(mLog, "Transport: tSocket::Bind(): failed to init qos", this, errno);
            close(fd);
            return false;
        }
        mFd = fd;
        mState = CS_BOUND;
        // A zero mLocal makes GetAddress ask the system, which is how a port chosen for a Bind to
        // port 0 becomes known.
        mLocal = tsSockAddress();
        mRemote = tsSockAddress();
        // Numbers this start, so that a task left over from an earlier one can tell it is out of
        // date.
        serial = ++mStarts;
        char text[64];
        LC_TLOG(mLog, "Transport: tSocket::Bind(): [%p] fd %d, local address %s%s", (void*)this, fd, Kind(),
                GetAddress()->toString(text, sizeof text));
    }
    PostStart(serial, eSocketRead, nullptr, CS_BOUND);
    return true;
}

// For UDP no system connect is made: the peer is just remembered and the state is connected at
// once. Send then refuses other addresses and ReadConnected drops datagrams from other senders.
bool tSocket::Connect(const tsSockAddress& to) {
    tTransportChannelPtr self(this);
    teConnState newState;
    int interest = eSocketRead;
    unsigned serial;
    {
        kelvo::scoped_lock lock(mLock);
        if (mState != CS_CLOSED) {
            LC_TLOG(mLog, "Transport: tSocket::Connect(): [%p] can't connect socket - socket not closed",
                    (void*)this);
            return false;
        }
        int fd = MakeBoundSocket(mUdp, mFactory->LocalAddresses()[mLocalIndex], 0, mReuse);
        if (fd < 0) {
            LogSystemError(mLog, "Transport: tSocket::Connect(): socket create failed", this, errno);
            return false;
        }
        newState = CS_CONNECTED;
        if (!mUdp) {
            Socket_SetNoDelay(fd, true);  // signalling stanzas go out at once
            sockaddr_in sa = ToSockaddr(to);
            if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
                // The connect goes on in the background. The descriptor turns writable when it
                // ends, well or badly, hence the write interest.
                if (errno == EINPROGRESS || errno == EAGAIN) {
                    newState = CS_CONNECTING;
                    interest = eSocketWrite;
                } else {
                    LogSystemError(mLog, "Transport: tSocket::Connect(): socket connect failed", this, errno);
                    close(fd);
                    return false;
                }
            }
        }
        if (!InitQos(fd, to)) {
            LogSystemError(mLog, "Transport: tSocket::Bind() [%p]: failed to init qos", this, errno);
            close(fd);
            return false;
        }
        mFd = fd;
        mState = newState;
        mRemote = to;
        mLocal = tsSockAddress();
        serial = ++mStarts;
        char text[64];
        LC_TLOG(mLog, "Transport: tSocket::Connect(): [%p] fd %d, local address %s", (void*)this, fd,
                GetAddress()->toString(text, sizeof text));
    }
    PostStart(serial, interest, &to, newState);
    return true;
}

namespace {

// Carries one start over to the task manager. The counted pointer keeps the socket alive until the
// task is gone, the address is copied because the caller's may not last that long, and mHasAddress
// tells a missing address from a zero one.
class tSocketStartTask : public tiTask {
public:
    tSocketStartTask(tSocket* socket, unsigned serial, int interest, const tsSockAddress* address, teConnState state)
        : tiTask("tSocketStartTask"),
          mSocket(socket),
          mSerial(serial),
          mInterest(interest),
          mHasAddress(address != nullptr),
          mState(state) {
        if (address) mAddress = *address;
    }
    void* GetOwner() override { return mSocket.get(); }
    void OnTask() override { mSocket->RunStart(mSerial, mInterest, mHasAddress ? &mAddress : nullptr, mState); }

private:
    kelvo::intrusive_ptr<tSocket> mSocket;
    unsigned mSerial;
    int mInterest;
    bool mHasAddress;
    tsSockAddress mAddress;
    teConnState mState;
};

}  // namespace

// Called without the lock, since lacking a task manager the start runs right here and reaches the
// client.
void tSocket::PostStart(unsigned serial, int interest, const tsSockAddress* address, teConnState state) {
    if (mTaskManager)
        mTaskManager->AddTask(new tSocketStartTask(this, serial, interest, address, state), 0, true);
    else
        RunStart(serial, interest, address, state);
}

// May run well after the Bind or Connect that asked for it. If start 4 was closed and start 5 made
// meanwhile, the task holding 4 finds mStarts at 5 and leaves the poll registration alone.
void tSocket::RunStart(unsigned serial, int interest, const tsSockAddress* address, teConnState state) {
    {
        kelvo::scoped_lock lock(mLock);
        // Closed (or started again) meanwhile: the close reports for itself.
        if (serial != mStarts || mState == CS_CLOSED || mFd < 0) serial = 0;
        // Send may have queued output before this ran. Registering the plain interest would then
        // drop the write interest and leave that output waiting.
        if (serial) mFactory->SetupSocketHandling(this, mOut.empty() ? interest : interest | eSocketRead | eSocketWrite);
    }
    DeliverConnect(address, state);
}

void tSocket::LogSending(const char* message, int error) {
    if (mFactory->LogSending()) LogSystemError(mLog, message, this, error);
}

// The caller holds mLock. A connected socket accepts just its own peer, a bound UDP socket any
// address, and a bound TCP socket the peers that have a child. A socket still connecting is
// refused, so Send queues nothing before the connect is complete.
bool tSocket::CheckConnectionLocked(const tsSockAddress& to) {
    char a[64], b[64], msg[256];
    if (mState == CS_CONNECTED) {
        if (to == mRemote) return true;
        // Asked before formatting to spare the work, as LogSending would drop the text anyway.
        if (mFactory->LogSending()) {
            std::snprintf(msg, sizeof msg, "Transport: tSocket::CheckConnection(): invalid remote address %s expected %s",
                          to.toString(a, sizeof a), mRemote.toString(b, sizeof b));
            LogSending(msg, 0);
        }
        return false;
    }
    if (mState == CS_BOUND) {
        if (mUdp || mChildren.count(to)) return true;
        if (mFactory->LogSending()) {
            std::snprintf(msg, sizeof msg,
                          "Transport: tSocket::CheckConnection(): invalid remote address %s (not found in depend sockets)",
                          to.toString(a, sizeof a));
            LogSending(msg, 0);
        }
        return false;
    }
    if (mFactory->LogSending()) {
        std::snprintf(msg, sizeof msg, "Transport: tSocket::CheckConnection(): invalid socket state %d remote address %s",
                      int(mState), to.toString(a, sizeof a));
        LogSending(msg, 0);
    }
    return false;
}

bool tSocket::CheckConnection(const tsSockAddress& to) {
    kelvo::scoped_lock lock(mLock);
    return CheckConnectionLocked(to);
}

// The caller holds mLock. The counted result keeps the child alive after the unlock, even if it
// leaves the map meanwhile.
tSocket::tSocketPtr tSocket::ChildFor(const tsSockAddress* peer) {
    if (!peer) return nullptr;
    auto it = mChildren.find(*peer);
    return it == mChildren.end() ? nullptr : it->second;
}

bool tSocket::Send(const tsSockAddress& to, const void* data, unsigned long length) {
    tSocketPtr child;
    {
        kelvo::scoped_lock lock(mLock);
        if (!CheckConnectionLocked(to)) return false;
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        if (!mUdp && mState == CS_CONNECTED) {
            size_t done = 0;
            // With output already queued, a direct send would overtake it and break the order of
            // the stream.
            if (mOut.empty()) {
                // MSG_NOSIGNAL turns a write to a broken connection into an error; otherwise
                // SIGPIPE could end the process.
                ssize_t n = send(mFd, bytes, length, MSG_NOSIGNAL);
                if (n < 0) {
                    if (!CountsAsNothing(errno)) {
                        LogSending("Transport: tSocket::Send() send failed", errno);
                        return false;
                    }
                    n = 0;
                }
                done = size_t(n);
                if (done == length) return true;
            }
            tOutBuffer rest;
            // If the system took 600 of 1000 bytes, the other 400 are copied here. True thus means
            // sent or queued, and the caller may reuse its data.
            rest.bytes.assign(bytes + done, bytes + length);
            mOut.push_back(std::move(rest));
            mFactory->SetupSocketHandling(this, eSocketRead | eSocketWrite);
            return true;
        }
        if (!mUdp) {
            child = ChildFor(&to);
        } else {
            sockaddr_in sa = ToSockaddr(to);
            ssize_t n = sendto(mFd, bytes, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
            // A datagram goes out whole or fails; none is queued.
            if (n == ssize_t(length)) return true;
            if (mFactory->LogSending()) {
                char msg[160];
                std::snprintf(msg, sizeof msg, "Transport: tSocket::Send(): [%p] sendto failed - wrote %zu bytes expected %zu",
                              (void*)this, size_t(n < 0 ? 0 : n), size_t(length));
                LogSending(msg, n < 0 ? errno : 0);
            }
            return false;
        }
    }
    // The child has a lock of its own, taken here only after this one is released.
    return child && child->Send(to, data, length);
}

bool tSocket::CloseConnection(const tsSockAddress& to) {
    tSocketPtr child;
    {
        kelvo::scoped_lock lock(mLock);
        if (!CheckConnectionLocked(to)) return false;
        if (mState == CS_BOUND) {
            // A bound UDP socket has no connection per peer, so there is nothing to close.
            if (mUdp) return true;
            child = ChildFor(&to);
        }
    }
    // The child stays in mChildren until its close report reaches OnTransportConnect.
    if (child) return child->Close();
    return Close();
}

bool tSocket::Close() {
    // Declared before the lock, so the mutex is released before this reference, perhaps the last,
    // goes.
    tTransportChannelPtr self(this);
    kelvo::scoped_lock lock(mLock);
    CloseLocked(true);
    return true;
}

// The caller holds mLock. Closing again is harmless: there is no descriptor left and no second
// report.
void tSocket::CloseLocked(bool report) {
    // Children lose their client first, so one that outlives the map no longer calls back into
    // this socket.
    for (auto& child : mChildren) child.second->SetClient(nullptr);
    mChildren.clear();
    teConnState was = mState;
    mState = CS_CLOSED;
    if (mFd >= 0) {
        // No wait here: a running event call of this socket may be waiting
        // for the lock held now.
        mFactory->DetachSocket(this);
        char local[64], remote[64];
        LC_TLOG(mLog, "Transport: tSocket::Close(): [%p] fd %d, local %s%s remote %s", (void*)this, mFd, Kind(),
                mLocal.toString(local, sizeof local), mRemote.toString(remote, sizeof remote));
        // Must come before close: the system may give the same descriptor number to another socket
        // right afterwards.
        if (mQos) mQos->DeinitSocket(mFd);
        close(mFd);
    }
    mFd = -1;
    mLocal = tsSockAddress();
    mRemote = tsSockAddress();
    // Output still queued is dropped, not sent.
    mOut.clear();
    // The null address says that the socket itself closed; the end of one accepted peer is
    // reported with its address.
    if (report && was != CS_CLOSED) ConnectNotify(nullptr, CS_CLOSED, true);
}

// Moves to the factory's next local address, which the next Bind or Connect will use; an open
// descriptor stays as it is. With two addresses the first call gives true and the second false.
bool tSocket::TryNextRoute() {
    kelvo::scoped_lock lock(mLock);
    if (mLocalIndex + 1 < mFactory->LocalAddresses().size()) {
        ++mLocalIndex;
        return true;
    }
    return false;
}

void* tSocket::GetTransportControl(int id) {
    // The cast comes before the conversion to void*, so the caller must cast back to tiSocket and
    // no other type.
    return id == kControlSocket ? static_cast<tiSocket*>(this) : nullptr;
}

const tsSockAddress* tSocket::GetAddress() {
    kelvo::scoped_lock lock(mLock);
    // Asked of the system once and then kept; closing or starting again zeroes it. The result
    // points into the socket, so its contents change with those calls.
    if (mFd >= 0 && mLocal.address == 0 && mLocal.port == 0) {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        bool ok = getsockname(mFd, reinterpret_cast<sockaddr*>(&sa), &len) == 0;
        if (!ok) {
            sockaddr_in any{};
            any.sin_family = AF_INET;
            // Without a usable local address, the socket is bound to any address and a free port,
            // and the question is put again.
            bind(mFd, reinterpret_cast<sockaddr*>(&any), sizeof any);
            len = sizeof sa;
            ok = getsockname(mFd, reinterpret_cast<sockaddr*>(&sa), &len) == 0;
        }
        if (ok)
            mLocal = FromSockaddr(sa);
        else
            LogSystemError(mLog, "Transport: tSocket::GetAddress(): getsockname call failed", this, errno);
    }
    return &mLocal;
}

const char* tSocket::GetProtocolName() { return mUdp ? "Udp" : "Tcp"; }

int tSocket::GetSocketNum() {
    kelvo::scoped_lock lock(mLock);
    return mFd;
}

void tSocket::SetTrafficType(teSocketTrafficType type) {
    kelvo::scoped_lock lock(mLock);
    // Felt from the next Bind or Connect, where InitQos reads it, and by peers accepted later; an
    // open descriptor is not changed.
    mTraffic = type;
}

bool tSocket::SetSocketReuseAddr(int flag) {
    kelvo::scoped_lock lock(mLock);
    if (mFd <= 0) {
        // Nothing to set yet: the flag is kept for the next Bind or Connect to pass on.
        mReuse = flag;
        return true;
    }
    int value = flag;
    if (setsockopt(mFd, SOL_SOCKET, SO_REUSEADDR, &value, sizeof value) != 0) {
        // Saved first, as formatting the message may change errno.
        int error = errno;
        char msg[96];
        std::snprintf(msg, sizeof msg, "%s: setsockopt SO_REUSEADDR failed, flag = %d", "SetSocketReuseAddr", flag);
        LogSystemError(mLog, msg, this, error);
        return false;
    }
    if (flag && !SetZeroLinger(mFd)) {
        int error = errno;
        char msg[96];
        std::snprintf(msg, sizeof msg, "%s: setsockopt SO_LINGER failed", "SetSocketReuseAddr");
        LogSystemError(mLog, msg, this, error);
        return false;
    }
    // Stored only once the system has taken the options, so accepted peers don't inherit a refused
    // flag.
    mReuse = flag;
    return true;
}

unsigned tSocket::IncreaseReceiveBufferTo(unsigned size, const tsSockAddress* peer) {
    tSocketPtr child;
    {
        kelvo::scoped_lock lock(mLock);
        if (mFd < 0) return 0;
        // Without a peer the call is for this descriptor. With one, a TCP socket hands it to the
        // child, which is called with null and so stops here. Zero means closed or no such child.
        if (mUdp || !peer) return SetSocketBuffer(mFd, SO_RCVBUF, size);
        child = ChildFor(peer);
    }
    return child ? child->IncreaseReceiveBufferTo(size, nullptr) : 0;
}

unsigned tSocket::IncreaseSendBufferTo(unsigned size, const tsSockAddress* peer) {
    tSocketPtr child;
    {
        kelvo::scoped_lock lock(mLock);
        if (mFd < 0) return 0;
        if (mUdp || !peer) return SetSocketBuffer(mFd, SO_SNDBUF, size);
        child = ChildFor(peer);
    }
    return child ? child->IncreaseSendBufferTo(size, nullptr) : 0;
}

unsigned tSocket::GetSendBufferSize(const tsSockAddress* peer) {
    tSocketPtr child;
    {
        kelvo::scoped_lock lock(mLock);
        if (mUdp || !peer) {
            size_t total = 0;
            // Counts what is still unwritten: one buffer of 400 bytes with 150 written and another
            // of 100 give 350. UDP never queues, so it gives 0.
            for (const tOutBuffer& b : mOut) total += b.bytes.size() - b.written;
            return unsigned(total);
        }
        child = ChildFor(peer);
    }
    return child ? child->GetSendBufferSize(nullptr) : 0;
}

// Drops queued output, including the rest of a partly written buffer. Bytes the system has already
// taken are not recalled.
void tSocket::FlushSendBuffer(const tsSockAddress* peer) {
    tSocketPtr child;
    {
        kelvo::scoped_lock lock(mLock);
        if (mUdp || !peer) {
            mOut.clear();
            return;
        }
        child = ChildFor(peer);
    }
    if (child) child->FlushSendBuffer(nullptr);
}

bool tSocket::InitQos(int descriptor, const tsSockAddress& peer) {
    kelvo::scoped_lock lock(mLock);
    if (mTraffic == 0) return true;
    // Kept in mQos so that CloseLocked can undo the setup before the descriptor is closed.
    mQos = tSocketQoS::CreateHandler();
    mQos->InitSocket(descriptor, peer, mTraffic, mLog);
    return true;
}

// Writes queued output until the system takes no more.
void tSocket::WriteQueued() {
    while (!mOut.empty()) {
        tOutBuffer& first = mOut.front();
        size_t left = first.bytes.size() - first.written;
        ssize_t n = send(mFd, first.bytes.data() + first.written, left, MSG_NOSIGNAL);
        if (n < 0) {
            if (!CountsAsNothing(errno)) LogSending("Transport: tSocket::OnSocketEvent(): socket send failed", errno);
            return;
        }
        if (n == 0) return;
        // If 150 of 400 bytes go out, the buffer stays first and the next send starts at byte 150
        // with 250 left.
        first.written += size_t(n);
        // A short write means the system has no more room; the write interest stays on and the
        // next event carries on.
        if (size_t(n) < left) return;
        mOut.pop_front();
    }
    // Write interest must go once the queue is empty, or each poll would report the socket
    // writable with nothing to do.
    mFactory->SetupSocketHandling(this, eSocketRead);
}

void tSocket::OnSocketEvent(int events) {
    // Once the last reference has gone the destructor runs, or waits for
    // this call: nothing more is touched.
    if (!TryAddRefCount()) return;
    // Takes over the reference just gained by TryAddRefCount instead of adding another.
    tTransportChannelPtr self(this, false);
    // Locked by hand because the paths that call the client release the mutex midway, so that the
    // callback runs without it.
    kelvo::mutex& lock = mLock;
    lock.lock();
    switch (mState) {
        case CS_CONNECTED:
            if (!mUdp && (events & eSocketWrite)) WriteQueued();
            // An error or hang-up (0) is read too, so that it is seen and
            // cleared instead of being reported again by every poll.
            if (mState == CS_CONNECTED && ((events & eSocketRead) || events == 0)) {
                ReadConnected(events);  // unlocks
                return;
            }
            break;
        case CS_CONNECTING: {
            // Writable just means that the connect has ended; SO_ERROR tells whether it succeeded.
            int error = 0;
            socklen_t len = sizeof error;
            int r = getsockopt(mFd, SOL_SOCKET, SO_ERROR, &error, &len);
            if (r != 0 || error != 0) {
                char remote[64];
                LC_TLOG(mLog, "Transport: tSocket::OnSocketEvent(): socket [%p] num %d remote %s failed: %d (errno: %d)",
                        (void*)this, mFd, mRemote.toString(remote, sizeof remote), error, r != 0 ? errno : 0);
                CloseLocked(true);
                break;
            }
            mState = CS_CONNECTED;
            // Copied while locked, because a close after the unlock zeroes mRemote.
            tsSockAddress remote = mRemote;
            bool pending = !mOut.empty();
            mFactory->SetupSocketHandling(this, pending ? eSocketRead | eSocketWrite : eSocketRead);
            lock.unlock();
            ConnectNotify(&remote, CS_CONNECTED, false);
            return;
        }
        case CS_BOUND:
            mOut.clear();
            if ((events & eSocketRead) || events == 0) {
                if (mUdp) {
                    ReadDatagram();  // unlocks
                    return;
                }
                AcceptOne();  // unlocks
                return;
            }
            break;
        default:
            break;
    }
    lock.unlock();
}

// With the lock held; releases it.
void tSocket::ReadConnected(int events) {
    (void)events;
    // The buffer belongs to the factory, not to this socket, so a client must copy what it wants
    // to keep beyond its callback.
    char* buffer = mFactory->GetBuffer();
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // One byte is held back for the null put at buffer[n]: a buffer of 4096 takes at most 4095
    // bytes.
    ssize_t n = recvfrom(mFd, buffer, mFactory->BufferSize() - 1, 0, reinterpret_cast<sockaddr*>(&sa), &len);
    // Linux drops quick acks again after a while: a peer that holds small
    // writes until they are acknowledged would wait out our delayed ack.
    if (n > 0 && !mUdp) {
        int one = 1;
        setsockopt(mFd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    }
    int error = n < 0 ? errno : 0;
    if (n < 0 && IsTransient(error)) {
        // Nothing to read yet: not an end of stream.
        mLock.unlock();
        return;
    }
    // For a stream, zero means that the peer has ended it, and the socket closes. For UDP it is an
    // empty datagram, passed over like a failed read.
    if (n <= 0) {
        if (mUdp) {
            mLock.unlock();
            return;
        }
        LogSending("Transport: tSocket::OnSocketEvent(): socket read failed", error);
        CloseLocked(true);
        mLock.unlock();
        return;
    }
    tsSockAddress from = mUdp ? FromSockaddr(sa) : mRemote;
    // Since UDP is not connected in the system, datagrams from anyone arrive here and are sorted
    // by sender.
    if (mUdp && from != mRemote) {
        mLock.unlock();
        return;
    }
    buffer[n] = 0;
    mLock.unlock();
    ReadNotify(&from, buffer, static_cast<unsigned long>(n));
}

// With the lock held; releases it.
void tSocket::ReadDatagram() {
    char* buffer = mFactory->GetBuffer();
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ssize_t n = recvfrom(mFd, buffer, mFactory->BufferSize() - 1, 0, reinterpret_cast<sockaddr*>(&sa), &len);
    if (n < 0) {
        if (!CountsAsNothing(errno)) LogSending("Transport: tSocket::OnSocketEvent(): socket read failed", errno);
        mLock.unlock();
        return;
    }
    tsSockAddress from = FromSockaddr(sa);
    buffer[n] = 0;
    mLock.unlock();
    // Unlike on a connected UDP socket, an empty datagram is passed on, with length 0.
    ReadNotify(&from, buffer, static_cast<unsigned long>(n));
}

// With the lock held; releases it.
void tSocket::AcceptOne() {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // Takes one connection per event. SOCK_CLOEXEC keeps the descriptor out of programs started
    // with exec; non-blocking mode is not inherited on Linux and is set below.
    int fd = accept4(mFd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
    if (fd < 0) {
        // Logged once per socket, as a lasting failure such as running out of descriptors would
        // come back with every poll.
        if (!IsTransient(errno) && !mAcceptErrorLogged) {
            mAcceptErrorLogged = true;
            LogSystemError(mLog, "Transport: tSocket::OnSocketEvent(): socket accept failed", this, errno);
        }
        mLock.unlock();
        return;
    }
    // Null means all went well, an empty text a failure already logged, and any other text one
    // still to be logged.
    const char* failure = nullptr;
    if (mReuse && !SetZeroLinger(fd)) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "%s: setsockopt SO_LINGER failed", "OnSocketEvent");
        LogSystemError(mLog, msg, this, errno);
        failure = "";
    } else if (!SetNonBlocking(fd)) {
        failure = "Transport: tSocket::OnSocketEvent(): failed to make socket nonblocking";
    } else if (SetSocketBuffer(fd, SO_RCVBUF, kSocketBufferSize) == 0 ||
               SetSocketBuffer(fd, SO_SNDBUF, kSocketBufferSize) == 0) {
        failure = "Transport: tSocket::OnSocketEvent(): failed to set send/receive buffer size";
    }
    if (failure) {
        if (*failure) LogSystemError(mLog, failure, this, errno);
        close(fd);
        mLock.unlock();
        return;
    }
    tsSockAddress peer = FromSockaddr(sa);
    // From here on the child owns the descriptor, so this method must not close it.
    tSocketPtr child(new tSocket(mFactory.get(), fd, mLocalIndex, peer));
    child->mTraffic = mTraffic;
    child->mReuse = mReuse;
    // This socket is the child's client: its reads and its close come back through OnTransportRead
    // and OnTransportConnect.
    child->SetClient(this);
    if (!mChildren.count(peer)) {
        mChildren[peer] = child;
        mFactory->SetupSocketHandling(child.get(), eSocketRead);
    } else {
        // The peer already has a child, which stays. The new one loses its client and closes
        // silently when released.
        child->SetClient(nullptr);
    }
    mLock.unlock();
    // May be the last reference to a duplicate. Its destructor can wait for a running event call,
    // so it must not run under this lock.
    child.reset();
    ConnectNotify(&peer, CS_CONNECTED, false);
}

void tSocket::OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                              unsigned long length) {
    (void)channel;
    // Passed on as this socket's own read, so the client sees one channel and tells peers apart by
    // address.
    ReadNotify(from, data, length);
}

void tSocket::OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address, teConnState state) {
    (void)address;
    // Other states need no handling, as AcceptOne has already reported the peer as connected.
    if (state != CS_CLOSED) return;
    tTransportChannelPtr self(this);
    tsSockAddress peer;
    bool found = false;
    {
        kelvo::scoped_lock lock(mLock);
        for (auto it = mChildren.begin(); it != mChildren.end(); ++it) {
            // Matched by object, since a child's close report carries no address; the map key
            // supplies the peer. A child no longer listed, as after a close of the whole socket,
            // causes no report.
            if (it->second.get() == channel.get()) {
                peer = it->first;
                it->second->SetClient(nullptr);
                mChildren.erase(it);
                found = true;
                break;
            }
        }
    }
    if (found) ConnectNotify(&peer, CS_CLOSED, false);
}

}  // namespace Norvan
