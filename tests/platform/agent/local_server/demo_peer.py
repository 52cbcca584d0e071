#!/usr/bin/python3
# The second demo account as a client that is not ours (slixmpp): signs in,
# sends its presence, prints what it sees one line per event, answers every
# chat message with "echo: " and the text, and after the first echo turns
# its status to away. Ends when its standard input closes or after 60 s.
#
# usage: demo_peer.py JID PASSWORD PORT CA_FILE

import asyncio
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../support"))
from slixmpp_client import Client, quiet, run  # noqa: E402


class Peer(Client):
    def __init__(self, jid, password, ca_file):
        super().__init__(jid, password, ca_file)
        self.add_event_handler("presence_available", self.presence)
        self.add_event_handler("presence_unavailable", self.gone)
        self.add_event_handler("failed_auth", lambda e: self.say("failed_auth"))

    async def start(self, event):
        await self.get_roster()
        self.send_presence()
        self.say("session_start " + " ".join(sorted(str(j) for j in self.client_roster)))

    def message(self, msg):
        if msg["type"] not in ("chat", "normal"):
            return
        body = msg["body"]
        self.say("message %s %s" % (msg["from"].bare, body))
        if not body.startswith("echo: "):
            self.send_message(mto=msg["from"].bare, mbody="echo: " + body, mtype="chat")
            self.send_presence(pshow="away", pstatus="away")
            self.say("away")

    def presence(self, pres):
        self.say("presence %s %s" % (pres["from"].bare, pres["show"] or "online"))

    def gone(self, pres):
        self.say("unavailable %s %s" % (pres["from"].bare, pres["status"]))


async def stdin_closed():
    loop = asyncio.get_event_loop()
    await loop.run_in_executor(None, sys.stdin.read)


def main():
    quiet()
    jid, password, port, ca_file = sys.argv[1:5]
    xmpp = Peer(jid, password, ca_file)
    run(xmpp, port, stdin_closed(), 60)
    xmpp.disconnect()


if __name__ == "__main__":
    main()
