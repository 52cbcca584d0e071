#!/usr/bin/python3
# Two real Parlavo processes (demo1, demo2), each on an Xvfb display of its
# own with openbox, against the local server of scripts/local_server.sh,
# each on a virtual camera of its own
# (demo1 "Virtual Camera 1", a red band; demo2 "Virtual Camera 2", green):
#
#   e2e_video_call.py SOURCE_DIR BINARY_DIR video|h264cam|avatar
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
# h264cam: demo1 in the H.264 camera mode on our test GStreamer camera
# (LC_GST_TEST_PLUGIN, with Debian's plugins from LC_GST_SYSTEM_PLUGINS):
# demo2 sees its moving ball, never demo1's virtual camera; demo1's Video
# button off: the camera-off picture at demo2; on again: the ball.
# avatar: demo1 with the 3D avatar on before the call, over the test avatar
# library (in LC_TEST_VIZMORA_DIR): demo2 sees the avatar's colour, its bar
# up with demo1's tone, down with demo1's microphone off, up again; a second
# call with another "3d.color": demo2 sees that colour.

import math
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import e2e_clients as e2e  # noqa: E402  (reads SOURCE_DIR BINARY_DIR MODE from the arguments)

from e2e_clients import fail, grab, logged, luma, near, sh, wait_for, wait_until, window_ids  # noqa: E402

# The band of each virtual camera as RGB, and the camera number in the code.
BANDS = {0: (255, 0, 0), 1: (0, 255, 0)}
CELLS = 32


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
        # A scaled picture may blend one row of the strip into the band.
        bottom = top - 1 if top > 0 and not plain(top - 1) else top
        y = bottom
        while y > 0 and plain(y - 1):
            y -= 1
        if bottom - y < 4 or width < 4 * CELLS:
            return camera, None
        middle = (y + bottom) // 2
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


def picture_box(shot, step=4):
    """(left, top, right, bottom) of what shot shows besides the window's
    background colour (looked for every step pixels across), or None."""
    rows = [y for y in range(shot.height)
            if any(not near(shot.at(x, y), BACKGROUND, 8) for x in range(0, shot.width, step))]
    cols = [x for x in range(shot.width)
            if any(not near(shot.at(x, y), BACKGROUND, 8) for y in range(0, shot.height, step))]
    if not rows or not cols:
        return None
    return cols[0], rows[0], cols[-1] + 1, rows[-1] + 1


def name_label(shot):
    """The box (left, top, right, bottom) of the label text drawn on the
    picture in shot, or None. A text pixel is one of the label colour with
    backing within 5 pixels to its left and to its right; the picture's
    own bars and ramps have none such."""
    box = picture_box(shot, 2)
    if not box:
        return None
    left, _, right, bottom = box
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


def check_name_labels(clients, comms, name, seconds):
    """Each client's remote window shows the peer's name label."""
    for n, client in enumerate(clients):
        def shown():
            client.display.xdo("windowraise", comms[n])
            time.sleep(0.3)
            remote = video_windows(client)["Remote"]
            return remote and name_label(grab(client.display, remote[0], "%s-%s-label" % (name, client.name)))
        box = wait_for("%s's name label in %s's remote window (%s)" % (clients[1 - n].name, client.name, name),
                       shown, seconds)
        print("%s: %s's name label at %s" % (name, clients[1 - n].name, box), flush=True)


def video_windows(client):
    """The client's native video windows that are shown now, by the ids its
    agent was handed last: {"Local": [id], "Remote": [id]} (empty lists for
    hidden ones)."""
    lines = re.findall(r"video windows: local (\d+), remote (\d+)", client.agent_log())
    found = {"Local": [], "Remote": []}
    if not lines:
        return found
    for kind, win in zip(("Local", "Remote"), lines[-1]):
        info = subprocess.run(["xwininfo", "-id", win], env=client.display.env(), capture_output=True, text=True,
                              timeout=30).stdout
        if "IsViewable" in info:
            found[kind].append(win)
    return found


