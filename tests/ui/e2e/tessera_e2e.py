#!/usr/bin/python3
"""End-to-end runs of the real tessera program, black-box, as an operator
would use it: Xvfb, a private D-Bus and accessibility bus (gui_driver), a
throwaway cupsd with a PLM730K queue, and the virtual printer on umockdev's
fake USB bus reached through the real libWirelet.so and libusb.

    tessera_e2e.py --bin BUILD/bin [--shots DIR] [--skip SCENARIO]... [SCENARIO ...]

Every scenario starts its own tessera and ends it; a failure names the
scenario and keeps going; the exit status is 1 when any failed. Scenarios
that save or load files, or need a print energy table of their own, run in
a program folder of their own (World.program_folder); the printer's settings
are arranged with tessera-cli (send --merge).
"""
import argparse
import csv
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import traceback
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import gui_driver as g  # noqa: E402

QUEUE = "PLM730K"
SERIAL = "NV730KE2E1"
# Further printers on the same fake bus; their queues exist only while the
# scenario that uses them runs, so every other one sees the one queue above.
FLEET = [("PLM730K-" + serial, serial) for serial in ("NV730KE2E2", "NV730KE2E3", "NV730KE2E4")]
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
        self.ppd = os.path.join(self.work, "plm730k.ppd")
        with open(os.path.join(ROOT, "data", "cups", "plm730k.ppd.in")) as f:
            text = f.read().replace("@NICKNAME@", "NORV PLM730K")
        with open(self.ppd, "w") as f:
            f.write(text)
        self.add_queue(QUEUE, SERIAL)
        # A program folder of our own, so that nothing is written beside the build.
        os.makedirs(self.program)
        self.link_program_files(self.program)
        env = dict(os.environ, TMPDIR=self.work)
        self.emulator = subprocess.Popen(
            [os.path.join(self.bin, "plm730k-emulator"), "--serial", SERIAL]
            + [word for _, serial in FLEET for word in ("--serial", serial)]
            + ["--no-drift", "--control", self.control], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            env=env, start_new_session=True, text=True)
        for line in self.emulator.stdout:
            if line.startswith("UMOCKDEV_DIR="):
                self.umockdev_dir = line.strip().split("=", 1)[1]
                break
        if not self.umockdev_dir:
            raise RuntimeError("the virtual printer did not start")
        g.wait_for(lambda: os.path.exists(self.control), 10, "emulator control socket")

    def add_queue(self, queue, serial):
        subprocess.run(["/usr/sbin/lpadmin", "-p", queue, "-E", "-v",
                        "usb://NORV/PLM730K?serial=" + serial, "-P", self.ppd],
                       check=True, capture_output=True)

    def remove_queue(self, queue):
        subprocess.run(["/usr/sbin/lpadmin", "-x", queue], check=True, capture_output=True)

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

    def settings(self, serial):
        """The setting commands printer `serial` holds now (its `state`)."""
        return json.loads(self.ctl("state " + serial)[len("ok "):])["settings"]

    def ctl(self, command):
        """One control command to the virtual printer; its answer line. A
        command that reads one printer's data reads the default printer's
        unless it names another; one that changes things goes to every
        printer unless it names one."""
        words = command.split()
        if words and words[0] in ("received", "state", "faults") and \
                words[-1] not in [SERIAL] + [serial for _, serial in FLEET]:
            command += " " + SERIAL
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

    def launch(self, program=None, args=()):
        program = program or self.program
        return g.launch(["umockdev-wrapper", os.path.join(program, "tessera")] + list(args),
                        env=dict(self.env(), TESSERA_PROGRAM_DIR=program), timeout=60)

    def link_program_files(self, folder, table=True):
        for name in os.listdir(self.bin):
            # The catalogues too, which tessera looks for in its program folder.
            if name.startswith("libWirelet.so") or \
                    name in ("wirelet.ini", "tessera", "locale", "translations") or \
                    (table and name == "PrintEnergyTable.bin"):
                os.symlink(os.path.join(self.bin, name), os.path.join(folder, name))

    def program_folder(self, name, table_rows=None):
        """A program folder of its own (tool settings, data folder), with the
        build's print energy table or one made of `table_rows` (CSV rows)."""
        folder = os.path.join(self.work, "prog-" + name)
        os.makedirs(folder)
        self.link_program_files(folder, table=table_rows is None)
        if table_rows is not None:
            text = os.path.join(folder, "table.csv")
            with open(text, "w", newline="") as f:
                f.write("\n".join(table_rows) + "\n")
            self.cli("energy", "import", text, "-o", os.path.join(folder, "PrintEnergyTable.bin"))
        return folder

    def cli(self, *args, program=None, check=True):
        """tessera-cli on the virtual printer's bus; its completed process."""
        env = dict(os.environ, **self.env())
        env["TESSERA_PROGRAM_DIR"] = program or self.program
        done = subprocess.run(["umockdev-wrapper", os.path.join(self.bin, "tessera-cli")]
                              + list(args), env=env, capture_output=True, text=True, timeout=60)
        if check and done.returncode != 0:
            raise AssertionError("tessera-cli %s: status %d\n%s%s" % (
                " ".join(args), done.returncode, done.stdout, done.stderr))
        return done

    def shot(self, what):
        if self.shots:
            self.shot_index += 1
            g.screenshot(os.path.join(self.shots, "%02d-%s.png" % (self.shot_index, what)))


