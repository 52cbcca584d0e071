#!/usr/bin/env python3
"""Checks that #include "..." lines between the source folders point down.

Usage: scripts/check_layers.py [source root]   (default: the tree above scripts/)

An include from folder X to folder Y is allowed when X's subsystem needs Y's,
directly or through the chain, when Y is a platform layer, or when the edge is
in ALLOWED below. Prints the count of edges checked and exits 0, or prints
each offending edge (and each allow list entry no include uses) and exits 1.
"""

import os
import re
import sys

# Folder -> subsystems it holds. The longest matching prefix names a file's
# folder; a file under the roots that matches none is an error.
FOLDERS = {
    "client/app": [1],
    "client/skin": [13],
    "client/contacts": [14],
    "client/communication": [15],
    "client/conferences": [16],
    "client/settings": [19],
    "client/resources": [],
    "engine": [],  # linkcore.cpp: the library's entry, includes nothing
    "engine/base": [2],
    "engine/transport": [3],
    "engine/signalling/phone": [4],
    "engine/signalling/sip": [4],
    "engine/signalling/xmpp": [5],
    "engine/media/rtp": [6],
    "engine/media/audio": [7, 8],
    "engine/media/voice": [9],
    "engine/media/core": [10],
    "engine/media/manager": [11],
    "components/call_manager": [12],
    "engine/media/vcodec": [17],
    "engine/media/video": [18],
    "engine/media/video/render": [18],  # layout renderers
    "engine/media/record": [20],
    "engine/codecs": [21, 22, 23],
    "engine/codecs/qxtr": [21],
}

# Subsystem -> the subsystems it needs directly.
NEEDS = {
    1: [],
    2: [],
    3: [2],
    4: [2, 3],
    5: [3, 4],
    6: [2],
    7: [2],
    8: [7],
    9: [6, 7],
    10: [6, 7, 9],
    11: [10],
    12: [2, 3, 4, 5, 11],
    13: [1],
    14: [13],
    15: [14],
    16: [15],
    17: [2],
    18: [10, 17],
    19: [13],
    20: [6, 10, 18],
    21: [9],
    22: [9],
    23: [9],
}

# Platform layers: any engine or client folder may include them; they
# include engine/base only.
PLATFORM = "platform"
PLATFORM_MAY_INCLUDE = ["engine/base"]

# The agent layer stands on top, outside the engine: it may include the call
# manager's exported interface and the client's agent interface.
AGENT = "platform/agent"
AGENT_MAY_INCLUDE = [
    "components/call_manager/core/call_manager_api.h",
    "components/call_manager/chat/chat_states.h",
    "components/call_manager/chat/profiles.h",
    "components/call_manager/sharing/windows_enumerator.h",
    "client/app/agent",
]

# Edges the graph above leaves out but the code needs: (start of the
# including file's path, included folder or file, reason).
ALLOWED = [
    ("platform/tessary", "engine/transport/transport_channel.h",
     "the VNC library's objects run over the transport channels the call manager hands them"),
    ("engine/media/core", "engine/transport/dtls",
     "the media channel runs the transport's DTLS-SRTP exchange on its own ports"),
    ("engine/media/rtp/srtp", "engine/transport/dtls/srtp_policy.h",
     "the SRTP contexts take the policy record that the DTLS-SRTP exchange exports"),
    ("engine/transport/dtls/dtls_test_channel.", "engine/media/rtp/srtp",
     "the DTLS-SRTP test driver protects its media with the SRTP contexts"),
    ("engine/media/core/sound", "engine/media/record",
     "the sound players and recorders play and record through the sound sources, sinks and encoded-audio container"),
    ("engine/media/core/hx_image.", "engine/media/vcodec/colour/picture.h",
     "the C interface's image record maps onto the colour library's picture descriptors"),
    ("platform/conference_service", "components/call_manager/core/call_manager_api.h",
     "the local server's conference service signs in through the call manager's exported interface"),
    ("platform/conference_service/focus/focus_main.cpp", "engine/media/record",
     "the focus merges its parties' recordings and converts them with the engine's recording converter"),
    ("platform/conference_service/focus/focus_main.cpp", "engine/media/core/hx.h",
     "the recording converter's parameters and entry are the engine's C interface"),
    ("platform/conference_service/focus/focus_main.cpp", "engine/media/video/engine/video_engine.h",
     "the focus links the engine statically and registers its video member, as a library load would"),
    ("client/app/main.cpp", "client/contacts/contact_windows.h",
     "the program's main installs the windows of the libraries linked into it"),
    ("client/app/main.cpp", "client/communication/windows/communication_windows.h",
     "the program's main installs the windows of the libraries linked into it"),
    ("client/app/main.cpp", "client/settings/window/settings_windows.h",
     "the program's main installs the windows of the libraries linked into it"),
    ("client/app/main.cpp", "client/conferences/conference_windows.h",
     "the program's main installs the windows of the libraries linked into it"),
    ("client/app/main.cpp", "client/conferences/web/conference_web_windows.h",
     "the program's main installs the windows of the libraries linked into it"),
    ("client/app/main.cpp", "client/conferences/sharing/sharing_windows.h",
     "the program's main installs the windows of the libraries linked into it"),
    ("client/app/shell/scene/scene_context.cpp", "client/skin/skin.h",
     "the view bases give every scene the skin, made on first use here"),
    ("client/app/shell/tray/tray_pictures.cpp", "client/skin/image_controller.h",
     "the tray shows the skin's status pictures, made on first use here"),
]

