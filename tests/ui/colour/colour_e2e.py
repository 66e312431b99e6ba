#!/usr/bin/python3
"""End to end: the colour extraction window on its own (colour_window), black-box
under Xvfb through the accessibility bus: open it with the generated two-colour
label, change a colour window, see the preview's counts change, save, and find
the values in the condition file; then leave with an unsaved change and answer
the question.

    colour_e2e.py --window BUILD/tests/colour_window --library BUILD/bin/libTCX_x64.so
"""
import argparse
import os
import re
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
import gui_driver as g  # noqa: E402

TITLE = "抽出カラー設定"
COUNT = re.compile(r"^[\d,]+ 画素（")


def counts():
    """The four count labels in their order: block 1, block 2, both, neither."""
    labels = g.find_all("label", COUNT)
    return [int(a.get_name().split(" ")[0].replace(",", "")) for a in labels]


def read_file(path):
    with open(path, encoding="utf-8", newline="") as f:
        return f.read()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--window", required=True)
    parser.add_argument("--library", required=True)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="colour-e2e.")
    program = os.path.join(work, "program")
    os.makedirs(program)
    shutil.copy(args.library, os.path.join(program, "libTCX_x64.so"))
    conditions = os.path.join(program, "PrintingCondition.dat")
    try:
        g.start_session(screen="1280x860x24")
        app = g.launch([args.window, "--program-dir", program,
                        "--sample-label", os.path.join(work, "label.png")])
        g.find("dialog", TITLE, timeout=30)
        before = g.wait_for(lambda: (lambda c: c if len(c) == 4 else None)(counts()), 30,
                            "the preview's counts")
        assert sum(before) == 1920 * 3000, before
        assert before[0] > 0 and before[1] > 0, before
        save = g.find("push button", "保存")
        assert "enabled" not in g.states(save), "保存 is enabled before any change"

        # Print block 1 takes only red 255: fewer pixels go to it.
        box = g.find("spin button", "印字ブロック１ R 最小")
        g.set_value(box, 255)
        after = g.wait_for(lambda: (lambda c: c if len(c) == 4 and c != before else None)(
            counts()), 15, "counts after the change")
        assert after[0] < before[0], (before, after)
        assert not os.path.exists(conditions), "the preview wrote the condition file"

        g.wait_for(lambda: "enabled" in g.states(save), 5, "保存 enabled")
        g.click(save)
        g.wait_for(lambda: os.path.exists(conditions), 10, "the condition file")
        text = read_file(conditions)
        assert "[HEAD1]\r\nR_MIN=255\r\n" in text, text
        assert "THINNING=1\r\nSWAP=0" in text, text
        g.wait_for(lambda: "enabled" not in g.states(save), 5, "保存 disabled after saving")

        # An unsaved change: closing asks; "いいえ" keeps the window, "はい" drops it.
        g.set_value(g.find("spin button", "印字ブロック２ R 最大"), 98)
        g.click(g.find("push button", "閉じる"))
        box_title = g.read_message_box(title="確認")
        assert box_title, "no question"
        g.dismiss_message_box("いいえ", title="確認")
        g.find("dialog", TITLE)
        g.click(g.find("push button", "閉じる"))
        g.read_message_box(title="確認")
        g.dismiss_message_box("はい", title="確認")
        rc = app.wait_exit(15)
        assert rc == 0, rc
        assert read_file(conditions) == text, "closing without saving changed the file"
        print("colour_e2e: ok (counts %s -> %s)" % (before, after))
        return 0
    finally:
        g.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