def expect(cond, what):
    if not cond:
        raise AssertionError(what)


def is_main_title(title):
    # A setting file in use goes in front: "a.ini - PLM730K...".
    return title.startswith(TITLE_PREFIX) or (" - " + TITLE_PREFIX) in title


def main_window(app):
    return g.wait_for(lambda: next((w for w in app.windows() if is_main_title(w.get_name())),
                                   None), 10, "the main window")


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


def window_named(app, title, timeout=10):
    return g.wait_for(lambda: next((x for x in app.windows() if x.get_name() == title), None),
                      timeout, "the window %r" % title)


def no_box(app, wait=0.5):
    time.sleep(wait)
    boxes = [x.get_name() for x in app.windows() if x.get_role_name() == "alert"]
    expect(not boxes, "unexpected message box %r" % boxes)


def file_dialog(app, title, name, accept):
    """Qt's own file dialog: the name typed into its name box, then `accept`."""
    dialog = window_named(app, title)
    expect(g.find("combo box", "iniファイル (*.ini)", root=dialog) is not None, "filter")
    box = g.find("text", "ファイル名", root=dialog)
    g.key("ctrl+a", "BackSpace", acc=box)
    g.wait_for(lambda: g.get_value(box) == "", 3, "name box emptied")
    g.type_text(name, acc=box)
    g.click(g.find("push button", accept, root=dialog))
    g.wait_gone(dialog, 10)


def save_as(app, name):
    g.click(g.find("push button", "保　存", root=main_window(app)))
    file_dialog(app, "設定保存", name, "保存")


def load_from(app, name):
    g.click(g.find("push button", "読　込", root=main_window(app)))
    file_dialog(app, "設定読込", name, "開く")


def diff_rows(dialog):
    """(label, current, file) of every row of the load dialog's table."""
    table = g.find("table", "異なる設定", root=dialog)
    cells = [c.get_name() for c in g.find_all("table cell", root=table)]
    return [tuple(cells[i:i + 3]) for i in range(0, len(cells), 3)]


def file_values(w, path):
    """{(section, key): value} of a setting file, as tessera-cli shows it."""
    shown = json.loads(w.cli("show", "--json", path).stdout)
    return {(s["section"], s["key"]): s["value"] for s in shown["settings"]}


def open_detail(app, messages=(), shot=None):
    """The detail window through the access code dialog; the energy
    selection's boxes at opening must be exactly `messages` (their texts).
    `shot` is called while the first of them shows."""
    g.click(g.find("push button", "詳細設定", root=main_window(app)))
    dialog = window_named(app, "パスワード")
    g.focus(g.find("password text", root=dialog))
    g.type_text("mintcove")
    g.key("Return")
    for text in messages:
        box = g.read_message_box(timeout=20, app=app)
        expect(box["title"] == "エラー" and box["text"] == text, "opening box %r, wanted %r"
               % (box, text))
        if shot is not None:
            shot()
            shot = None
        g.dismiss_message_box("OK", app=app)
    detail = window_named(app, "詳細設定", 20)
    no_box(app)
    return detail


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


