#!/usr/bin/python3
# A second XMPP client, written with slixmpp, driven line by line from its
# standard input, that prints what it sees, one line per event:
#   session_start
#   presence FULL_JID SHOW        (SHOW "online" when it has none)
#   caps FULL_JID EXT             (the capabilities "ext" list, quoted)
#   message BARE_JID id=ID BODY
#   pong result | pong error CONDITION | pong timeout
# Commands:
#   subscribe                     ask the peer for its presence
#   show online|away|xa|dnd|chat  send our presence with that show
#   say TEXT                      a chat message to the peer
#   deep N                        a message holding N nested elements
#   big N                         a message whose body is N bytes long
#   bounce TEXT                   an error-type message with a body
#   forward TEXT                  a message of ours holding a forwarded one
#                                 from boss@localhost whose body is TEXT
#   ping                          an XMPP ping to the peer
#   quit
#
# usage: slixmpp_stranger.py JID PASSWORD PORT CA_FILE PEER_FULL_JID

import asyncio
import os
import sys
import xml.etree.ElementTree as ET

import slixmpp
from slixmpp.exceptions import IqError, IqTimeout

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../support"))
from slixmpp_client import Client, quiet, run  # noqa: E402


class Stranger(Client):
    def __init__(self, jid, password, peer, ca_file):
        super().__init__(jid, password, ca_file)
        self.peer = slixmpp.JID(peer).bare
        self.peer_full = peer
        # A new show from a resource already available is only a change.
        self.add_event_handler("presence_available", self.presence)
        self.add_event_handler("changed_status", self.presence)
        self.last = {}

    async def start(self, event):
        self.send_presence()
        await self.get_roster()
        self.loop.add_reader(sys.stdin.fileno(), self.command)
        self.say("session_start")

    def message(self, msg):
        self.say("message %s id=%s %s" % (msg["from"].bare, msg["id"], msg["body"]))

    def presence(self, pres):
        if pres["from"].bare == self.boundjid.bare:
            return
        if pres["type"] in ("unavailable", "error"):
            return
        # Both events may report one stanza.
        if self.last.get(str(pres["from"])) is pres:
            return
        self.last[str(pres["from"])] = pres
        self.say("presence %s %s" % (pres["from"], pres["show"] or "online"))
        caps = pres.xml.find("{http://jabber.org/protocol/caps}c")
        if caps is not None:
            self.say("caps %s '%s'" % (pres["from"], caps.get("ext", "")))

    def raw_message(self, inner, kind=""):
        attrs = " type='%s'" % kind if kind else ""
        self.send_raw("<message xmlns='jabber:client' to='%s'%s>%s</message>" % (self.peer_full, attrs, inner))

    async def ping(self):
        iq = self.make_iq_get(ito=self.peer_full)
        iq.xml.append(ET.Element("{urn:xmpp:ping}ping"))
        try:
            await iq.send(timeout=10)
            self.say("pong result")
        except IqError as e:
            self.say("pong error %s" % e.iq["error"]["condition"])
        except IqTimeout:
            self.say("pong timeout")

    def command(self):
        line = sys.stdin.readline()
        if not line:
            self.loop.remove_reader(sys.stdin.fileno())
            return
        word, _, rest = line.rstrip("\n").partition(" ")
        if word == "subscribe":
            self.send_presence(pto=self.peer, ptype="subscribe")
        elif word == "show":
            self.send_presence(pshow=None if rest == "online" else rest)
        elif word == "say":
            self.send_message(mto=self.peer_full, mbody=rest, mtype="chat")
        elif word == "deep":
            n = int(rest)
            self.raw_message("<body>deep</body>" + "<a>" * n + "</a>" * n, "chat")
        elif word == "big":
            self.raw_message("<body>" + "x" * int(rest) + "</body>", "chat")
        elif word == "bounce":
            self.raw_message("<body>%s</body><error type='cancel'><service-unavailable "
                             "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>" % rest, "error")
        elif word == "forward":
            self.raw_message("<body>see below</body><forwarded xmlns='urn:xmpp:forward:0'>"
                             "<message xmlns='jabber:client' from='boss@localhost/desk' to='%s' type='chat'>"
                             "<body>%s</body></message></forwarded>" % (self.boundjid, rest), "chat")
        elif word == "ping":
            asyncio.ensure_future(self.ping())
        elif word == "quit":
            self.disconnect()
        self.say("did %s" % word)


def main():
    quiet()
    jid, password, port, ca_file, peer = sys.argv[1:6]
    xmpp = Stranger(jid, password, peer, ca_file)
    run(xmpp, port, xmpp.disconnected, 120)
    print("done", flush=True)


if __name__ == "__main__":
    main()
