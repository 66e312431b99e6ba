#!/usr/bin/python3
"""The demo, part three: Tessera itself against the virtual printer behind a
throwaway CUPS queue.

    tessera.py [--lang ja|en] BIN_DIR SHOTS_DIR

With $DISPLAY or $WAYLAND_DISPLAY set, the window opens there and the demo
ends when it is closed. Without a display, a private Xvfb shows it, and the
demo walks through a receive, an edit and a send on its own, writing a
screenshot of each step into SHOTS_DIR. --lang starts tessera in that
language (by default, the locale's; the walk-through's is Japanese).
"""
import argparse
import os
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "ui", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import gui_driver as g  # noqa: E402
import tessera_e2e as e2e  # noqa: E402


# The names the walk-through finds the controls by, in each language.
NAMES = {
    "ja": {"receive": "受信", "send": "送信", "exit": "終　了", "density": e2e.DENSITY1,
           "gap": "ラベルギャップ"},
    "en": {"receive": "Receive", "send": "Send", "exit": "Exit",
           "density": "Print darkness: print block 1", "gap": "Label gap"},
}


def both(names, key):
    """A control's name, with what it does where that is not English."""
    return names[key] if names[key].lower() == key else "%s (%s)" % (names[key], key)


def say(text):
    print("== " + text, flush=True)


def on_display(world, lang):
    say("tessera on your display (close its window to end the demo)")
    env = dict(os.environ, **world.env())
    env.pop("LANG", None)  # the user's own locale on the user's own display
    if "LANG" in os.environ:
        env["LANG"] = os.environ["LANG"]
    args = ["--lang", lang] if lang else []
    rc = subprocess.run(["umockdev-wrapper", os.path.join(world.program, "tessera")] + args,
                        env=env).returncode
    say("tessera ended with status %d" % rc)
    return rc


def walk_through(world, shots, lang):
    say("no display: tessera under a private Xvfb, walking through it on its own")
    n = NAMES[lang or "ja"]
    if lang == "en":
        e2e.TITLE_PREFIX = e2e.ENGLISH_TITLE_PREFIX
    g.start_session(workdir=os.path.join(world.work, "gui"))
    try:
        app = world.launch(args=["--lang", lang] if lang else [])
        win = e2e.main_window(app)
        print("   window: %s" % win.get_name())
        print("   target printer: %s" % g.find(
            "combo box", label="Printer" if lang == "en" else "対象プリンター", root=win).get_name())
        world.shot("opened")

        say("%s: the printer's settings into the window" % both(n, "receive"))
        g.click(g.find("push button", n["receive"], root=win))
        box = g.read_message_box(timeout=30, app=app)
        world.shot("receive-result")
        g.dismiss_message_box("OK", app=app)
        print("   %s: %s" % (box["title"], box["text"]))
        density = g.find("spin button", n["density"], root=win)
        print("   %s = %s" % (n["density"], g.get_value(density)))

        say("an edit: %s to 4, %s to 1.5" % (n["density"], n["gap"]))
        g.set_value(density, 4)
        g.set_value(g.find("spin button", n["gap"], root=win), 1.5)
        time.sleep(0.3)
        world.shot("edited")

        say("%s: the window's settings into the printer" % both(n, "send"))
        g.click(g.find("push button", n["send"], root=win))
        box = g.read_message_box(timeout=30, app=app)
        world.shot("send-result")
        g.dismiss_message_box("OK", app=app)
        print("   %s: %s" % (box["title"], box["text"]))

        say("%s again: the printer holds what was sent" % n["receive"])
        g.set_value(density, 0)
        g.click(g.find("push button", n["receive"], root=win))
        box = g.read_message_box(timeout=30, app=app)
        g.dismiss_message_box("OK", app=app)
        print("   %s: %s; %s = %s" % (box["title"], box["text"], n["density"],
                                     g.get_value(density)))
        world.shot("received-again")

        say(both(n, "exit"))
        g.click(g.find("push button", n["exit"], root=win))
        rc = app.wait_exit(30)
        print("   tessera ended with status %d" % rc)
        return rc
    finally:
        g.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lang", choices=("ja", "en"))
    parser.add_argument("bin_dir")
    parser.add_argument("shots")
    args = parser.parse_args()
    bin_dir, shots, lang = args.bin_dir, args.shots, args.lang
    os.makedirs(shots, exist_ok=True)
    world = e2e.World(bin_dir, shots)
    try:
        say("a throwaway cupsd with a PLM730K queue, and the virtual printer on a fake USB bus")
        world.start()
        if os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"):
            return on_display(world, lang)
        rc = walk_through(world, shots, lang)
        say("screenshots of each step: %s" % shots)
        for name in sorted(os.listdir(shots)):
            print("   " + os.path.join(shots, name))
        return rc
    finally:
        world.stop()


if __name__ == "__main__":
    sys.exit(main())
