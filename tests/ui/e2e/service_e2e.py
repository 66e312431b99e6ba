#!/usr/bin/python3
"""End-to-end runs of the service windows of the real tessera program
(sensor check, counters, firmware update, printer log), black-box through
the accessibility bus, on the world of tessera_e2e.py: Xvfb, a throwaway
cupsd with the PLM730K queue, the virtual printer on umockdev reached
through the real libWirelet.so and libusb, whose control socket changes
readings and counters, stages faults and tells what it received.

    service_e2e.py --bin BUILD/bin [--shots DIR] [SCENARIO ...]
"""
import glob
import json
import os
import re
import subprocess
import sys
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import tessera_e2e as t  # noqa: E402
from tessera_e2e import expect, g, main_window  # noqa: E402

SCREEN = (1280, 800)  # gui_driver's Xvfb screen


# --- helpers -----------------------------------------------------------------

def desktop(w):
    """The desktop folder the program sees (XDG user dirs), made on first use."""
    folder = os.path.join(w.work, "desktop")
    config = os.path.join(w.work, "xdg-config")
    if not os.path.isdir(config):
        os.makedirs(folder)
        os.makedirs(config)
        with open(os.path.join(config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DESKTOP_DIR="%s"\n' % folder)
    return folder, config


def launch(w):
    _, config = desktop(w)
    env = dict(w.env(), XDG_CONFIG_HOME=config)
    return g.launch(["umockdev-wrapper", os.path.join(w.program, "tessera")], env=env,
                    timeout=60)


def window(app, title, timeout=20):
    return g.wait_for(lambda: next((x for x in app.windows() if x.get_name() == title), None),
                      timeout, "the window %r" % title)


def shot(w, what, *windows):
    """A PNG of the screen where `windows` lie."""
    if not w.shots:
        return
    w.shot_index += 1
    path = os.path.join(w.shots, "%02d-%s.png" % (w.shot_index, what))
    time.sleep(0.2)  # the last paint
    g.screenshot(path)
    boxes = [x.get_extents(g.Atspi.CoordType.SCREEN) for x in windows]
    left, top = min(b.x for b in boxes), min(b.y for b in boxes)
    right = max(b.x + b.width for b in boxes)
    bottom = max(b.y + b.height for b in boxes)
    subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (right - left, bottom - top, left, top),
                    "+repage", path], check=True)


def enter_code(app, code):
    dialog = window(app, "パスワード", 10)
    g.focus(g.find("password text", root=dialog))
    g.type_text(code)
    g.key("Return")
    g.wait_gone(dialog, 15)


def open_detail(app):
    g.click(g.find("push button", "詳細設定", root=main_window(app)))
    enter_code(app, "mintcove")
    return window(app, "詳細設定")


def text_of(root, name):
    return g.get_value(g.find("text", name, root=root))


def wait_text(root, name, want, timeout=10):
    box = g.find("text", name, root=root)
    g.wait_for(lambda: g.get_value(box) == want, timeout,
               "%s to show %r (shows %r)" % (name, want, g.get_value(box)))


def on_screen(acc):
    e = acc.get_extents(g.Atspi.CoordType.SCREEN)
    return e.x >= 0 and e.y >= 0 and e.x + e.width <= SCREEN[0] and e.y + e.height <= SCREEN[1]


def received(w):
    """The virtual printer's last commands, oldest first: ["sensor:6", ...]."""
    return w.ctl("received").split()[1:]


def expect_no_sensor_requests(w, when):
    """No sensor request reaches the printer for a while (a harmless fault
    that counts down on each one stays untouched). A reading already under
    way when the polling stopped may still arrive in the first round: a
    slow machine writes its bytes late."""
    for allowed in (("times=9", "times=8"), ("times=9",)):
        w.ctl("fault late=1,on=sensor,times=9")
        time.sleep(1.5)
        left = w.ctl("faults")
        w.ctl("clear")
        expect(any("late=1,on=sensor," + n in left.split() for n in allowed),
               "sensor requests %s (faults now %r)" % (when, left))


def state(w):
    return json.loads(w.ctl("state")[3:])


