#!/usr/bin/python3
# Real Parlavo processes (client, agent and engine) under Xvfb against the
# local server of scripts/local_server.sh, driven with xdotool; screenshots
# of every step go to the artefact folder.
#
#   e2e_clients.py SOURCE_DIR BINARY_DIR errors    wrong password, no server
#   e2e_clients.py SOURCE_DIR BINARY_DIR two       two clients: presence, chat,
#                                                  badge, calls, call history
#   e2e_clients.py SOURCE_DIR BINARY_DIR quit      a client asked to quit as
#                                                  scripts/run.sh asks it
#   e2e_clients.py SOURCE_DIR BINARY_DIR quitcall  a client quit in a call by
#                                                  SIGTERM, Ctrl+C, the quit
#                                                  command and the tray's Exit
#
# What is checked comes from the clients' own logs (the client's error
# notices in gui.log, what the agent reported in agent.log), the account
# files, the sound the virtual speakers played and regions of the
# screenshots.

import ctypes
import json
import math
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import wave

SOURCE, BINARY, MODE = sys.argv[1:4]
# The local server's program, prosody unless a fourth argument names another
# (ejabberd): local_server.sh's LS_XMPP.
XMPP = sys.argv[4] if len(sys.argv) > 4 else "prosody"
os.environ["LS_XMPP"] = XMPP
PROGRAM = os.path.join(BINARY, "bin", "Parlavo")
WINDOW_PICTURE = os.path.join(BINARY, "tests", "helpers", "e2e_window_picture")
ART = os.path.join(BINARY, "artifacts", "e2e_" + MODE + ("" if XMPP == "prosody" else "_" + XMPP))
SERVER_SH = os.path.join(SOURCE, "scripts", "local_server.sh")

started = []  # processes this test started, stopped at the end
LIBC = ctypes.CDLL(None, use_errno=True)


def bound_to_this_script():
    """Runs in a child before its program: the kernel kills it when this
    script ends, however it ends."""
    LIBC.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def fail(text):
    print("FAIL: " + text, flush=True)
    raise SystemExit(1)


def sh(text):
    out = subprocess.run(["bash", "-c", "source '%s' && %s" % (SERVER_SH, text)],
                         capture_output=True, text=True, timeout=120)
    if out.returncode != 0:
        fail("%s: %s" % (text, out.stderr))
    return out.stdout.strip()


def wait_for(what, check, seconds):
    end = time.time() + seconds
    while time.time() < end:
        value = check()
        if value:
            return value
        time.sleep(0.1)
    fail("no %s within %d s" % (what, seconds))


def wait_until(check, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if check():
            return True
        time.sleep(0.1)
    return False


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


class Display:
    def __init__(self, size="1280x900"):
        r, w = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-noreset", "-screen", "0", size + "x24",
                                      "-nolisten", "tcp"], pass_fds=(w,), stderr=subprocess.DEVNULL,
                                     preexec_fn=bound_to_this_script)
        started.append(self.proc)
        os.close(w)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk:
                fail("Xvfb did not start")
            number += chunk
        os.close(r)
        self.name = ":" + number.decode().strip()
        # Every top-level window kept off screen by the server from the start,
        # as under a compositing manager: a window's pixels can be read
        # whatever lies over it.
        if not os.access(WINDOW_PICTURE, os.X_OK):
            fail("no %s: build the target e2e_window_picture" % WINDOW_PICTURE)
        self.holder = subprocess.Popen([WINDOW_PICTURE, "hold"], env=self.env(), stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, preexec_fn=bound_to_this_script)
        started.append(self.holder)
        if self.holder.stdout.readline().strip() != b"held":
            fail("the windows of %s cannot be kept off screen" % self.name)

    def env(self):
        return dict(os.environ, DISPLAY=self.name)

    def shot(self, name):
        os.makedirs(ART, exist_ok=True)
        path = os.path.join(ART, name + ".png")
        subprocess.run(["import", "-window", "root", path], env=self.env(), timeout=30,
                       stderr=subprocess.DEVNULL)
        print("screenshot " + path, flush=True)
        return path

    def xdo(self, *args):
        out = subprocess.run(["xdotool"] + list(args), env=self.env(), capture_output=True, text=True,
                             timeout=30)
        return out.stdout.strip()

    def windows(self, pid, title):
        found = self.xdo("search", "--onlyvisible", "--pid", str(pid), "--name", title)
        return [w for w in found.split() if w and self.geometry(w)["WIDTH"] > 50]

    def geometry(self, win):
        out = self.xdo("getwindowgeometry", "--shell", win)
        return {k: int(v) for k, v in (line.split("=") for line in out.splitlines() if "=" in line)}

    def names(self, pid):
        found = self.xdo("search", "--onlyvisible", "--pid", str(pid), "--name", ".")
        return [(w, self.xdo("getwindowname", w), self.geometry(w)) for w in found.split() if w]


class Screen(Display):
    """An Xvfb display with openbox on it."""

    def __init__(self, size="1280x900"):
        super().__init__(size)
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env(), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, preexec_fn=bound_to_this_script)
        started.append(self.wm)
        wait_for("openbox on " + self.name,
                 lambda: "_NET_SUPPORTING_WM_CHECK" in subprocess.run(
                     ["xprop", "-root"], env=self.env(), capture_output=True, text=True, timeout=30).stdout, 20)


