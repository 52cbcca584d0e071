/*
 * Writes an account of each bind, connect, send, read and close to stdout and, if a base name is
 * set, to a file, and passes the operation on with its data unchanged. Calls from above are
 * written down and then go to the lower channel; reads and state changes from below are written
 * down and then go to the client through ReadNotify and ConnectNotify. Payloads pass a redactor
 * kept for their direction and then the factory's Layout. Write is the one place where accounts
 * are put out, under a process-wide lock and the channel's own.
 */
#include "engine/transport/layers/console_channel.h"

#include <cstdarg>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include "engine/transport/layers/console_render.h"

namespace Norvan {

namespace {

// Also sizes the buffer in Print, which adds one byte for the terminator.
const size_t kMaxAccount = 49999;

// Shared by the console channels of the process, so their accounts do not mix on stdout. Write
// takes it before mLock; taking it while holding mLock could deadlock with a thread in Write.
std::mutex& ProcessLock() {
    static std::mutex m;
    return m;
}

std::string Now() {
    char text[32];
    time_t t = time(nullptr);
    tm local{};
    localtime_r(&t, &local);
    strftime(text, sizeof text, "%Y.%m.%d %H:%M:%S", &local);
    return text;
}

// Expands to four int arguments for four %d, highest byte first: 0x01020304 gives 1, 2, 3, 4. The
// argument is evaluated four times, so it must have no side effects.
#define LC_ADDR4(a) int(((a).Ip() >> 24) & 255), int(((a).Ip() >> 16) & 255), int(((a).Ip() >> 8) & 255), int((a).Ip() & 255)

}  // namespace

// Redacts this one buffer by itself; the channels instead feed a redactor object that lives as
// long as they do.
std::string tConsoleTransportFactory::PrepareData(const void* data, unsigned long length) const {
    return Layout(RedactCredentials(static_cast<const unsigned char*>(data), length));
}

// Expects text that has already been redacted. Hex wins when both hex and xml are set, and plain
// is used when neither is.
std::string tConsoleTransportFactory::Layout(const std::string& clean) const {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(clean.data());
    if (mSettings.hex) return PrepareHexData(bytes, clean.size());
    if (mSettings.xml) return PrepareXmlData(bytes, clean.size());
    return PreparePlainData(bytes, clean.size());
}

// Returns null for a missing lower channel or a protocol name other than "Console".
tTransportChannelPtr tConsoleTransportFactory::CreateChannel(const char* protocol, tTransportChannelPtr lower) {
    if (!lower || !SameProtocol(protocol, "Console")) return nullptr;
    return tTransportChannelPtr(new tConsoleTransportChannel(mTaskManager, this, lower));
}

tTransportFactoryPtr CreateConsoleTransportFactory(tiTaskManager* taskManager,
                                                   const tsTransportConsoleSettings& settings, tLogPtr log) {
    return tTransportFactoryPtr(new tConsoleTransportFactory(taskManager, settings, std::move(log)));
}

tConsoleTransportChannel::tConsoleTransportChannel(tiTaskManager* taskManager, tConsoleTransportFactory* factory,
                                                   tTransportChannelPtr lower)
    : tLayerChannel(taskManager, std::move(lower)), mFactory(factory), mLog(factory->Log()) {
    const char* protocol = mLower->GetProtocolName();
    Print("\n%s\t Created channel for protocol [%s]\n", Now().c_str(), protocol ? protocol : "");
    CreateConsole();
}

tConsoleTransportChannel::~tConsoleTransportChannel() {
    // Printed while the file is still open, so it is the last account there.
    Print("\n%s\t Channel destroyed\n", Now().c_str());
    LC_TLOG(mLog, "Transport: console destroyed");
    {
        kelvo::scoped_lock lock(mLock);
        if (mFile) {
            fflush(mFile);
            fclose(mFile);
            mFile = nullptr;
        }
    }
}

// Takes the first free number: with base "log" it tries log_000.txt, then log_001.txt, up to
// log_998.txt. An empty base, or all 999 names in use, leaves the channel without a file.
void tConsoleTransportChannel::CreateConsole() {
    const char* base = mFactory->Settings().file;
    if (!base[0]) return;
    char name[1100];
    for (int i = 0; i < 999; ++i) {
        std::snprintf(name, sizeof name, "%s_%03d.txt", base, i);
        // O_EXCL makes the test and the creation one step, so two channels or processes cannot end
        // up with the same file. Mode 0600 keeps other users out, and O_CLOEXEC keeps the
        // descriptor from programs started by exec.
        int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Only a name already in use moves on to the next number; any other error ends the
            // search.
            if (errno == EEXIST) continue;
            LC_TLOG(mLog, "Transport: console log to file: [%s] failed", name);
            return;
        }
        FILE* f = fdopen(fd, "w");
        if (!f) {
            // No FILE owns the descriptor yet, so it is closed by hand; after a successful fdopen,
            // fclose does it.
            close(fd);
            LC_TLOG(mLog, "Transport: console log to file: [%s] failed", name);
            return;
        }
        kelvo::scoped_lock lock(mLock);
        mFile = f;
        mFileName = name;
        LC_TLOG(mLog, "Transport: console log to file: [%s] created", name);
        return;
    }
}