def save_setting_file(w):
    program = w.program_folder("save")
    app = w.launch(program)
    win = main_window(app)
    g.set_value(g.find("spin button", DENSITY1, root=win), 3)
    g.set_value(g.find("spin button", "カット位置", root=win), -1.5)
    # No suffix typed: the dialog adds ".ini".
    save_as(app, "kept")
    path = os.path.join(program, "Data", "kept.ini")
    expect(os.path.exists(path), "no %s" % path)
    values = file_values(w, path)
    expect(values[("PrintConcentration", "HEAD1")] == 3 and
           values[("PositionRevisionEtc", "Cut")] == -1.5, "saved values %r" % values)
    expect(w.cli("check", path, check=False).returncode == 0, "saved file not whole")
    g.wait_for(lambda: main_window(app).get_name().startswith("kept.ini - " + TITLE_PREFIX), 5,
               "title with the file (%r)" % main_window(app).get_name())
    # The next dialog starts beside the file.
    with open(os.path.join(program, "SettingTool.dat"), encoding="utf-8", errors="replace") as f:
        expect("Data=" + os.path.join(program, "Data") in f.read(), "folder remembered")
    # Saved: nothing to ask about.
    close(app)


def load_with_diff(w):
    program = w.program_folder("load")
    app = w.launch(program)
    win = main_window(app)
    density = g.find("spin button", DENSITY1, root=win)
    cut = g.find("spin button", "カット位置", root=win)
    job_cut = g.find("check box", "ジョブカット", root=win)
    saved = (g.get_value(density), g.get_value(cut), g.get_value(job_cut))
    save_as(app, "base.ini")
    edited = (saved[0] + 2, saved[1] + 0.5, not saved[2])
    for box, value in zip((density, cut, job_cut), edited):
        g.set_value(box, value)

    def on_off(v):
        return "有効" if v else "無効"
    expected = [(DENSITY1, "%d" % edited[0], "%d" % saved[0]),
                ("カット位置", "%.1fmm" % edited[1], "%.1fmm" % saved[1]),
                ("ジョブカット", on_off(edited[2]), on_off(saved[2]))]
    load_from(app, "base.ini")
    dialog = window_named(app, "読込内容の確認")
    expect(sorted(diff_rows(dialog)) == sorted(expected), "rows %r" % diff_rows(dialog))
    w.shot("load-diff")
    g.click(g.find("push button", "キャンセル", root=dialog))
    g.wait_gone(dialog, 10)
    now = tuple(g.get_value(x) for x in (density, cut, job_cut))
    expect(now == edited, "cancel kept %r, window shows %r" % (edited, now))

    load_from(app, "base.ini")
    dialog = window_named(app, "読込内容の確認")
    g.click(g.find("push button", "読み込む", root=dialog))
    g.wait_gone(dialog, 10)
    no_box(app)
    now = tuple(g.get_value(x) for x in (density, cut, job_cut))
    expect(now == saved, "file holds %r, window shows %r" % (saved, now))
    expect(main_window(app).get_name().startswith("base.ini - "), "title after the load")

    # The window now equals the file: it loads without a dialog.
    load_from(app, "base.ini")
    no_box(app, wait=1.0)
    expect(not [x for x in app.windows() if x.get_role_name() == "dialog"], "a dialog opened")
    close(app)


NOT_SET = "使用ラベル／リボンが未設定です。"
NO_RECORD = "一致する使用ラベル／リボンがありません。"
NO_RIBBON = "一致するリボンがありません。"
SET_THEM = "\n使用ラベルと使用リボンを設定してください。"
RECEIVED = "データの受信が正常に終了しました。"

