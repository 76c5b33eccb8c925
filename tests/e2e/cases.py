#!/usr/bin/env python3
"""The end-to-end cases: one row per behaviour, each a C: layout and the korvtest steps that
drive KorvalinthUpdate.exe. `cases.py --list` prints the case names (one ctest test each).

Layout entries:  ("fake", path, shape)   the stand-in Korvalinth.exe of fakes/<shape>.rc
                 ("folder", path)  ("file", path[, bytes])  ("symlink", path, target)
                 ("tree", path, n)  about n empty folders below path
                 ("attrib", path, "hs")  hidden/system/read-only, set through Win32
Steps (see helper/korvtest.cpp): main, window, box, press, close, closemain, key, select, centred,
label, labelseen, kill, client, rect, rows, selected, after, count, bar, barstill, animation, sleep,
exit, exitquiet.

To add a case: add a row to CASES below (reuse the step lists), rerun cmake; it becomes ctest
test e2e_<name>."""
import sys
from collections import namedtuple

Case = namedtuple("Case", "layout steps")

TITLE = "Korvalinth Update [Ver 2.2.3.2]"
NOTHING_FOUND = ("This update can only be used with a pre-installed version of the "
                 "Korvalinth software ")
UP_TO_DATE = "The current version is up to date"
TERMINATED = "Update terminated..."
PICK = ("window", "TfrmFileList", "Files Found")

# Outcomes, as step lists.
NOTHING_FOUND_ENDS = [
    ("main",), ("box", TITLE, NOTHING_FOUND), ("after", 450, 20000),
    ("barstill", 1200), ("press", "OK"), ("labelseen", TERMINATED), ("exitquiet", 0)]
UP_TO_DATE_ENDS = [
    ("box", TITLE, UP_TO_DATE), ("press", "OK"), ("labelseen", TERMINATED), ("exitquiet", 0)]
# The hand-over to the install sequence: it installs the sample payload (the first install in a
# prefix also runs the stand-in driver installer), then asks to start the application.
HAND_OVER = [("labelseen", "Updating files..."), ("label", "Update Completed", 90000),
             ("window", "#32770", "Confirm"), ("press", "No"), ("exit", 0)]
CANCELLED = [("labelseen", TERMINATED), ("exitquiet", 0)]


def one(shape, path="C:\\Korvalinth\\Korvalinth.exe"):
    return [("fake", path, shape)]


SEVERAL = [("fake", "C:\\Alpha\\Korvalinth.exe", "current"),
           ("fake", "C:\\Alpha\\Sub\\Korvalinth.exe", "older"),
           ("fake", "C:\\Beta\\Korvalinth.exe", "older")]
SEVERAL_ROWS = ("rows", "C:\\Alpha\\", "C:\\Alpha\\Sub\\", "C:\\Beta\\")