std::string tConsoleTransportChannel::FileName() {
    kelvo::scoped_lock lock(mLock);
    return mFileName;
}

void tConsoleTransportChannel::Write(const std::string& whole) {
    // One account is at most 49999 characters.
    const std::string& text = whole.size() > kMaxAccount ? whole.substr(0, kMaxAccount) : whole;
    std::lock_guard<std::mutex> process(ProcessLock());
    kelvo::scoped_lock lock(mLock);
    // `quiet` silences stdout only; the file still gets the account. Flushing each time hands the
    // account to the system before the operation goes on.
    if (!mFactory->Settings().quiet) {
        fwrite(text.data(), 1, text.size(), stdout);
        fflush(stdout);
    }
    if (mFile) {
        fwrite(text.data(), 1, text.size(), mFile);
        fflush(mFile);
    }
}

// For short formatted lines. Payload text goes straight to Write, because here a zero byte would
// end it and anything past 49999 characters is cut by vsnprintf.
void tConsoleTransportChannel::Print(const char* format, ...) {
    char buffer[kMaxAccount + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    Write(buffer);
}

bool tConsoleTransportChannel::Bind(int port) {
    Print("\n%s\t Binding, best port %d\n", Now().c_str(), port);
    LC_TLOG(mLog, "Transport: console binding, best port %d", port);
    return mLower->Bind(port);
}

bool tConsoleTransportChannel::Connect(const tsSockAddress& to) {
    Print("\n%s\t Connecting to [%d.%d.%d.%d:%d]\n", Now().c_str(), LC_ADDR4(to), int(to.port));
    LC_TLOG(mLog, "Transport: console connecting to [%d.%d.%d.%d:%d]", LC_ADDR4(to), int(to.port));
    return mLower->Connect(to);
}

bool tConsoleTransportChannel::Send(const tsSockAddress& to, const void* data, unsigned long length) {
    char head[160];
    std::snprintf(head, sizeof head, "\n%s\t -> Send %d bytes to [%d.%d.%d.%d:%d]:\n", Now().c_str(), int(length),
                  LC_ADDR4(to), int(to.port));
    std::string clean;
    {
        // Sends may come from several threads, and the redactor is one object for all of them, so
        // they are fed one at a time. Reads have their own redactor and lock and do not wait here.
        kelvo::scoped_lock lock(mSendRedactorLock);
        clean = mSendRedactor.Feed(static_cast<const unsigned char*>(data), length);
    }
    Write(head + mFactory->Layout(clean) + "\n");
    LC_TLOG(mLog, "Transport: console Send %d bytes to [%d.%d.%d.%d:%d]", int(length), LC_ADDR4(to), int(to.port));
    // The lower channel gets the caller's bytes, not the redacted text. The account is written
    // first, so a send that fails is shown as well.
    return mLower->Send(to, data, length);
}

bool tConsoleTransportChannel::Close() {
    Print("\n%s\t Closing\n", Now().c_str());
    LC_TLOG(mLog, "Transport: console closing");
    {
        kelvo::scoped_lock lock(mLock);
        // Set before the lower channel closes, since that may report CS_CLOSED during the call,
        // and OnTransportConnect reads the flag to tell a requested close from an unexpected one.
        // The lock is released first because that report takes it too. A close after CS_CLOSED
        // does not set the flag.
        if (mLastState != CS_CLOSED) mCloseRequested = true;
    }
    return mLower->Close();
}

bool tConsoleTransportChannel::TryNextRoute() {
    Print("\n%s\t Try next route..\n", Now().c_str());
    LC_TLOG(mLog, "Transport: console Try next route..");
    bool moved = mLower->TryNextRoute();
    if (!moved) {
        Write("No more routes\n");
        LC_TLOG(mLog, "Transport: console No more routes");
    } else {
        // Asked again after the move, as the lower channel may now run over another protocol.
        const char* protocol = mLower->GetProtocolName();
        Print("New route protocol [%s]\n", protocol ? protocol : "");
        LC_TLOG(mLog, "Transport: console New route protocol [%s]", protocol ? protocol : "");
    }
    return moved;
}

// The copy shares the factory and client but has its own redactors and opens its own file under
// the next free number. Returns null if the lower channel cannot be cloned.
tTransportChannelPtr tConsoleTransportChannel::Clone() {
    tTransportChannelPtr lower = mLower->Clone();
    if (!lower) return nullptr;
    auto* copy = new tConsoleTransportChannel(mTaskManager, mFactory.get(), lower);
    tTransportChannelPtr held(copy);
    copy->SetClient(GetClient());
    return held;
}

void tConsoleTransportChannel::OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from,
                                               const void* data, unsigned long length) {
    (void)channel;
    // Keeps the channel in place to the end of this method, even if the client drops its last
    // reference during ReadNotify.
    tTransportChannelPtr self(this);
    // A null address is shown in the account as a default one, but goes on to the client as null.
    tsSockAddress a = from ? *from : tsSockAddress();
    char head[160];
    std::snprintf(head, sizeof head, "\n%s\t <- Recv %d bytes from[%d.%d.%d.%d:%d]:\n", Now().c_str(), int(length),
                  LC_ADDR4(a), int(a.port));
    std::string clean;
    {
        kelvo::scoped_lock lock(mReadRedactorLock);
        clean = mReadRedactor.Feed(static_cast<const unsigned char*>(data), length);
    }
    Write(head + mFactory->Layout(clean) + "\n");
    LC_TLOG(mLog, "Transport: console Recv %d bytes from[%d.%d.%d.%d:%d]:", int(length), LC_ADDR4(a), int(a.port));
    ReadNotify(from, data, length);
}

