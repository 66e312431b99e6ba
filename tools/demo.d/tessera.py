#!/usr/bin/python3
"""The demo, part three: Tessera itself against the virtual printer behind a
throwaway CUPS queue.

    tessera.py BIN_DIR SHOTS_DIR

With $DISPLAY or $WAYLAND_DISPLAY set, the window opens there and the demo
ends when it is closed. Without a display, a private Xvfb shows it, and the
demo walks through a receive, an edit and a send on its own, writing a
screenshot of each step into SHOTS_DIR.
"""
import os
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "ui", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import gui_driver as g  # noqa: E402
import tessera_e2e as e2e  # noqa: E402


def say(text):
    print("== " + text, flush=True)


def on_display(world):
    say("tessera on your display (close its window to end the demo)")
    env = dict(os.environ, **world.env())
    env.pop("LANG", None)  # the user's own locale on the user's own display
    if "LANG" in os.environ:
        env["LANG"] = os.environ["LANG"]
    rc = subprocess.run(["umockdev-wrapper", os.path.join(world.program, "tessera")],
                        env=env).returncode
    say("tessera ended with status %d" % rc)
    return rc


def walk_through(world, shots):
    say("no display: tessera under a private Xvfb, walking through it on its own")
    g.start_session(workdir=os.path.join(world.work, "gui"))
    try:
        app = world.launch()
        win = e2e.main_window(app)
        print("   window: %s" % win.get_name())
        print("   target printer: %s" % e2e.printer_combo(app).get_name())
        world.shot("opened")

        say("受信 (receive): the printer's settings into the window")
        g.click(g.find("push button", "受信", root=win))
        box = g.read_message_box(timeout=30, app=app)
        world.shot("receive-result")
        g.dismiss_message_box("OK", app=app)
        print("   %s: %s" % (box["title"], box["text"]))
        density = g.find("spin button", e2e.DENSITY1, root=win)
        print("   %s = %s" % (e2e.DENSITY1, g.get_value(density)))

        say("an edit: %s to 4, ラベルギャップ to 1.5" % e2e.DENSITY1)
        g.set_value(density, 4)
        g.set_value(g.find("spin button", "ラベルギャップ", root=win), 1.5)
        time.sleep(0.3)
        world.shot("edited")

        say("送信 (send): the window's settings into the printer")
        g.click(g.find("push button", "送信", root=win))
        box = g.read_message_box(timeout=30, app=app)
        world.shot("send-result")
        g.dismiss_message_box("OK", app=app)
        print("   %s: %s" % (box["title"], box["text"]))

        say("受信 again: the printer holds what was sent")
        g.set_value(density, 0)
        g.click(g.find("push button", "受信", root=win))
        box = g.read_message_box(timeout=30, app=app)
        g.dismiss_message_box("OK", app=app)
        print("   %s: %s; %s = %s" % (box["title"], box["text"], e2e.DENSITY1,
                                     g.get_value(density)))
        world.shot("received-again")

        say("終　了 (exit)")
        g.click(g.find("push button", "終　了", root=win))
        rc = app.wait_exit(30)
        print("   tessera ended with status %d" % rc)
        return rc
    finally:
        g.stop()


def main():
    bin_dir, shots = sys.argv[1], sys.argv[2]
    os.makedirs(shots, exist_ok=True)
    world = e2e.World(bin_dir, shots)
    try:
        say("a throwaway cupsd with a PLM730K queue, and the virtual printer on a fake USB bus")
        world.start()
        if os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"):
            return on_display(world)
        rc = walk_through(world, shots)
        say("screenshots of each step: %s" % shots)
        for name in sorted(os.listdir(shots)):
            print("   " + os.path.join(shots, name))
        return rc
    finally:
        world.stop()


if __name__ == "__main__":
    sys.exit(main())
