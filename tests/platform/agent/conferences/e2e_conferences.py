#!/usr/bin/python3
# Two real Parlavo processes under Xvfb against the local server of
# scripts/local_server.sh with its conference service:
#
#   e2e_conferences.py SOURCE_DIR BINARY_DIR conferences
#
# demo1 plans a conference for now + 5 min with demo2 invited and two files
# (the plan goes through demo1's planning window and its three pages, given
# by PARLAVO_TEST_PLAN); the service keeps it with both files; demo1's
# conference tab draws it under "Today"; demo2's agent gets the invitation;
# restarted, demo2 has it from the service's list again, and its scheduled
# window of it lists exactly the two files.
# demo1 changes topic and time in its scheduled window (PARLAVO_TEST_SCHEDULED):
# a start and end in the past are refused on the spot and never reach the
# service, the change does and demo2's list follows; demo2 sees the window
# read-only. With demo2's conference clock put 30 s before the start
# (PARLAVO_TEST_CLOCK_SHIFT) its first check gives one "online" pop-up, and a
# conference planned after it (its invitation saved in the invitation window)
# opens its scheduled window instead.
# The clients run in a zone where it is about noon, so now + 5 min is today.
# The clients are Parlavo-e2e and the service e2e-parlavo-confd, the test
# builds that read those variables.

import json
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import e2e_clients as e2e  # noqa: E402  (reads SOURCE_DIR BINARY_DIR MODE from the arguments)

from e2e_clients import fail, read, sh, wait_for  # noqa: E402

# The test builds of the client and the service (built beside the installed
# ones with the hooks linked in): only they read the PARLAVO_TEST_ variables.
e2e.PROGRAM = os.path.join(e2e.BINARY, "bin", "Parlavo-e2e")
os.environ["LS_CONFD"] = os.path.join(e2e.BINARY, "bin", "e2e-parlavo-confd")

HEADER = (0xdd, 0xe5, 0xef)  # a section header's band
LIT = (0x2f, 0x7b, 0xd0)     # an enter button that may be pressed


near = e2e.near


def noon_zone():
    """A fixed zone in which the local time is within an hour of noon."""
    east = 12 - time.gmtime().tm_hour
    return "PLV%+d" % -east  # POSIX counts the other way: PLV-3 is UTC+3


def text_width(text):
    """The width of text in the headers' font (DejaVu Sans Bold, 13 px),
    drawn by ImageMagick."""
    out = subprocess.run(["convert", "-font", "DejaVu-Sans-Bold", "-pointsize", "13", "-density", "72",
                          "label:" + text, "-trim", "-format", "%w", "info:"],
                         capture_output=True, text=True, timeout=30)
    if out.returncode != 0 or not out.stdout.strip().isdigit():
        fail("ImageMagick could not draw %r: %s" % (text, out.stderr))
    return int(out.stdout.strip())


def run_width(xs):
    """The width of the first run of inked columns, gaps of a word space
    allowed: the topic, not the row's buttons beside it."""
    columns = sorted(set(xs))
    if not columns:
        return 0
    end = columns[0]
    for x in columns[1:]:
        if x - end > 10:
            break
        end = x
    return end - columns[0] + 1


def conference_tab(display, roster, name):
    """The sections drawn on the conference tab of roster: a list of
    (header text width, [rows below it]); each row says whether its enter
    button is lit and how many dark topic pixels it has."""
    e2e.click(display, roster, *e2e.CONFERENCES_TAB)
    time.sleep(0.8)
    shot = e2e.Picture(display.shot(name))
    g = display.geometry(roster)
    x0, x1 = g["X"] + 4, g["X"] + g["WIDTH"] - 14
    top, bottom = g["Y"] + e2e.CONFERENCES_TAB[1] + 16, g["Y"] + g["HEIGHT"] - 50

    def header_line(y):
        return sum(1 for x in range(x0, x1, 3) if near(shot.at(x, y), HEADER, 3)) > (x1 - x0) / 3 * 0.5

    bands, y = [], top
    while y < bottom:
        if header_line(y):
            start = y
            while y < bottom and header_line(y):
                y += 1
            if y - start >= 20:
                bands.append((start, y))
        y += 1
    sections = []
    for n, (start, end) in enumerate(bands):
        xs = [x for yy in range(start, end) for x in range(x0, x1) if not near(shot.at(x, yy), HEADER, 15)]
        width = max(xs) - min(xs) + 1 if xs else 0
        limit = bands[n + 1][0] if n + 1 < len(bands) else bottom
        rows, y = [], end
        while y + 40 <= limit:
            box = (x0, y, x1, y + 52)
            lit = shot.count(box, lambda r, g_, b: near((r, g_, b), LIT, 20))
            ink = [x for yy in range(y + 2, y + 26) for x in range(x0 + 18, x1 - 84) if e2e.dark_text(*shot.at(x, yy))]
            if lit < 50 and len(ink) < 20:
                break
            rows.append({"lit": lit >= 300, "topic": len(ink), "topicWidth": run_width(ink)})
            y += 52
        sections.append((width, rows))
    return sections


