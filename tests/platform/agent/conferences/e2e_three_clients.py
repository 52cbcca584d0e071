#!/usr/bin/python3
# Three real Parlavo processes (demo1, demo2, demo3) under Xvfb against the
# local server of scripts/local_server.sh with its conference service, on
# virtual sound devices playing 440, 660 and 880 Hz:
#
#   e2e_three_clients.py SOURCE_DIR BINARY_DIR three|planned [prosody|ejabberd]
#
# The last argument is the local server's program (prosody unless given).
# demo1 double-clicks demo2: an instant conference; demo2's invitation window
# rings and is accepted. demo1 double-clicks demo3: demo3 refuses (the
# conference is not on its list), is invited again, saves it and enters from
# its list. Each speaker plays the other two tones, not its own; each
# conference page's video place shows the other two virtual cameras' moving
# pictures (the window's own pixels) on its background alone. demo2 hangs up
# and enters again from its list: the others lose its picture and tone, and
# see and hear it again within 3 s of its Enter. The running
# conference's page (PARLAVO_TEST_CONFERENCE_PAGE) lists the same
# participants on all three, following joins and leaves. demo1's moderation
# menu: demo3's sound off and on (880 Hz gone from the others within 1 s and
# back), demo3 removed (its call ends), back in and banned (kept out).
# The clients' and the service's clocks share a shift file
# (PARLAVO_TEST_CLOCK_SHIFT_FILE): moved to 5 min before the end, demo1's
# reminder shows, its Prolong moves the end 1800 s at the service; moved past
# the new end, every call closes.
# planned: demo1 plans a conference for demo2 in its planning window and
# enters from its conference tab, demo2 accepts its invitation, demo3 (not
# invited) enters by the conference's number and password in the dialog its
# contact list's menu opens (the places hook, PARLAVO_TEST_PLACES, tells
# where the items are); the same sound and pictures, and demo2 leaving and
# back. Then demo1 shares a window from its conference page's share menu:
# it goes as the conference call's sharing video; demo2 is asked and
# accepts, demo3 (which always accepts) is not asked; both shared-screen
# windows show the window's moving picture; demo1's stop ends it at both.
# The programs are the test builds Parlavo-e2e and e2e-parlavo-confd, chosen
# by importing e2e_conferences.

import json
import math
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "sharing"))
sys.path.insert(0, HERE)
import e2e_clients as e2e  # noqa: E402  (reads SOURCE_DIR BINARY_DIR MODE from the arguments)
import e2e_conferences as conf  # noqa: E402
import e2e_sharing as sharing  # noqa: E402

from e2e_clients import fail, near, read, sh, wait_for, wait_until  # noqa: E402

TONES = {1: 440, 2: 660, 3: 880}
ACCEPT_FROM_RIGHT = 12 + 2 * (96 + 8) + 48
REFUSE_FROM_RIGHT = 12 + 48
# Where the windows go, each raised before it is used: contact lists on the
# right below the pop-ups' corner, communication windows to the left.
ROSTER_AT = {1: (920, 200), 2: (920, 200), 3: (920, 200)}
# Contact rows in a contact list, sorted by name: "Demo Three" before "Demo Two".
ROW = {2: (110, 281), 3: (110, 229)}


# The virtual cameras' pictures (camera n - 1 at demo n): the band under the
# code strip in the camera's colour, 75 % bars under it (white, yellow, cyan,
# green, magenta, red, blue, black), a block moving along the bottom.
BANDS = {1: (255, 0, 0), 2: (0, 255, 0), 3: (0, 0, 255)}
PLACE_BACKGROUND = (128, 128, 128)
BARS = [(191, 191, 191), (191, 191, 0), (0, 191, 191), (0, 191, 0), (191, 0, 191), (191, 0, 0), (0, 0, 191),
        (0, 0, 0)]


def jid(n):
    return "demo%d@localhost" % n


def page_lines(client):
    return re.findall(r"GUI: conference page: (.*)", client.gui_log())


def page(client):
    """What the running conference's page shows now, as its hook last told:
    {"participants": [...], "ready": bool, "reminder": bool, "invite": (x, y),
    "prolong": (x, y) or None, "end": (x, y) or None, "moderation": {jid: ((x, y), enabled)},
    "speak": ((x, y), enabled)}, or None without a page."""
    lines = page_lines(client)
    if not lines or lines[-1] == "none":
        return None
    parts = dict(p.split(" ", 1) if " " in p else (p, "") for p in lines[-1].split("; "))

    def place(text):
        return tuple(int(v) for v in text.split(",")) if text and text != "-" else None
    buttons = {}
    for entry in filter(None, parts.get("moderation", "").split(", ")):
        words = entry.split()
        buttons[words[0]] = (place(words[1]), "disabled" not in words)
    speak = parts.get("speak", "-").split()
    return {"participants": parts.get("participants", "").split(), "ready": parts.get("menu") == "ready yes",
            "reminder": parts.get("reminder") == "shown", "invite": place(parts.get("invite")),
            "prolong": place(parts.get("prolong")), "end": place(parts.get("end")), "moderation": buttons,
            "speak": (place(speak[0]), "disabled" not in speak)}


def comms_window(display, client):
    found = display.xdo("search", "--all", "--onlyvisible", "--pid", str(client.proc.pid), "--name",
                        "^Communications - ")
    return [w for w in found.split() if w and display.geometry(w)["WIDTH"] > 50]


def bring(display, win):
    display.xdo("windowmove", "--sync", win, "0", "0")
    display.xdo("windowraise", win)
    display.xdo("windowactivate", "--sync", win)
    time.sleep(0.4)


def remote_window(display, client):
    """The remote video window inside client's communication window."""
    for top in comms_window(display, client):
        tree = subprocess.run(["xwininfo", "-tree", "-id", top], env=display.env(), capture_output=True,
                              text=True, timeout=30).stdout
        found = re.findall(r'^\s+(0x[0-9a-f]+) "Remote video - ', tree, re.M)
        if found:
            return str(int(found[0], 16))
    return None


