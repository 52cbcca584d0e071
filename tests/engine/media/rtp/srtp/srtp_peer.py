#!/usr/bin/python3
"""An SRTP peer on pylibsrtp for the cross-check: binds a UDP port on
127.0.0.1 and prints it, then answers each datagram (a kind byte, 0 RTP or
1 RTCP, and a protected packet) with a status byte, the clear packet's
length (two bytes), the clear packet, and the clear packet protected again
with the peer's own keys. Status 1: the packet did not unprotect.

Arguments: profile (cm80, cm32, gcm128), the hex key and salt it receives
with, the hex key and salt it sends with."""
import socket
import struct
import sys

import pylibsrtp

PROFILES = {
    "cm80": pylibsrtp.Policy.SRTP_PROFILE_AES128_CM_SHA1_80,
    "cm32": pylibsrtp.Policy.SRTP_PROFILE_AES128_CM_SHA1_32,
    "gcm128": pylibsrtp.Policy.SRTP_PROFILE_AEAD_AES_128_GCM,
}


def session(profile, key_hex, direction):
    policy = pylibsrtp.Policy(key=bytes.fromhex(key_hex), ssrc_type=direction, srtp_profile=PROFILES[profile])
    return pylibsrtp.Session(policy=policy)


def main():
    profile, rx_key, tx_key = sys.argv[1:4]
    rx = session(profile, rx_key, pylibsrtp.Policy.SSRC_ANY_INBOUND)
    tx = session(profile, tx_key, pylibsrtp.Policy.SSRC_ANY_OUTBOUND)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    print(sock.getsockname()[1], flush=True)
    while True:
        data, peer = sock.recvfrom(4096)
        if not data:
            break
        rtcp = data[0] == 1
        try:
            clear = rx.unprotect_rtcp(data[1:]) if rtcp else rx.unprotect(data[1:])
        except pylibsrtp.Error as e:
            sock.sendto(b"\x01" + str(e).encode(), peer)
            continue
        again = tx.protect_rtcp(clear) if rtcp else tx.protect(clear)
        sock.sendto(b"\x00" + struct.pack(">H", len(clear)) + clear + again, peer)


if __name__ == "__main__":
    main()