def nearest_section(width, count, topic, topic_width):
    """Which header text width is drawn, from ImageMagick's widths scaled by
    how the client drew the topic (the same font) against ImageMagick."""
    scale = topic_width / text_width(topic)
    widths = {w: round(text_width("\u25be %s (%d)" % (w, count)) * scale, 1) for w in ("Future", "Today", "Past")}
    return min(widths, key=lambda w: abs(widths[w] - width)), widths


def check_today(display, roster, name, who, topic):
    sections = wait_for("%s's conference tab with one section" % who,
                        lambda: (lambda s: s if len(s) == 1 and len(s[0][1]) == 1 else None)(
                            conference_tab(display, roster, name)), 15)
    width, rows = sections[0]
    word, widths = nearest_section(width, 1, topic, rows[0]["topicWidth"])
    print("%s: header %d px wide %s, row %s" % (who, width, widths, rows[0]), flush=True)
    if word != "Today":
        fail("%s's conference is drawn under %s, not Today" % (who, word))
    if rows[0]["topic"] < 20:
        fail("%s's conference row has no topic drawn" % who)
    return rows[0]


def contact_list(display, client):
    """The contact-list windows of that client's process alone."""
    found = display.xdo("search", "--all", "--onlyvisible", "--pid", str(client.proc.pid), "--name",
                        "^Contact list - ")
    return [w for w in found.split() if w and display.geometry(w)["WIDTH"] > 50]


def start(display, home, name, **env):
    """A client signed in, started with env added to its environment."""
    saved = {k: os.environ.get(k) for k in env}
    os.environ.update(env)
    try:
        client = e2e.Client(display, home, name)
    finally:
        for k, v in saved.items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v
    wait_for("%s signed in" % name, lambda: client.sign_in_result() is not None, 60)
    if client.sign_in_result() != 0:
        fail("%s did not sign in: %d" % (name, client.sign_in_result()))
    return client


def scheduled_lines(client, conf_id, what):
    """What the scheduled-window hook logged for conf_id: "shows", "applies",
    "applied"."""
    return re.findall(r"GUI: scheduled window %s %s: (.*)" % (re.escape(conf_id), what), client.gui_log())


def online_lines(client):
    """The online reminders of the periodic check: (how, conference jid)."""
    return re.findall(r"GUI: conference online, (pop-up|its window): (\S+)", client.gui_log())


# The Save button's centre in an invitation window, from its right and bottom
# edges (buttons 96 x 30 in a row 12 px from the right and 10 from the bottom).
SAVE_FROM_RIGHT = 12 + 96 + 8 + 48
BUTTON_FROM_BOTTOM = 10 + 15


def invitation_windows(display, client):
    found = display.xdo("search", "--all", "--onlyvisible", "--pid", str(client.proc.pid), "--name",
                        "^Invitation - Parlavo Desk$")
    return [w for w in found.split() if w and display.geometry(w)["WIDTH"] > 50]


def scheduled_window(display, client):
    found = display.xdo("search", "--all", "--onlyvisible", "--pid", str(client.proc.pid), "--name",
                        "^Conference scheduled - Parlavo Desk$")
    return [w for w in found.split() if w and display.geometry(w)["WIDTH"] > 50]


def notices_shown(display, client):
    found = display.xdo("search", "--all", "--onlyvisible", "--pid", str(client.proc.pid), "--name",
                        "^Information - Parlavo Desk$")
    return [w for w in found.split() if w]


BUTTON = (0x2f, 0x7b, 0xd0)       # a main button's face (Apply)
ALTER = (0xe3, 0xe8, 0xee)        # a light button's face (Cancel, Close)
FIELD_OFF = (0xf4, 0xf6, 0xf9)    # a disabled field on the white panel


