#!/usr/bin/python3
# Window sharing over VNC between two real Parlavo processes (demo1 "A",
# demo2 "B"), each on an Xvfb display of its own with openbox, against the
# local server of scripts/local_server.sh:
#
#   e2e_sharing.py SOURCE_DIR BINARY_DIR sharing   the whole run below
#   e2e_sharing.py SOURCE_DIR BINARY_DIR live      the first share alone, the
#                                                  counter read at each scale
#   e2e_sharing.py SOURCE_DIR BINARY_DIR video     the window shared as the
#                                                  call's sharing video, shown
#                                                  at B, ended by its closing
#   e2e_sharing.py SOURCE_DIR BINARY_DIR fixed     the same at the fixed 16:9
#                                                  size, letterboxed at B
#
# A calls B, B answers. A opens the share menu from the call page's share
# button and shares a pattern window of this test (four flat quadrants under
# a strip of 16 black and white cells holding a counter that advances ten
# times a second). B is asked "Accept incoming sharing?" and accepts; B's
# sharing widget (its own pixels) shows the pattern: at "100" pixel for pixel
# within the encoding's tolerance, at "50" at half size, at "fit" scaled to
# the widget, the counter advancing at each. Hidden and shown
# from B's share menu; stopped from A's: "Sharing is finished" once at B,
# status 2 on both. A second share ends on both sides when A's window is
# closed. "Always accept" is stored and the next offer is shown at once.
# Sharing the desktop names it "Desktop" on A's call page.
#
# With the agent's video mode on ("video"), the window goes as the call's
# sharing video: B is asked, accepts and shows the decoded stream, compared
# with A's window by its luma PSNR, the counter moving on; closing A's
# window ends the share on both sides without a stop from either client.

import math
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import e2e_clients as e2e  # noqa: E402  (reads SOURCE_DIR BINARY_DIR MODE from the arguments)

from e2e_clients import fail, logged, luma, near, sh, wait_for, wait_until, window_ids  # noqa: E402

A_JID, B_JID = "demo1@localhost", "demo2@localhost"

# The pattern window: 320 by 240, the counter strip on top, four quadrants.
PATTERN_W, PATTERN_H = 320, 240
STRIP_H, CELLS, CELL_W = 24, 16, 20
QUADRANTS = {"red": (230, 30, 30), "green": (30, 200, 60), "blue": (40, 60, 220), "yellow": (240, 220, 40)}
SPLIT_X, SPLIT_Y = 160, 132
PATTERN_TITLE = "Pattern for sharing"
# The window shared at the fixed 16:9 size, and the frame it makes.
FIXED_W, FIXED_H = 1000, 1000
FIXED_FRAME_W, FIXED_FRAME_LEFT = 1777, 388
FIXED_ENCODED = (1280, 720)

PATTERN_PROGRAM = r"""
import sys, tkinter
root = tkinter.Tk(className="sharingpattern")
root.title(%(title)r)
root.geometry("%(w)dx%(h)d+%(x)d+%(y)d")
root.resizable(False, False)
c = tkinter.Canvas(root, width=%(w)d, height=%(h)d, highlightthickness=0, borderwidth=0)
c.pack()
q = %(quadrants)r
c.create_rectangle(0, %(strip)d, %(sx)d, %(sy)d, fill=q["red"], width=0)
c.create_rectangle(%(sx)d, %(strip)d, %(w)d, %(sy)d, fill=q["green"], width=0)
c.create_rectangle(0, %(sy)d, %(sx)d, %(h)d, fill=q["blue"], width=0)
c.create_rectangle(%(sx)d, %(sy)d, %(w)d, %(h)d, fill=q["yellow"], width=0)
cells = [c.create_rectangle(i * %(cw)d, 0, (i + 1) * %(cw)d, %(strip)d, fill="#000000", width=0)
         for i in range(%(cells)d)]
count = [1]
def tick():
    n = count[0]
    for i, cell in enumerate(cells):
        c.itemconfigure(cell, fill="#ffffff" if n >> (%(cells)d - 1 - i) & 1 else "#000000")
    count[0] = n + 1
    root.after(100, tick)
tick()
root.mainloop()
"""


def hex_colour(rgb):
    return "#%02x%02x%02x" % rgb


# A notice or a shared window may be gone between its listing and its picture.
def grab(display, win, name):
    return e2e.grab(display, win, name, gone_ok=True)