def close_all(app, *windows):
    for win in windows:
        g.click(g.find("push button", "閉じる", root=win))
        g.wait_gone(win, 15)
    t.close(app)


# --- scenarios ---------------------------------------------------------------

TEMP1 = "温度（単位：℃） 印字ブロック１"
VOLT1 = "センサー電圧（単位：V） 透過センサー"


def sensor_window(w):
    w.ctl("clear")
    w.ctl("sensor 1 25")
    w.ctl("sensor 4 125")
    app = launch(w)
    g.click(g.find("push button", "センサー確認", root=main_window(app)))
    win = window(app, "センサー確認")
    # The printer's readings, as the virtual printer gives them.
    wait_text(win, TEMP1, "25")
    expect(text_of(win, VOLT1) == "12.5", "voltage %r" % text_of(win, VOLT1))
    expect(text_of(win, "印字ブロック１ ヘッドロック検出") == "○", "head lock on")
    expect(text_of(win, "カッターセンサー") == "×", "cutter sensor off")
    # A change at the printer shows within a poll or two.
    w.ctl("sensor 1 31")
    w.ctl("sensor 4 200")
    wait_text(win, TEMP1, "31", 5)
    wait_text(win, VOLT1, "20.0", 5)
    shot(w, "sensor-window", win)

    # The trend panel, with a voltage beside the temperatures; the line
    # moves with the printer's readings.
    g.click(g.find("check box", "トレンド表示", root=win))
    sensors = g.find("list", "表示するセンサー", root=win)
    g.wait_for(lambda: "showing" in g.states(sensors), 5, "the trend panel")
    # A click on the item's check box (the accessible Toggle only selects).
    item = g.find("list item", VOLT1, root=sensors)
    g.click_at(item, dx=10)
    g.wait_for(lambda: "checked" in g.states(item), 5, "the voltage chosen")
    close = g.find("push button", "閉じる", root=win)
    save = g.find("push button", "CSV保存", root=win)
    expect(on_screen(close) and on_screen(save), "trend panel buttons off screen")
    for temp in (33, 38, 35, 29, 31):
        w.ctl("sensor 1 %d" % temp)
        time.sleep(1.0)
    shot(w, "sensor-trend", win)

    # CSV save: the dialog starts on the desktop with a file name of its own.
    g.click(save)
    dialog = window(app, "トレンド保存", 10)
    g.key("Return")
    g.wait_gone(dialog, 10)
    folder, _ = desktop(w)
    files = g.wait_for(lambda: glob.glob(os.path.join(folder, "sensors-*.csv")), 10, "the CSV")
    with open(files[0]) as f:
        rows = f.read().splitlines()
    expect(rows[0].startswith("time,Head_1_Temperature,Head_2_Temperature,"), "header %r" % rows[0])
    firsts = [row.split(",")[1] for row in rows[1:]]
    expect({"31", "33", "38", "35", "29"} <= set(firsts), "recorded temperatures %r" % firsts)
    expect(len(rows) >= 8, "only %d rows" % len(rows))

    # Closing ends the polling at once.
    g.click(close)
    g.wait_gone(win, 5)
    expect_no_sensor_requests(w, "after closing")

    # A reply that the window cannot use stops the polling with one message.
    g.click(g.find("push button", "センサー確認", root=main_window(app)))
    win = window(app, "センサー確認")
    wait_text(win, TEMP1, "31")
    w.ctl("fault header,on=sensor,times=1")
    box = g.read_message_box(timeout=10, app=app)
    expect(box["title"] == "エラー" and box["text"] == "データの受信に失敗しました。",
           "failure box %r" % box)
    g.dismiss_message_box("OK", app=app)
    expect_no_sensor_requests(w, "after the failure")
    close_all(app, win)


COUNTERS = [("走行距離 （ｋｍ）", "1234.5"), ("ヘッド走行距離 （ｋｍ） 印字ブロック１", "100.0"),
            ("ヘッド走行距離 （ｋｍ） 印字ブロック２", "200.0"),
            ("ヘッドUP/DOWN 回数 印字ブロック１", "5"), ("ヘッドUP/DOWN 回数 印字ブロック２", "6"),
            ("カット回数", "4321")]