def scheduled_faces(display, win, name):
    """What a scheduled window draws: main and light button pixels in its
    bottom row, and disabled-field pixels on its white parameters panel."""
    g = display.geometry(win)
    e2e.raise_at(display, win, 0, max(0, 896 - g["HEIGHT"]))  # whole, below the pop-ups if it fits
    shot = e2e.Picture(display.shot(name))
    g = display.geometry(win)
    print("scheduled window at %s" % g, flush=True)
    x0, y0, w, h = g["X"], g["Y"], g["WIDTH"], g["HEIGHT"]
    row = (x0 + w // 2, y0 + h - 46, x0 + w - 4, y0 + h - 8)
    panel = (x0 + w - 296, y0 + 18, x0 + w - 18, y0 + h - 60)
    return {"main": shot.count(row, lambda r, g_, b: near((r, g_, b), BUTTON, 10)),
            "light": shot.count(row, lambda r, g_, b: near((r, g_, b), ALTER, 3)),
            "disabled": shot.count(panel, lambda r, g_, b: near((r, g_, b), FIELD_OFF, 1))}


def service_record(srv, conf_id):
    records = os.path.join(srv, "conferences", "records.json")
    return ([c for c in json.loads(read(records) or "{}").get("conferences", []) if c.get("id") == conf_id]
            or [None])[0]


def updates_from(srv, who):
    return read(os.path.join(srv, "confd.log")).count("confd: update from %s\n" % who)


def listed(client, conf_id):
    return [m for m in re.findall(r"conference list (\d+): (.*)", client.agent_log()) if conf_id in m[1].split()]


def run(work, display, srv):
    zone = noon_zone()
    os.environ["TZ"] = zone
    time.tzset()
    homes = [os.path.join(work, "home-demo%d" % n) for n in (1, 2)]
    for n, home in enumerate(homes, 1):
        sh("ls_client_home '%s' %d '%s' true" % (srv, n, home))
        e2e.set_option(home, "agent.log.level", "debug")  # the client's hook lines
    two = start(display, homes[1], "demo2")
    wait_for("demo2's first conference list", lambda: "conference list 0: " in two.agent_log(), 10)

    topic = "Planning review %d" % os.getpid()
    files = [os.path.join(work, name) for name in ("agenda.txt", "figures.csv")]
    for n, path in enumerate(files):
        with open(path, "wb") as f:
            f.write(("material %d of the plan\n" % n).encode() * (200 + n))
    names = sorted(os.path.basename(path) for path in files)
    os.environ["PARLAVO_TEST_PLAN"] = json.dumps(
        {"topic": topic, "in": 300, "duration": 900, "invite": ["demo2@localhost"], "files": files})
    planned = time.time()
    try:
        one = start(display, homes[0], "demo1")
    finally:
        del os.environ["PARLAVO_TEST_PLAN"]
    conf_id = wait_for("the conference created",
                       lambda: (re.findall(r"conference created (\S+)", one.agent_log()) or [None])[0], 15)

    # The service keeps it: demo1 its creator, demo2 invited, now + 5 min
    # (to the minute, as the planning window takes it).
    records = os.path.join(srv, "conferences", "records.json")
    record = wait_for("the record at the service", lambda: [c for c in json.loads(read(records) or "{}").get(
        "conferences", []) if c.get("id") == conf_id], 5)[0]
    if record.get("topic") != topic or not record.get("creator", "").startswith("demo1@localhost") \
            or "demo2@localhost" not in record.get("participants", []):
        fail("the service keeps %s" % record)
    ahead = record["start"] / 1000 - planned
    if not 230 <= ahead <= 310 or record["stop"] - record["start"] != 900000:
        fail("the conference starts %.0f s after the plan and lasts %d ms" % (ahead, record["stop"] - record["start"]))
    if os.stat(records).st_mode & 0o077:
        fail("the records are readable by others")
    if "with 2 files" not in one.gui_log():
        fail("demo1's plan did not carry two files through its materials page")
    # Both files reach the service once the conference exists.
    kept = wait_for("the two files at the service", lambda: (lambda m: m if len(m) == 2 else None)(
        sorted(m.get("name") for m in (service_record(srv, conf_id) or {}).get("materials", []))), 10)
    if kept != names:
        fail("the service keeps the files %s, not %s" % (kept, names))

    # demo2's agent hears of it unasked.
    wait_for("the invitation at demo2",
             lambda: "conference invitation %s from demo1@localhost" % conf_id in two.agent_log(), 10)

    # demo1's tab draws it under Today; the owner may enter at once.
    roster1 = wait_for("demo1's contact list", lambda: contact_list(display, one), 20)[0]
    e2e.raise_at(display, roster1, 20, 40)
    row1 = check_today(display, roster1, "01-demo1-today", "demo1", topic)
    if not row1["lit"]:
        fail("demo1's own conference has its enter button unlit")
    scale = row1["topicWidth"] / text_width(topic)  # the client's topic against ImageMagick's

    # Restarted, demo2 gets it back from the service's list and draws it
    # under Today, its enter button lit (entered from 15 min before).
    two.stop()
    two = start(display, homes[1], "demo2")
    wait_for("the conference in demo2's list after the restart", lambda: listed(two, conf_id), 10)
    roster2 = wait_for("demo2's contact list", lambda: contact_list(display, two), 20)[0]
    e2e.raise_at(display, roster2, 600, 150)
    if not check_today(display, roster2, "02-demo2-after-restart", "demo2", topic)["lit"]:
        fail("demo2's enter button is unlit 5 min before the start")

    # demo1 in its scheduled window: a start 3 h ago for 15 min is refused on
    # the spot; then a new topic, now + 10 min, 30 min.
    topic2 = "Budget %d" % os.getpid()
    one.stop()
    changed = time.time()
    one = start(display, homes[0], "demo1", PARLAVO_TEST_SCHEDULED=json.dumps({"open": conf_id, "apply": [
        {"topic": topic2, "in": -3 * 3600, "duration": 900}, {"topic": topic2, "in": 600, "duration": 1800}]}))
    shows = wait_for("demo1's scheduled window", lambda: scheduled_lines(one, conf_id, "shows"), 15)[0]
    for part in ("Apply shown yes", 'second button "Cancel"', "topic read-only no", "hours enabled yes",
                 "duration enabled yes"):
        if part not in shows:
            fail("demo1's own scheduled window shows %s, not %s" % (shows, part))
    applied = wait_for("both applies", lambda: (lambda a: a if len(a) == 2 else None)(
        scheduled_lines(one, conf_id, "applied")), 10)
    if applied != ['sent no notices 1 "Start time is incorrect because it is in the past"', "sent yes notices 0"]:
        fail("the past start was not refused with a pop-up, or the change not sent: %s" % applied)
    record = wait_for("the change at the service", lambda: (lambda r: r if r and r.get("topic") == topic2 else None)(
        service_record(srv, conf_id)), 10)
    ahead = record["start"] / 1000 - changed
    if not 530 <= ahead <= 610 or record["stop"] - record["start"] != 1800000:
        fail("the changed conference starts %.0f s ahead and lasts %d ms" % (ahead, record["stop"] - record["start"]))
    if updates_from(srv, "demo1@localhost") != 1:
        fail("the service had %d updates from demo1, not the one change" % updates_from(srv, "demo1@localhost"))
    win1 = wait_for("demo1's scheduled window on screen", lambda: scheduled_window(display, one), 10)[0]
    owner = scheduled_faces(display, win1, "03-demo1-scheduled")
    print("demo1's scheduled window: %s" % owner, flush=True)
    if owner["main"] < 300 or owner["light"] < 300:
        fail("demo1's scheduled window draws no Apply and Cancel: %s" % owner)

    # demo2's list, running all along, follows: the row's topic is drawn as
    # wide as the new one.
    wide = scale * text_width(topic2)

    def follows():
        sections = conference_tab(display, roster2, "04-demo2-changed")
        rows = sections[0][1] if len(sections) == 1 else []
        return rows if len(rows) == 1 and abs(rows[0]["topicWidth"] - wide) <= 4 else None
    e2e.raise_at(display, roster2, 600, 150)
    print("demo2's row after the change: %s (%.1f wanted)" % (wait_for("demo2's row with the new topic", follows, 15),
                                                               wide), flush=True)

    # Restarted, demo2 opens it read-only: the new topic and time, "Close"
    # alone, nothing to change, and nothing it could send.
    two.stop()
    two = start(display, homes[1], "demo2", PARLAVO_TEST_SCHEDULED=json.dumps(
        {"open": conf_id, "apply": [{"topic": "Taken over", "in": 900, "duration": 900}]}))
    shows = wait_for("demo2's scheduled window", lambda: scheduled_lines(two, conf_id, "shows"), 15)[0]
    begins = time.localtime(record["start"] / 1000)
    for part in ('topic "%s"' % topic2, time.strftime("start %d/%m/%Y %H:%M", begins), "Apply shown no",
                 'second button "Close"', "topic read-only yes", "date enabled no", "hours enabled no",
                 "minutes enabled no", "duration enabled no"):
        if part not in shows:
            fail("demo2's scheduled window shows %s, not %s" % (shows, part))
    wait_for("demo2 without Apply", lambda: "GUI: scheduled window %s has no Apply" % conf_id in two.gui_log(), 5)
    # Its window asked for the materials: exactly the plan's two files.
    shown = wait_for("demo2's material list", lambda: (re.findall(
        r"GUI: materials of %s@localhost: (.*)" % re.escape(conf_id), two.gui_log()) or [None])[-1], 10)
    if sorted(shown.split()) != names:
        fail("demo2 lists the materials %r, not %s" % (shown, names))
    win2 = wait_for("demo2's scheduled window on screen", lambda: scheduled_window(display, two), 10)[0]
    guest = scheduled_faces(display, win2, "05-demo2-scheduled")
    print("demo2's scheduled window: %s" % guest, flush=True)
    if guest["main"] > 20 or guest["light"] < 300 or guest["disabled"] < owner["disabled"] + 1000:
        fail("demo2's scheduled window is not drawn read-only: %s (the owner's %s)" % (guest, owner))
    if updates_from(srv, "demo2@localhost") != 0 or service_record(srv, conf_id).get("topic") != topic2:
        fail("demo2 changed the conference")

    # demo2's conference clock 30 s before the start: at its first check the
    # conference is online (from 60 s before), one pop-up.
    two.stop()
    shift = (record["start"] / 1000 - 30) - time.time()
    two = start(display, homes[1], "demo2", PARLAVO_TEST_CLOCK_SHIFT="%.3f" % shift)
    jid = conf_id + "@localhost"
    first = wait_for("the online reminder at demo2's first check", lambda: online_lines(two), 25)
    if first != [("pop-up", jid)]:
        fail("the first check reminded %s" % first)
    wait_for("demo2's online pop-up on screen", lambda: notices_shown(display, two), 5)
    if scheduled_window(display, two):
        fail("the first check opened a scheduled window")

    # One planned now, for the same start, comes online at a later check:
    # its scheduled window opens, no pop-up.
    one.stop()
    topic3 = "Late %d" % os.getpid()
    os.environ["PARLAVO_TEST_PLAN"] = json.dumps(
        {"topic": topic3, "in": int(record["start"] / 1000 - time.time()) + 1, "duration": 900,
         "invite": ["demo2@localhost"]})
    try:
        one = start(display, homes[0], "demo1")
    finally:
        del os.environ["PARLAVO_TEST_PLAN"]
    late = wait_for("the second conference created",
                    lambda: ([c for c in re.findall(r"conference created (\S+)", one.agent_log()) if c != conf_id]
                             or [None])[0], 15)
    wait_for("the second invitation at demo2",
             lambda: "conference invitation %s from demo1@localhost" % late in two.agent_log(), 10)
    # An invitation is listed once answered: demo2 saves it for later.
    invitation = wait_for("demo2's invitation window", lambda: (invitation_windows(display, two) or [None])[0], 10)
    g = display.geometry(invitation)
    save = (g["WIDTH"] - SAVE_FROM_RIGHT, g["HEIGHT"] - BUTTON_FROM_BOTTOM)
    # Clicked once its Save button is drawn: a window just mapped on a
    # loaded machine may not have laid out its buttons yet.
    wait_for("demo2's invitation window drawn with its Save button", lambda: e2e.Picture(
        display.shot("06-demo2-invitation")).count(e2e.on_screen(display, invitation, (
            save[0] - 20, save[1] - 6, save[0] + 20, save[1] + 6)), lambda r, g_, b: near((r, g_, b), ALTER, 6)) > 100,
        10)
    e2e.click(display, invitation, *save)
    wait_for("the saved invitation's window closed", lambda: not invitation_windows(display, two), 10)
    reminded = wait_for("the later reminder", lambda: (lambda o: o if len(o) == 2 else None)(online_lines(two)), 15)
    if reminded[1] != ("its window", late + "@localhost"):
        fail("the later check reminded %s" % reminded)
    wait_for("the scheduled window of the later conference made",
             lambda: "GUI: scheduled window opened: %s@localhost" % late in two.gui_log(), 5)
    wait_for("demo2's scheduled window of the later conference", lambda: scheduled_window(display, two), 10)
    print("whole run %.1f s" % (time.time() - planned), flush=True)


def main():
    def body(work, srv):
        run(work, e2e.Display(), srv)
    e2e.with_local_server("parlavo-e2e-conf-", body)


if __name__ == "__main__":
    main()