class Tray:
    """A system tray (XEmbed, trayer) along the top of a display: the
    clients' tray icons are embedded in its panel."""

    def __init__(self, display):
        self.display = display
        self.proc = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                      "--height", "24", "--SetDockType", "false", "--SetPartialStrut", "false"],
                                     env=display.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     preexec_fn=bound_to_this_script)
        started.append(self.proc)
        # The panel is made once the tray holds the display's tray selection.
        self.panel = wait_for("the tray's panel", self.find_panel, 20)

    def find_panel(self):
        found = self.display.xdo("search", "--all", "--pid", str(self.proc.pid), "--name", "^panel$")
        return next((w for w in found.split() if w), None)

    def icons(self):
        """The windows embedded in the panel, with their owners' pids."""
        tree = subprocess.run(["xwininfo", "-tree", "-id", self.panel], env=self.display.env(),
                              capture_output=True, text=True, timeout=30).stdout
        found = []
        for win in re.findall(r"^\s+(0x[0-9a-f]+) ", tree, re.M):
            prop = subprocess.run(["xprop", "-id", win, "_NET_WM_PID"], env=self.display.env(),
                                  capture_output=True, text=True, timeout=30).stdout
            m = re.search(r"= (\d+)", prop)
            if m:
                found.append((str(int(win, 16)), int(m.group(1))))
        return found

    def icon_of(self, pid):
        return next((w for w, owner in self.icons() if owner == pid), None)


class Client:
    def __init__(self, display, home, name, tone=None):
        self.home = home
        self.name = name
        self.display = display
        env = display.env()
        env.update(HOME=home, XDG_RUNTIME_DIR=os.path.join(home, "run"), QT_QUICK_BACKEND="software",
                   LC_ALL="C.UTF-8")
        # Virtual sound devices: the microphone plays this client's tone, the
        # speaker's output is written to speaker.wav.
        env.update(PARLAVO_AUDIO="virtual", PARLAVO_AUDIO_RECORD=self.speaker())
        if tone:
            env["PARLAVO_AUDIO_TONE"] = str(tone)
        self.out = open(os.path.join(home, "client.out"), "w")
        self.proc = subprocess.Popen([PROGRAM], env=env, stdout=self.out, stderr=subprocess.STDOUT,
                                     cwd=home, preexec_fn=bound_to_this_script)
        started.append(self.proc)

    def speaker(self):
        return os.path.join(self.home, "speaker.wav")

    def last_played(self, seconds):
        """(rate, samples) of the last seconds the speaker played; (0, ())
        without a recording yet."""
        try:
            with wave.open(self.speaker(), "rb") as w:
                rate, frames = w.getframerate(), w.getnframes()
                take = min(frames, int(rate * seconds))
                w.setpos(frames - take)
                data = w.readframes(take)
        except (OSError, EOFError, wave.Error):
            return 0, ()
        return rate, struct.unpack("<%dh" % (len(data) // 2), data)

    def tone_level(self, hz, seconds=1.0):
        """The level of a tone in the last seconds the speaker played."""
        rate, samples = self.last_played(seconds)
        return tone_level(samples, rate, hz) if rate else 0.0

    def recorded_since(self, moment, seconds):
        """The speaker's samples from moment (a time.time()) on, once the
        recording holds at least seconds after it: (rate, samples, offset of
        moment in samples). The file is rewritten every second; its time is
        its last sample's (not when writing it ended)."""
        def ready():
            try:
                written = os.stat(self.speaker()).st_mtime
                if written < moment + seconds:
                    return None
                with wave.open(self.speaker(), "rb") as w:
                    rate, frames = w.getframerate(), w.getnframes()
                    data = w.readframes(frames)
                if len(data) < frames * 2 or os.stat(self.speaker()).st_mtime != written:
                    return None  # caught while it was rewritten
            except (OSError, EOFError, wave.Error):
                return None
            samples = struct.unpack("<%dh" % frames, data)
            offset = frames - int((written - moment) * rate)
            if offset < 0:
                return None
            return rate, samples[max(0, offset - rate):], min(offset, rate)
        return wait_for("the speaker's recording %.1f s past the moment" % seconds, ready, seconds + 20)

    def hears(self, hz):
        level = self.tone_level(hz)
        return level > 0.03 and level > 4 * max(self.tone_level(hz * 1.37), self.tone_level(hz * 0.61))

    def agent_log(self):
        return read(os.path.join(self.home, ".parlavo", "logs", "agent.log"))

    def gui_log(self):
        return read(os.path.join(self.home, ".parlavo", "logs", "gui.log"))

    def sign_in_result(self):
        m = re.search(r"sign-in \S+: (\d+)", self.agent_log())
        return int(m.group(1)) if m else None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)


class Picture:
    """The RGB pixels of a PNG, read through ImageMagick; with alpha for
    pictures that have it."""

    def __init__(self, path, alpha=False):
        size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True,
                              timeout=30).stdout.split()
        if len(size) != 2:
            fail("cannot read the picture " + path)
        self.width, self.height = int(size[0]), int(size[1])
        self.depth = 4 if alpha else 3
        self.data = subprocess.run(["stream", "-map", "rgba" if alpha else "rgb", "-storage-type", "char", path, "-"],
                                   capture_output=True, timeout=30).stdout
        if len(self.data) != self.width * self.height * self.depth:
            fail("cannot read the pixels of " + path)

    def at(self, x, y):
        i = (y * self.width + x) * self.depth
        return tuple(self.data[i:i + self.depth])

    def count(self, box, wanted):
        """How many pixels of the box (x0, y0, x1, y1) pass wanted(r, g, b)."""
        x0, y0, x1, y1 = box
        return sum(1 for y in range(max(0, y0), min(self.height, y1))
                   for x in range(max(0, x0), min(self.width, x1)) if wanted(*self.at(x, y)[:3]))

    def find(self, icon, box, tolerance=40):
        """Where the opaque pixels of icon show inside box, or None."""
        solid = [(x, y, icon.at(x, y)[:3]) for y in range(icon.height) for x in range(icon.width)
                 if icon.at(x, y)[3] == 255]
        if not solid:
            fail("the icon has no opaque pixel")
        x0, y0, x1, y1 = box
        for top in range(max(0, y0), min(self.height, y1) - icon.height + 1):
            for left in range(max(0, x0), min(self.width, x1) - icon.width + 1):
                if all(max(abs(a - b) for a, b in zip(self.at(left + x, top + y), c)) <= tolerance
                       for x, y, c in solid):
                    return left, top
        return None


