#!/usr/bin/env python3
"""Reads a loopback capture of a call and reports what its UDP payloads carry.

Usage: srtp_capture.py <capture.pcap> <keys file> <tone Hz> <ports>

The sockets (comma-separated, each "udp:127.0.0.1:8000:first:last" or
"tcp:…" with the wall-clock seconds the test held it) are the test's own:
media is looked at between two of them while both were held, SIP messages
from or to one of them.

The keys file holds SRTP master keys and salts (30 bytes), one per line, in
hexadecimal or Base64; a line "sdp" adds the keys of every a=crypto line of
the SIP messages in the capture. Every RTP packet is looked at in clear and,
with each key, decrypted with libsrtp; a G.711 payload carrying the tone is
counted. Prints one JSON object of counts.
"""

import audioop
import base64
import binascii
import json
import math
import re
import subprocess
import sys

from pylibsrtp import Error, Policy, Session


def tshark(pcap, fields, display=None):
    # SIP on any port, over UDP or TCP.
    cmd = ["tshark", "-n", "-r", pcap, "--enable-heuristic", "sip_udp", "--enable-heuristic", "sip_tcp", "-T", "fields", "-E", "separator=|", "-E", "occurrence=a",
           "-E", "aggregator=,"]
    if display:
        cmd += ["-Y", display]
    for f in fields:
        cmd += ["-e", f]
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    return [line.split("|") for line in out.splitlines()]


class Sockets:
    """The test's socket addresses ("udp:127.0.0.1:8000:first:last", the
    seconds it held each) and when it held them."""

    def __init__(self, text):
        self.spans = {}
        for item in text.split(","):
            if item:
                kind, address, port, first, last = item.split(":")
                self.spans[(kind, address, int(port))] = (float(first), float(last))

    def held(self, kind, address, port, at):
        # The test looks at its sockets every 10 ms: a packet just after the
        # last look still comes from the socket it saw.
        for key in ((kind, address, port), (kind, "0.0.0.0", port), (kind, "*", port)):
            span = self.spans.get(key)
            if span and span[0] <= at <= span[1] + 0.011:
                return True
        return False

    def held_port(self, kind, port, at):
        return any(k == kind and p == port and first <= at <= last + 0.011
                   for (k, _, p), (first, last) in self.spans.items())

    def add(self, kind, port, first, last):
        if not any(k == kind and p == port for k, _, p in self.spans):
            self.spans[(kind, "*", port)] = (first, last)


def ours(at, row, sockets):
    """Whether one of the row's ports (UDP source and destination, TCP
    source and destination) was the test's at that time."""
    kinds = ("udp", "udp", "tcp", "tcp")
    return any(p and sockets.held_port(kind, int(p), float(at)) for kind, p in zip(kinds, row))


def read_keys(path, pcap, sockets):
    keys = []
    for line in open(path):
        line = line.strip()
        if not line:
            continue
        if line == "sdp":
            rows = tshark(pcap, ["frame.time_epoch", "udp.srcport", "udp.dstport", "tcp.srcport", "tcp.dstport",
                                 "sdp.media_attr"], "sdp")
            for row in rows:
                if not ours(row[0], row[1:5], sockets):
                    continue
                for key in re.findall(r"crypto:\d+ AES_CM_128_HMAC_SHA1_80 inline:([A-Za-z0-9+/=]{40})", row[5]):
                    keys.append(base64.b64decode(key))
            continue
        try:
            keys.append(binascii.unhexlify(line))
        except binascii.Error:
            keys.append(base64.b64decode(line))
    unique = []
    for k in keys:
        if len(k) == 30 and k not in unique:
            unique.append(k)
    return unique


def rtp_payload(packet):
    """The payload of an RTP packet: after the fixed header, CSRCs and extension."""
    count = packet[0] & 0x0F
    at = 12 + 4 * count
    if packet[0] & 0x10 and len(packet) >= at + 4:
        at += 4 + 4 * int.from_bytes(packet[at + 2:at + 4], "big")
    end = len(packet)
    if packet[0] & 0x20 and end > at:
        end -= packet[-1]
    return packet[at:end]


def carries_tone(payload_type, payload, hz):
    """Whether a G.711 payload is mostly the tone (Goertzel against its energy)."""
    if payload_type not in (0, 8) or len(payload) < 80:
        return False
    pcm = audioop.ulaw2lin(payload, 2) if payload_type == 0 else audioop.alaw2lin(payload, 2)
    samples = [int.from_bytes(pcm[i:i + 2], "little", signed=True) for i in range(0, len(pcm), 2)]
    energy = sum(s * s for s in samples)
    if energy == 0:
        return False
    w = 2 * math.pi * hz / 8000
    re_part = sum(s * math.cos(w * n) for n, s in enumerate(samples))
    im_part = sum(s * math.sin(w * n) for n, s in enumerate(samples))
    return 2 * (re_part * re_part + im_part * im_part) / (len(samples) * energy) > 0.5


def add_sdp_ports(pcap, sockets):
    """The media ports of the SDP our own SIP messages carry, for the 30 s
    after the message, where the test did not see those sockets itself (the
    call may end between two of its looks)."""
    rows = tshark(pcap, ["frame.time_epoch", "udp.srcport", "udp.dstport", "tcp.srcport", "tcp.dstport",
                         "sdp.media"], "sdp")
    for row in rows:
        if ours(row[0], row[1:5], sockets):
            for media in row[5].split(","):
                fields = media.split()
                if len(fields) > 1 and fields[1].isdigit() and int(fields[1]):
                    sockets.add("udp", int(fields[1]), float(row[0]), float(row[0]) + 30)


def main():
    pcap, keys_path, hz = sys.argv[1], sys.argv[2], float(sys.argv[3])
    sockets = Sockets(sys.argv[4])
    add_sdp_ports(pcap, sockets)
    keys = read_keys(keys_path, pcap, sockets)
    sessions = [Session(policy=Policy(key=k, ssrc_type=Policy.SSRC_ANY_INBOUND)) for k in keys]
    counts = {"keys": len(keys), "udp": 0, "dtls": 0, "rtp": 0, "clear_tone": 0, "decrypted": 0,
              "decrypted_tone": 0, "payload_types": []}
    for at, src_ip, source, dst_ip, destination, payload_hex in tshark(
            pcap, ["frame.time_epoch", "ip.src", "udp.srcport", "ip.dst", "udp.dstport", "udp.payload"], "udp"):
        # Media between two of our own sockets while we held both.
        if not payload_hex or not source or not destination:
            continue
        if not sockets.held("udp", src_ip, int(source), float(at)) or \
                not sockets.held("udp", dst_ip, int(destination), float(at)):
            continue
        packet = binascii.unhexlify(payload_hex.replace(":", ""))
        counts["udp"] += 1
        if 20 <= packet[0] <= 63:
            counts["dtls"] += 1
            continue
        # RTP version 2 and not an RTCP packet type (192-223).
        if len(packet) < 12 or packet[0] >> 6 != 2 or 192 <= packet[1] <= 223:
            continue
        counts["rtp"] += 1
        pt = packet[1] & 0x7F
        if pt not in counts["payload_types"]:
            counts["payload_types"].append(pt)
        if carries_tone(pt, rtp_payload(packet), hz):
            counts["clear_tone"] += 1
        for s in sessions:
            try:
                plain = s.unprotect(packet)
            except Error:
                continue
            counts["decrypted"] += 1
            if carries_tone(pt, rtp_payload(plain), hz):
                counts["decrypted_tone"] += 1
            break
    print(json.dumps(counts))


if __name__ == "__main__":
    main()