# The printer's two energy records (serial numbers of the build's table:
# 標準ラベル 1 黒, 2 赤, 3 青; 光沢ラベル 4 黒, 5 赤; 耐熱ラベル 6 樹脂黒),
# the table in the program folder (None: the build's; else the serial
# numbers it keeps), how the window gets the printer's choice (received, or
# through a file the command-line tool saved), the boxes of the receive and
# of the detail window's opening, and the paper and ribbons it then shows.
ENERGY_CASES = [
    ("one paper", (1, 2), None, "receive", [RECEIVED], [], "標準ラベル", ("黒リボン", "赤リボン")),
    ("energies of no record", (1, 2), (1, 3, 4, 5, 6), "receive",
     ["旧設定ツールから送信された可能性のあるデータを受信しました。",
      "一致する印字エネルギーテーブルがありません。"], [NOT_SET], "標準ラベル",
     ("黒リボン", "青リボン")),
    ("serial number of no record", (1, 2), (1, 3, 4, 5, 6), "file", [], [NO_RECORD],
     "標準ラベル", ("黒リボン", "青リボン")),
    ("two papers, ribbons by name", (1, 4), None, "receive", [RECEIVED], [NO_RIBBON],
     "標準ラベル", ("黒リボン", "黒リボン")),
    ("two papers, a ribbon the first lacks", (1, 6), None, "receive", [RECEIVED],
     [NO_RIBBON, NO_RIBBON], "標準ラベル", ("黒リボン", "赤リボン")),
]


def table_rows(w, keep):
    """The build's table as CSV lines, with only the records `keep`."""
    lines = w.cli("energy", "export", os.path.join(w.bin, "PrintEnergyTable.bin"), "--csv",
                  "-").stdout.splitlines()
    rows = [line for line in lines[2:] if int(next(csv.reader([line]))[1]) in keep]
    return lines[:2] + rows


def printer_holds(w, serials, more=""):
    """The printer's settings name these two energy records (with their
    energies), and take the ini lines `more` over."""
    path = os.path.join(w.work, "merged.ini")
    with open(path, "w") as f:
        f.write("[PrintEnergyTable]\nRibbonTypeHead1=%d\nRibbonTypeHead2=%d\n" % serials + more)
    w.cli("send", "--merge", "--printer", QUEUE, path)


def energy_choice(detail):
    """(paper, (ribbon 1, ribbon 2)) shown: the window's only lists, in order."""
    paper, first, second = [c.get_name() for c in g.find_all("combo box", root=detail)]
    return paper, (first, second)


def detail_energy_messages(w):
    held = None
    for case, serials, keep, route, received, messages, paper, ribbons in ENERGY_CASES:
        try:
            if serials != held:
                printer_holds(w, serials)
                held = serials
            program = w.program_folder(re.sub(r"\W+", "-", case),
                                       None if keep is None else table_rows(w, keep))
            if route == "file":
                os.makedirs(os.path.join(program, "Data"))
                w.cli("receive", "--printer", QUEUE, "-o",
                      os.path.join(program, "Data", "printer.ini"))
            app = w.launch(program)
            win = main_window(app)
            if route == "receive":
                g.click(g.find("push button", "受信", root=win))
                for text in received:
                    box = g.read_message_box(timeout=30, app=app)
                    expect(box["text"] == text, "receive box %r, wanted %r" % (box, text))
                    g.dismiss_message_box("OK", app=app)
            else:
                load_from(app, "printer.ini")
                # Energies come from the table, so a file naming a record the
                # table lacks no longer matches its stored commands.
                box = g.read_message_box(app=app)
                expect(box["text"].startswith("設定ファイルが壊れています。"), "box %r" % box)
                g.dismiss_message_box("OK", app=app)
                g.dismiss_message_box("はい", title="確認", app=app)
                g.click(g.find("push button", "読み込む", root=window_named(app, "読込内容の確認")))
            name = re.sub(r"\W+", "-", case)
            detail = open_detail(app, [m + SET_THEM for m in messages],
                                 shot=lambda: w.shot("detail-box-" + name))
            if messages:
                w.shot("detail-" + name)
            shown = energy_choice(detail)
            expect(shown == (paper, ribbons), "shows %r" % (shown,))
            update = g.find("push button", "更新", root=detail)
            expect(("enabled" in g.states(update)) == bool(messages), "更新 %r" % g.states(update))
            if messages:
                # The corrected choice taken over opens without a message.
                g.click(update)
                g.wait_for(lambda: "enabled" not in g.states(update), 5, "更新 disabled")
                g.click(g.find("push button", "閉じる", root=detail))
                g.wait_gone(detail, 15)
                detail = open_detail(app)
                shown = energy_choice(detail)
                expect(shown == (paper, ribbons), "after 更新 shows %r" % (shown,))
            g.click(g.find("push button", "閉じる", root=detail))
            g.wait_gone(detail, 15)
            close(app, answer_question=None if route == "receive" and not messages else "はい")
        except Exception as e:
            raise AssertionError("case %r: %s" % (case, e)) from e


