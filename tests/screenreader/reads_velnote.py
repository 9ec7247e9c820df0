#!/usr/bin/python3
"""A screen reader's view of VelNote, over the accessibility bus.

Starts the program, opens a file, types, undoes and redoes with the
keyboard (xdotool), and checks what a screen reader asks (the text around
an offset, attributes) and is told (text-changed, caret and selection
events). Every call to the program has a deadline: a program that stops
answering fails the test instead of stalling it.

Usage: reads_velnote.py PROGRAM (inside tests/with-screen-reader.sh).
Exits 77 where the client library is missing.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib
    import pyatspi
except (ImportError, ValueError) as missing:
    print("skipped:", missing)
    sys.exit(77)
if not shutil.which("xdotool"):
    print("skipped: no xdotool")
    sys.exit(77)

CALL_SECONDS = 10  # one question to the program; more means it hangs
STARTING_SECONDS = 20  # the same while it has only just started
WAIT_SECONDS = 60  # one step to show its effect on a loaded machine

FIRST = "First sentence here. Second one!\nSecond paragraph\n"
LINES = "".join("line %d\n" % i for i in range(200))
FILE_A = FIRST + LINES + "last words"
FILE_B = "Another file.\n"


class Failure(Exception):
    pass


def pump():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(what, condition, seconds=WAIT_SECONDS):
    """Polls `condition` (events keep arriving meanwhile) until it holds."""
    deadline = time.monotonic() + seconds
    while True:
        pump()
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.02)


def ask(what, call):
    """One call to the program; a GLib error here is a timeout or a failure."""
    try:
        return call()
    except GLib.Error as error:
        raise Failure("%s: no answer (%s)" % (what, error.message))


def check(what, got, want):
    if got != want:
        raise Failure("%s: got %r, want %r" % (what, got, want))
    print("ok:", what)


def descendants(node, skip=("menu bar", "tree", "table", "list")):
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        if child.getRoleName() not in skip:
            yield from descendants(child, skip)


def find(root, what, predicate):
    def look():
        for node in descendants(root):
            try:
                if predicate(node):
                    return node
            except GLib.Error:
                pass  # a window closing while we look
        return None

    return wait_for(what, look)


class Events:
    """What the pane tells: ("insert", pos, text), ("delete", pos, text),
    ("caret", pos) and ("selection",)."""

    NAMES = {
        "object:text-changed:insert": "insert",
        "object:text-changed:delete": "delete",
        "object:text-caret-moved": "caret",
        "object:text-selection-changed": "selection",
    }

    def __init__(self):
        self.pane_path = None
        self.seen = []
        pyatspi.Registry.registerEventListener(self.on_event, *self.NAMES)

    def on_event(self, event):
        if self.pane_path is None or event.source is None or event.source.path != self.pane_path:
            return
        kind = next(n for t, n in self.NAMES.items() if event.type.startswith(t))
        if kind in ("insert", "delete"):
            self.seen.append((kind, event.detail1, event.any_data))
        elif kind == "caret":
            self.seen.append((kind, event.detail1))
        else:
            self.seen.append((kind,))

    def take(self, what, wanted):
        """Waits until `wanted` (a list of events) has been seen in order, then forgets all seen so far."""

        def arrived():
            i = 0
            for event in self.seen:
                if i < len(wanted) and event == wanted[i]:
                    i += 1
            return i == len(wanted)

        try:
            wait_for(what, arrived)
        except Failure:
            raise Failure("%s: events %r, want %r in order" % (what, self.seen, wanted))
        print("ok:", what)
        self.seen = []


def typed(text, pos):
    """A screen reader hears typing a character at a time."""
    events = []
    for i, c in enumerate(text):
        events += [("insert", pos + i, c), ("caret", pos + i + 1)]
    return events


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=WAIT_SECONDS)


class Program:
    def __init__(self, path, workdir):
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(workdir, "config"))
        self.process = subprocess.Popen([path], cwd=workdir, env=env)
        self.app = wait_for(
            "the program on the bus",
            lambda: next(
                (a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.name.lower() == "velnote"), None
            ),
        )
        self.pane = find(
            self.app, "the editing pane", lambda n: n.getRoleName() == "text" and n.parent.getRoleName() == "frame"
        )
        self.text = self.pane.queryText()

    def focus(self):
        window = subprocess.run(
            ["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(self.process.pid)],
            capture_output=True, text=True, check=True, timeout=WAIT_SECONDS,
        ).stdout.split()[0]
        xdotool("windowfocus", "--sync", window)
        wait_for("the pane to have the focus", lambda: self.pane.getState().contains(pyatspi.STATE_FOCUSED))

    def contents(self):
        return ask("GetText", lambda: self.text.getText(0, -1))

    def open(self, path, unsaved):
        xdotool("key", "ctrl+o")
        if unsaved:
            box = find(self.app, "the question to save", lambda n: n.getRoleName() == "alert")
            no = find(box, "its No button", lambda n: n.getRoleName() == "push button" and n.name == "No")
            no.queryAction().doAction(0)
        dialog = find(self.app, "the open dialog", lambda n: n.getRoleName() == "dialog" and n.name == "Open File")
        name = find(
            dialog,
            "the file name field",
            lambda n: n.getRoleName() == "text" and n.getState().contains(pyatspi.STATE_FOCUSED),
        )
        name.queryEditableText().setTextContents(path)
        button = find(dialog, "the Open button", lambda n: n.getRoleName() == "push button" and n.name == "Open")
        button.queryAction().doAction(0)
        wait_for("the open dialog to close", lambda: not dialog.getState().contains(pyatspi.STATE_SHOWING))
        # Without a window manager nobody gives the focus back.
        self.focus()

    def stop(self):
        self.process.kill()
        self.process.wait(timeout=WAIT_SECONDS)


def boundary_checks(text):
    """The text around the start, the middle and the end of FILE_A."""
    W, S, L, C = (
        pyatspi.TEXT_BOUNDARY_WORD_START,
        pyatspi.TEXT_BOUNDARY_SENTENCE_START,
        pyatspi.TEXT_BOUNDARY_LINE_START,
        pyatspi.TEXT_BOUNDARY_CHAR,
    )
    end = len(FILE_A)
    last = FILE_A.rindex("\n") + 1
    second = FIRST.index("Second one")
    cases = [
        ("at", 0, C, ("F", 0, 1)),
        ("at", 0, W, ("First", 0, 5)),
        ("at", 0, S, ("First sentence here. ", 0, second)),
        ("at", 0, L, (FIRST.split("\n")[0], 0, FIRST.index("\n"))),
        ("before", 0, W, ("", 0, 0)),
        ("after", 0, W, ("sentence", 6, 14)),
        ("at", second + 2, W, ("Second", second, second + 6)),
        ("at", second + 2, S, ("Second one!", second, second + 11)),
        ("after", second + 2, S, ("Second paragraph", second + 12, second + 28)),
        ("after", second + 2, L, ("Second paragraph", second + 12, second + 28)),
        ("before", second + 2, W, (".", second - 2, second - 1)),
        ("at", end, C, ("", end, end)),
        ("at", end, W, ("words", end - 5, end)),
        ("at", end, S, ("last words", last, end)),
        ("at", end, L, ("last words", last, end)),
        ("before", end, L, ("line 199", last - 9, last - 1)),
        ("after", end, W, ("", end, end)),
    ]
    calls = {"at": text.getTextAtOffset, "before": text.getTextBeforeOffset, "after": text.getTextAfterOffset}
    for where, offset, boundary, want in cases:
        what = "text %s %d by %s" % (where, offset, boundary.value_nick if hasattr(boundary, "value_nick") else boundary)
        got = ask(what, lambda: calls[where](offset, boundary))
        check(what, tuple(got), want)


def run(path, workdir):
    events = Events()
    program = Program(path, workdir)
    events.pane_path = program.pane.path
    text = program.text
    try:
        program.focus()

        # A file opened into the empty pane: its text, the caret at the start.
        file_a = os.path.join(workdir, "a.txt")
        with open(file_a, "w", newline="\r\n") as f:
            f.write(FILE_A)
        program.open(file_a, unsaved=False)
        events.take("opening tells the new text", [("insert", 0, FILE_A), ("caret", 0)])
        check("the text read back", program.contents(), FILE_A)
        boundary_checks(text)

        attributes, start, end = ask("GetAttributeRun", lambda: text.getAttributeRun(0, False))
        found = dict(a.split(":", 1) for a in attributes)
        check("attributes cover the whole text", (start, end), (0, len(FILE_A)))
        check("a font family", bool(found.get("family-name")), True)
        check("a size in points", bool(re.fullmatch(r"\d+(\.\d+)?", found.get("size", ""))), True)
        check("a colour as r,g,b", bool(re.fullmatch(r"\d+,\d+,\d+", found.get("fg-color", ""))), True)

        # Moving the caret to the end, far below the window, scrolls it into view.
        end = len(FILE_A)
        pane = program.pane.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        below = lambda: ask("GetCharacterExtents", lambda: text.getCharacterExtents(end, pyatspi.DESKTOP_COORDS))
        check("the end starts out of sight", below()[1] > pane.y + pane.height, True)
        ask("SetCaretOffset", lambda: text.setCaretOffset(end))
        events.take("the caret moves to the end", [("caret", end)])
        wait_for("the end in sight", lambda: pane.y <= below()[1] < pane.y + pane.height)

        # Typing at the end, then asking for the word and the sentence there.
        xdotool("type", "--delay", "50", " hello")
        events.take("typing is told", typed(" hello", end))
        count = end + 6
        for boundary, want in [
            (pyatspi.TEXT_BOUNDARY_WORD_START, ("hello", count - 5, count)),
            (pyatspi.TEXT_BOUNDARY_SENTENCE_START, ("last words hello", count - 16, count)),
        ]:
            got = ask("the text at the end", lambda: text.getTextAtOffset(count, boundary))
            check("text at the end of what was typed", tuple(got), want)

        xdotool("key", "ctrl+u")
        events.take("Undo is told", [("delete", end, " hello"), ("caret", end)])
        xdotool("key", "ctrl+shift+z")
        events.take("Redo is told", [("insert", end, " hello"), ("caret", count)])

        xdotool("key", "ctrl+a")
        events.take("selecting all is told", [("caret", count), ("selection",)])
        check("the selection", tuple(ask("GetSelection", lambda: text.getSelection(0))), (0, count))
        ask("SetSelection", lambda: text.setSelection(0, 0, 5))
        events.take("a selection set by a screen reader is told", [("caret", 5), ("selection",)])

        # A character the file cannot hold is refused, not turned into '?'.
        editable = program.pane.queryEditableText()
        check("the refusal answered", ask("InsertText", lambda: editable.insertText(0, "\u03a9", 1)), False)
        check("nothing inserted", ask("GetCharacterCount", lambda: text.characterCount), count)
        check("the text unchanged", program.contents(), FILE_A + " hello")
        # One it can hold goes in, and says so; the length counts what is meant.
        check("an insert answered", ask("InsertText", lambda: editable.insertText(count, "!?", 1)), True)
        events.take("an insert by a screen reader is told", [("insert", count, "!"), ("caret", count + 1)])
        check("the text with it", program.contents(), FILE_A + " hello!")
        xdotool("key", "ctrl+u")
        events.take("its Undo is told", [("delete", count, "!"), ("caret", count)])

        # Opening another file over this one: the old text goes, the new one comes.
        file_b = os.path.join(workdir, "b.txt")
        with open(file_b, "w") as f:
            f.write(FILE_B)
        program.open(file_b, unsaved=True)
        events.take(
            "opening over a text tells both", [("delete", 0, FILE_A + " hello"), ("insert", 0, FILE_B), ("caret", 0)]
        )
        check("the new text read back", program.contents(), FILE_B)
    finally:
        program.stop()


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    Atspi.set_timeout(CALL_SECONDS * 1000, STARTING_SECONDS * 1000)
    pyatspi.Registry.getDesktop(0)  # starts the accessibility bus if need be
    with tempfile.TemporaryDirectory() as workdir:
        try:
            run(os.path.abspath(sys.argv[1]), workdir)
        except Failure as failure:
            print("FAIL:", failure)
            sys.exit(1)
    print("all answered and told")


if __name__ == "__main__":
    main()