def check_video(clients, comms, name, seconds):
    """Each client's remote window shows the other's camera, its local one
    its own, the frame numbers moving on between two grabs."""
    want = {(0, "Local"): 0, (0, "Remote"): 1, (1, "Local"): 1, (1, "Remote"): 0}

    def all_shown():
        seen = {}
        for n, client in enumerate(clients):
            # Its own window on top: xwd reads what the screen shows there.
            client.display.xdo("windowraise", comms[n])
            time.sleep(0.3)
            windows = video_windows(client)
            for kind in ("Local", "Remote"):
                if not windows[kind]:
                    return None
                shot = grab(client.display, windows[kind][0], "%s-%s-%s" % (name, client.name, kind.lower()))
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
        clients[n].display.xdo("windowraise", comms[n])
        time.sleep(0.3)
        shot = grab(clients[n].display, win, "%s-%s-%s-again" % (name, clients[n].name, kind.lower()))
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


def first_pictures(clients, comms, answered, seconds):
    """(before, at) for each client: seconds from the answer to its last
    grab of the remote window without the peer's camera and to the first
    with it (its frame number read)."""
    seen, before = {}, {}
    deadline = time.time() + seconds
    while len(seen) < len(clients) and time.time() < deadline:
        for n, client in enumerate(clients):
            if n in seen:
                continue
            client.display.xdo("windowraise", comms[n])
            at = time.time()
            remote = video_windows(client)["Remote"]
            read = remote and read_picture(grab(client.display, remote[0], "first-%s-remote" % client.name))
            if read and read[0] == 1 - n and read[1] is not None:
                seen[n] = (before.get(n, 0.0), at - answered)
            else:
                before[n] = at - answered
    if len(seen) < len(clients):
        fail("no picture of the peer %d s after the answer: %s" % (seconds, seen))
    return [seen[n] for n in range(len(clients))]


def start_call(work, srv, options=None, env=None, prepare=None, both=None):
    """demo1 and demo2 signed in, each on a screen of its own, demo1's call
    answered by demo2, both talking: (clients, comms windows, time of the
    answer). options, env and prepare (called with the home folder) are
    demo1's own, both's options both clients'."""
    homes = [os.path.join(work, "home-demo%d" % n) for n in (1, 2)]
    clients = []
    for n, home in enumerate(homes, 1):
        sh("ls_client_home '%s' %d '%s' true" % (srv, n, home))
        e2e.set_option(home, "engine.log.level", "debug")
        e2e.set_option(home, "camera", "Virtual Camera %d" % n)
        for key, value in list((both or {}).items()) + (list((options or {}).items()) if n == 1 else []):
            e2e.set_option(home, key, value)
        if n == 1 and prepare:
            prepare(home)
        os.environ["PARLAVO_VIDEO"] = "virtual:2"
        saved = {k: os.environ.get(k) for k in (env or {})}
        if n == 1:
            os.environ.update(env or {})
        client = e2e.Client(e2e.Screen(), home, "demo%d" % n, tone=700 + 400 * (n - 1))
        for k, v in saved.items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v
        wait_for("demo%d signed in" % n, lambda: client.sign_in_result() is not None, 90)
        if client.sign_in_result() != 0:
            fail("demo%d did not sign in: %d" % (n, client.sign_in_result()))
        clients.append(client)
    one, two = clients
    d1, d2 = one.display, two.display
    roster1 = wait_for("demo1's contact list", lambda: window_ids(d1, "^Contact list - "), 20)[0]
    d1.xdo("windowmove", "--sync", roster1, "20", "40")
    wait_for("demo2 online at demo1", lambda: logged(one, "presence demo2@localhost: 1"), 10)
    wait_for("demo1 online at demo2", lambda: logged(two, "presence demo1@localhost: 1"), 10)

    # demo1: the contact's menu, "Open chat", then the call button. The menu
    # may not be up yet when the second click comes: then both again.
    for _ in range(3):
        e2e.click(d1, roster1, 110, 229, "3")
        time.sleep(0.5)
        e2e.click(d1, roster1, 161, 291)
        if wait_until(lambda: window_ids(d1, "^Communications - "), 7):
            break
    comms1 = wait_for("demo1's chat window", lambda: window_ids(d1, "^Communications - "), 5)[0]
    time.sleep(0.5)
    e2e.click(d1, comms1, 785, 145)
    wait_for("the call ringing at demo2", lambda: logged(two, "from demo1@localhost: ringing"), 15)
    entry = wait_for("demo2's incoming-call window", lambda: window_ids(d2, "^Entry call - "), 15)[0]
    # Clicked without the pause of e2e.click: the pictures are timed from here.
    answered = time.time()
    d2.xdo("mousemove", "--window", entry, "226", "176", "click", "1")
    wait_for("talking at demo1", lambda: logged(one, "with demo2@localhost: talking"), 20)
    wait_for("talking at demo2", lambda: logged(two, "with demo1@localhost: talking"), 20)
    comms2 = wait_for("demo2's communication window", lambda: window_ids(d2, "^Communications - "), 15)[0]
    for d, comms in ((d1, comms1), (d2, comms2)):
        d.xdo("windowmove", "--sync", comms, "0", "0")
        d.xdo("windowraise", comms)
    return clients, (comms1, comms2), answered