ROOTS = ["engine", "components", "platform", "client"]
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".mm", ".m")
INCLUDE = re.compile(r'\s*#\s*include\s*"([^"]+)"')


def under(path, prefix):
    return path == prefix or path.startswith(prefix + "/")


def folder_of(path):
    """The FOLDERS key or platform layer a repository path belongs to."""
    if under(path, PLATFORM):
        parts = path.split("/")
        return "/".join(parts[:2]) if len(parts) > 2 else None
    best = None
    for name in FOLDERS:
        if under(path, name) and (best is None or len(name) > len(best)):
            best = name
    return best


def reach(subsystem, seen=None):
    """The subsystem and all it needs, through the chain."""
    seen = set() if seen is None else seen
    if subsystem in seen:
        return seen
    seen.add(subsystem)
    for need in NEEDS.get(subsystem, []):
        reach(need, seen)
    return seen


def resolve(root, source, target):
    """The repository path of an include, or None when it is not in the tree."""
    if target.split("/")[0] in ROOTS and os.path.isfile(os.path.join(root, target)):
        return os.path.normpath(target)
    local = os.path.normpath(os.path.join(os.path.dirname(source), target))
    if os.path.isfile(os.path.join(root, local)):
        return local
    return None


def verdict(source, source_folder, target_path, target_folder, used):
    """None when the edge is allowed, else the reason it is not."""
    for index, (origin, prefix, _) in enumerate(ALLOWED):
        if source.startswith(origin) and under(target_path, prefix):
            used.add(index)
            return None
    if source_folder == AGENT:
        if any(under(target_path, p) for p in AGENT_MAY_INCLUDE) or under(target_folder, PLATFORM):
            return None
        return "the agent layer includes only %s" % ", ".join(AGENT_MAY_INCLUDE)
    if under(target_folder, PLATFORM):
        if target_folder == AGENT:
            return "nothing below the agent layer includes it"
        return None
    if under(source_folder, PLATFORM):
        if any(under(target_path, p) for p in PLATFORM_MAY_INCLUDE):
            return None
        return "a platform layer includes only %s" % ", ".join(PLATFORM_MAY_INCLUDE)
    held = FOLDERS[source_folder]
    wanted = FOLDERS[target_folder]
    reachable = set()
    for subsystem in held:
        reach(subsystem, reachable)
    if any(subsystem in reachable for subsystem in wanted):
        return None
    return "subsystem %s does not need subsystem %s" % (
        "/".join(str(s) for s in held) or "-", "/".join(str(s) for s in wanted) or "-")


def check(root):
    edges = 0
    folders = set()
    problems = []
    used = set()
    for top in ROOTS:
        for directory, subdirs, files in os.walk(os.path.join(root, top)):
            subdirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                source = os.path.relpath(os.path.join(directory, name), root)
                source_folder = folder_of(source)
                if source_folder is None:
                    problems.append("%s:1: not in any folder of the layer table" % source)
                    continue
                folders.add(source_folder)
                with open(os.path.join(root, source), encoding="utf-8", errors="replace") as text:
                    for number, line in enumerate(text, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        target = resolve(root, source, match.group(1))
                        if target is None:
                            continue
                        target_folder = folder_of(target)
                        if target_folder is None:
                            problems.append("%s:%d: %s includes %s (not allowed: %s is in no folder of the table)"
                                            % (source, number, source_folder, target, target))
                            continue
                        if target_folder == source_folder:
                            continue
                        edges += 1
                        reason = verdict(source, source_folder, target, target_folder, used)
                        if reason:
                            problems.append("%s:%d: %s includes %s (not allowed: %s)"
                                            % (source, number, source_folder, target, reason))
    for index, (origin, prefix, _) in enumerate(ALLOWED):
        if index not in used:
            problems.append("%s: allow list entry to %s matches no include (remove it)" % (origin, prefix))
    return edges, folders, problems


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    root = os.path.abspath(root)
    edges, folders, problems = check(root)
    if edges == 0:
        print("layers: no include edges read under %s" % root)
        return 1
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print("layers: %d include edges checked, %d folders" % (edges, len(folders)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
