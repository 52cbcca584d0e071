#!/usr/bin/python3
# A conference's side of a chat room, written with slixmpp: enters ROOM as
# NICK (first in, so its moderator) and prints, one line each:
#   entered ROLE
#   occupant NICK                 another member's presence
# Commands from standard input:
#   moderate TEXT                 a "party-attributes" moderation message
#   quit
#
# usage: room_moderator.py JID PASSWORD PORT CA_FILE ROOM NICK

import base64
import os
import sys
import xml.sax.saxutils as su

from slixmpp.xmlstream.handler import Callback
from slixmpp.xmlstream.matcher import MatchXPath

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../support"))
from slixmpp_client import Client, quiet, run  # noqa: E402

NS_DATA = "jabber:iq:tandemo-client-customdata"
NS_USER = "{http://jabber.org/protocol/muc#user}"


class Moderator(Client):
    def __init__(self, jid, password, ca_file, room, nick):
        super().__init__(jid, password, ca_file)
        self.room, self.nick = room, nick
        self.register_handler(Callback("room", MatchXPath("{jabber:client}presence"), self.room_presence))

    def message(self, msg):
        pass

    async def start(self, event):
        self.send_presence()
        self.send_raw("<presence xmlns='jabber:client' to='%s/%s'><x xmlns='http://jabber.org/protocol/muc'/>"
                      "</presence>" % (self.room, self.nick))
        self.loop.add_reader(sys.stdin.fileno(), self.command)

    def room_presence(self, pres):
        if pres["from"].bare != self.room or not pres["from"].resource or pres["type"] in ("unavailable", "error"):
            return
        item = pres.xml.find(NS_USER + "x/" + NS_USER + "item")
        if pres["from"].resource == self.nick:
            self.say("entered %s" % (item.get("role") if item is not None else "-"))
        else:
            self.say("occupant %s" % pres["from"].resource)

    def command(self):
        line = sys.stdin.readline()
        word, _, rest = line.rstrip("\n").partition(" ")
        if not line or word == "quit":
            self.loop.remove_reader(sys.stdin.fileno())
            self.disconnect()
            return
        if word == "moderate":
            data = base64.b64encode(rest.encode()).decode()
            self.send_raw("<message xmlns='jabber:client' to='%s' type='groupchat'>"
                          "<name xmlns='%s'>party-attributes</name><data xmlns='%s'>%s</data>"
                          "<nick xmlns='http://jabber.org/protocol/nick'>%s</nick></message>"
                          % (self.room, NS_DATA, NS_DATA, data, su.escape(self.nick)))
        self.say("did %s" % word)


def main():
    quiet()
    jid, password, port, ca_file, room, nick = sys.argv[1:7]
    xmpp = Moderator(jid, password, ca_file, room, nick)
    run(xmpp, port, xmpp.disconnected, 120)
    print("done", flush=True)


if __name__ == "__main__":
    main()