def shots(clients, name):
    """Both screens as they are now."""
    for client in clients:
        client.display.shot("%s-%s" % (name, client.name))


def run_video(work, srv):
    clients, (comms1, comms2), answered = start_call(work, srv)
    one, two = clients
    firsts = first_pictures(clients, (comms1, comms2), answered, 20)
    talked = [talking_at(c, answered) - answered for c in clients]
    print("answer to talking: demo1 %.2f s, demo2 %.2f s; answer to picture: demo1 %.2f..%.2f s, "
          "demo2 %.2f..%.2f s" % tuple(talked + list(firsts[0] + firsts[1])), flush=True)
    check_video(clients, (comms1, comms2), "talking", 20)
    check_name_labels(clients, (comms1, comms2), "talking", 10)
    print("video both ways %.1f s after the answer" % (time.time() - answered), flush=True)
    shots(clients, "01-video-both-ways")

    # demo1's Microphone button off: demo2 no longer hears demo1's tone, and
    # the pictures go on both ways; on again, the tone is back.
    d1 = one.display
    d1.xdo("windowraise", comms1)
    mic = (d1.geometry(comms1)["WIDTH"] - 82, 123)
    wait_for("demo1's tone at demo2's speaker", lambda: two.hears(700), 15)
    e2e.click(d1, comms1, *mic)
    wait_for("demo1's tone gone at demo2", lambda: not two.hears(700), 5)
    check_video(clients, (comms1, comms2), "microphone-off", 10)
    if two.hears(700):
        fail("demo1's tone back at demo2 with the microphone off")
    shots(clients, "02-microphone-off")
    d1.xdo("windowraise", comms1)
    e2e.click(d1, comms1, *mic)
    wait_for("demo1's tone back at demo2's speaker", lambda: two.hears(700), 10)

    # demo1's Video button off: demo2's remote window loses demo1's camera
    # and shows the camera-off picture instead; on again, it is back.
    press_video(one, comms1)
    wait_for("the camera-off picture at demo2", lambda: camera_off_shown(two, comms2), 10)
    shots(clients, "03-video-off")
    press_video(one, comms1)
    check_video(clients, (comms1, comms2), "video-on-again", 10)
    check_name_labels(clients, (comms1, comms2), "video-on-again", 10)
    shots(clients, "04-video-on-again")

    hang_up(clients, comms2)


def press_video(client, comms):
    """The call page's Video button."""
    d = client.display
    d.xdo("windowraise", comms)
    e2e.click(d, comms, d.geometry(comms)["WIDTH"] - 82, 173)


