#!/usr/bin/python3
# File transfer between two Parlavo clients under Xvfb on the local server,
# driven as a user drives them with xdotool:
#
#   e2e_files.py SOURCE_DIR BINARY_DIR files
#
# demo1 sends a 50 MB file to demo2 from its contact menu ("Send file", the
# open-file dialog); demo2 accepts it in its chat window and saves it where
# its save dialog points; both chat windows show the progress bar grow; the
# file lands identical (SHA-256). Once through the server's SOCKS5 proxy,
# once in-band (demo1 restarted with "engine.files.socks5": "off"). Then a
# transfer cancelled by the receiver and one cancelled by the sender: both
# sides end it with a notice, and no file is left in the receiving folder.
# Last slixmpp (an independent client, as demo3): its file taken in demo2's
# chat with it, and one sent to it from there.
#
# The road each transfer took comes from the agents' logs; the progress and
# the answers from the chat windows' pixels (the file bar's own green).

import hashlib
import os
import random
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_clients as e2e  # noqa: E402  (reads SOURCE_DIR BINARY_DIR MODE from the arguments)

from e2e_clients import click, fail, logged, read, set_option, sh, wait_for, wait_until, window_ids  # noqa: E402

SIZE = 50 << 20
BAR = (0x2e, 0x9d, 0x4e)  # the file bar's green (ChatTranscript.qml)
BAR_WIDTH = 160           # its inside; 162 with the border


def make_file(path, size, seed):
    rnd = random.Random(seed)
    with open(path, "wb") as f:
        left = size
        while left > 0:
            n = min(left, 1 << 20)
            f.write(rnd.randbytes(n))
            left -= n


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def text_width(text, size=12):
    """The width of text in the links' font (DejaVu Sans), drawn by ImageMagick."""
    out = subprocess.run(["convert", "-font", "DejaVu-Sans", "-pointsize", str(size), "-density", "72",
                          "label:" + text, "-trim", "-format", "%w", "info:"],
                         capture_output=True, text=True, timeout=30)
    if out.returncode != 0 or not out.stdout.strip().isdigit():
        fail("cannot measure the text %r: %s" % (text, out.stderr))
    return int(out.stdout.strip())


