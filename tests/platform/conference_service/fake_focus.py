#!/usr/bin/python3
# A stand-in for the conference focus (slixmpp, not our engine): started by
# the service as FOCUS SERVER-FOLDER ID with the account's password as the
# first line of its standard input. Appends what it was given and what it
# did to SERVER-FOLDER/focus-runs.txt, signs in as ID@localhost/norvan,
# answers pings, notes the calls it gets (and leaves them unanswered), and
# ends on SIGTERM.
#
#   start PID ARGS... | password LINE | signed-in PID | refused PID |
#   call FROM-JID TYPE | stopped PID

import asyncio
import logging
import os
import signal
import sys

import slixmpp
from slixmpp.xmlstream.handler import Callback
from slixmpp.xmlstream.matcher import MatchXPath


def main():
    server, conf = sys.argv[1], sys.argv[2]
    log_path = os.path.join(server, "focus-runs.txt")

    def say(line):
        fd = os.open(log_path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
        os.write(fd, (line + "\n").encode())
        os.close(fd)

    password = sys.stdin.readline().rstrip("\n")
    rest = sys.stdin.read()  # the service closes it after the line
    say("start %d %s" % (os.getpid(), " ".join(sys.argv[1:])))
    say("password %s%s" % (password, " +more" if rest else ""))
    port = int(open(os.path.join(server, "port")).read().strip())

    logging.basicConfig(level=logging.ERROR)
    client = slixmpp.ClientXMPP("%s@localhost/norvan" % conf, password)
    client.ca_certs = os.path.join(server, "ca.pem")
    client.register_plugin("xep_0199")

    async def started(event):
        client.send_presence()
        say("signed-in %d" % os.getpid())

    def refused(event):
        say("refused %d" % os.getpid())

    def call(iq):
        say("call %s %s" % (iq["from"].bare, iq.xml.find("{http://www.parlavo.net/session}session").get("type")))

    client.register_handler(Callback(
        "calls", MatchXPath("{jabber:client}iq/{http://www.parlavo.net/session}session"), call))
    client.add_event_handler("session_start", started)
    client.add_event_handler("failed_auth", refused)
    loop = client.loop

    def stop():
        say("stopped %d" % os.getpid())
        os._exit(0)

    loop.add_signal_handler(signal.SIGTERM, stop)
    client.connect(address=("127.0.0.1", port))
    loop.run_forever()


if __name__ == "__main__":
    main()