def default_paper(w):
    """Width and height in points of the default page of the queue's PPD."""
    with open(os.path.join(w.work, "plm730k.ppd")) as f:
        ppd = f.read()
    name = re.search(r"^\*DefaultPageSize: *(\S+)", ppd, re.M).group(1)
    return re.search(r'^\*PaperDimension %s[/:][^"]*"(\S+) (\S+)"' % re.escape(name), ppd,
                     re.M).groups()


def test_print(w):
    # What the printer holds, not what the window shows, goes on the page.
    printer_holds(w, (1, 2), "[PrintConcentration]\nHEAD1=2\nHEAD2=-1\n")
    jobs = os.path.join(w.cups, "jobs", QUEUE)
    before = set(os.listdir(jobs)) if os.path.isdir(jobs) else set()
    app = w.launch()
    win = main_window(app)
    density = g.find("spin button", DENSITY1, root=win)
    g.set_value(density, 5)
    button = g.find("push button", "テスト印字", root=win)

    def print_dialog():
        g.wait_for(lambda: "enabled" in g.states(button), 10, "テスト印字 enabled")
        g.click(button)
        box = g.read_message_box(timeout=30, app=app)
        expect(box["text"] == RECEIVED, "receive box %r" % box)
        g.dismiss_message_box("OK", app=app)
        dialog = window_named(app, "印刷", 20)
        queue = g.find("combo box", label="名前", root=dialog)
        expect(queue.get_name() == QUEUE, "print dialog offers %r" % queue.get_name())
        return dialog

    # Cancelled: nothing goes to the queue (the one job below proves it).
    dialog = print_dialog()
    g.click(g.find("push button", "キャンセル", root=dialog))
    g.wait_gone(dialog, 10)
    dialog = print_dialog()
    w.shot("print-dialog")
    g.click(g.find("push button", "印刷", root=dialog))
    g.wait_gone(dialog, 10)

    def kept():
        return [n for n in set(os.listdir(jobs)) - before if n.endswith(".pdf")] \
            if os.path.isdir(jobs) else []
    g.wait_for(kept, 60, "the job on the queue")
    time.sleep(0.5)
    expect(len(kept()) == 1, "jobs kept: %r" % kept())
    document = os.path.join(jobs, kept()[0])
    with open(re.sub(r"\.pdf$", ".info", document), encoding="utf-8") as f:
        expect("title=テスト印字\n" in f.read(), "job not named after the button")
    # Every page on the queue's default label, the lines flowing over them.
    info = subprocess.run(["pdfinfo", "-f", "1", "-l", "999", document], check=True,
                          capture_output=True, text=True).stdout
    sizes = re.findall(r"^Page +\d+ size: +(.*?) pts", info, re.M)
    label = "%s x %s" % default_paper(w)
    expect(len(sizes) > 1 and set(sizes) == {label}, "pages %r, label %s" % (sizes, label))
    if w.shots:
        w.shot_index += 1
        subprocess.run(["pdftoppm", "-r", "200", "-f", "1", "-l", "2", "-png", document,
                        os.path.join(w.shots, "%02d-test-page" % w.shot_index)], check=True)
    text = subprocess.run(["pdftotext", "-layout", document, "-"], check=True,
                          capture_output=True, text=True).stdout
    # The font's glyphs may read back as compatibility forms (radicals for
    # kanji): compare both sides in NFKC.
    lines = [unicodedata.normalize("NFKC", line.strip()) for line in text.splitlines()
             if ": " in line]
    expect(len(lines) == 16 + 40, "%d lines:\n%s" % (len(lines), "\n".join(lines)))
    for line in ("センサー選択: 反射", "印字濃度: 2/-1", "紙送り停止位置: 0.0",
                 "プリンタモード: 連続印字", "使用ラベルの種類: 標準ラベル",
                 "使用リボンの種類: 黒リボン/赤リボン", "予約 １６: 0"):
        expect(unicodedata.normalize("NFKC", line) in lines,
               "no line %r in:\n%s" % (line, "\n".join(lines)))
    expect(lines[0].startswith("センサー選択") and lines[-1].startswith("予約 16"),
           "order of the lines")
    # No box while spooling, the edit not sent is still in the window, and
    # the button is back.
    no_box(app)
    expect(g.get_value(density) == 5, "window density %r" % g.get_value(density))
    g.wait_for(lambda: "enabled" in g.states(button), 10, "テスト印字 enabled again")
    close(app, answer_question="はい")


