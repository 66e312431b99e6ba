#!/usr/bin/python3
"""End-to-end runs of the real tessera program, black-box, as an operator
would use it: Xvfb, a private D-Bus and accessibility bus (gui_driver), a
throwaway cupsd with a PLM730K queue, and the virtual printer on umockdev's
fake USB bus reached through the real libWirelet.so and libusb.

    tessera_e2e.py --bin BUILD/bin [--shots DIR] [SCENARIO ...]

Every scenario starts its own tessera and ends it; a failure names the
scenario and keeps going; the exit status is 1 when any failed.
"""
import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import gui_driver as g  # noqa: E402

QUEUE = "PLM730K"
SERIAL = "NV730KE2E1"
TITLE_PREFIX = "PLM730Kプリンタ設定ツール Ver1.7."
DENSITY1 = "印字濃度：印字ブロック１"


class World:
    """The printer, the spooler and the program folder shared by the scenarios."""

    def __init__(self, bin_dir, shots):
        self.bin = os.path.abspath(bin_dir)
        self.shots = shots
        self.work = tempfile.mkdtemp(prefix="te2e.", dir="/tmp")
        self.cups = os.path.join(self.work, "cups")
        self.control = os.path.join(self.work, "ctl")
        self.emulator = None
        self.umockdev_dir = None
        self.program = os.path.join(self.work, "program")
        self.shot_index = 0

    def start(self):
        out = subprocess.run([os.path.join(ROOT, "tests", "support", "cups-sandbox"), "start",
                              self.cups], check=True, capture_output=True, text=True).stdout
        os.environ["CUPS_SERVER"] = out.strip().split("=", 1)[1]
        ppd = os.path.join(self.work, "plm730k.ppd")
        with open(os.path.join(ROOT, "data", "cups", "plm730k.ppd.in")) as f:
            text = f.read().replace("@NICKNAME@", "NORV PLM730K")
        with open(ppd, "w") as f:
            f.write(text)
        subprocess.run(["lpadmin", "-p", QUEUE, "-E", "-v",
                        "usb://NORV/PLM730K?serial=" + SERIAL, "-P", ppd],
                       check=True, capture_output=True)
        # A program folder of our own, so that nothing is written beside the build.
        os.makedirs(self.program)
        for name in os.listdir(self.bin):
            if name.startswith("libWirelet.so") or name in ("wirelet.ini", "PrintEnergyTable.bin",
                                                            "tessera"):
                os.symlink(os.path.join(self.bin, name), os.path.join(self.program, name))
        env = dict(os.environ, TMPDIR=self.work)
        self.emulator = subprocess.Popen(
            [os.path.join(self.bin, "plm730k-emulator"), "--serial", SERIAL, "--no-drift",
             "--control", self.control], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            env=env, start_new_session=True, text=True)
        for line in self.emulator.stdout:
            if line.startswith("UMOCKDEV_DIR="):
                self.umockdev_dir = line.strip().split("=", 1)[1]
                break
        if not self.umockdev_dir:
            raise RuntimeError("the virtual printer did not start")
        g.wait_for(lambda: os.path.exists(self.control), 10, "emulator control socket")

    def stop(self):
        if self.emulator is not None:
            try:
                self.ctl("quit")
            except OSError:
                pass
            try:
                self.emulator.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.emulator.pid, 9)
                self.emulator.wait()
        subprocess.run([os.path.join(ROOT, "tests", "support", "cups-sandbox"), "stop",
                        self.cups], capture_output=True)
        shutil.rmtree(self.work, ignore_errors=True)

    def ctl(self, command):
        """One control command to the virtual printer; its answer line."""
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(10)
            s.connect(self.control)
            s.sendall((command + "\n").encode())
            answer = b""
            while not answer.endswith(b"\n"):
                chunk = s.recv(65536)
                if not chunk:
                    break
                answer += chunk
        answer = answer.decode().strip()
        if not answer.startswith("ok"):
            raise AssertionError("emulator %r: %s" % (command, answer))
        return answer

    def env(self):
        return {"TESSERA_PROGRAM_DIR": self.program, "UMOCKDEV_DIR": self.umockdev_dir,
                "TMPDIR": self.work, "LANG": "C.UTF-8",
                "ASAN_OPTIONS": "detect_leaks=0:verify_asan_link_order=0"}

    def launch(self):
        return g.launch(["umockdev-wrapper", os.path.join(self.program, "tessera")],
                        env=self.env(), timeout=60)

    def shot(self, what):
        if self.shots:
            self.shot_index += 1
            g.screenshot(os.path.join(self.shots, "%02d-%s.png" % (self.shot_index, what)))


def expect(cond, what):
    if not cond:
        raise AssertionError(what)