def viewable(display, win):
    info = subprocess.run(["xwininfo", "-id", str(win)], env=display.env(), capture_output=True, text=True,
                          timeout=30).stdout
    return "IsViewable" in info


def start_pattern(display, work, x, y, w=PATTERN_W, h=PATTERN_H):
    """The pattern window on display, at (x, y), its quadrants split in the
    same proportions at another size: (process, window id)."""
    path = os.path.join(work, "pattern.py")
    with open(path, "w") as f:
        f.write(PATTERN_PROGRAM % dict(title=PATTERN_TITLE, w=w, h=h, x=x, y=y, strip=STRIP_H,
                                       sx=SPLIT_X * w // PATTERN_W, sy=SPLIT_Y * h // PATTERN_H, cw=CELL_W, cells=CELLS,
                                       quadrants={k: hex_colour(v) for k, v in QUADRANTS.items()}))
    proc = subprocess.Popen([sys.executable, path], env=display.env(), preexec_fn=e2e.bound_to_this_script)
    e2e.started.append(proc)
    win = wait_for("the pattern window", lambda: window_ids(display, "^" + PATTERN_TITLE + "$"), 20)[0]
    display.xdo("windowmove", "--sync", win, str(x), str(y))
    display.xdo("windowraise", win)
    return proc, int(win)


