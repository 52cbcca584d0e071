#!/usr/bin/python3
# Two real Parlavo processes (demo1, demo2) under Xvfb against the local
# server of scripts/local_server.sh, each on a virtual camera of its own
# (demo1 "Virtual Camera 1", a red band; demo2 "Virtual Camera 2", green):
#
#   e2e_video_call.py SOURCE_DIR BINARY_DIR video
#
# demo1 places a call from the chat page, demo2 answers in its incoming-call
# window. Read with `xwd -id` from each native video window: demo1's remote
# window shows demo2's camera and demo2's shows demo1's, each local window
# its own, the frame numbers of the pictures' code strips advancing between
# two grabs, each remote picture with the peer's name label; the seconds
# from the answer to each first picture are printed.
# demo1's Microphone button off: demo2 no longer hears demo1, the pictures go
# on. demo1's Video button off: demo2 sees the camera-off picture (no code
# strip, no band); on again, demo1's camera is back. demo2 hangs up: both
# windows are hidden.

import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import e2e_clients as e2e  # noqa: E402  (reads SOURCE_DIR BINARY_DIR MODE from the arguments)

from e2e_clients import fail, logged, sh, wait_for, wait_until, window_ids  # noqa: E402

# The band of each virtual camera as RGB, and the camera number in the code.
BANDS = {0: (255, 0, 0), 1: (0, 255, 0)}
CELLS = 32


def near(c, wanted, tolerance):
    return max(abs(a - b) for a, b in zip(c, wanted)) <= tolerance


def luma(c):
    r, g, b = c[:3]
    return 0.299 * r + 0.587 * g + 0.114 * b


def grab(display, win, name):
    """The window's own pixels, as the X server holds them (xwd -id)."""
    os.makedirs(e2e.ART, exist_ok=True)
    xwd = os.path.join(e2e.ART, name + ".xwd")
    png = os.path.join(e2e.ART, name + ".png")
    with open(xwd, "wb") as out:
        subprocess.run(["xwd", "-silent", "-id", win], env=display.env(), stdout=out, timeout=30, check=True)
    subprocess.run(["convert", "xwd:" + xwd, png], timeout=30, check=True)
    os.remove(xwd)
    return e2e.Picture(png)


