#!/usr/bin/python3
# Real Parlavo processes as a user starts them on other machines:
#
#   e2e_start.py SOURCE_DIR BINARY_DIR start
#     under QT_QPA_PLATFORM=offscreen with no display at all (the software
#     scene graph), and under Xvfb with Mesa (OpenGL chosen by itself); a
#     second start says the first one runs; a session of sign-in, 20
#     messages each way with an independent client (slixmpp), a call with a
#     second client (both on virtual sound devices) and the quit prints no
#     QFont or TypeError line, at either client.
#
# Uses the helpers of e2e_clients.py (the local server of
# scripts/local_server.sh, Xvfb, xdotool).

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_clients as e2e  # noqa: E402  (reads SOURCE, BINARY and MODE from argv)

SOFTWARE_LINE = "no OpenGL on this display"
NOISE = ("QFont::setPixelSize", "TypeError", "Scenegraph already initialized", "Failed to create OpenGL")


def start_client(home, env, name):
    out = open(os.path.join(home, name + ".out"), "w")
    proc = subprocess.Popen([e2e.PROGRAM], env=env, stdout=out, stderr=subprocess.STDOUT, cwd=home,
                            preexec_fn=e2e.bound_to_this_script)
    e2e.started.append(proc)
    return proc


def output(home, name):
    return e2e.read(os.path.join(home, name + ".out"))


def agent_log(home):
    return e2e.read(os.path.join(home, ".parlavo", "logs", "agent.log"))


def signed_in(home):
    m = re.search(r"sign-in \S+: (\d+)", agent_log(home))
    return int(m.group(1)) if m else None


def client_env(home, display=None):
    # Virtual sound devices; the microphone plays a tone.
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=os.path.join(home, "run"), LC_ALL="C.UTF-8",
               PARLAVO_AUDIO="virtual", PARLAVO_AUDIO_TONE="700")
    for key in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QUICK_BACKEND", "QT_QPA_PLATFORM"):
        env.pop(key, None)
    if display:
        env["DISPLAY"] = display.name
    else:
        env["QT_QPA_PLATFORM"] = "offscreen"
    return env


def no_noise(home, name):
    text = output(home, name)
    for word in NOISE:
        if word in text:
            e2e.fail("%s printed %r:\n%s" % (name, word, text))


