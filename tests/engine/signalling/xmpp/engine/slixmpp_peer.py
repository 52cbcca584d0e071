#!/usr/bin/python3
# A second XMPP client, written with slixmpp, for the engine's tests: signs
# in, subscribes to the peer (and accepts the peer's subscription), sends its
# presence and one message, echoes every chat message back, and prints what
# it saw, one line per event. Ends after the echo or after 30 seconds.
#
# usage: slixmpp_peer.py JID PASSWORD PORT CA_FILE PEER_BARE_JID

import asyncio
import logging
import sys

import slixmpp


class Peer(slixmpp.ClientXMPP):
    def __init__(self, jid, password, peer, ca_file):
        super().__init__(jid, password)
        self.peer = peer
        self.ca_certs = ca_file
        self.auto_authorize = True
        self.auto_subscribe = True
        self.add_event_handler("session_start", self.start)
        self.add_event_handler("message", self.message)
        self.add_event_handler("presence_available", self.presence)
        self.add_event_handler("failed_auth", lambda e: self.say("failed_auth"))

    def say(self, line):
        print(line, flush=True)

    async def start(self, event):
        self.say("session_start")
        self.send_presence(pshow="dnd", pstatus="from slixmpp")
        self.send_presence(pto=self.peer, ptype="subscribe")
        await self.get_roster()
        self.send_message(mto=self.peer, mbody="hello from slixmpp", mtype="chat")

    def message(self, msg):
        if msg["type"] not in ("chat", "normal"):
            return
        body = msg["body"]
        self.say("message %s %s" % (msg["from"].bare, body))
        if not body.startswith("echo: "):
            self.send_message(mto=msg["from"], mbody="echo: " + body, mtype="chat")
            self.say("echoed")
            self.schedule("bye", 1.0, self.disconnect)

    def presence(self, pres):
        self.say("presence %s %s" % (pres["from"], pres["show"] or "online"))


def main():
    logging.basicConfig(level=logging.ERROR)
    jid, password, port, ca_file, peer = sys.argv[1:6]
    xmpp = Peer(jid, password, peer, ca_file)
    xmpp.connect(address=("127.0.0.1", int(port)))
    try:
        xmpp.loop.run_until_complete(asyncio.wait_for(xmpp.disconnected, 30))
    except asyncio.TimeoutError:
        pass
    print("done", flush=True)


if __name__ == "__main__":
    main()