def read_picture(shot):
    """(camera, frame) of a camera picture drawn somewhere in shot: the
    camera by its band, whose rows also give the picture's width and the
    code strip's bottom; the frame from the strip (the black and white rows
    above the band, 32 cells across), None where the strip is too small to
    read. None when no band shows."""
    for camera, colour in BANDS.items():
        rows = [y for y in range(shot.height)
                if sum(1 for x in range(0, shot.width, 4) if near(shot.at(x, y), colour, 80)) * 4 > shot.width // 3]
        if len(rows) < 3:
            continue
        top = rows[0]
        xs = [x for x in range(shot.width) if near(shot.at(x, top + 1), colour, 80)]
        left, right = xs[0], xs[-1] + 1
        width = right - left
        cells = [left + (2 * i + 1) * width // (2 * CELLS) for i in range(CELLS)]

        def plain(y):
            return all(luma(shot.at(x, y)) < 70 or luma(shot.at(x, y)) > 180 for x in cells)
        y = top
        while y > 0 and plain(y - 1):
            y -= 1
        if top - y < 4 or width < 4 * CELLS:
            return camera, None
        middle = (y + top) // 2
        code = 0
        for x in cells:
            code = code << 1 | (luma(shot.at(x, middle)) > 128)
        return (camera, code & 0xFFFFFF) if code >> 24 == camera else (camera, None)
    return None


def pixels(shot):
    return shot.data


# The peer's name label: its text in the label colour on the overlay's dark
# backing, centred on the bottom edge of the peer's place (the picture in
# the window's background colour), 2 pixels above it, at most 24 high.
LABEL = (208, 208, 208)
BACKGROUND = (128, 128, 128)


def name_label(shot):
    """The box (left, top, right, bottom) of the label text drawn on the
    picture in shot, or None. A text pixel is one of the label colour with
    backing within 5 pixels to its left and to its right; the picture's
    own bars and ramps have none such."""
    rows = [y for y in range(shot.height)
            if any(not near(shot.at(x, y), BACKGROUND, 8) for x in range(0, shot.width, 2))]
    cols = [x for x in range(shot.width)
            if any(not near(shot.at(x, y), BACKGROUND, 8) for y in range(0, shot.height, 2))]
    if not rows or not cols:
        return None
    left, right, bottom = cols[0], cols[-1] + 1, rows[-1] + 1
    hits = []
    for y in range(max(0, bottom - 2 - 24), bottom - 2):
        row = [shot.at(x, y) for x in range(left, right)]
        dark = [luma(c) < 120 for c in row]
        for i, c in enumerate(row):
            if near(c, LABEL, 8) and any(dark[max(0, i - 5):i]) and any(dark[i + 1:i + 6]):
                hits.append((left + i, y))
    if len(hits) < 40:
        return None
    xs, ys = [h[0] for h in hits], [h[1] for h in hits]
    box = (min(xs), min(ys), max(xs) + 1, max(ys) + 1)
    if abs((box[0] + box[2]) / 2 - (left + right) / 2) > 12:
        return None
    return box


def check_name_labels(display, clients, comms, name, seconds):
    """Each client's remote window shows the peer's name label."""
    for n, client in enumerate(clients):
        def shown():
            display.xdo("windowraise", comms[n])
            time.sleep(0.3)
            remote = video_windows(display, client)["Remote"]
            return remote and name_label(grab(display, remote[0], "%s-%s-label" % (name, client.name)))
        box = wait_for("%s's name label in %s's remote window (%s)" % (clients[1 - n].name, client.name, name),
                       shown, seconds)
        print("%s: %s's name label at %s" % (name, clients[1 - n].name, box), flush=True)


def video_windows(display, client):
    """The client's native video windows that are shown now, by the ids its
    agent was handed last: {"Local": [id], "Remote": [id]} (empty lists for
    hidden ones)."""
    lines = re.findall(r"video windows: local (\d+), remote (\d+)", client.agent_log())
    found = {"Local": [], "Remote": []}
    if not lines:
        return found
    for kind, win in zip(("Local", "Remote"), lines[-1]):
        info = subprocess.run(["xwininfo", "-id", win], env=display.env(), capture_output=True, text=True,
                              timeout=30).stdout
        if "IsViewable" in info:
            found[kind].append(win)
    return found


def check_video(display, clients, comms, name, seconds):
    """Each client's remote window shows the other's camera, its local one
    its own, the frame numbers moving on between two grabs."""
    want = {(0, "Local"): 0, (0, "Remote"): 1, (1, "Local"): 1, (1, "Remote"): 0}

    def all_shown():
        seen = {}
        for n, client in enumerate(clients):
            # Its own window on top: xwd reads what the screen shows there.
            display.xdo("windowraise", comms[n])
            time.sleep(0.3)
            windows = video_windows(display, client)
            for kind in ("Local", "Remote"):
                if not windows[kind]:
                    return None
                shot = grab(display, windows[kind][0], "%s-%s-%s" % (name, client.name, kind.lower()))
                read = read_picture(shot)
                if not read or read[0] != want[(n, kind)]:
                    return None
                # The remote window is large enough for its strip to read.
                if kind == "Remote" and read[1] is None:
                    return None
                seen[(n, kind)] = (windows[kind][0], read[1], pixels(shot))
        return seen
    first = wait_for("every video window showing its camera (%s)" % name, all_shown, seconds)
    time.sleep(0.5)
    for (n, kind), (win, frame, before) in first.items():
        display.xdo("windowraise", comms[n])
        time.sleep(0.3)
        shot = grab(display, win, "%s-%s-%s-again" % (name, clients[n].name, kind.lower()))
        again = read_picture(shot)
        if not again or again[0] != want[(n, kind)]:
            fail("%s's %s video lost its camera: %s" % (clients[n].name, kind, again))
        # Frame numbers where both strips read; else the moving block.
        moved = again[1] > frame if frame is not None and again[1] is not None else pixels(shot) != before
        if not moved:
            fail("%s's %s video does not move on: frame %s, then %s" % (clients[n].name, kind, frame, again[1]))


def talking_at(client, near):
    """The time of day the client's agent logged the call talking, as a
    time.time() on the day of near."""
    found = re.findall(r"^(\d\d):(\d\d):(\d\d\.\d+) call \d+ with \S+: talking", client.agent_log(), re.M)
    h, m, s = found[-1]
    day = time.localtime(near)
    return time.mktime(day[:3] + (int(h), int(m), 0) + day[6:]) + float(s)


def first_pictures(display, clients, comms, answered, seconds):
    """(before, at) for each client: seconds from the answer to its last
    grab of the remote window without the peer's camera and to the first
    with it (its frame number read)."""
    seen, before = {}, {}
    deadline = time.time() + seconds
    while len(seen) < len(clients) and time.time() < deadline:
        for n, client in enumerate(clients):
            if n in seen:
                continue
            display.xdo("windowraise", comms[n])
            at = time.time()
            remote = video_windows(display, client)["Remote"]
            read = remote and read_picture(grab(display, remote[0], "first-%s-remote" % client.name))
            if read and read[0] == 1 - n and read[1] is not None:
                seen[n] = (before.get(n, 0.0), at - answered)
            else:
                before[n] = at - answered
    if len(seen) < len(clients):
        fail("no picture of the peer %d s after the answer: %s" % (seconds, seen))
    return [seen[n] for n in range(len(clients))]


def run_video(work, display, srv):
    homes = [os.path.join(work, "home-demo%d" % n) for n in (1, 2)]
    clients = []
    for n, home in enumerate(homes, 1):
        sh("ls_client_home '%s' %d '%s' true" % (srv, n, home))
        e2e.set_option(home, "engine.log.level", "debug")
        e2e.set_option(home, "camera", "Virtual Camera %d" % n)
        os.environ["PARLAVO_VIDEO"] = "virtual:2"
        client = e2e.Client(display, home, "demo%d" % n, tone=700 + 400 * (n - 1))
        wait_for("demo%d signed in" % n, lambda: client.sign_in_result() is not None, 90)
        if client.sign_in_result() != 0:
            fail("demo%d did not sign in: %d" % (n, client.sign_in_result()))
        clients.append(client)
        if n == 1:
            roster1 = wait_for("demo1's contact list", lambda: window_ids(display, "^Contact list - "), 20)[0]
            display.xdo("windowmove", "--sync", roster1, "20", "40")
    one, two = clients
    wait_for("demo2 online at demo1", lambda: logged(one, "presence demo2@localhost: 1"), 10)
    wait_for("demo1 online at demo2", lambda: logged(two, "presence demo1@localhost: 1"), 10)

    # demo1: the contact's menu, "Open chat", then the call button. The menu
    # may not be up yet when the second click comes: then both again.
    for _ in range(3):
        e2e.click(display, roster1, 110, 229, "3")
        time.sleep(0.5)
        e2e.click(display, roster1, 161, 291)
        if wait_until(lambda: window_ids(display, "^Communications - "), 7):
            break
    comms1 = wait_for("demo1's chat window", lambda: window_ids(display, "^Communications - "), 5)[0]
    time.sleep(0.5)
    e2e.click(display, comms1, 785, 145)
    wait_for("the call ringing at demo2", lambda: logged(two, "from demo1@localhost: ringing"), 15)
    entry = wait_for("demo2's incoming-call window", lambda: window_ids(display, "^Entry call - "), 15)[0]
    # Clicked without the pause of e2e.click: the pictures are timed from here.
    answered = time.time()
    display.xdo("mousemove", "--window", entry, "226", "176", "click", "1")
    wait_for("talking at demo1", lambda: logged(one, "with demo2@localhost: talking"), 20)
    wait_for("talking at demo2", lambda: logged(two, "with demo1@localhost: talking"), 20)
    comms2 = [w for w in window_ids(display, "^Communications - ") if w != comms1][0]
    display.xdo("windowmove", "--sync", comms1, "0", "0")
    display.xdo("windowmove", "--sync", comms2, "420", "200")
    firsts = first_pictures(display, clients, (comms1, comms2), answered, 20)
    talked = [talking_at(c, answered) - answered for c in clients]
    print("answer to talking: demo1 %.2f s, demo2 %.2f s; answer to picture: demo1 %.2f..%.2f s, "
          "demo2 %.2f..%.2f s" % tuple(talked + list(firsts[0] + firsts[1])), flush=True)
    check_video(display, clients, (comms1, comms2), "talking", 20)
    check_name_labels(display, clients, (comms1, comms2), "talking", 10)
    print("video both ways %.1f s after the answer" % (time.time() - answered), flush=True)
    display.shot("01-video-both-ways")

    # demo1's Microphone button off: demo2 no longer hears demo1's tone, and
    # the pictures go on both ways; on again, the tone is back.
    display.xdo("windowraise", comms1)
    mic = (display.geometry(comms1)["WIDTH"] - 82, 123)
    wait_for("demo1's tone at demo2's speaker", lambda: two.hears(700), 15)
    e2e.click(display, comms1, *mic)
    wait_for("demo1's tone gone at demo2", lambda: not two.hears(700), 5)
    check_video(display, clients, (comms1, comms2), "microphone-off", 10)
    if two.hears(700):
        fail("demo1's tone back at demo2 with the microphone off")
    display.shot("02-microphone-off")
    display.xdo("windowraise", comms1)
    e2e.click(display, comms1, *mic)
    wait_for("demo1's tone back at demo2's speaker", lambda: two.hears(700), 10)

    # demo1's Video button off: demo2's remote window loses demo1's camera
    # and shows the camera-off picture instead; on again, it is back.
    display.xdo("windowraise", comms1)
    video = (display.geometry(comms1)["WIDTH"] - 82, 173)
    e2e.click(display, comms1, *video)
    remote2 = video_windows(display, two)["Remote"][0]

    def camera_off():
        display.xdo("windowraise", comms2)
        time.sleep(0.3)
        shot = grab(display, remote2, "video-off-demo2-remote")
        if read_picture(shot) is not None:
            return None
        # The camera-off picture (dark grey, 0x30) fills the middle of the
        # window, where demo1's camera was.
        middle = [shot.at(shot.width * i // 8, shot.height // 2) for i in range(2, 7)]
        return middle if all(near(c, (0x30, 0x30, 0x30), 24) for c in middle) else None
    wait_for("the camera-off picture at demo2", camera_off, 10)
    display.shot("03-video-off")
    display.xdo("windowraise", comms1)
    e2e.click(display, comms1, *video)
    check_video(display, clients, (comms1, comms2), "video-on-again", 10)
    check_name_labels(display, clients, (comms1, comms2), "video-on-again", 10)
    display.shot("04-video-on-again")

    # demo2 hangs up: no video window stays shown.
    # Its hang-up button lies below the screen's edge where it was.
    display.xdo("windowmove", "--sync", comms2, "0", "0")
    display.xdo("windowraise", comms2)
    g = display.geometry(comms2)
    e2e.click(display, comms2, g["WIDTH"] - 371, g["HEIGHT"] - 47)
    wait_for("the call closed at demo1", lambda: logged(one, "with demo2@localhost: closed"), 15)
    wait_for("the call closed at demo2", lambda: logged(two, "with demo1@localhost: closed"), 15)
    if not wait_until(lambda: all(not any(video_windows(display, c).values()) for c in clients), 5):
        fail("video windows still shown after the hang-up: %s" % [video_windows(display, c) for c in clients])
    display.shot("05-hung-up")
    for c in clients:
        c.stop()


def main():
    def body(work, srv):
        run_video(work, e2e.Display(), srv)
    e2e.with_local_server("parlavo-e2e-", body)


if __name__ == "__main__":
    main()
