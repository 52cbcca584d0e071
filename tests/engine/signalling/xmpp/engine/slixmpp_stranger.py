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
#   rooms SERVICE                 disco#items of a chat-room service:
#                                 "rooms SERVICE JID JID ..." (or an error)
#   roominfo ROOM                 disco#info of a room: "roominfo ROOM
#                                 result FEATURE ..." or "... error CONDITION"
#   enter ROOM                    enter the room as "stranger": "enter ROOM
#                                 refused CONDITION", or "enter ROOM entered
#                                 CODES occupants=N" and then leave it
#   hold ROOM                     enter the room as "stranger" and stay, an
#                                 instant room (open, the service's defaults)
#                                 when this makes it: "hold ROOM CODES"
#   as ROOM NICK                  enter a room with that nickname and stay, or,
#                                 when in it already, take that nickname:
#                                 "as ROOM/NICK CODES" or "as ROOM/NICK
#                                 refused CONDITION"
#   groupsay ROOM TEXT            a group message to a room we are in
#   quit
#
# usage: slixmpp_stranger.py JID PASSWORD PORT CA_FILE PEER_FULL_JID

import asyncio
import os
import sys
import xml.etree.ElementTree as ET

import slixmpp
from slixmpp.exceptions import IqError, IqTimeout
from slixmpp.xmlstream.handler import Callback
from slixmpp.xmlstream.matcher import MatchXPath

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

    def disco(self):
        # Only for the room commands: the other tests' stranger answers no
        # discovery requests.
        if "xep_0030" not in self.plugin:
            self.register_plugin("xep_0030")
        return self["xep_0030"]

    async def rooms(self, service):
        try:
            iq = await self.disco().get_items(jid=service, timeout=5)
            found = [str(item[0]) for item in iq["disco_items"]["items"]]
            self.say("rooms %s %s" % (service, " ".join(found)))
        except IqError as e:
            self.say("rooms %s error %s" % (service, e.iq["error"]["condition"]))
        except IqTimeout:
            self.say("rooms %s timeout" % service)
        self.say("did rooms")

    async def roominfo(self, room):
        try:
            iq = await self.disco().get_info(jid=room, timeout=5)
            self.say("roominfo %s result %s" % (room, " ".join(sorted(iq["disco_info"]["features"]))))
        except IqError as e:
            self.say("roominfo %s error %s" % (room, e.iq["error"]["condition"]))
        except IqTimeout:
            self.say("roominfo %s timeout" % room)
        self.say("did roominfo")

    async def hold(self, room):
        occupant = "%s/stranger" % room
        answer = self.loop.create_future()

        def seen(pres):
            if str(pres["from"]) == occupant and not answer.done():
                answer.set_result(pres)

        handler = "hold %s" % room
        self.register_handler(Callback(handler, MatchXPath("{jabber:client}presence"), seen))
        self.send_raw("<presence xmlns='jabber:client' to='%s'><x xmlns='http://jabber.org/protocol/muc'/>"
                      "</presence>" % occupant)
        try:
            pres = await asyncio.wait_for(answer, 10)
            x = pres.xml.find("{http://jabber.org/protocol/muc#user}x")
            codes = [s.get("code") for s in x.findall("{http://jabber.org/protocol/muc#user}status")] \
                if x is not None else []
            if "201" in codes:
                iq = self.make_iq_set(ito=room)
                query = ET.SubElement(iq.xml, "{http://jabber.org/protocol/muc#owner}query")
                ET.SubElement(query, "{jabber:x:data}x", {"type": "submit"})
                await iq.send(timeout=10)
            self.say("hold %s %s" % (room, ",".join(codes) or "-"))
        except (asyncio.TimeoutError, IqError, IqTimeout) as e:
            self.say("hold %s failed %s" % (room, type(e).__name__))
        self.remove_handler(handler)
        self.say("did hold")

    async def enter(self, room):
        occupant = "%s/stranger" % room
        answer = self.loop.create_future()
        others = set()

        def seen(pres):
            if pres["from"].bare != room:
                return
            if str(pres["from"]) != occupant and pres["type"] != "error":
                # The room's own presence (its avatar) is no occupant.
                if pres["from"].resource:
                    others.add(str(pres["from"]))
                return
            if not answer.done():
                answer.set_result(pres)

        handler = "enter %s" % room
        self.register_handler(Callback(handler, MatchXPath("{jabber:client}presence"), seen))
        self.send_raw("<presence xmlns='jabber:client' to='%s'><x xmlns='http://jabber.org/protocol/muc'/>"
                      "</presence>" % occupant)
        try:
            pres = await asyncio.wait_for(answer, 10)
            if pres["type"] == "error":
                self.say("enter %s refused %s" % (room, pres["error"]["condition"]))
            else:
                x = pres.xml.find("{http://jabber.org/protocol/muc#user}x")
                codes = [s.get("code") for s in x.findall("{http://jabber.org/protocol/muc#user}status")] \
                    if x is not None else []
                # Presences of those already in the room come before our own.
                self.say("enter %s entered %s occupants=%d" % (room, ",".join(codes) or "-", len(others)))
                self.send_raw("<presence xmlns='jabber:client' to='%s' type='unavailable'/>" % occupant)
        except asyncio.TimeoutError:
            self.say("enter %s timeout" % room)
        self.remove_handler(handler)
        self.say("did enter")

    async def as_nick(self, rest):
        room, _, nick = rest.partition(" ")
        occupant = "%s/%s" % (room, nick)
        answer = self.loop.create_future()

        def seen(pres):
            if str(pres["from"]) == occupant and pres["type"] != "unavailable" and not answer.done():
                answer.set_result(pres)

        handler = "as %s" % occupant
        self.register_handler(Callback(handler, MatchXPath("{jabber:client}presence"), seen))
        self.send_raw("<presence xmlns='jabber:client' to='%s'><x xmlns='http://jabber.org/protocol/muc'>"
                      "<history maxstanzas='0'/></x></presence>" % occupant)
        try:
            pres = await asyncio.wait_for(answer, 10)
            if pres["type"] == "error":
                self.say("as %s refused %s" % (occupant, pres["error"]["condition"]))
            else:
                x = pres.xml.find("{http://jabber.org/protocol/muc#user}x")
                codes = [s.get("code") for s in x.findall("{http://jabber.org/protocol/muc#user}status")] \
                    if x is not None else []
                self.say("as %s %s" % (occupant, ",".join(codes) or "-"))
        except asyncio.TimeoutError:
            self.say("as %s timeout" % occupant)
        self.remove_handler(handler)
        self.say("did as")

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
        elif word == "groupsay":
            room, _, text = rest.partition(" ")
            self.send_message(mto=room, mbody=text, mtype="groupchat")
        elif word == "as":
            asyncio.ensure_future(self.as_nick(rest))
            return
        elif word == "ping":
            asyncio.ensure_future(self.ping())
        elif word in ("rooms", "roominfo", "enter", "hold"):
            # These say "did" themselves once answered.
            asyncio.ensure_future(getattr(self, word)(rest))
            return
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