def counter_window(w):
    w.ctl("clear")
    for number, value in enumerate([12345, 1000, 2000, 5, 6, 4321], 1):
        w.ctl("counter %d %d" % (number, value))
    app = launch(w)
    detail = open_detail(app)
    g.click(g.find("push button", "カウンタ", root=detail))
    win = window(app, "カウンタ")
    for name, value in COUNTERS:
        wait_text(win, name, value)
    shot(w, "counter-window", win)

    # A wrong code resets nothing; the counters are read again.
    reset = g.find("push button", "カット回数 リセット", root=win)
    g.click(reset)
    enter_code(app, "4928")
    g.wait_for(lambda: "enabled" in g.states(reset), 15, "the reset button back")
    time.sleep(0.5)
    expect(state(w)["counters"][5] == 4321, "reset after a wrong code: %r" % state(w)["counters"])
    expect(not [r for r in received(w) if r.startswith("reset")], "reset command sent")
    expect(text_of(win, "カット回数") == "4321", "counter after a wrong code")

    # The right one resets the cut count, and the window reads it again.
    g.click(reset)
    enter_code(app, "4927")
    wait_text(win, "カット回数", "0", 15)
    expect(state(w)["counters"] == [12345, 1000, 2000, 5, 6, 0],
           "printer counters %r" % state(w)["counters"])
    expect(text_of(win, "走行距離 （ｋｍ）") == "1234.5", "other counters kept")

    # The history lists the reset, newest first.
    g.click(g.find("push button", "リセット履歴", root=win))
    history = window(app, "リセット履歴", 10)
    table = g.find("table", "リセット履歴", root=history)
    cells = [c.get_name() for c in g.find_all("table cell", root=table)]
    expect("カット回数" in cells and "4321" in cells and t.QUEUE in cells and t.SERIAL in cells,
           "history cells %r" % cells)
    shot(w, "counter-history", history)
    close_all(app, history, win, detail)


def firmware_window(w):
    w.ctl("clear")
    folder = os.path.join(w.work, "firmware")
    os.makedirs(folder, exist_ok=True)
    images = {"PLM730K_FlashA.bin": os.urandom(1000), "PLM730K_FlashB.bin": os.urandom(150000)}
    for name, data in images.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    running = state(w)["firmware"]["active"]
    wanted = "PLM730K_FlashB.bin" if running == "A" else "PLM730K_FlashA.bin"
    app = launch(w)
    detail = open_detail(app)
    g.click(g.find("push button", "ファームウェア更新", root=detail))
    win = window(app, "ファームウェア更新")
    g.type_text(folder, acc=g.find("text", "フォルダー", root=win))
    shot(w, "firmware-window", win)

    # The question comes before any traffic and names the folder and both
    # images (the printer picks one only with its answer to the start
    # request); いいえ leaves the printer without a start request.
    before = received(w)
    g.click(g.find("push button", "更新", root=win))
    box = g.read_message_box(timeout=30, app=app)
    expect(box["title"] == "確認" and "「%s」" % folder in box["text"]
           and "「PLM730K_FlashA.bin」" in box["text"] and "「PLM730K_FlashB.bin」" in box["text"],
           "confirmation %r" % box)
    shot(w, "firmware-confirm", box["acc"])
    g.dismiss_message_box("いいえ", app=app)
    time.sleep(0.5)
    expect(received(w) == before, "sent after いいえ: %r" % received(w)[len(before):])

    # A printer that refuses the start gets no image. The detail access code
    # is asked for every update.
    w.ctl("fault start-status=0,times=1")
    g.click(g.find("push button", "更新", root=win))
    g.dismiss_message_box("はい", app=app, timeout=30)
    enter_code(app, "mintcove")
    box = g.read_message_box(timeout=30, app=app)
    g.dismiss_message_box("OK", app=app)
    expect(box["title"] == "エラー" and box["text"] == "開始要求の結果がNGです。",
           "refused start %r" % box)
    expect(state(w)["firmware"]["active"] == running, "image taken after a refused start")

    # The printer answers slowly, so the progress window can be seen.
    w.ctl("fault late=1500,on=program,times=1")
    g.click(g.find("push button", "更新", root=win))
    g.dismiss_message_box("はい", app=app, timeout=30)
    enter_code(app, "mintcove")
    progress = g.wait_for(lambda: next((x for x in app.windows()
                                        if x.get_name() == "ファームウェア更新"
                                        and g.find_all("progress bar", root=x)), None),
                          10, "the progress window")
    bar = g.find("progress bar", root=progress)
    g.wait_for(lambda: g.get_value(bar) > 0, 10, "bytes sent")
    expect("enabled" not in g.states(g.find("push button", "キャンセル", root=win)),
           "cancel enabled while the image goes out")
    shot(w, "firmware-progress", win, progress)
    box = g.read_message_box(title="送信結果", timeout=60, app=app)
    expect(box["text"] == "プログラムデータの送出が正常に終了しました。", "result %r" % box)
    shot(w, "firmware-done", box["acc"])
    g.dismiss_message_box("OK", app=app)
    # The printer now runs the image that went out, byte for byte.
    slots = state(w)["firmware"]
    slot = slots[slots["active"]]
    expect(slots["active"] != running, "still running slot %s" % running)
    expect(slot["size"] == len(images[wanted])
           and int(slot["crc32"], 16) == zlib.crc32(images[wanted]), "slot %r" % slots)
    g.click(g.find("push button", "キャンセル", root=win))
    g.wait_gone(win, 10)
    close_all(app, detail)