ENGLISH_TITLE_PREFIX = "PLM730K Printer Setting Tool Ver1.7."
ENGLISH_DENSITY1 = "Print darkness: print block 1"
ENGLISH_TEMP1 = "Temperature (°C) print block 1"


def japanese_names(root):
    """The accessible names under `root` that hold Japanese, but for the
    data the window shows as stored (paper and ribbon names of the table)."""
    def japanese(text):
        return any(0x3000 <= ord(c) <= 0x30FF or 0x4E00 <= ord(c) <= 0x9FFF
                   or 0xFF00 <= ord(c) <= 0xFFEF for c in text)
    found = []
    for a in g.find_all(root=root):
        name = g._safe(a.get_name)
        if japanese(name) and a.get_role_name() not in ("list item", "combo box"):
            found.append("%s %r" % (a.get_role_name(), name))
    return found


def english_walk_through(w):
    """Receive, edit, send, the detail window and the sensor window with
    --lang en, by the English names assistive technology reads."""
    w.ctl("clear")
    w.ctl("sensor 1 25")
    app = w.launch(args=["--lang", "en"])
    win = g.wait_for(lambda: next((x for x in app.windows()
                                   if x.get_name().startswith(ENGLISH_TITLE_PREFIX)), None),
                     10, "the English main window")
    expect(not japanese_names(win), "Japanese in the main window: %s" % japanese_names(win))
    expect(g.find("combo box", label="Printer", root=win), "the printer list by its label")

    g.click(g.find("push button", "Receive", root=win))
    box = g.read_message_box(timeout=30, app=app)
    g.dismiss_message_box("OK", app=app)
    expect(box["title"] == "Receive result" and
           "The data was received successfully." in box["text"], "receive box %r" % box)
    density = g.find("spin button", ENGLISH_DENSITY1, root=win)
    new = 4 if g.get_value(density) != 4 else 3
    g.set_value(density, new)
    g.click(g.find("push button", "Send", root=win))
    box = g.read_message_box(timeout=30, app=app)
    g.dismiss_message_box("OK", app=app)
    expect(box["title"] == "Send result" and "The data was sent successfully." in box["text"],
           "send box %r" % box)
    w.shot("english-sent")

    g.click(g.find("push button", "Detail settings", root=win))
    dialog = window_named(app, "Password")
    g.focus(g.find("password text", root=dialog))
    g.type_text("mintcove")
    g.key("Return")
    detail = window_named(app, "Detail settings", 20)
    no_box(app)
    expect(not japanese_names(detail), "Japanese in the detail window: %s"
           % japanese_names(detail))
    w.shot("english-detail")
    g.click(g.find("push button", "Close", root=detail))
    g.wait_gone(detail, 10)

    g.click(g.find("push button", "Sensor check", root=win))
    sensors = window_named(app, "Sensor check", 20)
    temperature = g.find("text", ENGLISH_TEMP1, root=sensors)
    g.wait_for(lambda: g.get_value(temperature) == "25", 10,
               "the temperature (shows %r)" % g.get_value(temperature))
    expect(not japanese_names(sensors), "Japanese in the sensor window: %s"
           % japanese_names(sensors))
    w.shot("english-sensor")
    g.click(g.find("push button", "Close", root=sensors))
    g.wait_gone(sensors, 10)

    # The printer holds what was sent.
    g.set_value(density, 0)
    g.click(g.find("push button", "Receive", root=win))
    g.read_message_box(timeout=30, app=app)
    g.dismiss_message_box("OK", app=app)
    expect(g.get_value(density) == new,
           "printer holds %r, window shows %r" % (new, g.get_value(density)))
    g.close_window(win)
    rc = app.wait_exit(30)
    expect(rc == 0, "exit status %s" % rc)