void tConsoleTransportChannel::OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address,
                                                  teConnState state) {
    (void)channel;
    tTransportChannelPtr self(this);
    const tsSockAddress local = *mLower->GetAddress();
    const tsSockAddress remote = address ? *address : tsSockAddress();
    // States other than these three get no account, yet are recorded and passed on like the rest.
    if (state == CS_BOUND) {
        Print("\n%s\t Binded to [%d.%d.%d.%d:%d]\n", Now().c_str(), LC_ADDR4(local), int(local.port));
        LC_TLOG(mLog, "Transport: console Binded to [%d.%d.%d.%d:%d]", LC_ADDR4(local), int(local.port));
    } else if (state == CS_CONNECTED) {
        Print("\n%s\t Connected to local->remote [%d.%d.%d.%d:%d->%d.%d.%d.%d:%d]\n", Now().c_str(), LC_ADDR4(local),
              int(local.port), LC_ADDR4(remote), int(remote.port));
        LC_TLOG(mLog, "Transport: console Connected to local->remote [%d.%d.%d.%d:%d->%d.%d.%d.%d:%d]\n",
                LC_ADDR4(local), int(local.port), LC_ADDR4(remote), int(remote.port));
    } else if (state == CS_CLOSED) {
        bool fine;
        {
            kelvo::scoped_lock lock(mLock);
            fine = mCloseRequested;
        }
        Print(fine ? "\n%s\t Channel closed fine\n" : "\n%s\t Unexpected channel close\n", Now().c_str());
        LC_TLOG(mLog, fine ? "Transport: console Channel closed fine" : "Transport: console Unexpected channel close");
    }
    {
        kelvo::scoped_lock lock(mLock);
        // Stored before the client hears of it: a client that answers CS_CLOSED by calling Close
        // then finds the channel already closed and does not mark a request.
        mLastState = state;
    }
    ConnectNotify(address, state, false);
}

}  // namespace Norvan
