/*
 * Sits between a client and a lower TCP or UDP channel, sorting incoming packets into STUN checks,
 * which it answers or matches to pending requests, and media, which it hands up once per accepting
 * call. A call maps addresses to ports and has a best port, where Send directs the selected call's
 * data. Ports come from announcements, from checks, or from media and TCP connections of a known
 * host. mLock guards this state, and read and connect notifications go out after its release, from
 * a list gathered under it. DTLS records that arrive before their port is proven wait until an
 * announcement or check proves it.
 */
#include "engine/transport/ice/ping_channel.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <strings.h>

#include "engine/transport/media/early_records.h"

namespace Norvan {
namespace Pings {

using namespace Stun;

namespace {

// How long a removed address stays barred from being learnt again. Packets still on the way after
// a removal would otherwise bring the port straight back.
const unsigned kRemovedMs = 10000;

// A null name matches nothing, not even another null.
bool SameNoCase(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

// Splits a USERNAME into local and remote parts; the form is 1 with a
// colon, 2 without. False when it cannot be split for this call.
bool SplitUser(const std::string& user, size_t localLength, std::string& first, std::string& second, int& form) {
    // The first colon divides the name, whatever localLength says: "abcd:wxyz" gives "abcd" and
    // "wxyz". Fewer than three characters cannot hold two non-empty parts and a colon.
    size_t colon = user.find(':');
    if (colon != std::string::npos) {
        if (user.size() < 3) return false;
        first = user.substr(0, colon);
        second = user.substr(colon + 1);
        form = ICE_TYPE_COLON;
        return true;
    }
    // Without a colon the known length is the one clue to the boundary: "abcdwxyz" with
    // localLength 4 gives "abcd" and "wxyz". The caller still has to compare the parts with the
    // names it expects.
    if (user.size() < localLength) return false;
    first = user.substr(0, localLength);
    second = user.substr(localLength);
    form = ICE_TYPE_JOINED;
    return true;
}

}  // namespace

tPingableChannel::tPingableChannel(tPingableFactory* factory, tTransportChannelPtr lower)
    : tLayerChannel(factory->TaskManager(), std::move(lower)),
      mFactory(factory),
      mLog(factory->Log()),
      mSettings(factory->Settings()) {}

// The calls go first, while the channel they point back to is still whole. The timers under
// TimerKey capture this, so they must not outlive the channel.
tPingableChannel::~tPingableChannel() {
    mCalls.clear();
    RemoveTimers(TimerKey());
}

// The copy gets its own clone of the lower channel and shares the factory and client, but takes
// over no calls or ports. It is put in a smart pointer before it is used, so a reference is held
// from the start.
tTransportChannelPtr tPingableChannel::Clone() {
    tTransportChannelPtr lower = mLower->Clone();
    if (!lower) return nullptr;
    auto* copy = new tPingableChannel(mFactory.get(), lower);
    tTransportChannelPtr held(copy);
    copy->SetClient(GetClient());
    return held;
}

bool tPingableChannel::IsTcp() { return SameNoCase(mLower->GetProtocolName(), "tcp"); }
bool tPingableChannel::IsUdp() { return SameNoCase(mLower->GetProtocolName(), "udp"); }

// The callback finds the call again by id and compares the pointer before using it. A call removed
// meanwhile, or replaced under the same id, is therefore not run through a stale pointer.
void tPingableChannel::ScheduleCall(tCall* call, unsigned ms) {
    uint64_t id = call->id;
    AddTimer(call, ms, [this, call, id] {
        kelvo::scoped_lock lock(mLock);
        auto it = mCalls.find(id);
        if (it != mCalls.end() && it->second.get() == call) it->second->OnTask();
    });
}

// The request manager is the timer key and is used in the callback as captured, without a lookup
// as in ScheduleCall. It has to stay alive for as long as timers under its key are pending.
void tPingableChannel::ScheduleRequest(StunRequestManager* requests, const std::string& id, unsigned ms) {
    AddTimer(requests, ms, [this, requests, id] {
        kelvo::scoped_lock lock(mLock);
        requests->RunPending(id);
    });
}

// Call with mLock held. With make set the result is never null, so even a plain query such as
// IsWritable creates the selected call; Send and the connection methods pass false and handle
// null.
std::shared_ptr<tCall> tPingableChannel::SelectedCall(bool make) {
    // Read once, so the lookup and the insertion below agree on the id.
    const uint64_t selected = mSelected;
    auto it = mCalls.find(selected);
    if (it != mCalls.end()) return it->second;
    if (!make) return nullptr;
    auto call = std::make_shared<tCall>(this, selected);
    mCalls[selected] = call;
    return call;
}

// Over UDP there is nothing to connect: peers are named with AddRemotePort instead. TCP passes
// through when the address is not empty.
bool tPingableChannel::Connect(const tsSockAddress& to) {
    if (IsTcp() && !to.IsEmpty()) return mLower->Connect(to);
    LC_TLOG(mLog, "Transport: tPingableChannel::Connect(): [%p] ERROR - pingable channels allow bind only : call %d",
            (void*)this, int(mSelected));
    return false;
}

bool tPingableChannel::Close() {
    {
        kelvo::scoped_lock lock(mLock);
        RemoveTimers(TimerKey());
    }
    // Outside the lock for the same reason as in Send: the lower layer takes locks of its own.
    return mLower->Close();
}

void* tPingableChannel::GetTransportControl(int id) {
    // The cast comes before the conversion to void*, because the receiver casts back to the
    // interface, and a plain this may have a different address when there are several base
    // classes.
    if (id == kControlPing) return static_cast<tiPingableChannelControl*>(this);
    return mLower->GetTransportControl(id);
}

// ---- control -----------------------------------------------------------------

bool tPingableChannel::AddRemotePort(const tsSignMediaPort& record) {
    LC_TLOG(mLog, "Transport: tPingableChannel::AddRemotePort(): [%p] port %s, username %s, call %d", (void*)this,
            record.rtp.toString().c_str(), record.userName, int(mSelected));
    // Adding happens under the lock inside AddPort. The early records are released afterwards
    // without it, since that calls the client.
    if (!AddPort(record)) return false;
    DeliverEarly(record.rtp);
    return true;
}

bool tPingableChannel::AddPort(const tsSignMediaPort& record) {
    kelvo::scoped_lock lock(mLock);
    if (!SameNoCase(record.protocol, mLower->GetProtocolName())) {
        LC_TLOG(mLog,
                "Transport: tPingableChannel::AddRemotePort(): [%p] ERROR - protocol does not match, skip remote port: "
                "protocol %s, call %d",
                (void*)this, record.protocol, int(mSelected));
        return false;
    }
    // The same peer announced again keeps the proof of its checks.
    bool confirmed = false;
    auto selected = mCalls.find(mSelected);
    if (selected != mCalls.end()) {
        auto old = selected->second->ports.find(record.rtp);
        // Proof is tied to the credentials as well as the address. If either the name or the
        // password has changed, the new port starts unconfirmed and has to pass a check again.
        confirmed = old != selected->second->ports.end() && old->second->confirmed &&
                    old->second->remoteUser == record.userName && old->second->remotePassword == record.password;
    }
    // The address is taken from whichever calls hold it and then given to the selected one, so an
    // announcement moves a port between calls instead of duplicating it.
    for (auto& c : mCalls) c.second->ports.erase(record.rtp);
    std::shared_ptr<tCall> call = SelectedCall(true);
    // The new port has learnt false, even where traffic had taught this address before. ProvenAt
    // therefore accepts it, which lets AddRemotePort release the DTLS records waiting for it.
    auto port = std::make_shared<tRemotePort>(call.get(), record.rtp);
    port->remoteUser = record.userName;
    port->remotePassword = record.password;
    port->confirmed = confirmed;
    call->ports[record.rtp] = port;
    // The first port serves as best before a check has succeeded, so that Send has a destination
    // at once.
    if (!call->best) call->best = port;
    // A passive TCP peer waits for the connection, so it is opened from here, through a clone of
    // the lower channel, unless the lower channel already has one to that address.
    if (IsTcp() && record.passive) {
        bool connected = mLower->CheckConnection(record.rtp) || (port->own && port->own->CheckConnection(record.rtp));
        if (!connected) {
            port->own = mLower->Clone();
            if (!port->own || !port->own->Connect(record.rtp)) {
                LC_TLOG(mLog,
                        "Transport: tPingableChannel::AddRemotePort(): [%p] ERROR - failed to establish TCP connection: "
                        "port %s, call %d",
                        (void*)this, record.rtp.toString().c_str(), int(mSelected));
                if (port->own) port->own->SetClient(nullptr);
                port->own.reset();
                return false;
            }
        }
    }
    // Ports learnt from traffic before the announcement may lack the peer's password. They get
    // this one, so that answers from them can be verified; a password already set is kept.
    if (record.password[0])
        for (auto& p : call->ports)
            if (p.second->remotePassword.empty()) p.second->remotePassword = record.password;
    // Announcing a peer again lifts the bar at once, without waiting for the timer started by its
    // removal.
    for (const tsSockAddress& a : {record.rtp, record.rtpRelated, record.rtcp, record.rtcpRelated}) mRemoved.erase(a);
    return true;
}

bool tPingableChannel::RemoveRemotePort(const tsSignMediaPort& record) {
    LC_TLOG(mLog, "Transport: tPingableChannel::RemoveRemotePort(): [%p] port %s, username %s, call %d", (void*)this,
            record.rtp.toString().c_str(), record.userName, int(mSelected));
    kelvo::scoped_lock lock(mLock);
    // Barred before the ports are erased and under the same lock, so no packet can be handled
    // between the two steps and recreate the port.
    for (const tsSockAddress& a : {record.rtp, record.rtpRelated, record.rtcp, record.rtcpRelated}) SetRemovedPort(a);
    // Removal covers all calls, not just the selected one. A best port at this address is cleared
    // without a substitute, and Send fails for that call until another best is set.
    for (auto& c : mCalls) {
        c.second->ports.erase(record.rtp);
        if (c.second->best && c.second->best->address == record.rtp) c.second->best.reset();
    }
    return true;
}

void tPingableChannel::SetRemovedPort(const tsSockAddress& address) {
    // A record need not fill in all four of its addresses.
    if (address.IsEmpty()) return;
    // RemoveRemotePort and RemoveCall get here with mLock already held, so the lock has to be
    // recursive. IsRemovedPort relies on the same when called from the receive path.
    kelvo::scoped_lock lock(mLock);
    mRemoved.insert(address);
    LC_TLOG(mLog, "Transport: tPingableChannel::SetRemovedPort(): [%p] port %s", (void*)this, address.toString().c_str());
    AddTimer(TimerKey(), kRemovedMs, [this, address] {
        kelvo::scoped_lock lock(mLock);
        mRemoved.erase(address);
    });
}

bool tPingableChannel::IsRemovedPort(const tsSockAddress& address) const {
    kelvo::scoped_lock lock(mLock);
    return mRemoved.count(address) != 0;
}

bool tPingableChannel::SetLocalUser(const char* user, const char* password) {
    // Null is refused but empty strings are accepted. An empty password makes OnBindingRequest
    // skip the integrity check for this call and leave its responses unsigned.
    if (!user || !password) return false;
    kelvo::scoped_lock lock(mLock);
    std::shared_ptr<tCall> call = SelectedCall(true);
    call->localUser = user;
    call->localPassword = password;
    return true;
}

bool tPingableChannel::GetLocalUser(char* user, unsigned long userSize, char* password, unsigned long passwordSize) {
    if (!user || !password || !userSize || !passwordSize) return false;
    kelvo::scoped_lock lock(mLock);
    std::shared_ptr<tCall> call = SelectedCall(true);
    // Text that does not fit is cut and still terminated, and the result stays true: with userSize
    // 5, "abcdefgh" comes back as "abcd".
    std::snprintf(user, userSize, "%s", call->localUser.c_str());
    std::snprintf(password, passwordSize, "%s", call->localPassword.c_str());
    return true;
}

bool tPingableChannel::IsWritable() {
    kelvo::scoped_lock lock(mLock);
    std::shared_ptr<tCall> call = SelectedCall(true);
    return call->best && call->best->state == PORT_VALID;
}

uint32_t tPingableChannel::GetRtt() {
    kelvo::scoped_lock lock(mLock);
    std::shared_ptr<tCall> call = SelectedCall(true);
    // With no best port the largest value is returned, so the channel compares as the slowest. A
    // best port that has no measurement yet reports its initial 0.
    return call->best ? call->best->rtt : 0xFFFFFFFFu;
}

bool tPingableChannel::HasUseFlag() {
    kelvo::scoped_lock lock(mLock);
    std::shared_ptr<tCall> call = SelectedCall(true);
    return call->best && call->best->useCandidate;
}

void tPingableChannel::RemoveCall(uint64_t id) {
    kelvo::scoped_lock lock(mLock);
    auto it = mCalls.find(id);
    if (it == mCalls.end()) return;
    // The addresses are barred too, or late checks and media could attach them to another call.
    for (auto& p : it->second->ports) SetRemovedPort(p.first);
    // Holds the call until the end of the method, so it is not destroyed in the middle of the
    // erase. The lock was taken earlier and is released later, so this reference is dropped under
    // it.
    std::shared_ptr<tCall> gone = it->second;
    mCalls.erase(it);
}

// Freezing stops media both ways: Send skips it and OnMedia does not pass it up. Binding requests
// are still answered, so the peer keeps seeing a live port.
void tPingableChannel::Freeze(bool freeze) {
    LC_TLOG(mLog, "Transport: tPingableChannel::Freeze(): [%p] channel, set %d, call %d", (void*)this, int(freeze),
            int(mSelected));
    kelvo::scoped_lock lock(mLock);
    SelectedCall(true)->frozen = freeze;
}

bool tPingableChannel::IsFreezed() {
    kelvo::scoped_lock lock(mLock);
    return SelectedCall(true)->frozen;
}

void tPingableChannel::SetIce(bool ice) {
    kelvo::scoped_lock lock(mLock);
    SelectedCall(true)->SetIce(ice);
}

bool tPingableChannel::GetIce() {
    kelvo::scoped_lock lock(mLock);
    return SelectedCall(true)->ice;
}

// ---- sending -----------------------------------------------------------------

bool tPingableChannel::Send(const tsSockAddress& to, const void* data, unsigned long length) {
    (void)to;
    // The address given by the caller is not used; the destination is the best port of the
    // selected call.
    const bool logSending = mSettings.logSending;
    tsSockAddress destination;
    tTransportChannelPtr own;
    {
        kelvo::scoped_lock lock(mLock);
        std::shared_ptr<tCall> call = SelectedCall(false);
        if (!call) {
            if (logSending)
                LC_TLOG(mLog, "Transport: tPingableChannel::Send(): [%p] selected call does not exist: call %d",
                        (void*)this, int(mSelected));
            return false;
        }
        if (call->frozen) {
            if (logSending)
                LC_TLOG(mLog, "Transport: tPingableChannel::Send(): [%p] channel freezed, skip %d bytes: call %d",
                        (void*)this, int(length), int(call->id));
            // Skipped data counts as sent, so the caller does not take a frozen call for a broken
            // connection.
            return true;
        }
        if (!call->best) {
            if (logSending)
                LC_TLOG(mLog, "Transport: tPingableChannel::Send(): [%p] selected call has no best port to send: call %d",
                        (void*)this, int(call->id));
            return false;
        }
        // Both are copied out under the lock. The port may be removed once it is released, and the
        // held pointer keeps its own connection alive during the send.
        destination = call->best->address;
        own = call->best->own;
    }
    // Sent without the lock: the layers below have locks of their own.
    if (IsUdp()) return mLower->Send(destination, data, length);
    if (IsTcp()) {
        // A connection on the shared lower channel comes before the one opened from here, the same
        // order in which AddPort looks for an existing connection.
        if (mLower->CheckConnection(destination)) return mLower->Send(destination, data, length);
        if (own && own->CheckConnection(destination)) return own->Send(destination, data, length);
        if (logSending)
            LC_TLOG(mLog, "Transport: tPingableChannel::Send(): [%p] TCP connection is not established: addr %s, call %d",
                    (void*)this, destination.toString().c_str(), int(mSelected));
        return false;
    }
    return false;
}

bool tPingableChannel::CheckConnection(const tsSockAddress& to) {
    kelvo::scoped_lock lock(mLock);
    std::shared_ptr<tCall> call = SelectedCall(false);
    if (!call) {
        LC_TLOG(mLog, "Transport: tPingableChannel::CheckConnection(): [%p] selected call does not exist: call %d",
                (void*)this, int(mSelected));
        return false;
    }
    auto it = call->ports.find(to);
    if (it != call->ports.end()) {
        // UDP has no connection state, so a listed port is enough.
        if (IsUdp()) return true;
        if (IsTcp()) {
            if (it->second->own && it->second->own->CheckConnection(to)) return true;
            if (mLower->CheckConnection(to)) return true;
        }
    }
    if (IsTcp()) {
        // A peer that connects to us does so from a port number of its own choice: announced with
        // 5000, it may arrive from 40112. A live connection from the same host is therefore
        // adopted as a new port, so this query can change the call.
        for (const tsSockAddress& peer : mTcpPeers) {
            if (peer.Ip() != to.Ip() || !mLower->CheckConnection(peer)) continue;
            auto port = std::make_shared<tRemotePort>(call.get(), peer);
            call->ports[peer] = port;
            // Without ICE no check will elect a port, so the live connection becomes best at once.
            if (!call->ice) call->best = port;
            return true;
        }
    }
    return false;
}

bool tPingableChannel::CloseConnection(const tsSockAddress& to) {
    kelvo::scoped_lock lock(mLock);
    std::shared_ptr<tCall> call = SelectedCall(false);
    if (!call) {
        LC_TLOG(mLog, "Transport: tPingableChannel::CloseConnection(): [%p] selected call does not exist: call %d",
                (void*)this, int(mSelected));
        return false;
    }
    auto it = call->ports.find(to);
    if (it == call->ports.end()) return false;
    // A connection opened for this port has a channel to itself, which can be closed whole. The
    // lower channel is shared, so there just the one connection is closed.
    if (IsTcp() && it->second->own && it->second->own->CheckConnection(to)) return it->second->own->Close();
    return mLower->CloseConnection(to);
}

// Sends to the given address, not to the best port, so a check is answered where it came from, and
// a frozen call does not hold the answer back.
void tPingableChannel::SendMessage(const tsSockAddress& to, const StunMessage& message) {
    ByteBuffer out;
    message.Write(&out);
    mLower->Send(to, out.Data(), out.Length());
}

// ---- receiving ---------------------------------------------------------------

namespace {
// The steady clock does not go back when the system time is set. Ages are unsigned differences,
// and a step back would turn them into huge values.
uint64_t NowMs() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}
}  // namespace

void tPingableChannel::Deliver(const tsSockAddress& from, const void* data, unsigned long length) {
    std::vector<tDelivery> deliveries;
    {
        kelvo::scoped_lock lock(mLock);
        // OnMedia decides under the lock which calls take the packet. A client called back below
        // may then use this channel again without the lock being held across its code.
        deliveries = OnMedia(from, data, length, false);
        if (deliveries.empty() && KeepEarly(from, data, length)) return;
    }
    for (const tDelivery& d : deliveries) {
        // Set before each notification, so that during the callback the channel names the call the
        // data belongs to.
        mCurrent = d.call;
        ReadNotify(&d.address, data, length);
    }
}

bool tPingableChannel::KeepEarly(const tsSockAddress& from, const void* data, unsigned long length) {
    // A DTLS record by its first byte; only where ports are learnt from traffic.
    if (!tEarlyRecords::IsDtls(data, length) || !mSettings.acceptRtpFromUnknown || IsRemovedPort(from)) return false;
    // A proved port that took nothing (a frozen call) keeps nothing either.
    if (ProvenAt(from)) return false;
    const uint64_t now = NowMs();
    // Old records go first, so that they do not fill the places of fresh ones.
    mEarly.erase(std::remove_if(mEarly.begin(), mEarly.end(),
                                [now](const tEarlyRecord& r) { return now - r.atMs > kMaxEarlyAgeMs; }),
                 mEarly.end());
    // When the list is full the newcomer is refused and the older records stay, which keeps the
    // beginning of a handshake. DTLS sends lost flights again.
    if (mEarly.size() >= kMaxEarlyRecords) return false;
    mEarly.push_back({from, std::string(static_cast<const char*>(data), length), now});
    // OnMedia has already counted this packet as dropped. Getting this far means no proven port
    // took it, and that path always ends in the droppedMedia count, so the packet is moved from
    // one counter to the other.
    --mCounters.droppedMedia;
    ++mCounters.keptEarly;
    return true;
}

void tPingableChannel::DeliverEarly(const tsSockAddress& port) {
    std::vector<tEarlyRecord> records;
    {
        kelvo::scoped_lock lock(mLock);
        if (mEarly.empty() || !ProvenAt(port)) return;
        const uint64_t now = NowMs();
        for (auto it = mEarly.begin(); it != mEarly.end();) {
            // Here the whole address must match, port number included. Expired records are passed
            // over and cleared by the next KeepEarly.
            if (now - it->atMs <= kMaxEarlyAgeMs && it->from == port) {
                records.push_back(*it);
                // Records leave the list under the lock, before delivery, so a nested or parallel
                // call cannot deliver them twice. Their order of arrival is kept.
                it = mEarly.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (records.empty()) return;
    LC_TLOG(mLog, "Transport: tPingableChannel::DeliverEarly(): [%p] %u early DTLS records from %s delivered",
            (void*)this, unsigned(records.size()), records.front().from.toString().c_str());
    // Replayed through the normal path, so the frozen and ICE rules apply as to fresh data. While
    // the port stays proven, KeepEarly refuses the record, so it does not return to the list.
    for (const tEarlyRecord& r : records) Deliver(r.from, r.bytes.data(), r.bytes.size());
}

// Call with mLock held. An announced port counts without a check; a port learnt from media needs a
// confirmed one. One such call is enough.
bool tPingableChannel::ProvenAt(const tsSockAddress& address) const {
    for (const auto& c : mCalls) {
        auto it = c.second->ports.find(address);
        if (it != c.second->ports.end() && (!it->second->learnt || it->second->confirmed)) return true;
    }
    return false;
}

void tPingableChannel::OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                                       unsigned long length) {
    (void)channel;
    // A callback may drop the last outside reference to the channel; this one keeps it alive until
    // the method returns.
    tTransportChannelPtr self(this);
    if (!from) return;
    const tsSockAddress source = *from;
    StunMessage message;
    ByteBuffer in(data, length);
    // Whatever does not parse as STUN is treated as media or DTLS, and Deliver takes the lock
    // itself.
    if (!message.Read(&in)) {
        Deliver(source, data, length);
        return;
    }
    {
        kelvo::scoped_lock lock(mLock);
        // A fingerprint that does not match marks bytes that only look like STUN.
        if (!message.ValidateFingerprint()) {
            ++mCounters.badFingerprint;
            return;
        }
        switch (message.Type()) {
        case STUN_BINDING_REQUEST:
            OnBindingRequest(source, message);
            break;
        case STUN_BINDING_RESPONSE:
        case STUN_BINDING_ERROR_RESPONSE:
            OnBindingAnswer(source, message);
            break;
        default:
            if (mSettings.logTags)
                LC_TLOG(mLog, "Transport: tPingableChannel::GetStunMessage(): [%p] received STUN packet with invalid type %d",
                        (void*)this, int(message.Type()));
            return;
        }
    }
    // A check may have proved an address whose DTLS records wait.
    DeliverEarly(source);
}

void tPingableChannel::OnBindingRequest(const tsSockAddress& from, const StunMessage& request) {
    const StunByteStringAttribute* userAttr = request.GetByteString(STUN_ATTR_USERNAME);
    if (!userAttr) {
        if (mSettings.logTags)
            LC_TLOG(mLog,
                    "Transport: tPingableChannel::OnTransortRead(): [%p] received STUN request without username "
                    "attribute: stun message type %d",
                    (void*)this, int(request.Type()));
        return;
    }
    const std::string& user = userAttr->Bytes();
    // Set once a call has recognised the name, even when the request is then refused or ignored,
    // so that unknownUser counts just the names that no call owns.
    bool answered = false;
    std::vector<std::shared_ptr<tCall>> calls;
    // The copied pointers keep the loop and its calls valid even if mCalls changes while answers
    // are being sent.
    for (auto& c : mCalls) calls.push_back(c.second);
    for (const std::shared_ptr<tCall>& call : calls) {
        if (user.size() < call->localUser.size()) continue;
        std::string local, remote;
        int form;
        // A peer puts our name first and its own second. For localUser "abcd" both "abcd:wxyz" and
        // "abcdwxyz" give the remote name "wxyz", with a different form.
        if (!SplitUser(user, call->localUser.size(), local, remote, form) || local != call->localUser) continue;
        bool hasIntegrity = request.GetAttribute(STUN_ATTR_MESSAGE_INTEGRITY) != nullptr;
        // With our password known, a check must prove it knows it.
        if (!call->localPassword.empty() &&
            (!hasIntegrity || !request.ValidateMessageIntegrity(call->localPassword.data(), call->localPassword.size()))) {
            ++mCounters.badIntegrity;
            if (mSettings.logTags)
                LC_TLOG(mLog, "Transport: tPingableChannel::OnTransortRead(): [%p] STUN request failed MESSAGE-INTEGRITY, call %d",
                        (void*)this, int(call->id));
            // The refusal carries no USERNAME. OnBindingAnswer, reading such a 401 at the other
            // end, sets the colon form for its port.
            StunMessage refusal;
            refusal.SetType(STUN_BINDING_ERROR_RESPONSE);
            refusal.SetTransactionID(request.TransactionID());
            auto code = StunAttribute::CreateErrorCode();
            code->SetCode(401);
            refusal.AddAttribute(std::move(code));
            refusal.AddFingerprint();
            SendMessage(from, refusal);
            answered = true;
            continue;
        }
        auto it = call->ports.find(from);
        tRemotePortPtr port = it == call->ports.end() ? nullptr : it->second;
        // A request with the right name from a new address usually means address translation on
        // the way. The port is added if unknown sources are accepted and the address was not
        // removed lately; otherwise the request is counted and left without an answer.
        if (!port) {
            if (!mSettings.acceptRtpFromUnknown || IsRemovedPort(from)) {
                ++mCounters.unknownSource;
                answered = true;
                continue;
            }
            port = std::make_shared<tRemotePort>(call.get(), from);
            port->remoteUser = remote;
            // The ports of a call lead to the same peer, so the new one borrows the first password
            // found. If there is none yet, AddPort fills it in later.
            for (auto& p : call->ports)
                if (!p.second->remotePassword.empty()) {
                    port->remotePassword = p.second->remotePassword;
                    break;
                }
            call->ports[from] = port;
            LC_TLOG(mLog, "Transport: tPingableChannel::OnTransportRead() Adding remote port: [%p] port %s, username %s, call %d",
                    (void*)this, from.toString().c_str(), remote.c_str(), int(call->id));
        }
        // Tested before the port is marked confirmed, so a request in the wrong role proves
        // nothing. The loop ends here because one conflict answer is enough for one request.
        if (CheckSendRoleConflict(from, request, port->remotePassword)) {
            answered = true;
            break;
        }
        // Remembers which way this peer writes user names.
        port->iceType = form;
        port->confirmed = true;
        port->ReceivedPing();
        port->OnBindingRequest();
        if (request.GetAttribute(STUN_ATTR_USE_CANDIDATE)) port->OnUseCandidate();
        if (mSettings.logTags)
            LC_TLOG(mLog,
                    "Transport: tPingableChannel::OnTransportRead(): [%p] STUN binding request received: port %s, remote "
                    "username %s, local username %s, call %d",
                    (void*)this, from.toString().c_str(), remote.c_str(), local.c_str(), int(call->id));
        StunMessage response;
        response.SetType(STUN_BINDING_RESPONSE);
        // The peer finds its pending check by this id, so it has to be the one from the request.
        response.SetTransactionID(request.TransactionID());
        auto echo = StunAttribute::CreateByteString(STUN_ATTR_USERNAME);
        echo->CopyBytes(user.data(), user.size());
        response.AddAttribute(std::move(echo));
        auto mapped = StunAttribute::CreateAddress(STUN_ATTR_XOR_MAPPED_ADDRESS);
        mapped->SetFamily(STUN_ADDRESS_IPV4);
        // The source address as seen here, which tells a peer behind address translation what its
        // public side looks like.
        mapped->SetPort(from.port);
        mapped->SetIp(from.Ip());
        response.AddAttribute(std::move(mapped));
        // Signed with our own password, which the peer knows as the remote one. The signature
        // covers the attributes before it and the fingerprint must be last, so the order of these
        // steps is fixed.
        if (!call->localPassword.empty())
            response.AddMessageIntegrity(call->localPassword.data(), call->localPassword.size());
        response.AddFingerprint();
        SendMessage(from, response);
        answered = true;
    }
    if (!answered) {
        ++mCounters.unknownUser;
        if (mSettings.logTags)
            LC_TLOG(mLog,
                    "Transport: tPingableChannel::OnTransortRead(): [%p] received STUN binding request with unexpected "
                    "username: full username '%s'",
                    (void*)this, user.c_str());
    }
}

bool tPingableChannel::CheckSendRoleConflict(const tsSockAddress& source, const StunMessage& request,
                                             const std::string& key) {
    // Returning true means the request must not be handled further. A peer that claims the
    // controlled role collides with the role this end keeps, and 487 asks it to switch.
    if (!request.GetAttribute(STUN_ATTR_ICE_CONTROLLED)) return false;
    const StunByteStringAttribute* software = request.GetByteString(STUN_ATTR_SOFTWARE);
    size_t n = std::strlen(kProductName);
    // Peers whose SOFTWARE text starts with our product name, in either case, are let through in
    // that role. Text after the name, such as a version, does not matter.
    if (software && software->Bytes().size() >= n && strncasecmp(software->Bytes().c_str(), kProductName, n) == 0)
        return false;
    ++mCounters.roleConflicts;
    // Without a key the answer cannot be signed, so none is sent, but the request is still
    // rejected.
    if (key.empty()) {
        LC_TLOG(mLog,
                "tPingableChannel::CheckSendRoleConflict(): [%p] STUN_ERROR_ROLE_CONFLICT NOT send because remote "
                "password still has not been gotten",
                (void*)this);
        return true;
    }
    StunMessage conflict;
    conflict.SetType(STUN_BINDING_ERROR_RESPONSE);
    conflict.SetTransactionID(request.TransactionID());
    auto code = StunAttribute::CreateErrorCode();
    code->SetCode(487);
    conflict.AddAttribute(std::move(code));
    conflict.AddMessageIntegrity(key.data(), key.size());
    conflict.AddFingerprint();
    SendMessage(source, conflict);
    if (mSettings.logTags)
        LC_TLOG(mLog,
                "Transport: tPingableChannel::OnTransortRead(): [%p] received STUN request with ICE-CONTROLLED attribute. "
                "Sending ROLE_CONFLICT 487 error.",
                (void*)this);
    return true;
}

void tPingableChannel::OnBindingAnswer(const tsSockAddress& from, const StunMessage& answer) {
    std::vector<std::shared_ptr<tCall>> calls;
    for (auto& c : mCalls) calls.push_back(c.second);
    for (const std::shared_ptr<tCall>& call : calls) {
        // An answer counts for a call only when it comes from an address where that call has a
        // port.
        auto it = call->ports.find(from);
        if (it == call->ports.end()) continue;
        tRemotePortPtr port = it->second;
        // With the peer's password known, an answer proves it, unless it is
        // an error that changes nothing but the user-name form (a peer that
        // could not check us cannot sign its refusal).
        const StunErrorCodeAttribute* code = answer.GetErrorCode();
        bool mayBeUnsigned = answer.Type() == STUN_BINDING_ERROR_RESPONSE && code && IsRecoverableCheckError(code->Code());
        bool hasIntegrity = answer.GetAttribute(STUN_ATTR_MESSAGE_INTEGRITY) != nullptr;
        // With a known password: a signed answer must verify, an unsigned success is dropped, an
        // unsigned 401 passes, and an unsigned 487 is dropped because it is not among the
        // recoverable codes. Without a password nothing is tested here.
        if (!port->remotePassword.empty() && (hasIntegrity || !mayBeUnsigned) &&
            (!hasIntegrity ||
             !answer.ValidateMessageIntegrity(port->remotePassword.data(), port->remotePassword.size()))) {
            ++mCounters.badIntegrity;
            if (mSettings.logTags)
                LC_TLOG(mLog, "Transport: tPingableChannel::OnTransortRead(): [%p] received STUN answer with bad MESSAGE-INTEGRITY, call %d",
                        (void*)this, int(call->id));
            continue;
        }
        // Stays 0 when the answer has no USERNAME, which is allowed.
        int form = 0;
        if (const StunByteStringAttribute* user = answer.GetByteString(STUN_ATTR_USERNAME)) {
            std::string first, second;
            // The echoed name is that of our own request, so here our part comes second. In the
            // joined form "wxyzabcd" with localUser "abcd" the first part is 8 - 4 = 4 long. A
            // name shorter than ours gives 0 and then fails the comparison.
            size_t remoteLength = user->Bytes().size() >= call->localUser.size()
                                      ? user->Bytes().size() - call->localUser.size()
                                      : 0;
            if (!SplitUser(user->Bytes(), remoteLength, first, second, form) || second != call->localUser) {
                if (mSettings.logTags)
                    LC_TLOG(mLog,
                            "Transport: tPingableChannel::OnTransortRead(): [%p] received STUN response with unexpected "
                            "username: full username '%s', local username '%s' expected '%s', call %d",
                            (void*)this, user->Bytes().c_str(), second.c_str(), call->localUser.c_str(), int(call->id));
                continue;
            }
        }
        if (answer.Type() == STUN_BINDING_RESPONSE) {
            call->requests->CheckResponse(answer, &from);
            continue;
        }
        const StunErrorCodeAttribute* error = answer.GetErrorCode();
        if (!error) {
            if (mSettings.logTags)
                LC_TLOG(mLog,
                        "Transport: tPingableChannel::OnTransportRead(): [%p] received STUN error response with no error "
                        "code: call %d",
                        (void*)this, int(call->id));
            // The same message would lack its code for the remaining calls too, so the loop is
            // left altogether.
            return;
        }
        if (mSettings.logTags)
            LC_TLOG(mLog,
                    "Transport: tPingableChannel::OnTransportRead(): [%p] received STUN binding error: class %d, number "
                    "%d, reason '%s', call %d",
                    (void*)this, int(error->Class()), int(error->Number()), error->Reason().c_str(), int(call->id));
        // A 401 may mean that the peer could not split the name, so the form is switched: an
        // echoed colon form leads to the joined one, and a joined or missing name to the colon
        // form. Other errors keep the form the peer echoed.
        if (error->Code() == 401)
            port->iceType = form == ICE_TYPE_COLON ? ICE_TYPE_JOINED : ICE_TYPE_COLON;
        else if (form)
            port->iceType = form;
        // After the form is set, so that whatever the request's handler starts already sees the
        // new one.
        call->requests->CheckResponse(answer, &from);
    }
}

// Call with mLock held. Returns one entry for each call that should get the packet; an empty
// result may also mean that it was taken by a frozen call. The flag retried marks the second pass,
// after ports were learnt.
std::vector<tPingableChannel::tDelivery> tPingableChannel::OnMedia(const tsSockAddress& from, const void* data,
                                                                  unsigned long length, bool retried) {
    std::vector<tDelivery> deliveries;
    const bool dtls = tEarlyRecords::IsDtls(data, length);
    int found = 0, unchecked = 0;
    std::vector<std::shared_ptr<tCall>> calls;
    for (auto& c : mCalls) calls.push_back(c.second);
    for (const std::shared_ptr<tCall>& call : calls) {
        auto it = call->ports.find(from);
        if (it == call->ports.end()) continue;
        tRemotePortPtr port = it->second;
        // In ICE mode an announced address carries media once a check has
        // proved the peer there, unless ports are learnt from traffic.
        if (call->ice && !port->confirmed && !mSettings.acceptRtpFromUnknown) {
            ++unchecked;
            continue;
        }
        // A handshake is not fed from a port only its media taught us.
        if (dtls && port->learnt && !port->confirmed) continue;
        // Counted before the frozen test, so a packet for a frozen call is neither counted as
        // dropped nor used to learn a port.
        ++found;
        port->OnMediaReaded(length);
        // Without ICE the first port that delivers media also becomes the one to send to.
        if (!call->ice && !call->best) call->best = port;
        if (call->frozen) {
            if (mSettings.logSending)
                LC_TLOG(mLog, "Transport: tPingableChannel::OnTransportRead(): [%p] channel freezed: port %s, bytes %d, call %d",
                        (void*)this, from.toString().c_str(), int(length), int(call->id));
            continue;
        }
        deliveries.push_back({call->id, port->address});
    }
    if (found > 1)
        LC_TLOG(mLog, "Transport: tPingableChannel::OnTransportRead(): [%p] %d calls found for port %s", (void*)this, found,
                from.toString().c_str());
    if (found) return deliveries;
    if (unchecked) {
        mCounters.uncheckedMedia += unchecked;
        if (mSettings.logSending)
            LC_TLOG(mLog, "Transport: tPingableChannel::OnTransportRead(): [%p] media from unchecked port %s dropped",
                    (void*)this, from.toString().c_str());
        return deliveries;
    }
    // A known host may send from another port number, for example from 5002 after announcing 5000.
    // The new address is learnt for each call with a port on that host. DTLS teaches nothing here;
    // KeepEarly holds it until the address is proven.
    if (!retried && !dtls && mSettings.acceptRtpFromUnknown && !IsRemovedPort(from)) {
        bool added = false;
        for (const std::shared_ptr<tCall>& call : calls) {
            tRemotePortPtr same;
            for (auto& p : call->ports)
                if (p.first.Ip() == from.Ip()) {
                    same = p.second;
                    break;
                }
            if (!same) continue;
            auto port = std::make_shared<tRemotePort>(call.get(), from);
            port->learnt = true;
            call->ports[from] = port;
            // The known port becomes best, not the new one. This has to happen before the second
            // pass, which would otherwise choose the learnt port.
            if (!call->ice && !call->best) call->best = same;
            LC_TLOG(mLog, "Transport: tPingableChannel::OnTransportRead() Adding remote port: [%p] port %s, username %s, call %d",
                    (void*)this, from.toString().c_str(), "", int(call->id));
            added = true;
        }
        // The new ports now match and take the packet. The flag keeps this to one repetition.
        if (added) return OnMedia(from, data, length, true);
    }
    ++mCounters.droppedMedia;
    return deliveries;
}

void tPingableChannel::OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address, teConnState state) {
    (void)channel;
    tTransportChannelPtr self(this);
    // A null address reports on the lower channel as a whole, not on one peer.
    if (!address) {
        LC_TLOG(mLog, "Transport: tPingableChannel::OnTransportConnect(): [%p] port = NULL, state = %d", (void*)this,
                int(state));
        if (state == CS_CLOSED) {
            kelvo::scoped_lock lock(mLock);
            // After the close no answers can arrive, so the pending checks are given up.
            for (auto& c : mCalls) c.second->requests->Clear();
            if (IsTcp()) mTcpPeers.clear();
        }
        ConnectNotify(nullptr, state, false);
        return;
    }
    std::vector<tDelivery> reports;
    {
        kelvo::scoped_lock lock(mLock);
        reports = HandleConnect(*address, state, false);
    }
    for (const tDelivery& r : reports) {
        mCurrent = r.call;
        ConnectNotify(&r.address, state, false);
    }
}

std::vector<tPingableChannel::tDelivery> tPingableChannel::HandleConnect(const tsSockAddress& address,
                                                                        teConnState state, bool retried) {
    bool tcp = IsTcp();
    // Peers are recorded even when no call knows them yet, so that CheckConnection can adopt the
    // connection after the host is announced. The second pass must not repeat this.
    if (tcp && !retried) {
        if (state == CS_CLOSED) mTcpPeers.erase(address);
        if (state == CS_CONNECTED) mTcpPeers.insert(address);
    }
    std::vector<tDelivery> reports;
    std::vector<std::shared_ptr<tCall>> calls;
    for (auto& c : mCalls) calls.push_back(c.second);
    for (const std::shared_ptr<tCall>& call : calls) {
        auto it = call->ports.find(address);
        if (it == call->ports.end()) continue;
        LC_TLOG(mLog, "Transport: tPingableChannel::OnTransportConnect(): [%p] port %s, fixed port %s, call %d", (void*)this,
                address.toString().c_str(), it->second->address.toString().c_str(), int(call->id));
        reports.push_back({call->id, it->second->address});
    }
    if (!reports.empty()) return reports;
    LC_TLOG(mLog, "Transport: tPingableChannel::OnTransportConnect(): [%p] failed to find remote port %s", (void*)this,
            address.toString().c_str());
    // Only a new TCP connection may create ports. A closing one, or a UDP report for an unknown
    // address, ends without a notification.
    if (!tcp || state != CS_CONNECTED || retried) return reports;
    bool added = false;
    for (const std::shared_ptr<tCall>& call : calls) {
        for (auto& p : call->ports)
            if (p.first.Ip() == address.Ip()) {
                auto port = std::make_shared<tRemotePort>(call.get(), address);
                call->ports[address] = port;
                // Without ICE the call switches to the live connection, even if it already had a
                // best port.
                if (!call->ice) call->best = port;
                added = true;
                // One port per call is enough, and the entry just added is on the same host, so it
                // could match again.
                break;
            }
    }
    // The second pass finds the ports just added and reports the connection for them.
    if (added) return HandleConnect(address, state, true);
    return reports;
}

tTransportChannelPtr tPingableFactory::CreateChannel(const char* protocol, tTransportChannelPtr lower) {
    // The timers need a task manager and a channel needs a layer below it, so without either there
    // is no channel. The layer name is compared without regard to case.
    if (!mTaskManager || !lower || !SameNoCase(protocol, "Ping")) return nullptr;
    return tTransportChannelPtr(new tPingableChannel(this, lower));
}

}  // namespace Pings

tTransportFactoryPtr CreatePingableTransportFactory(tiTaskManager* taskManager, const tsPingableTransportSetting* settings,
                                                    tLogPtr log) {
    // Settings are required. A missing task manager is not refused here, but CreateChannel tests
    // for one.
    if (!settings) return nullptr;
    return tTransportFactoryPtr(new Pings::tPingableFactory(taskManager, *settings, std::move(log)));
}

}  // namespace Norvan
