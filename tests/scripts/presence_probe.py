#!/usr/bin/python3
# A client that is not ours (slixmpp) on the local server: signs in, prints
# "signed_in", then one line for each presence it sees ("presence JID SHOW",
# "unavailable JID"), and ends when its standard input closes or after 60 s.
# The password comes in LC_PROBE_PASSWORD, never in the arguments.
#
# usage: presence_probe.py JID PORT CA_FILE

import asyncio
import logging
import os
import sys

import slixmpp


class Probe(slixmpp.ClientXMPP):
    def __init__(self, jid, password, ca_file):
        super().__init__(jid, password)
        self.ca_certs = ca_file
        self.add_event_handler("session_start", self.start)
        self.add_event_handler("presence_available", self.available)
        self.add_event_handler("presence_unavailable", self.unavailable)
        self.add_event_handler("failed_auth", lambda e: self.say("failed_auth"))

    def say(self, line):
        print(line, flush=True)

    async def start(self, event):
        await self.get_roster()
        self.send_presence()
        self.say("signed_in")

    def available(self, pres):
        self.say("presence %s %s" % (pres["from"].bare, pres["show"] or "online"))

    def unavailable(self, pres):
        self.say("unavailable %s" % pres["from"].bare)


async def stdin_closed():
    await asyncio.get_event_loop().run_in_executor(None, sys.stdin.read)


def main():
    logging.basicConfig(level=logging.ERROR)
    jid, port, ca_file = sys.argv[1:4]
    probe = Probe(jid, os.environ["LC_PROBE_PASSWORD"], ca_file)
    probe.connect(address=("127.0.0.1", int(port)))
    try:
        probe.loop.run_until_complete(asyncio.wait_for(stdin_closed(), 60))
    except asyncio.TimeoutError:
        pass
    probe.disconnect()


if __name__ == "__main__":
    main()