def main_window(app):
    return g.wait_for(lambda: next((w for w in app.windows()
                                    if w.get_name().startswith(TITLE_PREFIX)), None),
                      10, "the main window")


def printer_combo(app):
    return g.find("combo box", label="対象プリンター", root=main_window(app))


def close(app, answer_question=None):
    g.close_window(main_window(app))
    if answer_question is not None:
        box = g.read_message_box(app=app)
        expect(box["title"] == "確認", "question %r" % box)
        g.dismiss_message_box(answer_question, app=app)
    rc = app.wait_exit(30)
    expect(rc == 0, "exit status %s" % rc)


def receive(app, title="受信結果"):
    g.click(g.find("push button", "受信", root=main_window(app)))
    box = g.read_message_box(timeout=30, app=app)
    g.dismiss_message_box("OK", app=app)
    expect(box["title"] == title, "receive box %r" % box)
    return box


# --- scenarios -----------------------------------------------------------------

def start_and_title(w):
    app = w.launch()
    win = main_window(app)
    expect(win.get_name().startswith(TITLE_PREFIX), "title %r" % win.get_name())
    rev = win.get_name()[len(TITLE_PREFIX):]
    expect(rev.isdigit(), "revision in title %r" % win.get_name())
    combo = printer_combo(app)
    expect(combo.get_name() == QUEUE, "only queue chosen at opening, shows %r" % combo.get_name())
    w.shot("main-window")
    close(app)


def receive_edit_send(w):
    w.ctl("clear")
    app = w.launch()
    win = main_window(app)
    box = receive(app)
    expect("データの受信が正常に終了しました。" in box["text"], "receive text %r" % box)
    density = g.find("spin button", DENSITY1, root=win)
    before = g.get_value(density)
    w.shot("received")
    new = 4 if before != 4 else 3
    g.set_value(density, new)
    g.click(g.find("push button", "送信", root=win))
    box = g.read_message_box(timeout=30, app=app)
    w.shot("sent")
    g.dismiss_message_box("OK", app=app)
    expect(box["title"] == "送信結果", "send box %r" % box)
    # Back to something else in the window, then the printer tells what it holds.
    g.set_value(density, 0)
    receive(app)
    expect(g.get_value(density) == new,
           "printer holds %r, window shows %r" % (new, g.get_value(density)))
    close(app)


def unplug_and_plug(w):
    app = w.launch()
    combo = printer_combo(app)
    expect(combo.get_name() == QUEUE, "chosen at opening")
    w.ctl("unplug")
    g.wait_for(lambda: combo.get_name() == "***未登録***", 20, "list without the printer")
    expect("enabled" not in g.states(combo), "list disabled without printers")
    w.shot("unplugged")
    w.ctl("plug")
    g.wait_for(lambda: combo.get_name() == QUEUE, 20, "the printer back in the list")
    close(app)


def silent_printer(w):
    w.ctl("clear")
    w.ctl("fault silent,on=settings,times=5")
    app = w.launch()
    win = main_window(app)
    g.click(g.find("push button", "受信", root=win))
    time.sleep(0.5)
    # While the worker waits for the printer the window answers at once.
    worst = 0.0
    for _ in range(10):
        t = time.monotonic()
        send = g.find("push button", "送信", root=win, timeout=2)
        send.clear_cache()
        g.states(send)
        worst = max(worst, time.monotonic() - t)
        time.sleep(0.2)
    expect(worst < 1.0, "window took %.2f s to answer while waiting" % worst)
    expect("enabled" not in g.states(g.find("push button", "受信", root=win)),
           "receive disabled while receiving")
    w.shot("waiting-for-printer")
    box = g.read_message_box(timeout=30, app=app)
    g.dismiss_message_box("OK", app=app)
    expect(box["text"] == "データの受信に失敗しました。", "silent printer box %r" % box)
    w.ctl("clear")
    close(app)


def second_instance(w):
    first = w.launch()
    main_window(first)
    second = g.launch(["umockdev-wrapper", os.path.join(w.program, "tessera")],
                      env=w.env(), timeout=60)
    box = g.read_message_box(app=second)
    expect(box["title"] == "エラー" and "既に起動しています！" in box["text"],
           "second instance box %r" % box)
    w.shot("second-instance")
    g.dismiss_message_box("OK", app=second)
    expect(second.wait_exit(20) == 0, "second instance exit status")
    expect(main_window(first) is not None, "first instance still there")
    close(first)