def bars(pic):
    """The file bars of a window's picture, top to bottom: (x0, y0, x1, y1,
    filled part 0..1), x1 and y1 the last pixels of the border."""
    rows = {}
    for y in range(pic.height):
        base = y * pic.width * 3
        line = pic.data[base:base + pic.width * 3]
        xs = [x for x in range(pic.width) if tuple(line[x * 3:x * 3 + 3]) == BAR]
        if xs:
            rows[y] = xs
    found = []
    for y in sorted(rows):
        xs = rows[y]
        # A bar's top border: a run of 162 green pixels.
        if len(xs) < BAR_WIDTH + 2 or xs[-1] - xs[0] != BAR_WIDTH + 1:
            continue
        if found and y <= found[-1][3] + 1:
            continue
        x0, x1 = xs[0], xs[-1]
        bottom = y
        while bottom + 1 in rows and rows[bottom + 1][0] == x0:
            bottom += 1
        middle = rows.get((y + bottom) // 2, [])
        inside = [x for x in middle if x0 < x < x1]
        found.append((x0, y, x1, bottom, min(1.0, len(inside) / BAR_WIDTH)))
    return found


class Chat:
    """A client's chat window with the other demo account."""

    def __init__(self, display, client, win, name):
        self.display, self.client, self.win, self.name = display, client, win, name
        self.shots = 0

    def newest_bar(self):
        self.display.xdo("windowraise", self.win)
        time.sleep(0.15)
        self.shots += 1
        pic = e2e.grab(self.display, self.win, "%s-%03d" % (self.name, self.shots % 1000))
        found = bars(pic)
        # Newest last: the lowest bar is the newest file.
        return found[-1] if found else None

    def full(self):
        bar = self.newest_bar()
        return bool(bar) and bar[4] == 1.0

    def bar_count(self):
        self.display.xdo("windowraise", self.win)
        time.sleep(0.15)
        return len(bars(e2e.grab(self.display, self.win, self.name + "-count")))

    def click_link(self, bar, index, words):
        """Clicks the index-th link right of the bar (links: words in order)."""
        x = bar[2] + 1
        for w in words[:index]:
            x += 10 + text_width(w)
        x += 10 + text_width(words[index]) // 2
        self.display.xdo("windowraise", self.win)
        click(self.display, self.win, x, (bar[1] + bar[3]) // 2)


def dialog(display, title, seconds=15):
    return wait_for("the dialog \"%s\"" % title, lambda: window_ids(display, "^" + title + "$"), seconds)[0]


def choose_in_dialog(display, title, path):
    """Types a whole path into a file dialog's name field and confirms it."""
    win = dialog(display, title)
    time.sleep(0.8)
    # Keys go to the focused window (Qt takes no sent events).
    display.xdo("windowfocus", "--sync", win)
    display.xdo("key", "ctrl+a")
    display.xdo("type", "--delay", "15", path)
    time.sleep(0.3)
    display.xdo("key", "Return")
    if not wait_until(lambda: not window_ids(display, "^" + title + "$"), 10):
        display.shot("dialog-stays")
        fail("the dialog \"%s\" did not take %s" % (title, path))


# In a contact list window: the first contact's row and its menu's "Open
# chat" while that contact is on-line; in a chat window of CHAT_SIZE, the
# chat page's "Send file" button.
CONTACT = (110, 229)
CONTACT_STEP = 52  # the next contact's row
OPEN_CHAT = (161, 291)
SEND_FILE_BUTTON = (1000, 220)


def open_chat(display, roster, name):
    """The first contact's menu in the contact list, then "Open chat"."""
    display.xdo("windowraise", roster)
    time.sleep(0.3)
    click(display, roster, *CONTACT, "3")
    time.sleep(0.3)
    display.shot(name)
    click(display, roster, *OPEN_CHAT)
    time.sleep(0.3)


def send_from_chat(display, chat, path, name):
    """The chat page's "Send file" button, then the open-file dialog."""
    display.xdo("windowraise", chat.win)
    time.sleep(0.3)
    display.shot(name)
    click(display, chat.win, *SEND_FILE_BUTTON)
    choose_in_dialog(display, "Choose file to send", path)


CHAT_SIZE = (1100, 900)


def offered(chat, count_before, what):
    """The newest bar once a new file row shows, unfilled."""
    def new_bar():
        self_bars = chat.bar_count()
        if self_bars <= count_before:
            return None
        return chat.newest_bar()
    bar = wait_for("%s's row of %s" % (chat.name, what), new_bar, 30)
    if bar[4] != 0:
        fail("%s's new row of %s shows %.2f done before any byte went" % (chat.name, what, bar[4]))
    return bar


def accept(display, chat, bar, path):
    chat.click_link(bar, 0, ["Accept", "Cancel"])
    choose_in_dialog(display, "Save file", path)


def watch_until_done(chats, done, seconds, what):
    """Pictures of the chats' newest bars until done() holds: each chat's
    fills, in order."""
    seen = {c.name: [] for c in chats}
    end = time.time() + seconds
    while time.time() < end:
        finished = done()
        for c in chats:
            bar = c.newest_bar()
            if bar:
                seen[c.name].append(bar[4])
        if finished:
            return seen
    fail("%s did not end within %d s; fills seen %s" % (what, seconds, seen))


def check_progress(seen, what, partial_needed):
    for name, fills in seen.items():
        print("%s, %s: fills %s" % (what, name, " ".join("%.2f" % f for f in fills)), flush=True)
        if any(b < a - 0.01 for a, b in zip(fills, fills[1:])):
            fail("%s: %s's bar went back: %s" % (what, name, fills))
        if not fills or fills[-1] < 1.0:
            fail("%s: %s's bar does not end full: %s" % (what, name, fills))
        if partial_needed and not any(0 < f < 1 for f in fills):
            fail("%s: %s's bar never showed the transfer part-way: %s" % (what, name, fills))


def transfer_whole(display, one, two, roster1, chat1, chat2, src, dst, road, partial_needed):
    what = "the file %s" % os.path.basename(dst)
    before1, before2 = chat1.bar_count(), chat2.bar_count()
    roads = one.agent_log().count(": " + road)
    send_from_chat(display, chat1, src, "send-" + os.path.basename(dst))
    wait_for("demo1 offering the file", lambda: logged(one, "file %s offered to demo2@localhost" % src), 10)
    offered(chat1, before1, what)
    bar = offered(chat2, before2, what)
    display.shot("offer-" + os.path.basename(dst))
    started = time.time()
    accept(display, chat2, bar, dst)
    seen = watch_until_done([chat2, chat1], lambda: os.path.exists(dst), 240, what)
    took = time.time() - started
    # The sender's last bar may lag the receiver's file by a record.
    wait_for("both bars full", lambda: chat1.full() and chat2.full(), 20)
    for c in (chat2, chat1):
        seen[c.name].append(c.newest_bar()[4])
    print("%s: %d bytes in %.1f s" % (what, os.path.getsize(dst), took), flush=True)
    check_progress(seen, what, partial_needed)
    if sha256(dst) != sha256(src):
        fail("%s arrived different: %s, sent %s" % (what, sha256(dst), sha256(src)))
    for c, peer in ((one, "demo2@localhost"), (two, "demo1@localhost")):
        if c.agent_log().count(": " + road) <= roads:
            fail("%s's transfer of %s did not go %s: %s" % (c.name, what, road,
                 re.findall(r"file transfer \d+ with .*", c.agent_log())))
        if re.search(r"file transfer with %s:" % peer, c.agent_log()):
            fail("%s was told of a trouble with %s: %s" % (c.name, what,
                 re.findall(r"file transfer with .*", c.agent_log())))


def transfer_cancelled(display, one, two, roster1, chat1, chat2, src, folder, by):
    """Sent, accepted, cancelled part-way by `by` (chat1 or chat2) with its
    Cancel link: both told, nothing left in the receiving folder."""
    dst = os.path.join(folder, "cancelled-%s.bin" % by.name)
    what = "the transfer cancelled by " + by.name
    before1, before2 = chat1.bar_count(), chat2.bar_count()
    send_from_chat(display, chat1, src, "send-cancel-" + by.name)
    offered(chat1, before1, what)
    accept(display, chat2, offered(chat2, before2, what), dst)
    part = wait_for("%s part-way" % what, lambda: (lambda b: b if b and 0.02 < b[4] < 0.8 else None)(by.newest_bar()), 60)
    shown = [set(popups(display, c)) for c in (one, two)]
    told = [len(cancel_notes(c)) for c in (one, two)]
    by.click_link(part, 0, ["Cancel"])
    cancelled_at = time.time()
    for c, n in zip((one, two), told):
        wait_for("%s told of %s" % (c.name, what), lambda: len(cancel_notes(c)) > n, 20)
    # Each side's notice: its text as its agent logged it, and a pop-up
    # window of its own that was not there before.
    other = one if by is chat2 else two
    said = cancel_notes(other)[-1]
    if "cancelled by" not in said:
        fail("%s's notice does not say who cancelled: %s" % (other.name, said))
    for c, before in zip((one, two), shown):
        wait_for("%s's pop-up of %s" % (c.name, what), lambda: set(popups(display, c)) - before, 10)
    print("%s ended on both %.1f s after the click" % (what, time.time() - cancelled_at), flush=True)
    display.shot("cancelled-by-" + by.name)
    for c in (chat1, chat2):
        bar = c.newest_bar()
        if not bar or bar[4] >= 1.0:
            fail("%s's bar after %s: %s" % (c.name, what, bar))
    if not wait_until(lambda: not os.listdir(folder), 5):
        fail("%s left %s in the receiving folder" % (what, os.listdir(folder)))


class Slixmpp:
    """slixmpp_files.py as demo3: a client that is not ours."""

    def __init__(self, srv, *args):
        passwords = dict(line.split() for line in read(os.path.join(srv, "demo-passwords")).splitlines()
                         if len(line.split()) == 2)
        script = os.path.join(e2e.SOURCE, "tests", "platform", "agent", "file_transfer", "slixmpp_files.py")
        self.proc = subprocess.Popen(
            # The system Python, which has slixmpp.
            ["/usr/bin/python3", script, args[0], "demo3@localhost", passwords["demo3"],
             read(os.path.join(srv, "port")).strip(), os.path.join(srv, "ca.pem")] + list(args[1:]),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, preexec_fn=e2e.bound_to_this_script)
        e2e.started.append(self.proc)
        self.lines = []
        os.set_blocking(self.proc.stdout.fileno(), False)

    def said(self, prefix):
        """Its first line beginning with prefix, or None."""
        while True:
            line = self.proc.stdout.readline()
            if not line:
                break
            self.lines.append(line.strip())
        return next((l for l in self.lines if l.startswith(prefix)), None)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()


def with_slixmpp(display, srv, two, roster2, chat2, work):
    """A file from slixmpp taken in demo2's chat with demo3, and one sent to
    slixmpp from there."""
    link = wait_for("demo2's file link", lambda: re.findall(r"file link (\S+) signed in", two.agent_log()), 10)[-1]
    src = os.path.join(work, "from-slixmpp.bin")
    make_file(src, 3 << 20, 33)
    peer = Slixmpp(srv, "send", link, src)
    wait_for("demo3 online at demo2", lambda: logged(two, "presence demo3@localhost: 1"), 30)
    time.sleep(0.5)
    before = chat2.bar_count()
    # demo3's chat opens as a second tab of demo2's chat window.
    display.xdo("windowraise", roster2)
    time.sleep(0.3)
    click(display, roster2, CONTACT[0], CONTACT[1] + CONTACT_STEP, "3")
    time.sleep(0.3)
    display.shot("demo2-demo3-menu")
    click(display, roster2, OPEN_CHAT[0], OPEN_CHAT[1] + CONTACT_STEP)
    time.sleep(0.5)
    what = "the file from slixmpp"
    dst = os.path.join(work, "home-demo2", "Received", "from-slixmpp.bin")
    bar = wait_for("%s offered" % what, lambda: (lambda b: b if b and b[4] == 0 else None)(chat2.newest_bar()), 30)
    display.shot("slixmpp-offer")
    accept(display, chat2, bar, dst)
    seen = watch_until_done([chat2], lambda: os.path.exists(dst), 90, what)
    wait_for("demo2's bar full", chat2.full, 20)
    seen["demo2"].append(chat2.newest_bar()[4])
    check_progress(seen, what, False)
    if sha256(dst) != sha256(src):
        fail("%s arrived different" % what)
    said = wait_for("slixmpp's word that it sent", lambda: peer.said("sent "), 20)
    if said != "sent " + sha256(src):
        fail("slixmpp sent something else: %s" % said)
    peer.stop()
    print("%s: received whole, %s" % (what, said), flush=True)

    # And one to slixmpp, from demo3's tab.
    folder = os.path.join(work, "slixmpp")
    os.makedirs(folder)
    peer = Slixmpp(srv, "receive", folder)
    wait_for("slixmpp ready", lambda: peer.said("ready"), 30)
    wait_until(lambda: two.agent_log().count("presence demo3@localhost: 1") >= 2, 10)
    time.sleep(1)
    out = os.path.join(work, "to-slixmpp.bin")
    make_file(out, 3 << 20, 34)
    send_from_chat(display, chat2, out, "send-to-slixmpp")
    said = wait_for("slixmpp's word that it received", lambda: peer.said("received "), 90)
    if said != "received to-slixmpp.bin %d %s md5-ok" % (3 << 20, sha256(out)):
        fail("slixmpp received something else: %s" % said)
    wait_for("demo2's bar of the file to slixmpp full", chat2.full, 20)
    if sha256(os.path.join(folder, "to-slixmpp.bin")) != sha256(out):
        fail("the file slixmpp kept differs")
    peer.stop()
    print("the file to slixmpp: %s" % said, flush=True)


def cancel_notes(client):
    """What the client's agent told its user of cancelled transfers."""
    return re.findall(r"file transfer with demo\d@localhost: (The transfer of \S+ was cancelled.*)", client.agent_log())


def check_scene_output(client):
    """The chat scenes said nothing while the client ran (no binding to an
    undefined value, no TypeError)."""
    said = [l for l in read(os.path.join(client.home, "client.out")).splitlines()
            if "ChatTranscript.qml" in l or "Chat.qml" in l]
    if said:
        fail("%s's chat scenes warned: %s" % (client.name, said[:5]))


def popups(display, client):
    """The client's visible pop-up notices: small windows of its own."""
    return [w for w, _, g in display.names(client.proc.pid) if 50 < g["WIDTH"] < 500 and g["HEIGHT"] < 300]


def start(display, home, name):
    c = e2e.Client(display, home, name)
    wait_for("%s signed in" % name, lambda: c.sign_in_result() is not None, 90)
    if c.sign_in_result() != 0:
        fail("%s did not sign in: %d" % (name, c.sign_in_result()))
    return c


def rosters(display):
    return window_ids(display, "^Contact list - ")


def chats(display):
    return window_ids(display, "^Communications - ")


def demo1_up(display, home, roster2, chat2_win):
    """demo1 started, its contact list left, its chat with demo2 opened right."""
    one = start(display, home, "demo1")
    roster1 = wait_for("demo1's contact list", lambda: [w for w in rosters(display) if w != roster2], 20)[0]
    display.xdo("windowmove", "--sync", roster1, "20", "40")
    wait_for("demo2 online at demo1", lambda: one.agent_log().count("presence demo2@localhost: 1") >= 1, 10)
    time.sleep(0.5)
    open_chat(display, roster1, "demo1-contact-menu")
    win = wait_for("demo1's chat window", lambda: [w for w in chats(display) if w != chat2_win], 20)[0]
    display.xdo("windowsize", "--sync", win, str(CHAT_SIZE[0]), str(CHAT_SIZE[1]))
    display.xdo("windowmove", "--sync", win, "1480", "0")
    time.sleep(0.5)
    return one, roster1, Chat(display, one, win, "demo1")


def run(work, display, srv):
    homes = [os.path.join(work, "home-demo%d" % n) for n in (1, 2)]
    for n, home in enumerate(homes, 1):
        sh("ls_client_home '%s' %d '%s' true" % (srv, n, home))
        set_option(home, "options.ui.file.allow-choose-folder", True)
        set_option(home, "options.ui.chat.direction", True)
    folder = os.path.join(homes[1], "Received")
    os.makedirs(folder)
    src = os.path.join(homes[0], "report.bin")
    make_file(src, SIZE, 76)

    two = start(display, homes[1], "demo2")
    roster2 = wait_for("demo2's contact list", lambda: rosters(display), 20)[0]
    display.xdo("windowmove", "--sync", roster2, "20", "500")
    one, roster1, chat1 = demo1_up(display, homes[0], roster2, None)
    wait_for("demo1 online at demo2", lambda: logged(two, "presence demo1@localhost: 1"), 10)
    time.sleep(0.5)
    open_chat(display, roster2, "demo2-contact-menu")
    chat2_win = wait_for("demo2's chat window", lambda: [w for w in chats(display) if w != chat1.win], 20)[0]
    display.xdo("windowsize", "--sync", chat2_win, str(CHAT_SIZE[0]), str(CHAT_SIZE[1]))
    display.xdo("windowmove", "--sync", chat2_win, "360", "0")
    chat2 = Chat(display, two, chat2_win, "demo2")
    display.shot("01-both-chats")

    # Through the server's SOCKS5 proxy.
    transfer_whole(display, one, two, roster1, chat1, chat2, src, os.path.join(folder, "via-proxy.bin"),
                   "SOCKS5 through proxy.localhost", False)
    os.remove(os.path.join(folder, "via-proxy.bin"))

    # In-band: demo1 restarted with the proxy's road switched off.
    one.stop()
    check_scene_output(one)
    wait_for("demo1 off-line at demo2", lambda: logged(two, "presence demo1@localhost: 0"), 30)
    set_option(homes[0], "engine.files.socks5", "off")
    one, roster1, chat1 = demo1_up(display, homes[0], roster2, chat2_win)
    transfer_whole(display, one, two, roster1, chat1, chat2, src, os.path.join(folder, "in-band.bin"),
                   "in-band", True)
    os.remove(os.path.join(folder, "in-band.bin"))

    # Cancelled part-way, by the receiver and by the sender.
    transfer_cancelled(display, one, two, roster1, chat1, chat2, src, folder, chat2)
    transfer_cancelled(display, one, two, roster1, chat1, chat2, src, folder, chat1)

    with_slixmpp(display, srv, two, roster2, chat2, work)
    one.stop()
    two.stop()
    check_scene_output(one)
    check_scene_output(two)


def main():
    def body(work, srv):
        run(work, e2e.Display("2600x1000"), srv)
    e2e.with_local_server("parlavo-e2e-files-", body)


if __name__ == "__main__":
    main()
