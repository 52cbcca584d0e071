# A slixmpp client for tests: trusts the test authority, accepts every
# subscription, prints one line per event; and its run on loopback.

import asyncio
import logging

import slixmpp


class Client(slixmpp.ClientXMPP):
    def __init__(self, jid, password, ca_file):
        super().__init__(jid, password)
        self.ca_certs = ca_file
        self.auto_authorize = True
        self.auto_subscribe = True
        self.add_event_handler("session_start", self.start)
        self.add_event_handler("message", self.message)

    def say(self, line):
        print(line, flush=True)


def run(client, port, until, seconds):
    """Connects to 127.0.0.1:port and runs until `until` or `seconds` have passed."""
    client.connect(address=("127.0.0.1", int(port)))
    try:
        client.loop.run_until_complete(asyncio.wait_for(until, seconds))
    except asyncio.TimeoutError:
        pass


def quiet():
    logging.basicConfig(level=logging.ERROR)