CASES = {
    # Nothing found: warning box with its trailing blank, animation stopped, label, exit 0.
    "nothing_found": Case([], NOTHING_FOUND_ENDS),
    # A folder named Korvalinth.exe is no hit.
    "folder_named_like_executable": Case([("folder", "C:\\Apps\\Korvalinth.exe")],
                                         NOTHING_FOUND_ENDS),
    # A hidden or system folder is not searched, nor anything below it.
    "hidden_folder_not_searched": Case(
        one("current", "C:\\Hid\\Sub\\Korvalinth.exe") + [("attrib", "C:\\Hid", "h")],
        NOTHING_FOUND_ENDS),
    "system_folder_not_searched": Case(
        one("current", "C:\\Sys\\Korvalinth.exe") + [("attrib", "C:\\Sys", "s")],
        NOTHING_FOUND_ENDS),

    # One current installation: information box once; meanwhile the animation runs on until the
    # bar is full and then shows "Update Files"; OK ends with "Update terminated...".
    "one_current": Case(one("current"), [
        ("main",), ("box", TITLE, UP_TO_DATE), ("after", 450, 20000),
        ("label", "Update Files", 8000), ("bar", 10), ("count", "#32770", "", 1),
        ("press", "OK"), ("labelseen", TERMINATED), ("exitquiet", 0)]),
    # The file version comes from the fixed information, not from the "FileVersion" string.
    "current_with_other_version_string": Case(one("string_differs"), [("main",)] + UP_TO_DATE_ENDS),
    "executable_directly_in_root": Case(one("current", "C:\\Korvalinth.exe"), [("main",)] + UP_TO_DATE_ENDS),
    "hidden_executable_found": Case(
        one("current", "C:\\H\\Korvalinth.exe") + [("attrib", "C:\\H\\Korvalinth.exe", "h")],
        [("main",)] + UP_TO_DATE_ENDS),
    "system_executable_found": Case(
        one("current", "C:\\S\\Korvalinth.exe") + [("attrib", "C:\\S\\Korvalinth.exe", "hs")],
        [("main",)] + UP_TO_DATE_ENDS),
    # Only the first translation counts.
    "first_of_two_translations": Case(one("two_translations"), [("main",)] + UP_TO_DATE_ENDS),

    # Everything else is installed over, without a message.
    "older_installs": Case(one("older"), [("main",)] + HAND_OVER),
    "newer_installs": Case(one("newer"), [("main",)] + HAND_OVER),
    "no_version_resource_installs": Case(one("no_version"), [("main",)] + HAND_OVER),
    "no_translation_installs": Case(one("no_translation"), [("main",)] + HAND_OVER),
    "no_fixed_info_installs": Case(one("no_fixed"), [("main",)] + HAND_OVER),
    "company_case_differs_installs": Case(one("company_case"), [("main",)] + HAND_OVER),
    "company_trailing_blank_installs": Case(one("company_blank"), [("main",)] + HAND_OVER),
    "company_missing_installs": Case(one("no_company"), [("main",)] + HAND_OVER),
    "strings_of_other_language_install": Case(one("other_language"), [("main",)] + HAND_OVER),
    "version_string_alone_current_installs": Case(one("fixed_differs"), [("main",)] + HAND_OVER),

    # Several: rows in discovery order (parent before child), trailing backslashes, first row
    # selected; each way of not confirming ends quietly.
    "several_cancel": Case(SEVERAL, [("main",), PICK, SEVERAL_ROWS, ("selected", 0),
                                     ("press", "Cancel")] + CANCELLED),
    "several_close_box": Case(SEVERAL, [("main",), PICK, ("close",)] + CANCELLED),
    "several_escape": Case(SEVERAL, [("main",), PICK, ("key", "escape")] + CANCELLED),
    # OK without touching the list takes the first row (here the current one).
    "several_ok_takes_first_row": Case(SEVERAL, [("main",), PICK, ("press", "OK")] + UP_TO_DATE_ENDS),
    "several_enter_takes_first_row": Case(SEVERAL, [("main",), PICK, ("key", "enter")] + UP_TO_DATE_ENDS),
    "several_pick_second": Case(SEVERAL, [("main",), PICK, ("select", 1), ("press", "OK")] + HAND_OVER),
    "several_with_root": Case(
        one("current", "C:\\Korvalinth.exe") + one("older", "C:\\Apps\\Korvalinth.exe"),
        [("main",), PICK, ("rows", "C:\\", "C:\\Apps\\"), ("press", "Cancel")] + CANCELLED),

    # Layout of both windows, in pixels.
    "update_window_layout": Case([], [
        ("main",), ("client", 284, 72), ("centred", "screen"), ("rect", "Static", 0, 11, 5, 261, 13),
        ("rect", "msctls_progress32", 0, 12, 24, 259, 24)] + NOTHING_FOUND_ENDS[1:]),
    "pick_dialog_layout": Case(SEVERAL, [
        ("main",), PICK, ("client", 322, 147), ("centred", "main"), ("rect", "Static", 0, 0, 0, 322, 13),
        ("rect", "ListBox", 0, 0, 13, 322, 97), ("rect", "Button", 0, 164, 119, 75, 25),
        ("rect", "Button", 1, 244, 119, 75, 25), ("press", "Cancel")] + CANCELLED),

    # A long search: the bar climbs 0..10 and wraps to 0 (the search is not waited for).
    "animation_wraps_while_searching": Case([("tree", "C:\\Big", 30000)], [
        ("main",), ("animation", 9000), ("kill",)]),
    # Closing the window during the search: the run goes on, the pick dialog that follows
    # returns at once as cancelled (it never shows), the program ends.
    "close_during_search_cancels_pick": Case(SEVERAL + [("tree", "C:\\Big", 5000)], [
        ("main",), ("sleep", 700), ("closemain",), ("labelseen", TERMINATED, 120000),
        ("exitquiet", 0)]),
    # Folders that cannot be read are passed over; the search goes on behind them.
    "unreadable_folders_passed_over": Case([
        ("folder", "C:\\A\\" + "\\".join(["x" * 60] * 5)),
        ("symlink", "C:\\B", "B"),
        ("symlink", "C:\\C", "/nonexistent/folder"),
        ("fake", "C:\\D\\Korvalinth.exe", "current")], [("main",)] + UP_TO_DATE_ENDS),
}

if __name__ == "__main__":
    if sys.argv[1:] == ["--list"]:
        print("\n".join(CASES))
    else:
        print(__doc__)