def batch_send(w):
    """一括送信… over four printers: three chosen (one of them with the
    keyboard), one of those ignoring setting writes; the rows tell, and the
    printers hold what they took."""
    w.ctl("clear")
    ignoring = FLEET[1][1]
    w.ctl("fault ignore-writes,printer=" + ignoring)
    serials = [SERIAL] + [serial for _, serial in FLEET]
    for queue, serial in FLEET:
        w.add_queue(queue, serial)
    try:
        before = {serial: w.settings(serial) for serial in serials}
        app = w.launch()
        win = main_window(app)
        combo = printer_combo(app)
        g.select_item(combo, QUEUE)
        receive(app)
        density = g.find("spin button", DENSITY1, root=win)
        g.set_value(density, 4 if g.get_value(density) != 4 else 3)

        g.click(g.find("push button", "一括送信…", root=win))
        dialog = window_named(app, "一括送信")
        rows = g.find("panel", "送信先プリンター", root=dialog)
        boxes = {queue: g.find("check box", queue, root=rows) for queue, _ in [(QUEUE, SERIAL)]
                 + FLEET}
        expect(g.get_value(boxes[QUEUE]), "the window's printer is checked at first")
        expect(not any(g.get_value(boxes[q]) for q, _ in FLEET), "the others are not")
        g.click(boxes[FLEET[0][0]])
        # The keyboard alone: focus, space.
        g.key("space", acc=boxes[FLEET[1][0]])
        g.wait_for(lambda: g.get_value(boxes[FLEET[1][0]]), 5, "checked by the space bar")
        g.click(g.find("push button", "送信", root=dialog))

        def state(queue):
            return g.find("label", description=queue + "の状態", root=rows).get_name()
        chosen = [QUEUE, FLEET[0][0], FLEET[1][0]]
        g.wait_for(lambda: all(state(q) in ("完了", "未反映", "失敗") for q in chosen), 60,
                   "every chosen row ended")
        expect(g.find("push button", "閉じる", root=dialog, state="enabled") is not None,
               "閉じる back after the run")
        got = {q: state(q) for q, _ in [(QUEUE, SERIAL)] + FLEET}
        expect(got == {QUEUE: "完了", FLEET[0][0]: "完了", FLEET[1][0]: "未反映",
                       FLEET[2][0]: ""}, "row states %r" % got)
        described = boxes[FLEET[1][0]].get_description()
        expect(described.startswith("未反映：プリンターに反映されなかった設定があります。")
               and DENSITY1 in described, "the not-taken row says %r" % described)
        expect(boxes[QUEUE].get_description() == "完了：データの送信が正常に終了しました。",
               "the done row says %r" % boxes[QUEUE].get_description())
        w.shot("batch-send")

        after = {serial: w.settings(serial) for serial in serials}
        expect(after[SERIAL] == after[FLEET[0][1]] and after[SERIAL] != before[FLEET[0][1]],
               "both chosen printers hold the window's settings")
        expect(after[ignoring] == before[ignoring], "the ignoring printer kept its settings")
        expect(after[FLEET[2][1]] == before[FLEET[2][1]], "the printer not chosen is untouched")
        g.click(g.find("push button", "閉じる", root=dialog))
        g.wait_gone(dialog, 10)
        close(app)  # nothing to ask: the settings went out
    finally:
        for queue, _ in FLEET:
            w.remove_queue(queue)
        w.ctl("clear")


SCENARIOS = [start_and_title, receive_edit_send, unplug_and_plug, silent_printer,
             second_instance, access_dialog, unsaved_changes_are_asked_about, missing_table,
             missing_wirelet, save_setting_file, load_with_diff,
             detail_energy_messages, test_print, english_walk_through, batch_send]


def main(scenarios=None):
    scenarios = SCENARIOS if scenarios is None else scenarios
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--shots")
    parser.add_argument("--skip", action="append", default=[], metavar="SCENARIO",
                        help="leave this scenario out (another test entry runs it)")
    parser.add_argument("scenarios", nargs="*")
    args = parser.parse_args()
    chosen = [s for s in scenarios if (not args.scenarios or s.__name__ in args.scenarios)
              and s.__name__ not in args.skip]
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