LOG_LINE = re.compile(rb"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d [A-Z] \d{4} [ -~]*$")


def log_retrieval(w):
    w.ctl("clear")
    marker = "I 9999 E2E MARK %d" % os.getpid()
    w.ctl("log " + marker)
    # The second chunk comes late, so the wait window can be seen.
    w.ctl("fault late=1500,on=log,at=2,times=1")
    folder, _ = desktop(w)
    before = set(os.listdir(folder))
    app = launch(w)
    detail = open_detail(app)
    g.click(g.find("push button", "ログ取得", root=detail))
    wait = window(app, "ログ取得中・・・", 10)
    expect(g.find_all("label", "しばらくお待ちください。", root=wait), "wait text")
    for name in ("ログ取得", "カウンタ", "ファームウェア更新"):
        button = g.find("push button", name, root=detail)
        expect("enabled" not in g.states(button), "%s enabled during the log" % name)
    shot(w, "log-wait", wait)
    g.wait_gone(wait, 30)
    time.sleep(0.5)
    expect(not [x for x in app.windows() if x.get_role_name() == "alert"], "a box after the log")
    for name in ("ログ取得", "カウンタ", "ファームウェア更新"):
        expect("enabled" in g.states(g.find("push button", name, root=detail)),
               "%s disabled after the log" % name)
    names = sorted(set(os.listdir(folder)) - before)
    expect(len(names) == 1 and len(names[0]) == 21 and names[0].endswith(".log")
           and names[0][:17].isdigit(), "desktop files %r" % names)
    with open(os.path.join(folder, names[0]), "rb") as f:
        data = f.read()
    first = data.split(b"\r\n", 1)[0]
    expect(first.startswith(b"2026/11/01 ") and first.endswith(b" I 0001 POWER ON FW=A 2.14"),
           "log begins %r" % first)
    expect(data.endswith((" " + marker + "\r\n").encode()), "log ends %r" % data[-60:])
    # The printer hands its log out in chunks of 999 bytes: a chunk lost,
    # doubled or cut would leave a broken line.
    expect(len(data) > 3 * 999, "only %d bytes" % len(data))
    lines = data.split(b"\r\n")
    expect(lines[-1] == b"", "log ends inside a line")
    broken = [line for line in lines[:-1] if not LOG_LINE.match(line)]
    expect(not broken, "broken log lines %r" % broken[:3])
    close_all(app, detail)


SCENARIOS = [sensor_window, counter_window, firmware_window, log_retrieval]

if __name__ == "__main__":
    sys.exit(t.main(scenarios=SCENARIOS))
