#!/usr/bin/python3
# A client that is not ours (slixmpp with its XEP-0055 plugin) asking the
# server's directory: finds the search service through disco (the domain's
# items, their disco#info), prints its form, then searches each word given,
# by name with the data form and by nick with the legacy fields, and prints
# the hits. The password comes in DIRECTORY_PEER_PASSWORD.
#
# usage: directory_peer.py JID PORT CA_FILE WORD...
#
# Lines: "service JID" (or "service none"), "form VAR...",
# "hits form|legacy WORD: JID=NAME ..." or "error form|legacy WORD: CONDITION".

import asyncio
import os
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../support"))
from slixmpp_client import Client, quiet, run  # noqa: E402
from slixmpp.exceptions import IqError, IqTimeout  # noqa: E402

SEARCH = "jabber:iq:search"


class Peer(Client):
    def __init__(self, jid, password, ca_file, words):
        super().__init__(jid, password, ca_file)
        self.words = words
        self.done = asyncio.Event()
        self.register_plugin("xep_0030")
        self.register_plugin("xep_0004")
        self.register_plugin("xep_0055", {"provide_search": False})
        self.add_event_handler("failed_auth", lambda e: (self.say("failed_auth"), self.done.set()))

    def message(self, msg):
        pass

    async def find_service(self):
        disco = self["xep_0030"]
        items = await disco.get_items(jid=self.boundjid.domain, timeout=10)
        for jid, _node, _name in items["disco_items"]["items"]:
            try:
                info = await disco.get_info(jid=jid, timeout=10)
            except (IqError, IqTimeout):
                continue
            if SEARCH in info["disco_info"]["features"]:
                return jid
        return None

    async def start(self, event):
        try:
            service = await self.find_service()
            self.say("service %s" % (service or "none"))
            if service:
                await self.search(service)
        finally:
            self.done.set()

    async def search(self, service):
        form = await self.make_iq_get(queryxmlns=SEARCH, ito=service).send(timeout=10)
        fields = form["search"]["form"]["fields"]
        self.say("form " + " ".join(sorted(f if isinstance(f, str) else f["var"] for f in fields)))
        for word in self.words:
            iq = self["xep_0055"].make_search_iq(ito=service)
            iq["search"]["form"].add_field("fn", value=word)
            await self.show("form", word, iq, lambda r: [
                (item["jid"], item["fn"]) for item in r["search"]["form"]["items"]])
            legacy = self.make_iq_set(ito=service)
            legacy.enable("search")
            ET.SubElement(legacy["search"].xml, "{%s}nick" % SEARCH).text = word
            await self.show("legacy", word, legacy, lambda r: [
                (item.get("jid"), " ".join(filter(None, [
                    item.findtext("{%s}first" % SEARCH), item.findtext("{%s}last" % SEARCH)])))
                for item in r["search"].xml.findall("{%s}item" % SEARCH)])

    async def show(self, kind, word, iq, rows):
        try:
            result = await iq.send(timeout=10)
        except IqError as e:
            self.say("error %s %s: %s" % (kind, word, e.iq["error"]["condition"]))
            return
        except IqTimeout:
            self.say("error %s %s: timeout" % (kind, word))
            return
        self.say("hits %s %s: %s" % (kind, word, " ".join("%s=%s" % (j, n.replace(" ", "_")) for j, n in rows(result))))


def main():
    quiet()
    jid, port, ca_file = sys.argv[1:4]
    xmpp = Peer(jid, os.environ["DIRECTORY_PEER_PASSWORD"], ca_file, sys.argv[4:])
    run(xmpp, port, xmpp.done.wait(), 60)
    xmpp.disconnect()


if __name__ == "__main__":
    main()