def camera_off_shown(client, comms):
    """The camera-off picture (dark grey, 0x30) filling the middle of the
    client's remote window, where the peer's camera was, and nothing of a
    camera's picture beside it (no code strip, no pure white); its pixels
    or None."""
    shot = remote_shot(client, comms, "video-off-remote")
    if shot is None or read_picture(shot) is not None:
        return None
    middle = [shot.at(shot.width * i // 8, shot.height // 2) for i in range(2, 7)]
    if not all(near(c, (0x30, 0x30, 0x30), 24) for c in middle):
        return None
    white = any(min(shot.at(x, y)) > 235 for y in range(0, shot.height, 2) for x in range(0, shot.width, 2))
    return None if white else middle


def hang_up(clients, comms2):
    """demo2 hangs up: no video window stays shown, and both clients stop."""
    one, two = clients
    d2 = two.display
    d2.xdo("windowmove", "--sync", comms2, "0", "0")
    d2.xdo("windowraise", comms2)
    g = d2.geometry(comms2)
    e2e.click(d2, comms2, g["WIDTH"] - 371, g["HEIGHT"] - 47)
    wait_for("the call closed at demo1", lambda: logged(one, "with demo2@localhost: closed"), 15)
    wait_for("the call closed at demo2", lambda: logged(two, "with demo1@localhost: closed"), 15)
    if not wait_until(lambda: all(not any(video_windows(c).values()) for c in clients), 5):
        fail("video windows still shown after the hang-up: %s" % [video_windows(c) for c in clients])
    shots(clients, "hung-up")
    for c in clients:
        c.stop()


def remote_shot(client, comms, name):
    """The client's remote window as shown now, or None while it is hidden."""
    client.display.xdo("windowraise", comms)
    time.sleep(0.3)
    remote = video_windows(client)["Remote"]
    return grab(client.display, remote[0], name) if remote else None


# Our test H.264 camera: GStreamer's moving white ball on black.
GST_PLUGINS = ("coreelements", "videotestsrc", "x264", "rtp", "udp")


def gst_environment(work):
    """A private GStreamer plugin path for demo1's process, as the H.264
    camera tests set it: our test camera plugin and the Debian plugins the
    pipeline needs, with a registry of its own."""
    own = os.path.join(work, "gst-plugins")
    os.makedirs(own)
    shutil.copy(os.environ["LC_GST_TEST_PLUGIN"], own)
    for name in GST_PLUGINS:
        found = os.path.join(os.environ["LC_GST_SYSTEM_PLUGINS"], "libgst%s.so" % name)
        if not os.path.exists(found):
            fail("GStreamer's %s plugin is not installed: %s" % (name, found))
        os.symlink(found, os.path.join(own, os.path.basename(found)))
    return {"GST_PLUGIN_SYSTEM_PATH": own, "GST_PLUGIN_PATH": "", "GST_REGISTRY": os.path.join(work, "registry.bin"),
            "GST_REGISTRY_FORK": "no", "LC_TEST_H264_CAMERAS": "1"}


def ball_picture(shot, ball=True):
    """The ball's picture in shot: no virtual camera's band, mostly black,
    with ball some pure white (the name label's text is greyer; the ball may
    pass under the overlays). The pixels, or None."""
    if shot is None or read_picture(shot) is not None:
        return None
    box = picture_box(shot)
    if not box or box[2] - box[0] < 100 or box[3] - box[1] < 60:
        return None
    dark = bright = total = 0
    for y in range(box[1], box[3], 2):
        for x in range(box[0], box[2], 2):
            c = shot.at(x, y)
            total += 1
            dark += luma(c) < 30
            bright += min(c) > 235
    return shot.data if dark > total * 0.8 and (bright >= 3 or not ball) else None


def run_h264cam(work, srv):
    """demo1's camera in the H.264 camera mode: demo2 sees the pipeline's
    picture, moving, and never demo1's virtual camera."""
    # A call secured as the clients' settings have it: the pipeline's
    # packets go out with the stream's keys.
    clients, comms, answered = start_call(work, srv, {"engine.cam.h264.enable": "true"},
                                          gst_environment(work))
    one, two = clients
    first = wait_for("the test camera's ball in demo2's remote window",
                     lambda: ball_picture(remote_shot(two, comms[1], "h264-demo2-remote")), 20)
    print("the ball at demo2 %.1f s after the answer" % (time.time() - answered), flush=True)
    shots(clients, "01-h264-camera")
    # A's engine sends none of its own: for 3 s every picture is the ball's.
    end, moved = time.time() + 3, False
    while time.time() < end:
        shot = remote_shot(two, comms[1], "h264-demo2-remote-again")
        now = ball_picture(shot, ball=False)
        if not now:
            fail("demo2's remote window shows other than the ball: %s" % (read_picture(shot),))
        moved = moved or now != first
    if not moved:
        fail("the ball does not move at demo2")
    log = e2e.read(os.path.join(one.home, ".parlavo", "logs", "call_manager.log"))
    if "h264 rtp-streaming started" not in log:
        fail("demo1's engine did not log the pipeline's start")
    # demo1's Video button off: the pipeline's pictures stop and demo2 sees
    # the camera-off picture; on again, the ball is back.
    pressed = time.time()
    press_video(one, comms[0])
    wait_for("the camera-off picture at demo2", lambda: camera_off_shown(two, comms[1]), 10)
    off = time.time() - pressed
    shots(clients, "02-h264-camera-off")
    pressed = time.time()
    press_video(one, comms[0])
    wait_for("the ball back at demo2",
             lambda: ball_picture(remote_shot(two, comms[1], "h264-demo2-remote-back")), 10)
    print("video off: the camera-off picture alone at demo2 %.1f s after the press, the ball back %.1f s "
          "after the next" % (off, time.time() - pressed), flush=True)
    shots(clients, "03-h264-camera-on-again")
    hang_up(clients, comms[1])


# The avatar's background colours of the two calls as the option gives them
# (its low byte first: red, green, blue) and as RGB.
AVATAR_COLOURS = ((0xC80000, (0, 0, 200), "blue"), (0x0000C8, (200, 0, 0), "red"))


def avatar_look(shot, rgb):
    """(bar, picture) of the test avatar library's picture in shot: the
    height of its white bar (at 3/16 of the picture's width) over the
    picture's, and the pixels; None unless its right half shows the colour
    rgb."""
    if shot is None:
        return None
    box = picture_box(shot)
    if not box or box[2] - box[0] < 64:
        return None
    left, top, right, bottom = box
    width, height = right - left, bottom - top
    middle = [shot.at(left + width * i // 16, top + height // 2) for i in range(9, 15)]
    if not all(near(c, rgb, 50) for c in middle):
        return None
    column = left + 3 * width // 16
    white = sum(1 for y in range(top, bottom) if min(shot.at(column, y)) > 190)
    return white / float(height), shot.data


def bursts_wav(path, hz, rate=48000, seconds=1.5, level=0.6):
    """A microphone source: the tone for seconds, as long silent, over again."""
    n = int(rate * seconds)
    tone = [int(32767 * level * math.sin(2 * math.pi * hz * i / rate)) for i in range(n)]
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(struct.pack("<%dh" % (2 * n), *(tone + [0] * n)))


def run_avatar(work, srv):
    """demo1 with the 3D avatar on before its call, its microphone playing
    its tone in bursts: demo2 sees the avatar's colour, its bar up with
    each burst and down between them. A second call with another colour in
    "3d.color": demo2 sees that one."""
    for n, (colour, rgb, name) in enumerate(AVATAR_COLOURS):
        folder = os.path.join(work, name)
        os.makedirs(folder)
        avatar_call(folder, srv, colour, rgb, name, bar=n == 0)


def avatar_call(work, srv, colour, rgb, name, bar):
    def content(home):
        avatars = os.path.join(home, "Zentrova", "Content", "avatars")
        os.makedirs(avatars)
        with open(os.path.join(avatars, "face.frf"), "w") as f:
            f.write("avatar")
    library = os.environ["LC_TEST_VIZMORA_DIR"]
    path = os.environ.get("LD_LIBRARY_PATH")
    source = os.path.join(work, "bursts.wav")
    bursts_wav(source, 700)
    options = {"engine.3d.frf": "face.frf", "engine.3d.color": str(colour), "engine.3d.enabled": "1"}
    env = {"LD_LIBRARY_PATH": library + (":" + path if path else ""), "PARLAVO_AUDIO_SOURCE": source}
    clients, comms, answered = start_call(work, srv, options, env, content)
    one, two = clients
    wait_for("the %s avatar in demo2's remote window" % name,
             lambda: avatar_look(remote_shot(two, comms[1], "avatar-%s-demo2-remote" % name), rgb), 20)
    print("the %s avatar at demo2 %.1f s after the answer" % (name, time.time() - answered), flush=True)
    shots(clients, "01-avatar-" + name)
    if bar:
        # The bar up with a burst, down after it, up with the next.
        seen, bars = [], []
        end = time.time() + 10
        while time.time() < end and seen[-3:] != ["up", "down", "up"]:
            look = avatar_look(remote_shot(two, comms[1], "avatar-demo2-bar"), rgb)
            if not look:
                fail("demo2's remote window lost the avatar")
            bars.append(round(look[0], 2))
            state = "up" if look[0] > 0.08 else "down" if look[0] < 0.02 else None
            if state and (not seen or seen[-1] != state):
                seen.append(state)
                shots(clients, "02-avatar-bar-%d-%s" % (len(seen), state))
        print("avatar bar heights: %s" % bars, flush=True)
        if seen[-3:] != ["up", "down", "up"]:
            fail("the avatar's bar does not follow demo1's bursts: %s" % seen)
    hang_up(clients, comms[1])


def main():
    modes = {"video": run_video, "h264cam": run_h264cam, "avatar": run_avatar}

    def body(work, srv):
        modes[e2e.MODE](work, srv)
    e2e.with_local_server("parlavo-e2e-", body)


if __name__ == "__main__":
    main()