def run_start(work, srv):
    # No display at all: offscreen, and no OpenGL to be had.
    home = os.path.join(work, "home-offscreen")
    e2e.sh("ls_client_home '%s' 1 '%s' true" % (srv, home))
    first = start_client(home, client_env(home), "offscreen")
    e2e.wait_for("the offscreen client signed in", lambda: signed_in(home) is not None or first.poll() is not None,
                 90)
    if first.poll() is not None:
        e2e.fail("the offscreen client ended (%s):\n%s" % (first.returncode, output(home, "offscreen")))
    if signed_in(home) != 0:
        e2e.fail("the offscreen client did not sign in: %s" % signed_in(home))
    if SOFTWARE_LINE not in output(home, "offscreen"):
        e2e.fail("the offscreen client did not say it draws with the software renderer")
    # A second start under the same user: it says so and ends; the first runs on.
    second = start_client(home, client_env(home), "second")
    try:
        second.wait(60)
    except subprocess.TimeoutExpired:
        e2e.fail("the second start did not end")
    if "Parlavo is already running: its window was raised." not in output(home, "second"):
        e2e.fail("the second start said nothing:\n" + output(home, "second"))
    if first.poll() is not None:
        e2e.fail("the first client ended with the second start")
    e2e.quit_client(home, first)
    no_noise(home, "offscreen")
    print("offscreen: signed in with the software scene graph", flush=True)

    # Xvfb with Mesa: OpenGL is there and is used.
    display = e2e.Display()
    home = os.path.join(work, "home-xvfb")
    e2e.sh("ls_client_home '%s' 1 '%s' true" % (srv, home))
    client = start_client(home, client_env(home, display), "xvfb")
    e2e.wait_for("the Xvfb client signed in", lambda: signed_in(home) is not None or client.poll() is not None, 90)
    if signed_in(home) != 0:
        e2e.fail("the Xvfb client did not sign in: %s\n%s" % (signed_in(home), output(home, "xvfb")))
    if SOFTWARE_LINE in output(home, "xvfb"):
        e2e.fail("under Xvfb with Mesa the client fell back to software")
    maps = e2e.read("/proc/%d/maps" % client.pid)
    if "dri" not in maps and "libGLX_mesa" not in maps:
        e2e.fail("under Xvfb the client loaded no OpenGL driver")
    roster = e2e.wait_for("the contact list", lambda: e2e.window_ids(display, "^Contact list - "), 30)[0]
    e2e.raise_at(display, roster, 20, 40)

    # An independent client as demo2 answers each message with an echo.
    password2 = e2e.sh("ls_password '%s' 2" % srv)
    peer_out = open(os.path.join(work, "peer.out"), "w")
    peer = subprocess.Popen(["/usr/bin/python3", os.path.join(e2e.SOURCE, "tests", "platform", "agent",
                                                              "local_server", "demo_peer.py"),
                             "demo2@localhost", password2, e2e.sh("ls_port '%s'" % srv), srv + "/ca.pem"],
                            stdin=subprocess.PIPE, stdout=peer_out, stderr=subprocess.STDOUT,
                            preexec_fn=e2e.bound_to_this_script)
    e2e.started.append(peer)
    e2e.wait_for("demo2 online at demo1", lambda: "presence demo2@localhost: 1" in agent_log(home), 30)
    time.sleep(0.5)
    e2e.click(display, roster, 110, 229, "3")
    e2e.click(display, roster, 161, 291)
    comms = e2e.wait_for("the chat window", lambda: e2e.window_ids(display, "^Communications - "), 20)[0]
    time.sleep(0.5)
    e2e.click(display, comms, 305, 672)
    for n in range(20):
        display.xdo("type", "--delay", "5", "message number %d" % n)
        display.xdo("key", "Return")
    e2e.wait_for("20 echoes", lambda: agent_log(home).count("message from demo2@localhost") >= 20, 60)
    display.shot("start-20-messages")

    # A call with demo2 as a second client on its own virtual sound devices:
    # rung, answered, heard and hung up, in the same session.
    peer.stdin.close()
    peer.wait(30)
    e2e.wait_for("the echo client gone at demo1", lambda: "presence demo2@localhost: 0" in agent_log(home), 20)
    home2 = os.path.join(work, "home-demo2")
    e2e.sh("ls_client_home '%s' 2 '%s' true" % (srv, home2))
    two = e2e.Client(display, home2, "demo2", tone=1100)
    e2e.wait_for("demo2 signed in", lambda: two.sign_in_result() is not None, 90)
    if two.sign_in_result() != 0:
        e2e.fail("demo2 did not sign in: %s" % two.sign_in_result())
    e2e.wait_for("demo2 online again at demo1", lambda: agent_log(home).count("presence demo2@localhost: 1") >= 2, 20)
    e2e.raise_at(display, comms, 0, 0)
    e2e.click(display, comms, 785, 145)
    e2e.wait_for("the call ringing at demo2", lambda: e2e.logged(two, "from demo1@localhost: ringing"), 15)
    entry = e2e.wait_for("demo2's incoming-call window", lambda: e2e.window_ids(display, "^Entry call - "), 15)[0]
    display.xdo("windowraise", entry)
    time.sleep(0.3)
    e2e.click(display, entry, 226, 176)
    e2e.wait_for("talking at demo1", lambda: "with demo2@localhost: talking" in agent_log(home), 20)
    e2e.wait_for("demo1's tone at demo2's speaker", lambda: two.hears(700), 15)
    display.shot("start-call-talking")
    e2e.raise_at(display, comms, 0, 0)
    g = display.geometry(comms)
    e2e.click(display, comms, g["WIDTH"] - 371, g["HEIGHT"] - 47)
    e2e.wait_for("the call closed at demo1", lambda: "with demo2@localhost: closed" in agent_log(home), 15)
    e2e.wait_for("the call closed at demo2", lambda: e2e.logged(two, "with demo1@localhost: closed"), 15)

    e2e.quit_client(home, client)
    e2e.quit_client(home2, two.proc)
    no_noise(home, "xvfb")
    no_noise(home2, "client")
    print("xvfb: signed in with OpenGL, 20 messages each way, a call, no noise", flush=True)


def main():
    e2e.with_local_server("parlavo-e2e-start-", run_start)


if __name__ == "__main__":
    main()
