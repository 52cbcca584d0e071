#!/usr/bin/python3
# A client that is not ours (slixmpp) on the far end of a file transfer.
# Stream-initiation offers and answers are written here; the bytes go over
# slixmpp's own in-band bytestreams (its XEP-0047 plugin).
#
#   slixmpp_files.py receive JID PASSWORD PORT CA_FILE FOLDER
#       says "ready"; takes the first file offered, saves it in FOLDER and
#       says "received NAME SIZE SHA256"
#   slixmpp_files.py send JID PASSWORD PORT CA_FILE TO FILE
#       offers FILE to the full address TO once it is online, sends it when
#       accepted and says "sent SHA256" (or "declined")
# Ends when its work is done, when standard input closes, or after 90 s.

import asyncio
import hashlib
import os
import sys
import uuid
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../support"))
from slixmpp_client import Client, quiet, run  # noqa: E402

from slixmpp import Iq  # noqa: E402
from slixmpp.xmlstream.handler import Callback  # noqa: E402
from slixmpp.xmlstream.matcher import MatchXPath  # noqa: E402

SI = "http://jabber.org/protocol/si"
FT = "http://jabber.org/protocol/si/profile/file-transfer"
NEG = "http://jabber.org/protocol/feature-neg"
XDATA = "jabber:x:data"
IBB = "http://jabber.org/protocol/ibb"


class Files(Client):
    def __init__(self, jid, password, ca_file, done):
        super().__init__(jid, password, ca_file)
        self.done = done
        self.register_plugin("xep_0030")
        self.register_plugin("xep_0047", {"auto_accept": True})
        self.offers = {}

    async def start(self, event):
        # Said for the address bound now, which the disco answers are given for.
        self["xep_0030"].add_feature(SI, jid=self.boundjid)
        self["xep_0030"].add_feature(FT, jid=self.boundjid)
        await self.get_roster()
        self.send_presence()

    def message(self, msg):
        pass


class Receiver(Files):
    def __init__(self, jid, password, ca_file, done, folder):
        super().__init__(jid, password, ca_file, done)
        self.folder = folder
        self.register_handler(Callback("si offer", MatchXPath("{jabber:client}iq/{%s}si" % SI), self.offer))
        self.add_event_handler("ibb_stream_start", self.stream)

    async def start(self, event):
        await super().start(event)
        self.say("ready %s" % self.boundjid.full)

    def offer(self, iq):
        si = iq.xml.find("{%s}si" % SI)
        f = si.find("{%s}file" % FT)
        self.offers[si.get("id")] = (f.get("name"), int(f.get("size")), f.get("hash"))
        self.say("offer %s %s" % (f.get("name"), f.get("size")))
        reply = iq.reply(clear=True)
        answer = ET.fromstring(
            "<si xmlns='%s'><feature xmlns='%s'><x xmlns='%s' type='submit'>"
            "<field var='stream-method'><value>%s</value></field></x></feature></si>" % (SI, NEG, XDATA, IBB))
        reply.append(answer)
        reply.send()

    def stream(self, stream):
        asyncio.ensure_future(self.collect(stream))

    async def collect(self, stream):
        name, size, md5 = self.offers.get(stream.sid, ("unknown", 0, None))
        data = await stream.gather(max_data=size + 65536, timeout=80)
        path = os.path.join(self.folder, os.path.basename(name))
        with open(path, "wb") as out:
            out.write(data)
        ok = md5 is None or hashlib.md5(data).hexdigest() == md5.lower()
        self.say("received %s %d %s %s" % (name, len(data), hashlib.sha256(data).hexdigest(), "md5-ok" if ok else "md5-bad"))
        if not self.done.done():
            self.done.set_result(True)


class Sender(Files):
    def __init__(self, jid, password, ca_file, done, to, path):
        super().__init__(jid, password, ca_file, done)
        self.to = to
        self.path = path

    async def start(self, event):
        await super().start(event)
        with open(self.path, "rb") as f:
            data = f.read()
        sid = uuid.uuid4().hex
        iq = self.make_iq_set(ito=self.to)
        iq.append(ET.fromstring(
            "<si xmlns='%s' id='%s' mime-type='application/octet-stream' profile='%s'>"
            "<file xmlns='%s' name='%s' size='%d' hash='%s'/>"
            "<feature xmlns='%s'><x xmlns='%s' type='form'><field var='stream-method' type='list-single'>"
            "<option><value>%s</value></option></field></x></feature></si>"
            % (SI, sid, FT, FT, os.path.basename(self.path), len(data), hashlib.md5(data).hexdigest(), NEG, XDATA, IBB)))
        try:
            await iq.send(timeout=60)
        except Exception as e:  # an error answer: declined
            self.say("declined %s" % type(e).__name__)
            self.done.set_result(False)
            return
        stream = await self["xep_0047"].open_stream(self.to, sid=sid)
        await stream.sendall(data)
        await stream.close()
        self.say("sent %s" % hashlib.sha256(data).hexdigest())
        self.done.set_result(True)


async def finished(done):
    loop = asyncio.get_event_loop()
    stdin = loop.run_in_executor(None, sys.stdin.read)
    await asyncio.wait([done, stdin], return_when=asyncio.FIRST_COMPLETED)


def main():
    quiet()
    mode = sys.argv[1]
    jid, password, port, ca_file = sys.argv[2:6]
    loop = asyncio.get_event_loop()
    done = loop.create_future()
    if mode == "receive":
        xmpp = Receiver(jid, password, ca_file, done, sys.argv[6])
    else:
        xmpp = Sender(jid, password, ca_file, done, sys.argv[6], sys.argv[7])
    run(xmpp, port, finished(done), 90)
    xmpp.disconnect()


if __name__ == "__main__":
    main()
