#!/usr/bin/python3
# A second XMPP client, written with slixmpp, for the engine's tests: signs
# in, subscribes to the peer (and accepts the peer's subscription), sends its
# presence and one message, echoes every chat message back, and prints what
# it saw, one line per event. Ends after the echo or after 30 seconds.
#
# usage: slixmpp_peer.py JID PASSWORD PORT CA_FILE PEER_BARE_JID

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../support"))
from slixmpp_client import Client, quiet, run  # noqa: E402


class Peer(Client):
    def __init__(self, jid, password, peer, ca_file):
        super().__init__(jid, password, ca_file)
        self.peer = peer
        self.add_event_handler("presence_available", self.presence)
        self.add_event_handler("failed_auth", lambda e: self.say("failed_auth"))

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
    quiet()
    jid, password, port, ca_file, peer = sys.argv[1:6]
    xmpp = Peer(jid, password, peer, ca_file)
    run(xmpp, port, xmpp.disconnected, 30)
    print("done", flush=True)


if __name__ == "__main__":
    main()
