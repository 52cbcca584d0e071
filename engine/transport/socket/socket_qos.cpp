#include "engine/transport/socket/socket_qos.h"

#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>

namespace Norvan {

int tSocketQoS::PriorityOf(teSocketTrafficType type) {
    int priority = type / 8;
    if (priority > 7) priority = 7;
    if (priority < 0) priority = 0;
    return priority;
}

std::unique_ptr<tSockOptsImpl> tSocketQoS::CreateHandler() { return std::make_unique<tSockOptsImpl>(); }

bool tSockOptsImpl::InitSocket(int descriptor, const tsSockAddress& peer, teSocketTrafficType type,
                               const tLogPtr& log) {
    (void)peer;
    // Linux derives a priority from every IP_TOS it is given, so the TOS
    // goes first and the priority of the DSCP class after it. Priorities
    // above 6 need privileges: a refusal is only logged.
    int tos = (type & 63) << 2;
    if (setsockopt(descriptor, IPPROTO_IP, IP_TOS, &tos, sizeof tos) != 0)
        LC_TLOG(log, "Transport: tSocket::InitQos(): setsockopt(IP_TOS) fail");
    int priority = tSocketQoS::PriorityOf(type);
    if (setsockopt(descriptor, SOL_SOCKET, SO_PRIORITY, &priority, sizeof priority) != 0)
        LC_TLOG(log, "Transport: tSocket::InitQos(): setsockopt(SO_PRIORITY) fail");
    return true;
}

}  // namespace Norvan
