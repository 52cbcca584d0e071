#!/usr/bin/python3
# Signs in once with slixmpp and prints "signed in" or "refused", then ends.
# The password is the first line of standard input.
#
# usage: slixmpp_sign_in.py JID PORT CA_FILE < PASSWORD

import asyncio
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../support"))
from slixmpp_client import Client, quiet, run  # noqa: E402


class SignIn(Client):
    def __init__(self, jid, password, ca_file):
        super().__init__(jid, password, ca_file)
        self.outcome = asyncio.get_event_loop().create_future()
        self.add_event_handler("failed_all_auth", lambda event: self.end("refused"))

    def end(self, text):
        if not self.outcome.done():
            self.say(text)
            self.outcome.set_result(text)
            self.disconnect()

    def message(self, msg):
        pass

    async def start(self, event):
        self.end("signed in")


def main():
    quiet()
    jid, port, ca_file = sys.argv[1:4]
    password = sys.stdin.readline().rstrip("\n")
    client = SignIn(jid, password, ca_file)
    run(client, port, client.outcome, 20)
    if not client.outcome.done():
        print("no answer", flush=True)


if __name__ == "__main__":
    main()
