#!/usr/bin/python3
# A user directory that is not ours: a slixmpp component with its XEP-0055
# plugin, a data form of first and last names, and two people. Each given
# field must be a part of the person's (without regard to case). Prints
# "ready" once the server took it and "search VAR=VALUE..." for each search;
# ends when its standard input closes or after 120 s. The component's secret
# comes in DIRECTORY_SECRET.
#
# usage: directory_component.py NAME PORT

import asyncio
import logging
import os
import sys

import slixmpp

PEOPLE = [("juliet@capulet.example", "Juliet", "Capulet"), ("romeo@montague.example", "Romeo", "Montague")]


class Directory(slixmpp.ComponentXMPP):
    def __init__(self, name, secret, port):
        super().__init__(name, secret, "127.0.0.1", int(port))
        self.register_plugin("xep_0030")
        self.register_plugin("xep_0004")
        self.register_plugin("xep_0055", {"form_fields": ["first", "last"], "form_title": "People"})
        self["xep_0055"].api.register(self.query, "search_query")
        self.add_event_handler("session_start", lambda e: print("ready", flush=True))

    async def query(self, jid, node, ifrom, iq):
        given = {k: v for k, v in iq["search"]["form"].get_values().items()
                 if k in ("first", "last") and v}
        print("search " + " ".join("%s=%s" % kv for kv in sorted(given.items())), flush=True)
        reply = iq.reply()
        form = reply["search"]["form"]
        form["type"] = "result"
        form.add_reported("jid", ftype="jid-single", label="JID")
        form.add_reported("first", label="First name")
        form.add_reported("last", label="Last name")
        for jid, first, last in PEOPLE:
            person = {"first": first, "last": last}
            if all(v.lower() in person[k].lower() for k, v in given.items()):
                form.add_item({"jid": jid, "first": first, "last": last})
        return reply


async def stdin_closed():
    loop = asyncio.get_event_loop()
    await loop.run_in_executor(None, sys.stdin.read)


def main():
    logging.basicConfig(level=logging.ERROR)
    name, port = sys.argv[1:3]
    xmpp = Directory(name, os.environ["DIRECTORY_SECRET"], port)
    xmpp.connect()
    try:
        xmpp.loop.run_until_complete(asyncio.wait_for(stdin_closed(), 120))
    except asyncio.TimeoutError:
        pass
    xmpp.disconnect()


if __name__ == "__main__":
    main()