def picture_places(shot, only=None):
    """The camera pictures drawn in shot: {demo n: (left, top, right,
    bottom)}, each found by its band (its longest run of rows, a third of
    the shot's width at least), up and down from it to the background;
    only that demo's when only is given."""
    found = {}
    for n, colour in BANDS.items():
        if only and n != only:
            continue
        rows = [y for y in range(shot.height)
                if sum(1 for x in range(0, shot.width, 4) if near(shot.at(x, y), colour, 60)) * 12 >= shot.width]
        if len(rows) < 3:
            continue
        runs, start = [], rows[0]
        for a, b in zip(rows, rows[1:] + [None]):
            if b != a + 1:
                runs.append((start, a + 1))
                start = b
        top, bottom = max(runs, key=lambda r: r[1] - r[0])
        xs = [x for x in range(shot.width) if near(shot.at(x, (top + bottom) // 2), colour, 60)]
        left, right = xs[0], xs[-1] + 1
        # Up through the code strip, down through the bars and the ramp, in
        # the white bar's column.
        x = left + (right - left) // 16
        while top > 0 and not near(shot.at(x, top - 1), PLACE_BACKGROUND, 10):
            top -= 1
        while bottom < shot.height and not near(shot.at(x, bottom), PLACE_BACKGROUND, 10):
            bottom += 1
        found[n] = (left, top, right, bottom)
    return found


def check_pictures(display, clients, name, seconds=10):
    """Each client's remote video place shows the other two moving camera
    pictures (two grabs of the window's own pixels 1 s apart) and nothing
    else on the layout's background: every band and bar in its colour, the
    block and code strip changed between the grabs, no place of its own
    camera. Waits up to seconds for it; the failure of the last try."""
    start = time.time()
    end = start + seconds
    while True:
        faults = []
        for n, c in clients.items():
            win = remote_window(display, c)
            if not win:
                faults.append("%s has no remote video window" % c.name)
                continue
            shots = [e2e.grab(display, win, "%s-%s-1" % (name, c.name))]
            time.sleep(1)
            shots.append(e2e.grab(display, win, "%s-%s-2" % (name, c.name)))
            faults += picture_faults(c.name, n, [o for o in clients if o != n], shots)
        if not faults:
            print("%s: every place as it should be after %.1f s" % (name, time.time() - start), flush=True)
            return
        if time.time() > end:
            fail("; ".join(faults))
        time.sleep(0.5)


def picture_fault(first, second, box):
    """What is wrong with the camera picture in box of two grabs: too small,
    its bars' middle row not 75 % white, yellow, cyan, green, magenta, red,
    blue and black, or standing still; None when nothing is."""
    left, top, right, bottom = box
    width, height = right - left, bottom - top
    if width < 64 or height < 48:
        return "is %dx%d" % (width, height)
    bars = [first.at(left + (2 * i + 1) * width // 16, top + height // 2) for i in range(8)]
    if not all(near(c, b, 60) for c, b in zip(bars, BARS)):
        return "has bars %s" % bars
    changed = sum(1 for y in range(top, bottom, 2) for x in range(left, right, 2)
                  if not near(first.at(x, y), second.at(x, y), 40))
    if changed < 300:
        return "stands still (%d samples changed)" % changed
    return None


LABEL_IN_PLACE = os.path.join(e2e.BINARY, "tests", "helpers", "e2e_label_in_place")


def label_fault(shot, box, name):
    """What is wrong with the name label of the place in box: None when the
    place shows name in the layout's label style."""
    if shot.depth != 3:
        fail("a grab with %d bytes a pixel" % shot.depth)
    left, top, right, bottom = box
    rows = [shot.data[(y * shot.width + left) * 3:(y * shot.width + right) * 3] for y in range(top, bottom)]
    fd, path = tempfile.mkstemp(suffix=".ppm", prefix="label-", dir=e2e.ART)
    with os.fdopen(fd, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (right - left, bottom - top) + b"".join(rows))
    done = subprocess.run([LABEL_IN_PLACE, path, name], capture_output=True, text=True, timeout=30)
    if done.returncode == 2:
        fail("%s: %s" % (LABEL_IN_PLACE, done.stderr.strip() or "cannot be run"))
    if done.returncode == 0:
        os.remove(path)
        return None
    return "has no label %r (the place: %s)" % (name, path)


def picture_faults(who, own, others, shots):
    faults = []
    first, second = shots
    places = picture_places(first)
    if own in places:
        faults.append("%s's video place shows its own camera at %s" % (who, places[own]))
    for o in others:
        box = places.get(o)
        if not box:
            faults.append("%s's video place shows no picture of demo%d (%s)" % (who, o, places))
            continue
        fault = picture_fault(first, second, box) or label_fault(first, box, "demo%d" % o)
        if fault:
            faults.append("%s's picture of demo%d %s" % (who, o, fault))
    # Between and around the places only the layout's background.
    boxes = [b for n, b in places.items() if n in others]
    stray = [(x, y) for y in range(first.height) for x in range(first.width)
             if not any(b[0] - 2 <= x < b[2] + 2 and b[1] - 2 <= y < b[3] + 2 for b in boxes)
             and not near(first.at(x, y), PLACE_BACKGROUND, 10)]
    if stray:
        faults.append("%s's video place has %d pixels of neither picture nor background, first at %s (%s)"
                      % (who, len(stray), stray[0], first.at(*stray[0])))
    if not faults:
        print("%s's pictures: %s" % (who, {o: places[o] for o in others}), flush=True)
    return faults


def read_ppm(path):
    """A PPM grab as a Picture."""
    with open(path, "rb") as f:
        data = f.read()
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
    if not m:
        fail("%s is no PPM picture" % path)
    picture = e2e.Picture.__new__(e2e.Picture)
    picture.width, picture.height, picture.depth = int(m.group(1)), int(m.group(2)), 3
    picture.data = data[m.end():]
    return picture


def grabs_until(display, clients, seconds, name):
    """Grabs of each client's remote video place, as fast as they come, for
    seconds: {n: [(time of the grab, Picture)]}."""
    os.makedirs(e2e.ART, exist_ok=True)
    windows = {n: remote_window(display, c) for n, c in clients.items()}
    taken = {n: [] for n in clients}
    end, k = time.time() + seconds, 0
    while time.time() < end:
        for n, win in windows.items():
            if not win:
                windows[n] = win = remote_window(display, clients[n])
                if not win:
                    continue
            path = os.path.join(e2e.ART, "%s-demo%d-%03d.ppm" % (name, n, k))
            at = time.time()
            if subprocess.run([e2e.WINDOW_PICTURE, "read", win, path], env=display.env(),
                              capture_output=True, timeout=30).returncode == 0:
                taken[n].append((at, path))
        k += 1
    pictures = {n: [(at, read_ppm(path)) for at, path in shots] for n, shots in taken.items()}
    for shots in taken.values():
        for _, path in shots[1:-1]:
            os.remove(path)
    return pictures


def first_moving(shots, n):
    """The time of the first grab that shows demo n's picture, its bars in
    their colours, changed in the next grab; None when none does."""
    for (at, first), (_, second) in zip(shots, shots[1:]):
        box = picture_places(first, n).get(n)
        if box and not picture_fault(first, second, box):
            return at
    return None


def leave_and_come_back(display, clients, conf_id, roster2):
    """demo2 hangs up with its page's button: the others' lists and places
    follow. Back in from its list, within 3 s of its click on Enter demo1
    and demo3 see its moving picture and hear its tone."""
    one, two, three = clients[1], clients[2], clients[3]
    win2 = comms_window(display, two)[0]
    bring(display, win2)
    end = wait_for("demo2's hang-up button", lambda: (page(two) or {}).get("end"), 10)
    closed = calls_closed(two, conf_id)
    e2e.click(display, win2, *end)
    wait_for("demo2's call closed by its hang-up button", lambda: calls_closed(two, conf_id) > closed, 15)
    lists_equal([one, three], [jid(1), jid(3)])
    rest = {1: one, 3: three}
    check_pictures(display, rest, "07-demo2-left")
    for n, c in rest.items():
        wait_for("660 Hz gone at demo%d" % n, lambda: c.tone_level(TONES[2]) < 0.005, 10)

    e2e.raise_at(display, roster2, *ROSTER_AT[2])
    was = entered(two, conf_id)
    button = wait_for("demo2's enter button", lambda: enter_button(display, roster2, "07-demo2-list"), 15)
    display.xdo("mousemove", "--window", roster2, *map(str, button))
    display.xdo("click", "1")
    back = time.time()
    shots = grabs_until(display, rest, 6, "07-demo2-back")
    wait_for("demo2 in again", lambda: entered(two, conf_id) > was, 10)
    for n, c in rest.items():
        seen = first_moving(shots[n], 2)
        rate, samples, offset = c.recorded_since(back, 6)
        heard = tone_onset(rate, samples, offset, TONES[2])
        print("demo2 back at demo%d: seen after %s s, heard after %s s (%d grabs)"
              % (n, None if seen is None else round(seen - back, 2), heard, len(shots[n])), flush=True)
        if seen is None or seen - back > 3:
            fail("demo2's moving picture not back at demo%d within 3 s of its Enter" % n)
        if heard is None or heard > 3:
            fail("660 Hz not back at demo%d within 3 s of demo2's Enter (%s s)" % (n, heard))
    lists_equal([one, two, three], [jid(1), jid(2), jid(3)])
    check_pictures(display, clients, "08-demo2-back")


def lists_equal(clients, wanted):
    """Every client's page lists exactly wanted (jids), in the same order."""
    def same():
        pages = [page(c) for c in clients]
        if any(p is None for p in pages):
            return None
        lists = [p["participants"] for p in pages]
        return lists if all(sorted(x) == sorted(wanted) for x in lists) and all(x == lists[0] for x in lists) else None
    return wait_for("the participant lists %s on %s" % (wanted, [c.name for c in clients]), same, 20)


def speaker_energy(client, seconds):
    """The root mean square of the speaker's last seconds, full scale 1."""
    _, samples = client.last_played(seconds)
    return math.sqrt(sum(v * v for v in samples) / max(1, len(samples))) / 32768.0


def entered(client, conf_id):
    return client.agent_log().count("conference %s entered" % conf_id)


def calls_closed(client, conf_id):
    return len(re.findall(r"call \d+ with %s@localhost: closed" % re.escape(conf_id), client.agent_log()))


def enter_button(display, roster, name):
    """The centre of the lit enter button on the conference tab of roster."""
    e2e.click(display, roster, *e2e.CONFERENCES_TAB)
    time.sleep(0.8)
    shot = e2e.Picture(display.shot(name))
    g = display.geometry(roster)
    box = (g["X"] + 4, g["Y"] + e2e.CONFERENCES_TAB[1] + 16, g["X"] + g["WIDTH"] - 4, g["Y"] + g["HEIGHT"] - 50)
    lit = [(x, y) for y in range(box[1], box[3]) for x in range(box[0], box[2])
           if conf.near(shot.at(x, y), conf.LIT, 20)]
    if len(lit) < 300:
        return None
    # The first button from the top: the rows of lit pixels within 40 px of the first.
    first = min(y for _, y in lit)
    lit = [(x, y) for x, y in lit if y < first + 40]
    return (sum(x for x, _ in lit) // len(lit) - g["X"], sum(y for _, y in lit) // len(lit) - g["Y"])


def moderate(display, client, target, downs, name):
    """Opens client's moderation menu for target with its row's button and
    picks the entry downs steps down (the keyboard of the real menu); the
    request the agent sent, once sent."""
    win = comms_window(display, client)[0]
    bring(display, win)
    p = wait_for("%s's moderation button for %s, enabled" % (client.name, target),
                 lambda: (lambda q: q if q and q["ready"] and target in q["moderation"]
                          and q["moderation"][target][1] else None)(page(client)), 15)
    before = client.agent_log().count("moderation to ")
    disabled = client.gui_log().count("GUI: moderation menu disabled")
    e2e.click(display, win, *p["moderation"][target][0])
    time.sleep(0.6)
    display.shot(name + "-menu")
    for _ in range(downs):
        display.xdo("key", "Down")
        time.sleep(0.1)
    display.shot(name + "-entry")
    # The key is the client's once xdotool has handed it to the X server:
    # the time xdotool takes to start is not the client's.
    display.xdo("key", "Return")
    pressed = time.time()
    sent = wait_for("%s's moderation request at its agent" % client.name,
                    lambda: (re.findall(r"moderation to \S+: (.*)", client.agent_log())[before:] or [None])[0], 10)
    # The menu is disabled until the focus answers, then enabled again.
    wait_for("%s's moderation menu disabled after the request" % client.name,
             lambda: client.gui_log().count("GUI: moderation menu disabled") > disabled, 5)
    lines = client.gui_log().splitlines()
    last_off = max(i for i, l in enumerate(lines) if "GUI: moderation menu disabled" in l)
    wait_for("%s's moderation menu enabled by the focus's answer" % client.name,
             lambda: any("GUI: moderation menu enabled" in l for l in client.gui_log().splitlines()[last_off:]), 10)
    return json.loads(sent), pressed


def removed_by(display, clients, conf_id, downs, attribs, name, what):
    """demo1's menu entry downs steps down for demo3 sends exactly attribs;
    demo3's call ends and the other two list each other alone."""
    one, two, three = clients[1], clients[2], clients[3]
    closed = calls_closed(three, conf_id)
    sent, _ = moderate(display, one, jid(3), downs, name)
    if sent != [{"party": jid(3), "attribs": attribs}]:
        fail("the menu's %s reached the agent as %s" % (what, sent))
    wait_for("demo3's call ended by the %s" % what, lambda: calls_closed(three, conf_id) > closed, 15)
    lists_equal([one, two], [jid(1), jid(2)])


def record_stop(srv, conf_id):
    r = conf.service_record(srv, conf_id)
    return r and r.get("stop")


def focus_took(srv, sender, kind, target, after):
    """When the focus acted on sender's request (its log's time of day) of
    the action kind on target, as a time.time(), once it is in its log."""
    pattern = r"(\d\d):(\d\d):(\d\d)\.(\d{3}) focus: from %s: %d %s\n" % (
        re.escape(sender), kind, re.escape(target))

    def found():
        day = time.localtime(after)
        for m in re.finditer(pattern, read(os.path.join(srv, "confd.log"))):
            h, mi, se, ms = (int(g) for g in m.groups())
            t = time.mktime((day.tm_year, day.tm_mon, day.tm_mday, h, mi, se, 0, 0, -1)) + ms / 1000
            if t >= after - 1:
                return t
        return None
    return wait_for("the focus's action %d on %s from %s" % (kind, target, sender), found, 10)


def tone_onset(rate, samples, offset, hz):
    """Seconds from offset to the start of the first 100 ms window (20 ms
    steps) holding hz at half its level in the recording's last second."""
    size, hop = rate // 10, rate // 50
    full = e2e.median_tone_level(samples[-rate:], rate, hz)
    for start in range(offset, len(samples) - size + 1, hop):
        if e2e.tone_level(samples[start:start + size], rate, hz) >= full / 2:
            return (start - offset) / rate
    return None


def start_clients(work, display, srv, plan=None, always_accept=()):
    """The three clients signed in, each online at the others, their contact
    lists raised: {n: client}. demo1 starts last, with plan as its
    PARLAVO_TEST_PLAN when given. The demos in always_accept show a shared
    screen without asking."""
    homes = {n: os.path.join(work, "home-demo%d" % n) for n in (1, 2, 3)}
    clients = {}
    for n in (1, 2, 3):
        sh("ls_client_home '%s' %d '%s' true" % (srv, n, homes[n]))
        e2e.set_option(homes[n], "agent.log.level", "debug")  # the client's hook lines
        e2e.set_option(homes[n], "engine.log.level", "debug")  # for a look after a failure
        e2e.set_option(homes[n], "camera", "Virtual Camera %d" % n)
        if n in always_accept:
            e2e.set_option(homes[n], "options.ui.sharing.auto-popup", True)
    for n in ((2, 3, 1) if plan else (1, 2, 3)):
        if plan and n == 1:
            os.environ["PARLAVO_TEST_PLAN"] = json.dumps(plan)
        try:
            c = e2e.Client(display, homes[n], "demo%d" % n, tone=TONES[n])
        finally:
            os.environ.pop("PARLAVO_TEST_PLAN", None)
        wait_for("demo%d signed in" % n, lambda: c.sign_in_result() is not None, 60)
        if c.sign_in_result() != 0:
            fail("demo%d did not sign in: %d" % (n, c.sign_in_result()))
        clients[n] = c
        roster = wait_for("demo%d's contact list" % n, lambda: conf.contact_list(display, c), 20)[0]
        e2e.raise_at(display, roster, *ROSTER_AT[n])
    for n in (1, 2, 3):
        for other in (1, 2, 3):
            if other != n:
                wait_for("demo%d online at demo%d" % (other, n),
                         lambda: "presence %s: 1" % jid(other) in clients[n].agent_log(), 20)
    return clients


def check_sound(clients):
    """Each speaker: the other two tones, not its own, over 20 s."""
    for n, c in clients.items():
        wait_for("demo%d hearing the other two" % n,
                 lambda: all(c.hears(TONES[o]) for o in TONES if o != n), 20)
    heard = time.time()
    time.sleep(20)
    for n, c in clients.items():
        rate, samples, offset = c.recorded_since(heard, 20)
        part = samples[offset:offset + 20 * rate]
        # Levels are medians of 100 ms windows (a phase shift is no loss).
        levels = {hz: e2e.median_tone_level(part, rate, hz) for hz in TONES.values()}
        own = levels[TONES[n]]
        others = min(v for hz, v in levels.items() if hz != TONES[n])
        margin = 20 * math.log10(others / max(own, 1e-9)) if others > 0 else -999
        print("demo%d's speaker over 20 s: %s, the others %.1f dB over its own"
              % (n, {k: round(v, 4) for k, v in levels.items()}, margin), flush=True)
        if margin < 20:
            fail("demo%d's speaker holds its own tone %.1f dB under the others' (20 wanted)" % (n, margin))


def places(client):
    """The named scene items the places hook last logged:
    [(name, window, (x, y))]."""
    lines = re.findall(r"GUI: places: (.*)", client.gui_log())
    if not lines or lines[-1] == "none":
        return []
    return [(name, win, tuple(int(v) for v in at.split(","))) for name, win, at in
            (entry.split() for entry in lines[-1].split("; "))]


def place_of(client, name, window=None):
    """(window, (x, y)) of the named item, in that window when given."""
    found = [(w, at) for n, w, at in places(client) if n == name and window in (None, w)]
    return found[0] if found else None


def plain_password(record, conf_id):
    """The conference's password as its owner tells it: the service keeps
    it scrambled with the conference's address."""
    key = conf_id + "@localhost"
    text = record.get("password", "")
    units = [int(text[i:i + 4], 16) for i in range(0, len(text), 4)]
    return "".join(chr(u ^ ord(key[i % len(key)])) for i, u in enumerate(units))


def join_by_number(display, client, n, conf_id, password):
    """client enters the conference by its number and password: its contact
    list's menu, "Enter the conference", the number and password typed in
    the dialog, OK."""
    roster = conf.contact_list(display, client)[0]
    e2e.raise_at(display, roster, *ROSTER_AT[n])
    _, menu = wait_for("demo%d's menu button" % n, lambda: place_of(client, "toolBarMenu", roster), 10)
    e2e.click(display, roster, *menu)
    _, entry = wait_for("demo%d's menu entry to enter a conference" % n,
                        lambda: place_of(client, "contextMenuItem_showEnterToConfID", roster), 10)
    display.shot("02-demo%d-menu" % n)
    e2e.click(display, roster, *entry)
    dialog, radio = wait_for("demo%d's dialog to enter a conference" % n, lambda: place_of(client, "idRadio"), 10)
    display.xdo("windowraise", dialog)
    e2e.click(display, dialog, *radio)
    for name, text in (("leID", conf_id), ("lePass", password)):
        _, field = wait_for("the dialog's field %s" % name, lambda: place_of(client, name, dialog), 5)
        e2e.click(display, dialog, *field)
        display.xdo("type", "--delay", "20", text)
    display.shot("03-demo%d-number" % n)
    _, ok = wait_for("the dialog's OK", lambda: place_of(client, "okButton", dialog), 5)
    e2e.click(display, dialog, *ok)
    wait_for("demo%d in the conference by its number" % n, lambda: entered(client, conf_id), 20)
    wait_for("demo%d's dialog closed" % n, lambda: not place_of(client, "idRadio"), 10)


def run_planned(work, display, srv):
    """demo1 plans a conference for demo2 in its planning window and enters
    from its conference tab; demo2 accepts its invitation; demo3 enters by
    the conference's number and password: sound and pictures; demo2 leaves
    and comes back."""
    clients = start_clients(work, display, srv, plan={"topic": "Planned with three %d" % os.getpid(), "in": 300,
                                                      "duration": 900, "invite": [jid(2)]}, always_accept=(3,))
    one, two, three = clients[1], clients[2], clients[3]
    conf_id = wait_for("the planned conference created",
                       lambda: (re.findall(r"conference created (\S+)", one.agent_log()) or [None])[0], 20)
    record = wait_for("the record at the service", lambda: conf.service_record(srv, conf_id), 5)
    if record.get("participants") != [jid(2)]:
        fail("the planned conference is kept as %s" % record)
    wait_for("the invitation at demo2", lambda: "conference invitation %s from %s" % (conf_id, jid(1))
             in two.agent_log(), 15)
    display.shot("01-planned")
    invitation = wait_for("demo2's invitation window", lambda: (conf.invitation_windows(display, two) or [None])[0],
                          10)

    # demo1 from its list.
    roster = conf.contact_list(display, one)[0]
    e2e.raise_at(display, roster, *ROSTER_AT[1])
    button = wait_for("the lit enter button on demo1's conference tab",
                      lambda: enter_button(display, roster, "02-demo1-list"), 15)
    e2e.click(display, roster, *button)
    wait_for("demo1 in the planned conference from its list", lambda: entered(one, conf_id), 20)
    # demo2 by its invitation's Accept.
    g = display.geometry(invitation)
    display.xdo("windowraise", invitation)
    e2e.click(display, invitation, g["WIDTH"] - ACCEPT_FROM_RIGHT, g["HEIGHT"] - conf.BUTTON_FROM_BOTTOM)
    wait_for("demo2 in the planned conference by its invitation", lambda: entered(two, conf_id), 20)
    # demo3, not invited, by the number and password demo1 tells it.
    password = plain_password(record, conf_id)
    print("conference %s, password %s" % (conf_id, password), flush=True)
    join_by_number(display, three, 3, conf_id, password)
    lists_equal(list(clients.values()), [jid(1), jid(2), jid(3)])
    display.shot("03-three-in")
    check_sound(clients)
    check_pictures(display, clients, "04-pictures")
    leave_and_come_back(display, clients, conf_id, conf.contact_list(display, two)[0])
    share_in_conference(work, display, clients)


def share_menu(display, client):
    """Opens the share menu of client's conference page."""
    win = comms_window(display, client)[0]
    bring(display, win)
    _, button = wait_for("%s's share button" % client.name, lambda: place_of(client, "shareButton", win), 10)
    e2e.click(display, win, *button)
    time.sleep(0.6)


def share_in_conference(work, display, clients):
    """demo1 shares a window from its conference page's share menu: it goes
    as the call's sharing video; demo2 is asked and accepts, demo3 shows it
    unasked; each shared-screen window shows the window's moving picture.
    demo1 stops it from the menu: both are told the end."""
    one = clients[1]
    # Right of the communication windows, over the contact lists' tops.
    _, pattern_win = sharing.start_pattern(display, work, 950, 0)
    time.sleep(1)
    source = e2e.grab(display, pattern_win, "09-pattern")
    viewers = {n: sharing.Party(display, clients[n], jid(n)) for n in (2, 3)}
    shares = one.agent_log().count("share of window")
    share_menu(display, one)
    display.shot("09-share-menu")
    # The window list; the pattern's is the last.
    sharing.pick_menu_entry(display, 0, -1)
    line = wait_for("demo1's share", lambda: re.findall(r"share of window (\d+) with (\S+) \(call \d+(, as video)?\): "
                                                        r"(-?\d+)", one.agent_log())[shares:], 10)[0]
    if (int(line[0]), line[2], int(line[3])) != (pattern_win, ", as video", 0):
        fail("demo1 shared %s, not the pattern window %d as video in the conference" % (line, pattern_win))
    for n, v in viewers.items():
        wait_for("demo%d told of demo1's video share" % n,
                 lambda: "%s shares a window (video)" % jid(1) in v.log(), 30)
    # demo2 is asked and says Yes; demo3, which always accepts, is not asked.
    two = viewers[2]
    win = wait_for("demo2's \"Accept incoming sharing?\" question", lambda: sharing.question(two), 30)
    time.sleep(0.5)
    display.xdo("windowraise", win)
    display.shot("10-demo2-question")
    # The pointer rests on Yes before the press.
    display.xdo("mousemove", "--window", win, str(sharing.ACCEPT[0] - 10), str(sharing.ACCEPT[1]))
    time.sleep(0.3)
    display.xdo("mousemove", "--window", win, *map(str, sharing.ACCEPT))
    time.sleep(0.3)
    display.xdo("click", "1")
    for n, v in viewers.items():
        wait_for("demo%d showing the share" % n, lambda: 0 in v.statuses(jid(1)), 15)
    if sharing.question(viewers[3]):
        fail("demo3 is asked, though it always accepts")
    for n, v in viewers.items():
        def shown(name):
            widget = sharing.sharing_widget(v)
            shot = widget and sharing.grab(display, widget, name)
            at = shot and sharing.find_pattern(shot)
            return (shot, at) if at else None
        wait_for("the pattern in demo%d's shared-screen window" % n, lambda: shown("10-demo%d-share" % n), 30)
        time.sleep(1.5)
        shot, at = wait_for("the settled pattern at demo%d" % n, lambda: shown("10-demo%d-settled" % n), 10)
        value = sharing.psnr(shot, at, source)
        first = sharing.read_counter(shot, at)
        time.sleep(1)
        again = wait_for("the pattern at demo%d again" % n, lambda: shown("10-demo%d-again" % n), 10)
        later = sharing.read_counter(*again)
        print("demo%d shows demo1's share at %s, %.3f of its size, PSNR %.2f dB, counter %s then %s"
              % (n, at[:2], at[2], value, first, later), flush=True)
        if value <= 30:
            fail("demo%d's shared-screen window differs from demo1's window: PSNR %.2f dB" % (n, value))
        if first is None or later is None or later <= first:
            fail("demo1's shared window stands still at demo%d: counter %s, then %s" % (n, first, later))
    display.shot("11-share-seen")
    share_menu(display, one)
    display.shot("12-stop-menu")
    sharing.pick_menu_entry(display, 0)
    for n, v in viewers.items():
        wait_for("the share's end at demo%d" % n, lambda: v.statuses(jid(1))[-1:] == [2], 20)
    print("demo1's share ended at demo2 and demo3", flush=True)


def run(work, display, srv, shift_file):
    began = time.time()
    clients = start_clients(work, display, srv)
    one, two, three = clients[1], clients[2], clients[3]
    roster1 = conf.contact_list(display, one)[0]
    e2e.raise_at(display, roster1, *ROSTER_AT[1])
    display.shot("01-signed-in")

    # demo1 double-clicks demo2: an instant conference, entered.
    e2e.click(display, roster1, *e2e.CONTACTS_TAB)
    display.xdo("mousemove", "--window", roster1, *map(str, ROW[2]), "click", "--repeat", "2", "--delay", "80", "1")
    conf_id = wait_for("the instant conference created",
                       lambda: (re.findall(r"conference created (\S+)", one.agent_log()) or [None])[0], 15)
    wait_for("demo1 in its conference", lambda: entered(one, conf_id), 20)
    record = wait_for("the record at the service", lambda: conf.service_record(srv, conf_id), 5)
    if not record.get("creator", "").startswith(jid(1)) or jid(2) not in record.get("participants", []):
        fail("the instant conference is kept as %s" % record)

    # demo2's invitation window rings; Accept: demo2 is in.
    wait_for("the invitation at demo2", lambda: "conference invitation %s from %s" % (conf_id, jid(1))
             in two.agent_log(), 15)
    invitation = wait_for("demo2's invitation window", lambda: (conf.invitation_windows(display, two) or [None])[0], 10)
    time.sleep(3.5)  # at least one ring, played at once and every 3 s
    ring = speaker_energy(two, 3.0)
    print("demo2's speaker while its invitation waits: rms %.4f" % ring, flush=True)
    if ring < 0.005:
        fail("demo2's invitation window does not ring (speaker rms %.4f)" % ring)
    display.shot("02-demo2-invited")
    g = display.geometry(invitation)
    display.xdo("windowraise", invitation)
    e2e.click(display, invitation, g["WIDTH"] - ACCEPT_FROM_RIGHT, g["HEIGHT"] - conf.BUTTON_FROM_BOTTOM)
    wait_for("demo2 in the conference", lambda: entered(two, conf_id), 20)
    lists_equal([one, two], [jid(1), jid(2)])
    display.shot("03-demo2-in")

    # demo1 invites demo3 (a double click in its list during the
    # conference); demo3 refuses: the conference is not on its list.
    e2e.raise_at(display, roster1, *ROSTER_AT[1])
    display.xdo("mousemove", "--window", roster1, *map(str, ROW[3]), "click", "--repeat", "2", "--delay", "80", "1")
    wait_for("the invitation at demo3", lambda: "conference invitation %s from %s" % (conf_id, jid(1))
             in three.agent_log(), 15)
    invitation = wait_for("demo3's invitation window", lambda: (conf.invitation_windows(display, three) or [None])[0],
                          10)
    g = display.geometry(invitation)
    display.xdo("windowraise", invitation)
    e2e.click(display, invitation, g["WIDTH"] - REFUSE_FROM_RIGHT, g["HEIGHT"] - conf.BUTTON_FROM_BOTTOM)
    wait_for("demo3's refused invitation closed", lambda: not conf.invitation_windows(display, three), 10)
    time.sleep(1.5)
    if entered(three, conf_id) or any(conf_id in m[1].split() for m in
                                      re.findall(r"conference list (\d+): (.*)", three.agent_log())[-1:]):
        fail("the refused conference is on demo3's list or entered")
    roster3 = conf.contact_list(display, three)[0]
    e2e.raise_at(display, roster3, *ROSTER_AT[1])
    if enter_button(display, roster3, "04-demo3-refused"):
        fail("demo3's conference tab draws the refused conference")

    # Invited again, demo3 saves it and enters from its list.
    e2e.raise_at(display, roster1, *ROSTER_AT[1])
    invited = three.agent_log().count("conference invitation %s from" % conf_id)
    display.xdo("mousemove", "--window", roster1, *map(str, ROW[3]), "click", "--repeat", "2", "--delay", "80", "1")
    wait_for("the second invitation at demo3",
             lambda: three.agent_log().count("conference invitation %s from" % conf_id) > invited, 15)
    invitation = wait_for("demo3's second invitation window",
                          lambda: (conf.invitation_windows(display, three) or [None])[0], 10)
    g = display.geometry(invitation)
    display.xdo("windowraise", invitation)
    e2e.click(display, invitation, g["WIDTH"] - conf.SAVE_FROM_RIGHT, g["HEIGHT"] - conf.BUTTON_FROM_BOTTOM)
    wait_for("demo3's saved invitation closed", lambda: not conf.invitation_windows(display, three), 10)
    e2e.raise_at(display, roster3, *ROSTER_AT[1])
    button = wait_for("the lit enter button on demo3's conference tab",
                      lambda: enter_button(display, roster3, "05-demo3-saved"), 15)
    e2e.click(display, roster3, *button)
    wait_for("demo3 in the conference", lambda: entered(three, conf_id), 20)
    lists_equal([one, two, three], [jid(1), jid(2), jid(3)])
    display.shot("06-three-in")
    check_sound(clients)

    # Each conference page: the other two cameras' moving pictures.
    check_pictures(display, clients, "06-pictures")
    leave_and_come_back(display, clients, conf_id, conf.contact_list(display, two)[0])

    # demo1 turns demo3's sound off with its menu: 880 Hz gone from the
    # others within 1 s; on again, back.
    sent, off_at = moderate(display, one, jid(3), 4, "07-sound-off")
    if sent != [{"party": jid(3), "attribs": {"speaker": "0"}}]:
        fail("the menu's sound-off reached the agent as %s" % sent)
    # From the menu's Return to the silence: within 1 s; the other party's
    # tone plays on.
    for n, c in ((1, one), (2, two)):
        rate, samples, offset = c.recorded_since(off_at, 3)
        # 100 ms windows in 20 ms steps, beside the other tones; counted to
        # the end of the first quiet window.
        gone, level = e2e.silence_onset(rate, samples, offset, TONES[3], 0.1, 0.02, True)
        kept = TONES[3 - n]
        before = e2e.median_tone_level(samples[max(0, offset - rate):offset], rate, kept)
        after = e2e.median_tone_level(samples[offset + rate:], rate, kept)
        took = focus_took(srv, jid(1), 2, jid(3), off_at)
        print("%s: 880 Hz level %.3f before, gone after %s s (the focus took it after %.3f s); %d Hz %.3f before, %.3f after"
              % (c.name, level, gone, took - off_at, kept, before, after), flush=True)
        if gone is None or gone > 1.0:
            fail("880 Hz not gone from %s's speaker within 1 s of demo3's sound turned off (%s s)" % (c.name, gone))
        if after < before / 2:
            fail("%s's speaker lost %d Hz too when demo3's sound was turned off (%.3f, %.3f before)"
                 % (c.name, kept, after, before))
    # demo3's own request, its want-to-speak button, changes nothing: its
    # tone stays away.
    win3 = comms_window(display, three)[0]
    bring(display, win3)
    speak = wait_for("demo3's want-to-speak button, enabled",
                     lambda: (lambda q: q["speak"] if q and q["speak"][0] and q["speak"][1] else None)(page(three)), 10)
    asked = time.time()
    e2e.click(display, win3, *speak[0])
    wait_for("demo3's own request at its agent", lambda: '[{"party":"%s","attribs":{"wantspeak":"1"}}]' % jid(3)
             in three.agent_log(), 10)
    for c in (one, two):
        rate, samples, offset = c.recorded_since(asked, 2.5)
        level = e2e.tone_level(samples[offset:], rate, TONES[3])
        print("%s after demo3's own request: 880 Hz level %.4f" % (c.name, level), flush=True)
        if level > 0.005:
            fail("demo3's own request brought its tone back at %s (level %.4f)" % (c.name, level))
    sent, on_at = moderate(display, one, jid(3), 4, "08-sound-on")
    if sent != [{"party": jid(3), "attribs": {"speaker": "1", "wantspeak": "0"}}]:
        fail("the menu's sound-on reached the agent as %s" % sent)
    for c in (one, two):
        wait_for("880 Hz back at %s" % c.name, lambda: c.hears(TONES[3]), 10)
    took = focus_took(srv, jid(1), 3, jid(3), on_at)
    for c in (one, two):
        rate, samples, offset = c.recorded_since(took, 3)
        print("%s: 880 Hz back %s s after the focus took the request (%.3f s after Return)"
              % (c.name, tone_onset(rate, samples, offset, TONES[3]), took - on_at), flush=True)
    print("sound off and on: %.1f s" % (time.time() - on_at), flush=True)

    # demo3 moderates nobody: its page has no moderation button.
    if page(three)["moderation"]:
        fail("demo3's page offers moderation: %s" % page(three)["moderation"])

    # Removed, demo3's call ends; the others' lists follow. Back in from its
    # list, then banned: its call ends and it stays out.
    removed_by(display, clients, conf_id, 8, {"kick": "1"}, "09-kick", "removal")
    e2e.raise_at(display, roster3, *ROSTER_AT[1])
    was = entered(three, conf_id)
    button = wait_for("demo3's enter button again", lambda: enter_button(display, roster3, "10-demo3-again"), 15)
    e2e.click(display, roster3, *button)
    wait_for("demo3 in again", lambda: entered(three, conf_id) > was, 20)
    lists_equal([one, two, three], [jid(1), jid(2), jid(3)])
    removed_by(display, clients, conf_id, 9, {"banned": "2"}, "11-ban", "ban")
    e2e.raise_at(display, roster3, *ROSTER_AT[1])
    refusals = three.agent_log().count("conference %s not entered" % conf_id)
    button = enter_button(display, roster3, "12-demo3-banned")
    if button:
        e2e.click(display, roster3, *button)
        wait_for("demo3's entry refused", lambda: three.agent_log().count("conference %s not entered" % conf_id)
                 > refusals, 20)
    else:
        fail("demo3's conference tab offers no enter button after the ban")
    time.sleep(2)
    if jid(3) in page(one)["participants"]:
        fail("banned demo3 is back in")
    print("demo3 kept out: %s" % (re.findall(r"conference %s not entered: (.*)" % conf_id, three.agent_log())[-1:]),
          flush=True)

    # 5 minutes before the end: demo1's reminder; Prolong moves the end
    # 1800 s at the service.
    stop = record_stop(srv, conf_id)
    with open(shift_file, "w") as f:
        f.write("%.3f\n" % (stop / 1000 - time.time() - 280))
    win1 = comms_window(display, one)[0]
    bring(display, win1)
    p = wait_for("demo1's end reminder", lambda: (lambda q: q if q and q["reminder"] and q["prolong"] else None)(
        page(one)), 10)
    display.shot("13-reminder")
    e2e.click(display, win1, *p["prolong"])
    wait_for("the end moved 1800 s at the service", lambda: record_stop(srv, conf_id) == stop + 1800000, 10)
    wait_for("demo1's reminder closed", lambda: not page(one)["reminder"], 5)
    display.shot("14-prolonged")

    # Past the new end: every call closes.
    with open(shift_file, "w") as f:
        f.write("%.3f\n" % ((stop + 1800000) / 1000 - time.time() + 5))
    for c in (one, two):
        wait_for("%s's call closed at the end" % c.name,
                 lambda: "conference %s ended" % conf_id in c.agent_log() and calls_closed(c, conf_id) >= 1, 20)
    wait_for("the focus stopped at the end",
             lambda: "confd: focus of %s ended" % conf_id in read(os.path.join(srv, "confd.log")), 15)
    display.shot("15-ended")
    print("whole run %.1f s" % (time.time() - began), flush=True)


def main():
    shift_file = os.path.join(tempfile.gettempdir(), "parlavo-e2e-clock-%d" % os.getpid())
    with open(shift_file, "w") as f:
        f.write("0\n")
    # The service inherits both from the server's start, the clients from here.
    os.environ["PARLAVO_TEST_CLOCK_SHIFT_FILE"] = shift_file
    os.environ["PARLAVO_TEST_CONFERENCE_PAGE"] = "1"
    os.environ["PARLAVO_VIDEO"] = "virtual:3"
    try:
        if e2e.MODE == "planned":
            os.environ["TZ"] = conf.noon_zone()  # now + 5 min is today
            time.tzset()
            os.environ["PARLAVO_TEST_PLACES"] = "toolBarMenu,contextMenuItem_showEnterToConfID,idRadio,leID,lePass," \
                                                "okButton,shareButton"
            e2e.with_local_server("parlavo-e2e-planned-", lambda work, srv: run_planned(work, e2e.Display(), srv))
        else:
            e2e.with_local_server("parlavo-e2e-three-",
                                  lambda work, srv: run(work, e2e.Display(), srv, shift_file))
    finally:
        os.remove(shift_file)


if __name__ == "__main__":
    main()