def access_dialog(w):
    app = w.launch()
    win = main_window(app)
    g.click(g.find("push button", "詳細設定", root=win))
    dialog = g.wait_for(lambda: next((x for x in app.windows() if x.get_name() == "パスワード"),
                                     None), 10, "the access code dialog")
    # Typed for real (the box masks its text, so nothing to read back).
    g.focus(g.find("password text", root=dialog))
    g.type_text("mintcove")
    w.shot("access-code")
    g.key("Return")
    # The right code opens the detail window on the start-up energy choice:
    # no message, nothing to take over, so it closes without a question.
    detail = g.wait_for(lambda: next((x for x in app.windows() if x.get_name() == "詳細設定"),
                                     None), 20, "the detail window")
    expect(not [x for x in app.windows() if x.get_role_name() == "alert"], "no box at opening")
    w.shot("detail")
    g.click(g.find("push button", "閉じる", root=detail))
    g.wait_gone(detail, 15)
    # A wrong code: the dialog closes and nothing opens.
    g.click(g.find("push button", "詳細設定", root=win))
    dialog = g.wait_for(lambda: next((x for x in app.windows() if x.get_name() == "パスワード"),
                                     None), 10, "the access code dialog again")
    g.focus(g.find("password text", root=dialog))
    g.type_text("mintcovE")
    g.key("Return")
    g.wait_gone(dialog, 15)
    time.sleep(0.5)
    expect(not [x for x in app.windows() if x.get_role_name() == "alert"], "no box after a wrong code")
    close(app)


def unsaved_changes_are_asked_about(w):
    app = w.launch()
    win = main_window(app)
    g.set_value(g.find("spin button", "カット位置", root=win), 1.5)
    g.close_window(win)
    box = g.read_message_box(app=app)
    # Qt's own buttons speak Japanese.
    expect(box["title"] == "確認" and {g._norm(b) for b in box["buttons"]} == {"はい", "いいえ"},
           "question %r" % box)
    w.shot("unsaved-question")
    g.dismiss_message_box("いいえ", app=app)
    expect(main_window(app) is not None, "still open after いいえ")
    close(app, answer_question="はい")


def start_without(w, left_out):
    """Starts tessera from a program folder that lacks the files `left_out`."""
    folder = os.path.join(w.work, "without-" + left_out[0])
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(w.program):
        if name not in left_out and not os.path.exists(os.path.join(folder, name)):
            os.symlink(os.path.realpath(os.path.join(w.program, name)),
                       os.path.join(folder, name))
    env = dict(w.env(), TESSERA_PROGRAM_DIR=folder)
    return g.launch(["umockdev-wrapper", os.path.join(folder, "tessera")], env=env, timeout=60)


def expect_failed_start(app, texts):
    for text in texts:
        box = g.read_message_box(app=app)
        expect(box["title"] == "エラー" and (text is None or box["text"] == text),
               "start-up box %r, wanted %r" % (box, text))
        expect(not [x for x in app.windows() if x.get_name().startswith(TITLE_PREFIX)],
               "no main window after a start-up failure")
        g.dismiss_message_box("OK", app=app)
    rc = app.wait_exit(20)
    expect(rc == 1, "exit status after a start-up failure: %s" % rc)


def missing_table(w):
    expect_failed_start(start_without(w, ["PrintEnergyTable.bin"]),
                        ["印字エネルギーテーブルが存在しません。"])


def missing_wirelet(w):
    libraries = [n for n in os.listdir(w.program) if n.startswith("libWirelet.so")]
    # The loader's own reason first (its text is the system's), then ours.
    expect_failed_start(start_without(w, libraries), [None, "Wireletの読込に失敗しました。"])


SCENARIOS = [start_and_title, receive_edit_send, unplug_and_plug, silent_printer,
             second_instance, access_dialog, unsaved_changes_are_asked_about, missing_table,
             missing_wirelet]


def main(scenarios=None):
    scenarios = SCENARIOS if scenarios is None else scenarios
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--shots")
    parser.add_argument("scenarios", nargs="*")
    args = parser.parse_args()
    chosen = [s for s in scenarios if not args.scenarios or s.__name__ in args.scenarios]
    if args.shots:
        os.makedirs(args.shots, exist_ok=True)
    world = World(args.bin, args.shots)
    failed = []
    try:
        world.start()
        g.start_session(workdir=os.path.join(world.work, "gui"))
        for scenario in chosen:
            t = time.monotonic()
            try:
                scenario(world)
                print("PASS %s (%.1f s)" % (scenario.__name__, time.monotonic() - t), flush=True)
            except Exception:  # noqa: BLE001 - report and go on with the next
                failed.append(scenario.__name__)
                print("FAIL %s\n%s" % (scenario.__name__, traceback.format_exc()), flush=True)
                for app in list(g.session().apps):
                    print("--- output of pid %d ---\n%s" % (app.pid, app.output()[-3000:]))
                    app.kill()
    finally:
        g.stop()
        world.stop()
    if failed:
        print("failed: " + " ".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