def find_pattern(shot):
    """(left, top, scale) of the pattern drawn in shot, from its red
    quadrant's box; None when it does not show."""
    red = QUADRANTS["red"]
    step = 2
    rows = [y for y in range(0, shot.height, step)
            if any(near(shot.at(x, y), red, 40) for x in range(0, shot.width, step))]
    if len(rows) < 4:
        return None
    mid = rows[len(rows) // 2]
    xs = [x for x in range(shot.width) if near(shot.at(x, mid), red, 40)]
    if len(xs) < 8:
        return None
    # The longest run of red on the middle row.
    runs, start = [], xs[0]
    for a, b in zip(xs, xs[1:] + [None]):
        if b != a + 1:
            runs.append((start, a + 1))
            start = b
    left, right = max(runs, key=lambda r: r[1] - r[0])
    col = (left + right) // 2
    ys = [y for y in range(shot.height) if near(shot.at(col, y), red, 40)]
    top, bottom = ys[0], ys[-1] + 1
    scale = (right - left) / SPLIT_X
    return left, top - round(STRIP_H * scale), scale, (left, top, right, bottom)


def read_counter(shot, at):
    """The counter of the pattern found at `at` in shot, or None where its
    strip's cells are not plainly black or white."""
    left, top, scale = at[:3]
    y = top + int(STRIP_H * scale / 2)
    code = 0
    for i in range(CELLS):
        x = left + int((i + 0.5) * CELL_W * scale)
        if not (0 <= x < shot.width and 0 <= y < shot.height):
            return None
        v = luma(shot.at(x, y))
        if 60 < v < 190:
            return None
        code = code << 1 | (v >= 190)
    return code


def quadrant_errors(shot, at):
    """The largest channel error at the middle of each quadrant."""
    left, top, scale = at[:3]
    middles = {"red": (80, 78), "green": (240, 78), "blue": (80, 186), "yellow": (240, 186)}
    worst = 0
    for name, (x, y) in middles.items():
        c = shot.at(left + int(x * scale), top + int(y * scale))
        worst = max(worst, max(abs(a - b) for a, b in zip(c, QUADRANTS[name])))
    return worst


def compare_one_to_one(shot, at, source):
    """The mean and the worst absolute channel error of the pattern in shot
    against the source window's own pixels, the counter strip left out (it
    moves between the two grabs)."""
    left, top = at[0], at[1]
    total, worst, n = 0, 0, 0
    for y in range(STRIP_H + 2, PATTERN_H, 2):
        for x in range(0, PATTERN_W, 2):
            if not (0 <= left + x < shot.width and 0 <= top + y < shot.height):
                return 255, 255
            a, b = shot.at(left + x, top + y), source.at(x, y)
            d = max(abs(p - q) for p, q in zip(a, b))
            total += d
            worst = max(worst, d)
            n += 1
    return total / n, worst


class Party:
    def __init__(self, display, client, jid):
        self.display, self.client, self.jid = display, client, jid
        self.roster = self.comms = None

    def log(self):
        return self.client.agent_log()

    def statuses(self, peer):
        return [int(s) for s in re.findall(r"sharing with %s: status (\d)" % re.escape(peer), self.log())]


def share_button(party):
    """The call page's share button in party's communication window: the
    second button of the bottom row, left of the sharing name."""
    d, win = party.display, party.comms
    d.xdo("windowraise", win)
    time.sleep(0.3)
    shot = grab(d, win, "share-button-%s" % party.client.name)
    g = d.geometry(win)
    y = g["HEIGHT"] - 47
    # Above the glyphs: the buttons' flat colours (plain, shared, shown, hidden).
    colours = [(0x2c, 0x44, 0x5c), (0x3a, 0x55, 0x73), (0x2e, 0x8b, 0x57), (0x3a, 0x7b, 0xd5), (0x8a, 0x6d, 0x1f)]
    runs, start = [], None
    for x in range(0, shot.width // 2 + 1):
        button = x < shot.width // 2 and any(near(shot.at(x, y - 11), c, 10) for c in colours)
        if button and start is None:
            start = x
        if not button and start is not None:
            if 26 <= x - start <= 32:
                runs.append((start, x))
            start = None
    if len(runs) < 2:
        fail("%s's call page shows no share button beside its full-screen button (runs %s)" %
             (party.client.name, runs))
    return (runs[1][0] + runs[1][1]) // 2, y


def open_share_menu(party):
    x, y = share_button(party)
    e2e.click(party.display, party.comms, x, y)
    time.sleep(0.6)


def menu_windows(display):
    """The override-redirect popups shown now (the share menu and its
    submenu), as (id, x, y, width, height)."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], env=display.env(), capture_output=True, text=True,
                          timeout=30).stdout
    found = []
    for win in re.findall(r"^\s+(0x[0-9a-f]+) ", tree, re.M):
        info = subprocess.run(["xwininfo", "-id", win, "-wm"], env=display.env(), capture_output=True,
                              text=True, timeout=30).stdout
        attrs = subprocess.run(["xwininfo", "-id", win], env=display.env(), capture_output=True, text=True,
                               timeout=30).stdout
        if "IsViewable" not in attrs or "Override Redirect State: yes" not in attrs:
            continue
        geo = {k: int(v) for k, v in re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", attrs)}
        found.append((win, geo["Absolute upper-left X"], geo["Absolute upper-left Y"], geo["Width"], geo["Height"]))
        del info
    return found


def start_client(display, srv, home, n, as_video=False, fixed=False):
    sh("ls_client_home '%s' %d '%s' true" % (srv, n, home))
    if as_video:
        e2e.set_option(home, "agent.sharing.as-video", True)
    if fixed:
        e2e.set_option(home, "engine.vcam.screensharing.polycom-like", "true")
    e2e.set_option(home, "engine.log.level", "full")
    e2e.set_option(home, "engine.log.vnc", "true")
    # The VNC server's address in the invitation: bound to any address it
    # reports none, and the viewer drops the invitation.
    e2e.set_option(home, "engine.transport.sockets.localIps", "127.0.0.1")
    client = e2e.Client(display, home, "demo%d" % n, tone=700 + 400 * (n - 1))
    wait_for("demo%d signed in" % n, lambda: client.sign_in_result() is not None, 90)
    if client.sign_in_result() != 0:
        fail("demo%d did not sign in: %d" % (n, client.sign_in_result()))
    return client


def call(a, b):
    """A calls B from the chat page, B answers; both talk."""
    da = a.display
    a.roster = wait_for("A's contact list", lambda: window_ids(da, "^Contact list - "), 20)[0]
    da.xdo("windowmove", "--sync", a.roster, "20", "40")
    b.roster = wait_for("B's contact list", lambda: window_ids(b.display, "^Contact list - "), 20)[0]
    wait_for("B online at A", lambda: logged(a.client, "presence %s: 1" % B_JID), 15)
    for _ in range(3):
        e2e.click(da, a.roster, 110, 229, "3")
        time.sleep(0.5)
        e2e.click(da, a.roster, 161, 291)
        if wait_until(lambda: window_ids(da, "^Communications - "), 7):
            break
    a.comms = wait_for("A's chat window", lambda: window_ids(da, "^Communications - "), 5)[0]
    time.sleep(0.5)
    e2e.click(da, a.comms, 785, 145)
    wait_for("the call ringing at B", lambda: logged(b.client, "from %s: ringing" % A_JID), 15)
    entry = wait_for("B's incoming-call window", lambda: window_ids(b.display, "^Entry call - "), 15)[0]
    e2e.click(b.display, entry, 226, 176)
    wait_for("talking at A", lambda: logged(a.client, "with %s: talking" % B_JID), 20)
    wait_for("talking at B", lambda: logged(b.client, "with %s: talking" % A_JID), 20)
    b.comms = wait_for("B's communication window", lambda: window_ids(b.display, "^Communications - "), 15)[0]
    for p in (a, b):
        p.display.xdo("windowmove", "--sync", p.comms, "0", "0")
        p.display.xdo("windowraise", p.comms)


# The scale buttons of the shared-screen window: their middles from the
# view's left, and the row's middle from its bottom.
SCALE_BUTTONS = {"fit": 83, "50": 120, "100": 156}
SCALE_ROW_FROM_BOTTOM = 40


def pick_menu_entry(display, index, sub_index=None):
    """Clicks entry index of the share menu shown now, or entry sub_index of
    the submenu it opens; returns the submenu's entry count, or None."""
    menus = wait_for("the share menu", lambda: menu_windows(display), 5)
    top = menus[0]
    x, y = top[1] + 40, top[2] + 12 + 25 * index
    display.xdo("mousemove", str(x), str(y + 2))
    time.sleep(0.3)
    display.xdo("mousemove", str(x + 20), str(y))
    time.sleep(0.3)
    display.xdo("click", "1")
    if sub_index is None:
        time.sleep(0.5)
        return None
    sub = wait_for("the share window list", lambda: [m for m in menu_windows(display) if m[0] != top[0]], 5)[0]
    count = sub[4] // 25
    at = count - 1 if sub_index < 0 else sub_index
    display.xdo("mousemove", str(sub[1] + 40), str(sub[2] + 12 + 25 * at))
    time.sleep(0.3)
    display.xdo("mousemove", str(sub[1] + 60), str(sub[2] + 12 + 25 * at))
    time.sleep(0.3)
    display.xdo("click", "1")
    time.sleep(0.5)
    return count


def share_pattern(a, pattern_win):
    """A shares the pattern window from its call page's menu: the last of
    the windows listed (its owner sorts after Parlavo's)."""
    shares = a.log().count("share of window")
    open_share_menu(a)
    a.display.shot("share-menu-%d" % shares)
    pick_menu_entry(a.display, 0, -1)
    line = wait_for("A's share", lambda: re.findall(r"share of window (\d+) with %s.*: (-?\d+)" % B_JID, a.log())
                    [shares:], 10)[0]
    if int(line[0]) != pattern_win or int(line[1]) != 0:
        fail("A shared window %s (result %s), not the pattern window %d" % (line[0], line[1], pattern_win))


def question(b):
    """B's "Accept incoming sharing?" window (320 by 190), or None."""
    found = b.display.xdo("search", "--onlyvisible", "--pid", str(b.client.proc.pid), "--name", ".*")
    for w in found.split():
        g = b.display.geometry(w)
        if (g.get("WIDTH"), g.get("HEIGHT")) == (320, 190):
            return w
    return None


def sharing_view(b):
    return window_ids(b.display, "^Shared doc - Parlavo Desk$")


def sharing_widget(b):
    found = re.findall(r"shared window of %s shown in (\d+): 0" % re.escape(A_JID), b.log())
    return int(found[-1]) if found else None


def answer_offer(b, always=False):
    win = wait_for("B's \"Accept incoming sharing?\" question", lambda: question(b), 30)
    time.sleep(0.5)
    b.display.xdo("windowraise", win)
    shot = grab(b.display, win, "question-%d" % b.log().count("shares a window"))
    if always:
        e2e.click(b.display, win, *CHECK_BOX)
        wait_for("\"Always accept\" stored", lambda: auto_popup(b) is True, 5)
    e2e.click(b.display, win, *ACCEPT)
    wait_for("the question gone", lambda: question(b) is None, 10)
    return shot


def auto_popup(b):
    import json
    try:
        with open(os.path.join(b.client.home, ".parlavo", "parlavorc")) as f:
            return json.load(f).get("options", {}).get("options.ui.sharing.auto-popup")
    except (OSError, ValueError):
        return None


ACCEPT = (118, 163)
CHECK_BOX = (119, 77)


def shown_pattern(b, name):
    """B's sharing widget grabbed with the pattern found in it:
    (shot, (left, top, scale, red box)), or None."""
    view = sharing_view(b)
    widget = sharing_widget(b)
    if not view or not widget or not viewable(b.display, widget):
        return None
    b.display.xdo("windowactivate", "--sync", view[0])
    b.display.xdo("windowraise", view[0])
    time.sleep(0.2)
    shot = grab(b.display, widget, name)
    at = shot and find_pattern(shot)
    return (shot, at) if at else None


def check_scale(b, scale, source):
    view = wait_for("B's shared-screen window", lambda: sharing_view(b), 10)[0]
    b.display.xdo("windowraise", view)
    e2e.click(b.display, view, SCALE_BUTTONS[scale], b.display.geometry(view)["HEIGHT"] - SCALE_ROW_FROM_BOTTOM)
    widget = sharing_widget(b)
    g = b.display.geometry(str(widget))
    if scale == "100":
        wanted = 1.0
    elif scale == "50":
        wanted = 0.5
    else:
        wanted = min(g["WIDTH"] / PATTERN_W, g["HEIGHT"] / PATTERN_H)

    def right_size():
        got = shown_pattern(b, "scale-%s" % scale)
        return got if got and abs(got[1][2] - wanted) <= 0.03 * wanted + 0.01 else None
    shot, at = wait_for("the pattern at scale %s in B's %dx%d widget (wanted %.2f)" %
                        (scale, g["WIDTH"], g["HEIGHT"], wanted), right_size, 20)
    errors = quadrant_errors(shot, at)
    if errors > 40:
        fail("the pattern's colours at scale %s are off by %d" % (scale, errors))
    print("scale %s: pattern at %s, %.3f of its size, colours within %d" % (scale, at[:2], at[2], errors),
          flush=True)
    if scale == "100":
        mean, worst = compare_one_to_one(shot, at, source)
        print("scale 100: mean error %.2f, worst %d against A's window" % (mean, worst), flush=True)
        if mean > 4 or worst > 64:
            fail("at scale 100 B's picture differs from A's window: mean %.2f, worst %d" % (mean, worst))
    check_counter(b, scale, shot, at)


def check_counter(b, scale, shot, at):
    """The pattern's counter moves on in B's widget."""
    first = read_counter(shot, at)
    time.sleep(1.0)
    again = shown_pattern(b, "scale-%s-again" % scale)
    later = again and read_counter(again[0], again[1])
    if first is None or later is None:
        fail("the pattern's counter does not read at scale %s: %s, %s" % (scale, first, later))
    if later <= first:
        fail("the pattern's counter does not advance at scale %s: %d, then %d" % (scale, first, later))
    print("scale %s: counter %s then %s" % (scale, first, later), flush=True)


def name_width(a):
    """The width of the sharing name drawn on A's call page, right of the
    share button (its text colour), 0 without one."""
    x, y = share_button(a)
    shot = grab(a.display, a.comms, "sharing-name-%d" % time.time())
    xs = [px for px in range(x + 20, shot.width * 2 // 3) for py in range(y - 8, y + 8)
          if near(shot.at(px, py), (0xa9, 0xc4, 0xe0), 12)]
    return max(xs) - min(xs) + 1 if xs else 0


def check_finished_notice(b):
    """B shows one notice, "Sharing is finished": a single pop-up of one
    notice (a "Close" button and no "Close all (n)" beside it)."""
    pid = b.client.proc.pid
    def shown():
        return [w for w, name, _ in b.display.names(pid) if name == "Information - Parlavo Desk"]
    wait_for("B's notice of the end", shown, 10)
    time.sleep(1)
    # The toolkit may give the pop-up a new window while it is shown: then
    # the listing is taken again, and it must still show one.
    shot = None
    for _ in range(3):
        notices = shown()
        if len(notices) != 1:
            fail("B shows %d notice pop-ups after the end" % len(notices))
        b.display.xdo("windowraise", notices[0])
        time.sleep(0.3)
        shot = grab(b.display, notices[0], "07-b-finished-notice")
        if shot is not None:
            break
        print("B's notice window %s went before its picture was taken; listing again" % notices[0], flush=True)
        time.sleep(0.5)
    if shot is None:
        fail("B's end notice could not be taken as a picture")
    paper = shot.at(shot.width - 40, shot.height - 10)
    text = shot.count((8, 48, 200, 70), lambda r, g, bl: luma((r, g, bl)) < 100)
    close_all = shot.count((110, 78, 300, 106), lambda *c: not near(c, paper, 24))
    print("B's end notice: %d text pixels, %d beside its Close button" % (text, close_all), flush=True)
    if text < 60:
        fail("B's end notice shows no message")
    if close_all > 30:
        fail("B's end notice pop-up holds more than one notice")


def statuses_settle(party, peer):
    time.sleep(2)
    return party.statuses(peer)


def in_call(work, srv, as_video=False, fixed=False):
    """A and B on displays of their own, in a call, the pattern on A's:
    (a, b, pattern process, pattern window, the pattern's own pixels).
    Fixed: A's sharing video at the fixed 16:9 size, its pattern 1000 by
    1000 on a screen that holds it."""
    da, db = e2e.Screen("1280x1100" if fixed else "1280x900"), e2e.Screen()
    # Before A's client: its window server's first list holds the window.
    if fixed:
        pattern, pattern_win = start_pattern(da, work, 270, 40, FIXED_W, FIXED_H)
    else:
        pattern, pattern_win = start_pattern(da, work, 940, 600)
    a = Party(da, start_client(da, srv, os.path.join(work, "home-demo1"), 1, as_video, fixed), A_JID)
    b = Party(db, start_client(db, srv, os.path.join(work, "home-demo2"), 2, as_video), B_JID)
    call(a, b)
    da.xdo("windowraise", str(pattern_win))
    return a, b, pattern, pattern_win, grab(da, pattern_win, "a-pattern")


def first_share(a, b, pattern_win, source):
    """A shares the pattern; B is asked and accepts; B's widget shows it at
    the three scales."""
    share_pattern(a, pattern_win)
    wait_for("A's share under way", lambda: 3 in a.statuses(B_JID), 30)
    answer_offer(b)
    wait_for("B showing the share", lambda: 0 in b.statuses(A_JID), 30)
    b.display.shot("02-b-shows-the-share")
    a.display.shot("02-a-shares")
    for scale in ("100", "50", "fit"):
        check_scale(b, scale, source)
    b.display.shot("03-b-fit")


def run(work, srv):
    a, b, pattern, pattern_win, source = in_call(work, srv)
    da, db = a.display, b.display
    first_share(a, b, pattern_win, source)
    wide = name_width(a)

    # Hidden and shown again from B's share menu.
    db.xdo("windowraise", b.comms)
    open_share_menu(b)
    db.shot("04-b-menu-shown")
    pick_menu_entry(db, 0)
    wait_for("B's share hidden", lambda: b.statuses(A_JID)[-1:] == [1], 15)
    if sharing_view(b):
        fail("B's shared-screen window stays up with the share hidden")
    db.xdo("windowraise", b.comms)
    open_share_menu(b)
    db.shot("05-b-menu-hidden")
    pick_menu_entry(db, 0)
    wait_for("B's share shown again", lambda: b.statuses(A_JID)[-1:] == [0], 30)
    wait_for("the pattern in B's widget again", lambda: shown_pattern(b, "shown-again"), 20)

    # A stops from its menu: B is told once, both end on 2.
    da.xdo("windowraise", a.comms)
    open_share_menu(a)
    da.shot("06-a-menu-sharing")
    pick_menu_entry(da, 0)
    wait_for("the end at B", lambda: b.statuses(A_JID)[-1:] == [2], 30)
    wait_for("the end at A", lambda: a.statuses(B_JID)[-1:] == [2], 30)
    if statuses_settle(b, A_JID) != [0, 1, 0, 2] or a.statuses(B_JID) != [3, 2]:
        fail("statuses after the stop: A %s, B %s" % (a.statuses(B_JID), b.statuses(A_JID)))
    check_finished_notice(b)
    if not wait_until(lambda: not sharing_view(b), 10):
        fail("B's shared-screen window stays up after the end")
    db.shot("07-b-finished")

    # Shared again, "Always accept" ticked; A's window closed ends it.
    share_pattern(a, pattern_win)
    answer_offer(b, always=True)
    wait_for("B showing the second share", lambda: b.statuses(A_JID)[-1:] == [0], 30)
    wait_for("the pattern in B's widget (second share)", lambda: shown_pattern(b, "second-share"), 20)
    pattern.terminate()
    pattern.wait(10)
    wait_for("the end at A after its window closed", lambda: a.statuses(B_JID)[-1:] == [2], 30)
    wait_for("the end at B after A's window closed", lambda: b.statuses(A_JID)[-1:] == [2], 30)
    if statuses_settle(b, A_JID)[4:] != [0, 2] or a.statuses(B_JID)[2:] != [3, 2]:
        fail("statuses after the window closed: A %s, B %s" % (a.statuses(B_JID), b.statuses(A_JID)))
    db.shot("08-b-window-closed")

    # The desktop: B shows it at once, unasked; A names it "Desktop".
    pattern, pattern_win = start_pattern(da, work, 940, 600)
    da.xdo("windowraise", a.comms)
    open_share_menu(a)
    pick_menu_entry(da, 1)
    wait_for("A's share of the desktop", lambda: re.search(r"share of window 0 with %s.*: 0" % B_JID, a.log()), 10)
    wait_for("B showing the desktop", lambda: b.statuses(A_JID)[-1:] == [0], 30)
    if question(b):
        fail("B was asked again with \"Always accept\" stored")
    wait_for("A's pattern on the desktop shown at B", lambda: shown_pattern(b, "desktop"), 30)
    narrow = wait_for("the sharing name on A's call page", lambda: name_width(a), 10)
    da.shot("09-a-shares-the-desktop")
    db.shot("09-b-shows-the-desktop")
    print("sharing name widths: the pattern window %d px, the desktop %d px" % (wide, narrow), flush=True)
    if not (30 <= narrow <= 70) or wide < 2 * narrow:
        fail("A's call page names the shares %d px and %d px wide, not \"Desktop\" after the window's name" %
             (wide, narrow))
    for p in (a, b):
        p.client.stop()


def run_live(work, srv):
    """Only the first share, the counter checked at each scale."""
    a, b, _, pattern_win, source = in_call(work, srv)
    first_share(a, b, pattern_win, source)
    for p in (a, b):
        p.client.stop()


def psnr(shot, at, source):
    """The luma PSNR in dB of the pattern drawn in shot against the source
    window's pixels, sampled at the drawn scale, the counter strip left out."""
    left, top, scale = at[:3]
    total, n = 0.0, 0
    for y in range(STRIP_H + 4, PATTERN_H - 2, 2):
        for x in range(2, PATTERN_W - 2, 2):
            px, py = left + int((x + 0.5) * scale), top + int((y + 0.5) * scale)
            if not (0 <= px < shot.width and 0 <= py < shot.height):
                return 0.0
            d = luma(shot.at(px, py)) - luma(source.at(x, y))
            total += d * d
            n += 1
    mse = total / n
    return 99.0 if mse < 1e-6 else 10 * math.log10(255 * 255 / mse)


def run_video(work, srv):
    """The pattern shared as video: B shows the decoded stream; closing A's
    window ends the share on both sides."""
    a, b, pattern, pattern_win, source = in_call(work, srv, as_video=True)
    share_pattern(a, pattern_win)
    if not re.search(r"share of window %d with %s \(call \d+, as video\): 0" % (pattern_win, B_JID), a.log()):
        fail("A's share did not go as video")
    wait_for("A's share under way", lambda: 3 in a.statuses(B_JID), 30)
    wait_for("B told of a video share", lambda: logged(b.client, "%s shares a window (video)" % A_JID), 30)
    answer_offer(b)
    wait_for("B showing the share", lambda: 0 in b.statuses(A_JID), 30)
    wait_for("the pattern in B's sharing widget", lambda: shown_pattern(b, "video-shown"), 30)
    # The still picture once the stream has settled.
    time.sleep(1.5)
    shot, at = wait_for("the pattern in B's sharing widget again", lambda: shown_pattern(b, "video-settled"), 10)
    value = psnr(shot, at, source)
    print("video share: pattern at %s, %.3f of its size, PSNR %.2f dB against A's window" % (at[:2], at[2], value),
          flush=True)
    b.display.shot("v1-b-shows-the-video")
    a.display.shot("v1-a-shares")
    if value <= 30:
        fail("B's sharing video differs from A's window: PSNR %.2f dB" % value)
    check_counter(b, "video", shot, at)
    # Closed, not stopped: the end comes from the capture losing the window.
    pattern.terminate()
    pattern.wait(10)
    wait_for("the end at A after its window closed", lambda: a.statuses(B_JID)[-1:] == [2], 30)
    wait_for("the end at B after A's window closed", lambda: b.statuses(A_JID)[-1:] == [2], 30)
    # B's offer is kept hidden until accepted: its stream's stop tells 1.
    if statuses_settle(b, A_JID) != [1, 0, 2] or a.statuses(B_JID) != [3, 2]:
        fail("statuses after the window closed: A %s, B %s" % (a.statuses(B_JID), b.statuses(A_JID)))
    if "stop sharing with" in a.log():
        fail("A's client stopped the share itself")
    if not wait_until(lambda: not sharing_view(b), 10):
        fail("B's shared-screen window stays up after the end")
    b.display.shot("v2-b-window-closed")
    for p in (a, b):
        p.client.stop()


def decoded_sizes(b):
    """The frame sizes B's sharing-video decoder reported, in order: the
    engine's log of the call's last channel."""
    import glob
    logs = glob.glob(os.path.join(b.client.home, ".parlavo", "logs", "engine-*", "ch-*-engine.log"))
    if not logs:
        return []
    last = max(logs, key=lambda path: int(re.search(r"ch-(\d+)-engine", path).group(1)))
    return [(int(w), int(h)) for w, h in
            re.findall(r"frame format changed to \{f=\d+; w=(\d+); h=(\d+)\}", e2e.read(last))]


def letterboxed(b):
    """In B's sharing widget: (frame width / height, the picture's left
    offset / frame width), the frame told from the widget's grey and the
    picture by its red quadrant; None while it does not show."""
    widget = sharing_widget(b)
    if not widget or not viewable(b.display, widget):
        return None
    shot = grab(b.display, widget, "fixed-size")
    grey = (0x80, 0x80, 0x80)
    y = shot.height // 2
    frame = [x for x in range(shot.width) if not near(shot.at(x, y), grey, 8)]
    red = [x for x in range(shot.width) if near(shot.at(x, y), QUADRANTS["red"], 40)]
    if not frame or not red:
        return None
    left, right = frame[0], frame[-1] + 1
    col = (left + right) // 2
    rows = [r for r in range(shot.height) if not near(shot.at(col, r), grey, 8)]
    if not rows:
        return None
    return (right - left) / (rows[-1] + 1 - rows[0]), (red[0] - left) / (right - left)


def run_fixed(work, srv):
    """A 1000 by 1000 window shared at the fixed size: A's capture makes a
    1777 by 1000 frame, encoded at 1280 by 720; B shows it 16:9 with the
    picture 388 / 1777 of the width from the left."""
    a, b, _, pattern_win, _ = in_call(work, srv, as_video=True, fixed=True)
    share_pattern(a, pattern_win)
    # Over A's other windows, which the capture would blank.
    a.display.xdo("windowraise", str(pattern_win))
    wait_for("A's share under way", lambda: 3 in a.statuses(B_JID), 30)
    answer_offer(b)
    wait_for("B showing the share", lambda: 0 in b.statuses(A_JID), 30)
    size = wait_for("B decoding the sharing video", lambda: decoded_sizes(b), 30)[-1]
    got = wait_for("the letterboxed picture in B's widget", lambda: letterboxed(b), 30)
    b.display.shot("f1-b-shows-the-fixed-size")
    a.display.shot("f1-a-shares")
    wanted = (FIXED_FRAME_W / FIXED_H, FIXED_FRAME_LEFT / FIXED_FRAME_W)
    print("fixed size: B decodes %dx%d; shown %.3f wide to high, the picture %.3f of the width from the left "
          "(wanted %.3f, %.3f)" % (size + got + wanted), flush=True)
    manager_log = e2e.read(os.path.join(a.client.home, ".parlavo", "logs", "call_manager.log"))
    if "MM: screen dimension is %dx%d" % (FIXED_FRAME_W, FIXED_H) not in manager_log:
        fail("A's capture of the fixed-size share is not %dx%d" % (FIXED_FRAME_W, FIXED_H))
    if size != FIXED_ENCODED:
        fail("B decodes the fixed-size share at %dx%d, not %dx%d" % (size + FIXED_ENCODED))
    if abs(got[0] - wanted[0]) > 0.03 or abs(got[1] - wanted[1]) > 0.01:
        fail("B shows the fixed-size share %.3f wide to high with the picture at %.3f, not %.3f at %.3f" %
             (got + wanted))
    for p in (a, b):
        p.client.stop()


def main():
    if os.path.isdir(e2e.ART):
        shutil.rmtree(e2e.ART)
    body = {"live": run_live, "video": run_video, "fixed": run_fixed}.get(e2e.MODE, run)
    e2e.with_local_server("parlavo-e2e-", body)


if __name__ == "__main__":
    main()