def tone_level(samples, rate, hz):
    k = 2 * math.cos(2 * math.pi * hz / rate)
    s1 = s2 = 0.0
    for v in samples:
        s1, s2 = v / 32768.0 + k * s1 - s2, s1
    return math.sqrt(max(0.0, s1 * s1 + s2 * s2 - k * s1 * s2)) * 2 / max(1, len(samples))


def median_tone_level(samples, rate, hz, seconds=0.1):
    """The median of the tone's level over windows of the given length: the
    receiving side's jitter buffer may shift the tone's phase, which one long
    window would count as lost level."""
    size = max(1, int(rate * seconds))
    levels = sorted(tone_level(samples[i:i + size], rate, hz) for i in range(0, len(samples) - size + 1, size))
    return levels[len(levels) // 2] if levels else 0.0


def silence_onset(rate, samples, offset, hz, window=0.01, step=None, to_window_end=False):
    """Seconds from offset until the tone is gone for good (every window
    after it, taken in steps, at most a tenth of the level in the second
    before offset), to the first quiet window's start or end; and that level.
    None when it never goes."""
    size = max(1, int(rate * window))
    hop = max(1, int(rate * step)) if step else size
    before = tone_level(samples[max(0, offset - rate):offset], rate, hz)
    quiet = max(0.005, before / 10)
    starts = list(range(offset, len(samples) - size + 1, hop))
    gone = None
    for start in reversed(starts):
        if tone_level(samples[start:start + size], rate, hz) > quiet:
            break
        gone = start
    if gone is None or gone == starts[-1]:
        return None, before
    return (gone - offset + (size if to_window_end else 0)) / rate, before


def badge_red(r, g, b):
    # The notice badge's red (#d50000), antialiased edges aside.
    return r > 180 and g < 60 and b < 60


def button_blue(r, g, b):
    # The skin's main buttons (Yes, Create conference).
    return b > 150 and r < 90 and b - r > 100


def dark_text(r, g, b):
    return r < 110 and g < 110 and b < 110


def signed_in_demo1(display, srv, home, name):
    """A client as demo1 in a new home folder, once it has signed in."""
    sh("ls_client_home '%s' 1 '%s' true" % (srv, home))
    c = Client(display, home, name)
    wait_for("%s signed in" % name, lambda: c.sign_in_result() is not None, 90)
    if c.sign_in_result() != 0:
        fail("demo1 did not sign in: %d" % c.sign_in_result())
    return c


def set_option(home, key, value):
    path = os.path.join(home, ".parlavo", "parlavorc")
    with open(path) as f:
        root = json.load(f)
    root.setdefault("options", {})[key] = value
    with open(path, "w") as f:
        json.dump(root, f)


def login_error_shown(client, text):
    # The sign-in window's own notice, and the window back for a new try.
    return text in client.gui_log()


def run_errors(work, display, srv):
    # A wrong password: the stored one replaced.
    home = os.path.join(work, "home-wrong")
    sh("ls_client_home '%s' 1 '%s' true" % (srv, home))
    path = os.path.join(home, ".parlavo", "parlavorc")
    with open(path) as f:
        root = json.load(f)
    root["logins"][0]["password"] = sh("ls_scramble 'not-the-password' demo1@localhost")
    with open(path, "w") as f:
        json.dump(root, f)
    c = Client(display, home, "wrong")
    result = wait_for("sign-in result for a wrong password", lambda: c.sign_in_result() is not None, 90)
    wait_for("the client's error notice", lambda: "GUI: error notice: Login error" in c.gui_log(), 20)
    wait_for("the sign-in window back", lambda: display.windows(c.proc.pid, "Login - Parlavo Desk"), 20)
    display.shot("01-wrong-password")
    print("wrong password: sign-in result %d" % c.sign_in_result(), flush=True)
    if c.sign_in_result() == 0:
        fail("a wrong password signed in")
    c.stop()

    # A server that is not there: a port nobody listens on.
    home = os.path.join(work, "home-noserver")
    sh("ls_client_home '%s' 1 '%s' true" % (srv, home))
    set_option(home, "connection.domain.port", int(sh("ls_free_port")))
    c = Client(display, home, "noserver")
    wait_for("sign-in result without a server", lambda: c.sign_in_result() is not None, 90)
    wait_for("the client's error notice", lambda: "GUI: error notice: Login error" in c.gui_log(), 20)
    wait_for("the sign-in window back", lambda: display.windows(c.proc.pid, "Login - Parlavo Desk"), 20)
    display.shot("02-no-server")
    if c.sign_in_result() == 0:
        fail("signed in without a server")
    if c.sign_in_result() not in (1, 4):
        fail("no server reported as %d, not as a connection failure" % c.sign_in_result())
    c.stop()

    # A server that goes away after the sign-in, and comes back.
    c = signed_in_demo1(display, srv, os.path.join(work, "home-lost"), "lost")
    wait_for("the contact list", lambda: window_ids(display, "^Contact list - "), 20)
    sh("ls_stop '%s'" % srv)
    wait_for("the lost connection noticed", lambda: "signed out demo1@localhost" in c.agent_log(), 60)
    time.sleep(0.5)
    display.shot("03-server-gone")
    sh("ls_start '%s'" % srv)
    wait_for("the sign-in again once the server is back", lambda: "reconnected demo1@localhost" in c.agent_log(), 60)
    display.shot("04-server-back")
    c.stop()


def window_ids(display, title):
    found = display.xdo("search", "--onlyvisible", "--name", title)
    return [w for w in found.split() if w and display.geometry(w)["WIDTH"] > 50]


def near(c, wanted, tolerance=12):
    return max(abs(a - b) for a, b in zip(c, wanted)) <= tolerance


def luma(c):
    r, g, b = c[:3]
    return 0.299 * r + 0.587 * g + 0.114 * b


def grab(display, win, name, gone_ok=False):
    """The window's own pixels as the X server keeps them, whatever covers it
    on the screen (read through Composite, as the sharing reads a window);
    None for a window already gone or hidden when gone_ok, else a failure."""
    os.makedirs(ART, exist_ok=True)
    ppm = os.path.join(ART, name + ".ppm")
    png = os.path.join(ART, name + ".png")
    done = subprocess.run([WINDOW_PICTURE, "read", str(win), ppm], env=display.env(), capture_output=True,
                          text=True, timeout=30)
    if done.returncode == 2 and gone_ok:
        return None
    if done.returncode != 0:
        fail("window %s on %s gives no picture: %s" % (win, display.name, done.stderr.strip() or "gone"))
    subprocess.run(["convert", ppm, png], timeout=30, check=True)
    os.remove(ppm)
    return Picture(png)


def click(display, win, x, y, button="1"):
    display.xdo("mousemove", "--window", win, str(x), str(y), "click", button)
    time.sleep(0.4)


# Places in a contact list window (its own co-ordinates).
CONTACTS_TAB_BADGE = (90, 98, 132, 134)
CONTACTS_TAB = (61, 124)
CONFERENCES_TAB = (174, 124)
CALLS_TAB = (287, 124)
CALL_LIST = (6, 190, 345, 330)
ICONS = {"out": "ico_backcall.png", "in": "ico_call.png"}


def on_screen(display, win, box):
    g = display.geometry(win)
    return (box[0] + g["X"], box[1] + g["Y"], box[2] + g["X"], box[3] + g["Y"])


def raise_at(display, win, x, y):
    display.xdo("windowmove", "--sync", win, str(x), str(y))
    display.xdo("windowraise", win)
    time.sleep(0.5)


def stored_calls(home, account):
    try:
        with open(os.path.join(home, ".parlavo", "accounts", account + ".json")) as f:
            return json.load(f).get("calls", [])
    except (OSError, ValueError):
        return []


def check_stored_call(home, account, peer, kind, seconds):
    """The account file holds a call of that kind with peer lasting about
    seconds (whole seconds, one either way for the rounding and the
    moments the two ends see)."""
    def found():
        for c in stored_calls(home, account):
            text = str(c.get("seconds", ""))
            if c.get("id") == peer and c.get("type") == kind and text.isdigit() \
                    and abs(int(text) - seconds) <= 1.5:
                return c
        return None
    call = wait_until(found, 10)
    if not call:
        fail("%s's call history lacks the %s call with %s of about %d s: %s"
             % (account, kind, peer, seconds, stored_calls(home, account)))


def check_shown_call(display, roster, kind, name):
    """The contact list's Calls tab lists the call: its direction's icon,
    and beside it the time, the party and the duration drawn."""
    click(display, roster, *CALLS_TAB)
    time.sleep(0.5)
    shot = Picture(display.shot(name))
    box = on_screen(display, roster, CALL_LIST)
    icons = {k: Picture(os.path.join(BINARY, "client", "resources", "images", "generated", "images", "roster", v),
                        alpha=True) for k, v in ICONS.items()}
    at = shot.find(icons[kind], box)
    if not at:
        fail("the Calls tab of %s shows no %s call" % (name, kind))
    for other, icon in icons.items():
        if other != kind and shot.find(icon, box):
            fail("the Calls tab of %s shows an %s call" % (name, other))
    # The duration left of the icon, the time and the party further left.
    if shot.count((at[0] - 60, at[1] - 4, at[0] - 4, at[1] + 20), dark_text) < 15:
        fail("the %s call in %s has no duration drawn" % (kind, name))
    if shot.count((box[0], at[1] - 4, at[0] - 70, at[1] + 20), dark_text) < 40:
        fail("the %s call in %s has no time or party drawn" % (kind, name))
    # Back to the Contacts tab: only it looks chosen, the Calls tab as the
    # Conferences tab does.
    click(display, roster, *CONTACTS_TAB)
    time.sleep(0.5)
    shot = Picture(display.shot(name + "-back"))
    look = {tab: shot.at(*on_screen(display, roster, (x - 40, y, 0, 0))[:2])
            for tab, (x, y) in (("contacts", CONTACTS_TAB), ("conferences", CONFERENCES_TAB), ("calls", CALLS_TAB))}
    if look["calls"] != look["conferences"] or look["contacts"] == look["calls"]:
        fail("back on the Contacts tab, the tabs look %s" % look)


def logged(client, text):
    return text in client.agent_log()


def run_two(work, display, srv):
    homes = [os.path.join(work, "home-demo%d" % n) for n in (1, 2)]
    for n, home in enumerate(homes, 1):
        sh("ls_client_home '%s' %d '%s' true" % (srv, n, home))
        # The engine's own log beside the agent's, for a look after a failure.
        set_option(home, "engine.log.level", "debug")
    one = Client(display, homes[0], "demo1", tone=700)
    wait_for("demo1 signed in", lambda: one.sign_in_result() is not None, 90)
    if one.sign_in_result() != 0:
        display.shot("01-demo1-not-signed-in")
        fail("demo1 did not sign in: %d" % one.sign_in_result())
    roster1 = wait_for("demo1's contact list", lambda: window_ids(display, "^Contact list - "), 20)[0]
    # Both contact lists open at the same place: demo1's goes left.
    display.xdo("windowmove", "--sync", roster1, "20", "40")
    two = Client(display, homes[1], "demo2", tone=1100)
    wait_for("demo2 signed in", lambda: two.sign_in_result() is not None, 90)
    if two.sign_in_result() != 0:
        fail("demo2 did not sign in: %d" % two.sign_in_result())
    signed = time.time()
    # Each sees the other on-line within 3 s.
    wait_for("demo2 online at demo1", lambda: logged(one, "presence demo2@localhost: 1"), 3)
    wait_for("demo1 online at demo2", lambda: logged(two, "presence demo1@localhost: 1"),
             max(0.5, 3 - (time.time() - signed)))
    wait_for("demo2's contact list", lambda: len(window_ids(display, "^Contact list - ")) == 2, 20)
    time.sleep(0.5)
    display.shot("01-both-signed-in-and-online")

    # demo1: the contact's menu, "Open chat", a message typed and sent.
    click(display, roster1, 110, 229, "3")
    display.shot("02-contact-menu")
    click(display, roster1, 161, 291)
    comms1 = wait_for("demo1's chat window", lambda: window_ids(display, "^Communications - "), 20)[0]
    time.sleep(0.5)
    text = "hello from demo one %d" % os.getpid()
    click(display, comms1, 305, 672)
    display.xdo("type", "--delay", "20", text)
    display.xdo("key", "Return")
    wait_for("the message at demo2",
             lambda: logged(two, "message from demo1@localhost: %d characters" % len(text)), 10)
    # Written by the agent's writer thread shortly after the message.
    account2 = os.path.join(homes[1], ".parlavo", "accounts", "demo2@localhost.json")
    if not wait_until(lambda: text in read(account2), 5):
        fail("demo2's chat history lacks the message")
    display.shot("03-message-sent-and-received")

    # Unread, the message shows on demo2's Contacts tab as a badge; demo1 has
    # none. Read (the badge clicked opens the chat), the badge goes.
    roster2 = [w for w in window_ids(display, "^Contact list - ") if w != roster1][0]
    raise_at(display, roster2, 600, 150)
    shot = Picture(display.shot("03a-unread-badge"))
    if shot.count(on_screen(display, roster2, CONTACTS_TAB_BADGE), badge_red) < 60:
        fail("demo2's Contacts tab shows no badge for the unread message")
    if shot.count(on_screen(display, roster1, CONTACTS_TAB_BADGE), badge_red) > 0:
        fail("demo1's Contacts tab shows a badge with nothing unread")
    click(display, roster2, 111, 116)
    comms2 = wait_for("demo2's chat window",
                      lambda: [w for w in window_ids(display, "^Communications - ") if w != comms1], 15)[0]
    # It opens where demo1's did: to the left, under demo1's, for the call.
    display.xdo("windowmove", "--sync", comms2, "0", "0")
    raise_at(display, roster2, 600, 150)
    if not wait_until(lambda: Picture(display.shot("03b-message-read")).count(
            on_screen(display, roster2, CONTACTS_TAB_BADGE), badge_red) == 0, 5):
        fail("demo2's Contacts tab keeps its badge after the message was read")

    # demo1 calls; it rings at demo2, which answers; both talk; demo2 hangs up.
    display.xdo("windowraise", comms1)
    click(display, comms1, 785, 145)
    wait_for("the call ringing at demo2", lambda: logged(two, "from demo1@localhost: ringing"), 15)
    entry = wait_for("demo2's incoming-call window", lambda: window_ids(display, "^Entry call - "), 15)[0]
    display.shot("04-ringing")
    click(display, entry, 226, 176)
    wait_for("talking at demo1", lambda: logged(one, "with demo2@localhost: talking"), 20)
    wait_for("talking at demo2", lambda: logged(two, "with demo1@localhost: talking"), 20)
    talking = time.time()
    display.shot("05-talking")
    # Sound flows both ways: each speaker plays the other side's tone.
    wait_for("demo1's tone at demo2's speaker", lambda: two.hears(700), 15)
    wait_for("demo2's tone at demo1's speaker", lambda: one.hears(1100), 15)

    # demo1's Microphone button mutes the call: demo2's speaker goes silent
    # within 200 ms, while demo1 still hears demo2; pressed again, demo1's
    # tone comes back. The button shows its state.
    display.xdo("windowraise", comms1)
    mic = (display.geometry(comms1)["WIDTH"] - 82, 123)
    button = lambda shot: shot.at(*on_screen(display, comms1, (mic[0] - 55, mic[1], 0, 0))[:2])
    shown_on = button(Picture(display.shot("05a-microphone-on")))
    pressed = time.time()
    click(display, comms1, *mic)
    rate, samples, offset = two.recorded_since(pressed, 1.5)
    gone, level = silence_onset(rate, samples, offset, 700)
    print("microphone off: tone level %.3f before, silent after %s s" % (level, gone), flush=True)
    # Heard a moment ago (hears() above); the level wanders with the gain.
    if level < 0.015:
        fail("demo2 did not hear demo1's tone before the microphone button (level %.3f)" % level)
    if gone is None or gone > 0.2:
        fail("demo2's speaker not silent within 200 ms of demo1's microphone button (%s s)" % gone)
    rate, samples, offset = one.recorded_since(pressed, 1.5)
    kept = tone_level(samples[offset:], rate, 1100)
    if kept < 0.015:
        fail("demo1's microphone button silenced demo2's tone at demo1's own speaker (level %.3f)" % kept)
    shown_off = button(Picture(display.shot("05b-microphone-off")))
    if max(abs(a - b) for a, b in zip(shown_on, shown_off)) < 40:
        fail("the Microphone button looks the same on and off: %s" % (shown_on,))
    click(display, comms1, *mic)
    wait_for("demo1's tone back at demo2's speaker", lambda: two.hears(700), 10)
    if button(Picture(display.shot("05c-microphone-on-again"))) != shown_on:
        fail("the Microphone button does not look on again")
    # Long enough a call for its duration to tell.
    time.sleep(max(0.0, 4 - (time.time() - talking)))
    # The call lasts until it is hung up: the engine ending it alone is a fault.
    if wait_until(lambda: logged(one, "with demo2@localhost: closed"), 3):
        fail("the engine ended the answered call itself: " + one.agent_log().strip().splitlines()[-1])
    display.xdo("windowraise", comms2)
    g = display.geometry(comms2)
    click(display, comms2, g["WIDTH"] - 371, g["HEIGHT"] - 47)
    wait_for("the call closed at demo2", lambda: logged(two, "with demo1@localhost: closed"), 15)
    talked = round(time.time() - talking)
    wait_for("the call closed at demo1", lambda: logged(one, "with demo2@localhost: closed"), 15)
    display.shot("06-call-ended")

    # Both call histories hold the call with its duration, in the account
    # file and on the Calls tab.
    check_stored_call(homes[0], "demo1@localhost", "demo2@localhost", "out", talked)
    check_stored_call(homes[1], "demo2@localhost", "demo1@localhost", "in", talked)
    raise_at(display, roster1, 20, 40)
    check_shown_call(display, roster1, "out", "06a-demo1-calls")
    raise_at(display, roster2, 600, 150)
    check_shown_call(display, roster2, "in", "06b-demo2-calls")

    # demo1 turns away; demo2 sees it.
    click(display, roster1, 329, 71)
    click(display, roster1, 196, 126)
    wait_for("demo1 away at demo2", lambda: logged(two, "presence demo1@localhost: 2"), 5)
    display.shot("07-demo1-away")

    # Restarted, demo2 keeps its contact, its chat and its call history.
    two.stop()
    wait_for("demo2 off-line at demo1", lambda: logged(one, "presence demo2@localhost: 0"), 30)
    again = Client(display, homes[1], "demo2")
    wait_for("demo2 signed in again", lambda: again.sign_in_result() is not None, 90)
    wait_for("demo2's contacts after the restart",
             lambda: re.search(r"roster demo2@localhost: demo1@localhost=", again.agent_log()), 20)
    stored = read(os.path.join(homes[1], ".parlavo", "accounts", "demo2@localhost.json"))
    if text not in stored or '"type": "in"' not in stored:
        fail("demo2's histories did not survive the restart")
    wait_for("demo2 online again at demo1", lambda: one.agent_log().count("presence demo2@localhost: 1") >= 2, 10)
    wait_for("demo2's contact list again", lambda: len(window_ids(display, "^Contact list - ")) == 2, 20)
    for w in window_ids(display, "^Contact list - "):
        if w != roster1:
            display.xdo("windowmove", "--sync", w, "600", "150")
            display.xdo("windowraise", w)
    time.sleep(0.5)
    display.shot("08-demo2-restarted")
    check_stored_call(homes[1], "demo2@localhost", "demo1@localhost", "in", talked)
    check_shown_call(display, [w for w in window_ids(display, "^Contact list - ") if w != roster1][0], "in",
                     "08a-demo2-calls-after-restart")

    # A call that demo2 leaves by dying: demo1's side ends it by itself.
    click(display, comms1, 785, 145)
    wait_for("the second call ringing at demo2", lambda: again.agent_log().count("ringing") >= 1, 15)
    entry = wait_for("demo2's incoming-call window", lambda: window_ids(display, "^Entry call - "), 15)[0]
    click(display, entry, 226, 176)
    wait_for("the second call talking at demo1", lambda: one.agent_log().count("talking") >= 2, 20)
    again.proc.kill()
    again.proc.wait(10)
    wait_for("the call ended at demo1 after demo2 died", lambda: one.agent_log().count("closed") >= 2, 90)
    display.shot("09-peer-killed-mid-call")

    # Restarted, demo1 keeps the first call too.
    one.stop()
    one = Client(display, homes[0], "demo1")
    wait_for("demo1 signed in again", lambda: one.sign_in_result() is not None, 90)
    roster1 = wait_for("demo1's contact list again", lambda: window_ids(display, "^Contact list - "), 20)[0]
    raise_at(display, roster1, 20, 40)
    check_stored_call(homes[0], "demo1@localhost", "demo2@localhost", "out", talked)
    check_shown_call(display, roster1, "out", "10-demo1-calls-after-restart")
    one.stop()


def call_and_answer(display, one, two, roster1, first):
    """demo1 opens its chat with demo2 and calls; demo2 answers. first: the
    first call of these clients (the chat window is opened from the menu)."""
    if first:
        raise_at(display, roster1, 20, 40)
        click(display, roster1, 110, 229, "3")
        click(display, roster1, 161, 291)
    comms1 = wait_for("demo1's chat window", lambda: window_ids(display, "^Communications - "), 20)[0]
    time.sleep(0.5)
    display.xdo("windowraise", comms1)
    rung = two.agent_log().count("from demo1@localhost: ringing")
    click(display, comms1, 785, 145)
    wait_for("the call ringing at demo2",
             lambda: two.agent_log().count("from demo1@localhost: ringing") > rung, 15)
    entry = wait_for("demo2's incoming-call window", lambda: window_ids(display, "^Entry call - "), 15)[0]
    talks = one.agent_log().count("with demo2@localhost: talking")
    click(display, entry, 226, 176)
    wait_for("talking at demo1", lambda: one.agent_log().count("with demo2@localhost: talking") > talks, 20)
    wait_for("demo2's tone at demo1's speaker", lambda: one.hears(QUIT_TONES[1]), 15)


# Tones of the quit-in-call clients: no whole number of cycles in a 20 ms
# frame, since a frame-locked pure tone comes out of the speech codec at a
# level that depends on its phase at the call's start. The calls' codec at
# its lowest rate also codes a steady 1105 Hz 10 to 20 dB down after some
# starts, for many seconds (its pitch search locks onto a pulse-only
# excitation); these two keep their level after every start.
QUIT_TONES = (705, 440)


def visible_windows(display, pid):
    found = display.xdo("search", "--onlyvisible", "--pid", str(pid))
    return {w: display.geometry(w) for w in found.split() if w}


def dark_rows(picture, box):
    """The bands of rows of the box that hold dark (text) pixels, as
    (first, last) row pairs; a band lower than a letter is left out."""
    x0, y0, x1, y1 = box
    bands, first, last = [], None, None
    for y in range(y0, y1):
        if picture.count((x0, y, x1, y + 1), dark_text) >= 2:
            if first is None:
                first = y
            last = y
        elif first is not None:
            bands.append((first, last))
            first = None
    if first is not None:
        bands.append((first, last))
    return [b for b in bands if b[1] - b[0] >= 4]


def quit_by_tray(display, tray, client, how):
    """The user's Exit: a right click on the client's tray icon, "Exit"
    clicked in its menu, and Yes to the question about the running call.
    Answers the moment of that last click."""
    icon = wait_for("%s: demo1's icon on the tray" % how, lambda: tray.icon_of(client.proc.pid), 20)
    g = display.geometry(icon)
    if g["WIDTH"] < 8 or g["HEIGHT"] < 8:
        fail("%s: demo1's tray icon is %dx%d" % (how, g["WIDTH"], g["HEIGHT"]))
    # A desktop's panel stays above the windows; without a window manager
    # the tray is raised by hand.
    display.xdo("windowraise", tray.panel)
    before = visible_windows(display, client.proc.pid)
    click(display, icon, g["WIDTH"] // 2, g["HEIGHT"] // 2, "3")

    def menu():
        new = {w: m for w, m in visible_windows(display, client.proc.pid).items() if w not in before}
        return next(((w, m) for w, m in new.items() if m["WIDTH"] > 50 and m["HEIGHT"] > 50), None)
    win = wait_for("%s: the tray menu" % how, menu, 10)[0]
    time.sleep(0.5)
    m = display.geometry(win)
    # Next to the icon, on the screen.
    if abs(m["Y"] - (g["Y"] + g["HEIGHT"])) > 40 and abs(m["Y"] + m["HEIGHT"] - g["Y"]) > 40:
        fail("%s: the tray menu at %d,%d, away from the icon at %d,%d" % (how, m["X"], m["Y"], g["X"], g["Y"]))
    tag = re.sub(r"\W+", "-", how).strip("-")
    shot = Picture(display.shot("quit-%s-menu" % tag))
    # The signed-in menu: "Set status" (a submenu), "Restore", "Sign Out",
    # "Exit", a line each.
    rows = dark_rows(shot, (m["X"] + 3, m["Y"] + 3, m["X"] + m["WIDTH"] - 3, m["Y"] + m["HEIGHT"] - 3))
    if len(rows) != 4:
        fail("%s: the tray menu shows %d lines, not 4: %s" % (how, len(rows), rows))
    exit_row = (rows[3][0] + rows[3][1]) // 2 - m["Y"]
    asked = set(visible_windows(display, client.proc.pid))
    click(display, win, m["WIDTH"] // 3, exit_row)

    def question():
        new = {w: q for w, q in visible_windows(display, client.proc.pid).items() if w not in asked}
        return next(((w, q) for w, q in new.items() if (q["WIDTH"], q["HEIGHT"]) == (320, 190)), None)
    qwin, q = wait_for("%s: the question about the running call" % how, question, 10)
    time.sleep(0.5)
    shot = Picture(display.shot("quit-%s-question" % tag))
    # Yes is the blue button along the bottom.
    box = (q["X"], q["Y"] + q["HEIGHT"] - 60, q["X"] + q["WIDTH"], q["Y"] + q["HEIGHT"])
    blue = [(x, y) for y in range(box[1], box[3]) for x in range(box[0], box[2]) if button_blue(*shot.at(x, y)[:3])]
    if len(blue) < 200:
        fail("%s: no Yes button on the question (%d blue pixels)" % (how, len(blue)))
    x = sum(p[0] for p in blue) // len(blue) - q["X"]
    y = sum(p[1] for p in blue) // len(blue) - q["Y"]
    answered = time.time()
    display.xdo("mousemove", "--window", qwin, str(x), str(y), "click", "1")
    return answered


def instances_of(home):
    """Pids of the client programs that run with this home folder."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.path.basename(os.readlink("/proc/%s/exe" % pid)) != os.path.basename(PROGRAM):
                continue
            with open("/proc/%s/environ" % pid, "rb") as f:
                env = f.read().split(b"\0")
        except OSError:
            continue
        if ("HOME=" + home).encode() in env:
            found.append(int(pid))
    return found


def run_quit_in_call(work, display, srv):
    """A client quit in a running call, by each way a user or a script
    quits it: the process ends within 3 s and the peer is told the call
    ended."""
    tray = Tray(display)
    homes = [os.path.join(work, "home-demo%d" % n) for n in (1, 2)]
    for n, home in enumerate(homes, 1):
        sh("ls_client_home '%s' %d '%s' true" % (srv, n, home))
        set_option(home, "engine.log.level", "debug")
    two = Client(display, homes[1], "demo2", tone=QUIT_TONES[1])
    wait_for("demo2 signed in", lambda: two.sign_in_result() == 0, 90)
    # demo1's contact list opens where demo2's is: demo2's goes right.
    roster2 = wait_for("demo2's contact list", lambda: window_ids(display, "^Contact list - "), 20)[0]
    display.xdo("windowmove", "--sync", roster2, "600", "150")
    # Each way with demo1's camera on; SIGTERM and the tray's Exit also with
    # it off (the call's switch), so that demo1 renders only demo2's video.
    # A way answers the moment the quit was asked.
    def signal_to(number):
        return lambda c, how: (time.time(), c.proc.send_signal(number))[0]
    by_tray = lambda c, how: quit_by_tray(display, tray, c, how)
    ways = [("SIGTERM", signal_to(signal.SIGTERM), False),
            ("SIGTERM, camera off", signal_to(signal.SIGTERM), True),
            ("Ctrl+C", signal_to(signal.SIGINT), False),
            ("quit command", lambda c, how: (time.time(), send_quit(c.home))[0], False),
            ("tray's Exit", by_tray, False),
            ("tray's Exit, camera off", by_tray, True)]
    for n, (how, quit, cameraOff) in enumerate(ways):
        set_option(homes[0], "cam.mute", cameraOff)
        one = Client(display, homes[0], "demo1", tone=QUIT_TONES[0])
        # The log of the earlier runs is kept: lines are counted.
        wait_for("demo1 signed in", lambda: one.agent_log().count("sign-in demo1@localhost: 0") > n, 90)
        roster1 = wait_for("demo1's contact list",
                           lambda: [w for w in window_ids(display, "^Contact list - ") if w != roster2], 20)[0]
        display.xdo("windowmove", "--sync", roster1, "20", "40")
        wait_for("demo2 online at demo1", lambda: one.agent_log().count("presence demo2@localhost: 1") > n, 10)
        time.sleep(0.5)
        call_and_answer(display, one, two, roster1, True)
        # Both ways from the start in every call, demo2's later ones too.
        wait_for("%s: demo1's tone at demo2's speaker" % how, lambda: two.hears(QUIT_TONES[0]), 3)
        display.shot("quit-%d-talking" % n)
        closed = two.agent_log().count("with demo1@localhost: closed")
        asked = quit(one, how)
        try:
            one.proc.wait(max(0.0, asked + 3 - time.time()))
        except subprocess.TimeoutExpired:
            fail("%s: the client in a call still runs 3 s after it was asked to quit" % how)
        print("%s: ended in %.2f s, code %d" % (how, time.time() - asked, one.proc.returncode), flush=True)
        if one.proc.returncode != 0:
            fail("%s: the client ended with %d" % (how, one.proc.returncode))
        wait_for("%s: the call ended at demo2" % how,
                 lambda: two.agent_log().count("with demo1@localhost: closed") > closed, 10)
        told = time.time() - asked
        print("%s: demo2 told after %.2f s" % (how, told), flush=True)
        # Told by demo1, not found out by a time-out of its own.
        if told > 5:
            fail("%s: demo2 learnt of the end only after %.1f s" % (how, told))
        wait_for("demo1 off-line at demo2", lambda: two.agent_log().count("presence demo1@localhost: 0") > n, 20)
        # Quit, not signed out: no new instance comes up for demo1.
        if instances_of(homes[0]):
            fail("%s: a client runs for demo1 after the quit: %s" % (how, instances_of(homes[0])))
    two.stop()


def send_quit(home):
    s = socket.socket(socket.AF_UNIX)
    s.settimeout(5)
    s.connect(os.path.join(home, "run", "parlavodesk"))
    s.sendall(b"CMD:quit")
    s.close()


def quit_client(home, proc):
    """Sends the client in home its quit command, as run.sh does, and waits
    until it has ended."""
    s = socket.socket(socket.AF_UNIX)
    s.settimeout(5)
    s.connect(os.path.join(home, "run", "parlavodesk"))
    s.sendall(b"CMD:quit")
    s.close()
    try:
        proc.wait(30)
    except subprocess.TimeoutExpired:
        fail("the client did not quit within 30 s")


def run_quit(work, display, srv):
    """The client's quit command (what run.sh sends on Ctrl+C) signs it out:
    the server sees its stream closed, never cut."""
    home = os.path.join(work, "home-demo1")
    one = signed_in_demo1(display, srv, home, "demo1")
    log = os.path.join(srv, "prosody.log")
    session = wait_for("demo1's session at the server",
                       lambda: re.findall(r"(c2s\w+)\s+info\s+Authenticated as demo1@localhost", read(log)), 20)[-1]
    quit_client(home, one.proc)
    ended = wait_for("the server sees demo1 gone",
                     lambda: re.findall(session + r"\s+info\s+Client disconnected: (.*)", read(log)), 20)[0]
    print("demo1's session %s ended: %s" % (session, ended), flush=True)
    # A clean end: the TLS session closed ("closed") or the stream closed
    # before it ("connection closed"); a cut reads "unexpected eof".
    if ended.strip() not in ("closed", "connection closed"):
        fail("demo1's stream was not closed: " + ended)


def dump_stacks(work):
    """After a failure: every thread's stack of each client still running,
    written to the work folder; the threads waiting on a lock or a condition
    are printed a line each (the innermost frames of ours)."""
    for p in started:
        if p.poll() is not None or os.path.basename(p.args[0]) != os.path.basename(PROGRAM):
            continue
        try:
            out = subprocess.run(["gdb", "-p", str(p.pid), "-batch", "-nx", "-ex", "set pagination off",
                                  "-ex", "thread apply all bt 30"], capture_output=True, text=True, timeout=60).stdout
        except (OSError, subprocess.TimeoutExpired):
            continue
        path = os.path.join(work, "stacks-%d.txt" % p.pid)
        with open(path, "w") as f:
            f.write(out)
        print("stacks of %d in %s" % (p.pid, path), flush=True)
        for thread in out.split("\nThread ")[1:]:
            frames = re.findall(r"^#\d+ +(?:0x\w+ in )?([\w:~<>]+)", thread, re.M)
            if not any(w in f for f in frames[:4] for w in ("lock", "wait", "futex")):
                continue
            ours = [f for f in frames if "Norvan" in f or "Tandemo" in f or f.startswith(("t", "HX"))][:5]
            print("  %s: %s" % (thread.split("\n", 1)[0][:60], " < ".join(ours) or " < ".join(frames[:4])),
                  flush=True)


def with_local_server(prefix, body):
    """Runs body(work, srv) with a local server in a new work folder; every
    process started is stopped, and the server, however body ends. The work
    folder is removed after a pass, kept after a failure."""
    work = tempfile.mkdtemp(prefix=prefix)
    srv = os.path.join(work, "server")
    ok = False
    try:
        # This script is the server's client: if it is killed, the server's
        # keeper stops the server.
        sh("ls_setup '%s' && ls_open '%s' %d" % (srv, srv, os.getpid()))
        body(work, srv)
        ok = True
    finally:
        if not ok:
            dump_stacks(work)
        for p in reversed(started):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
        subprocess.run(["bash", "-c", "source '%s' && ls_stop '%s'" % (SERVER_SH, srv)], timeout=60)
        if ok:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("kept " + work, flush=True)
    print("PASS", flush=True)


def main():
    if os.path.isdir(ART):
        shutil.rmtree(ART)

    def body(work, srv):
        display = Display()
        if MODE == "errors":
            run_errors(work, display, srv)
        elif MODE == "quit":
            run_quit(work, display, srv)
        elif MODE == "quitcall":
            run_quit_in_call(work, display, srv)
        else:
            run_two(work, display, srv)
    with_local_server("parlavo-e2e-", body)


if __name__ == "__main__":
    main()
