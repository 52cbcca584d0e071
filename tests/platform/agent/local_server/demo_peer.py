#!/usr/bin/python3
# The second demo account as a client that is not ours (slixmpp): signs in,
# sends its presence, prints what it sees one line per event, answers every
# chat message with "echo: " and the text, and after the first echo turns
# its status to away. Ends when its standard input closes or after 60 s.
#
# usage: demo_peer.py JID PASSWORD PORT CA_FILE

import asyncio
import logging
import sys

import slixmpp


class Peer(slixmpp.ClientXMPP):
    def __init__(self, jid, password, ca_file):
        super().__init__(jid, password)
        self.ca_certs = ca_file
        self.auto_authorize = True
        self.auto_subscribe = True
        self.add_event_handler("session_start", self.start)
        self.add_event_handler("message", self.message)
        self.add_event_handler("presence_available", self.presence)
        self.add_event_handler("presence_unavailable", self.gone)
        self.add_event_handler("failed_auth", lambda e: self.say("failed_auth"))

    def say(self, line):
        print(line, flush=True)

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
    logging.basicConfig(level=logging.ERROR)
    jid, password, port, ca_file = sys.argv[1:5]
    xmpp = Peer(jid, password, ca_file)
    xmpp.connect(address=("127.0.0.1", int(port)))
    try:
        xmpp.loop.run_until_complete(asyncio.wait_for(stdin_closed(), 60))
    except asyncio.TimeoutError:
        pass
    xmpp.disconnect()


if __name__ == "__main__":
    main()
