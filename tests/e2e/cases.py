#!/usr/bin/env python3
"""The end-to-end cases: one row per behaviour, each a C: layout and the korvtest steps that
drive KorvalinthUpdate.exe. `cases.py --list` prints the case names (one ctest test each).

Layout entries:  ("fake", path, shape)   the stand-in Korvalinth.exe of fakes/<shape>.rc
                 ("folder", path)  ("file", path[, bytes])  ("symlink", path, target)
                 ("tree", path, n)  about n empty folders below path
                 ("attrib", path, "hs")  hidden/system/read-only, set through Win32
                 ("absent", path)  no file there (also outside the case's own folders)
Steps (see helper/korvtest.cpp): main, window, box, boxhas, press, close, closemain, key, select,
centred, label, labelseen, kill, client, rect, rows, selected, after, count, bar, barstill,
animation, sleep, exit, exitquiet, again, use, log, logcount, nofile, titled, notitled.
A row may also give the updater's command-line arguments (args) and a damaged build of the
updater from <build>/updaters/ (updater, as in install_cases.py).

To add a case: add a row to CASES below (reuse the step lists), rerun cmake; it becomes ctest
test e2e_<name>."""
import sys
from collections import namedtuple

Case = namedtuple("Case", "layout steps args updater", defaults=("", "normal"))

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

# The switches: /SILENT and /VERYSILENT with an older, a current, a missing and a double
# installation, /DIR, /LOG, the log's lines and its ".1", a second instance, bad switches, /?.
# The driver files are present (no installer run) unless a row says otherwise.
NEW_APP = "Korvalinth 2.2.3.2"
ALREADY_RUNNING = "Korvalinth Update is already running."
DRIVERS = [("file", "C:\\windows\\system32\\pci-dask.dll", b"driver\r\n"),
           ("file", "C:\\windows\\system32\\drivers\\pci6308.sys", b"driver\r\n")]
NO_DRIVERS = [("absent", "C:\\windows\\system32\\pci-dask.dll"),
              ("absent", "C:\\windows\\system32\\drivers\\pci6308.sys")]
OLDER = one("older") + DRIVERS


def VERYSILENT_EXITS(code):
    """/VERYSILENT: from the start to the end no window or box of the updater shows (polled)."""
    return ("exitquiet", code, 90000)


def SILENT_EXITS(code):
    """/SILENT: the update window shows, and no other window of the updater."""
    return [("main",), ("exitquiet", code, 90000)]


UPDATED_LOG = ("log", "default", "Korvalinth Update log", "Date: 20??-??-?? ??:??:??",
               "Updater version: 2.2.3.2", "Command line: *KorvalinthUpdate.exe\" /VERYSILENT",
               "??:??:??.??? Searching C:\\", "Search done: 1 installation(s) found",
               "Found C:\\Korvalinth\\", "Chosen C:\\Korvalinth\\",
               "Installed version 2.2.3.1, company \"Ostrevanhalder\"", "Decision: install",
               "Recover: done", "Staging the archive, * bytes",
               "Entry Korvalinth.exe, * bytes: written", "Entry Data\\materials.csv, * bytes: written",
               "Staging: done", "Putting in place: done", "Driver: installer started",
               "Driver: installer done", "Finishing: done",
               "Result: updated: every file of the archive is in place",
               "Exit code 0")
NOTHING_DONE = ("logcount", "default", "Searching", 0)

CASES.update({
    # Older: updated, no question, the application not started. The driver step runs as usual:
    # with /VERYSILENT its installer (a program of its own, with its own window) is run; the log
    # of that successful update.
    "silent_older_updates": Case(OLDER, [
        ("main",), ("labelseen", "Updating files...", 30000), ("labelseen", "Update Completed", 60000),
        ("exitquiet", 0, 60000), ("notitled", NEW_APP, 3000),
        ("log", "default", "Driver: present, installer not run", "Result: updated", "Exit code 0")],
        "/SILENT"),
    "verysilent_older_updates": Case(one("older") + NO_DRIVERS, [
        VERYSILENT_EXITS(0), ("notitled", NEW_APP, 3000), UPDATED_LOG], "/VERYSILENT"),
    # Current: exit 5 in both modes; each run starts a new log and keeps the one before as
    # ".1"; /LOG writes elsewhere and leaves the default log alone.
    "current_exit_5_log_kept_and_moved": Case(one("current") + [("folder", "C:\\Logs Here")], [
        ("main",), ("exitquiet", 5), ("again", "/VERYSILENT"), VERYSILENT_EXITS(5),
        ("log", "default.1", "Command line: *\" /SILENT", "Decision: current, nothing to do", "Exit code 5"),
        ("log", "default", "Command line: *\" /VERYSILENT",
         "Installed version 2.2.3.2, company \"Ostrevanhalder\"", "Decision: current, nothing to do",
         "Result: already current", "Exit code 5"),
        ("logcount", "default", "Command line:", 1),
        ("again", '/VERYSILENT /LOG="C:\\Logs Here\\run.log"'), VERYSILENT_EXITS(5),
        ("log", "C:\\Logs Here\\run.log", "Korvalinth Update log", "Command line: *\\run.log\"",
         "Exit code 5"),
        ("logcount", "default", "/LOG=", 0), ("log", "default.1", "Command line: *\" /SILENT")], "/SILENT"),
    # Missing: exit 3 in both modes.
    "missing_exit_3": Case([], [
        ("main",), ("exitquiet", 3), ("again", "/verysilent"), VERYSILENT_EXITS(3),
        ("log", "default", "Search done: 0 installation(s) found", "Result: no installation found",
         "Exit code 3")], "/SILENT"),
    # Double: exit 4 in both modes (no pick dialog); /DIR names one of them.
    "double_exit_4_unless_dir": Case(SEVERAL, [
        ("main",), ("exitquiet", 4), ("again", "/VERYSILENT"), VERYSILENT_EXITS(4),
        ("log", "default", "Found C:\\Alpha\\", "Found C:\\Alpha\\Sub\\", "Found C:\\Beta\\",
         "Result: several installations found and no /DIR given", "Exit code 4"),
        ("again", "/SILENT /DIR=C:\\Alpha"), ("main",), ("exitquiet", 5, 90000),
        ("log", "default", "Folder given: C:\\Alpha\\", "Decision: current", "Exit code 5"),
        NOTHING_DONE], "/SILENT"),

    # /DIR: no search. A quoted folder with a blank and a final backslash, beside another
    # installation; a folder without Korvalinth.exe; the interactive run.
    "dir_quoted_picks_one_of_two": Case(
        one("older", "C:\\Korva Linth\\Korvalinth.exe") + one("current", "C:\\Alpha\\Korvalinth.exe")
        + DRIVERS,
        [VERYSILENT_EXITS(0), NOTHING_DONE,
         ("log", "default", "Folder given: C:\\Korva Linth\\", "Chosen C:\\Korva Linth\\",
          "Decision: install", "Result: updated", "Exit code 0")],
        '/DIR="C:\\Korva Linth\\" /VERYSILENT'),
    "dir_without_executable_exit_3": Case(
        one("older") + [("folder", "C:\\Empty")],
        [VERYSILENT_EXITS(3), NOTHING_DONE,
         ("log", "default", "Folder given: C:\\Empty\\",
          "No Korvalinth.exe in C:\\Empty\\: Windows error *: ?*",
          "Result: the folder given holds no Korvalinth.exe", "Exit code 3")],
        "/VERYSILENT /DIR=C:\\Empty"),
    # Interactive with /DIR: no pick dialog, straight to the install and its question.
    "dir_interactive_skips_pick": Case(SEVERAL + DRIVERS, [("main",)] + HAND_OVER, "/DIR=C:\\Beta"),

    # A damaged archive: the failing entry with its size and outcome, the failed result, exit 1.
    "verysilent_damaged_archive_exit_1": Case(OLDER, [
        VERYSILENT_EXITS(1), ("notitled", NEW_APP, 2000),
        ("log", "default", "Decision: install", "Entry Data\\materials.csv, * bytes: failed: ",
         "Staging: failed in step extract, entry Data\\materials.csv", "Rolling back: done",
         "Result: the update failed",
         "The update could not be completed. File not updated: Data\\materials.csv", "Exit code 1")], "/VERYSILENT", "corrupt_data"),
    # The work folder cannot be made (a file has its name): no error box, the Windows error in
    # the log, exit 1.
    "verysilent_work_folder_not_made_exit_1": Case(
        OLDER + [("file", "C:\\Korvalinth\\~KorvUpd", b"in the way\r\n")],
        [VERYSILENT_EXITS(1),
         ("log", "default", "Staging the archive", "Staging: failed in step prepare work folder*: Windows error *: ?*",
          "Rolling back: done", "Failure: Windows error *: ?*", "Result: the update failed", "Exit code 1")],
        "/VERYSILENT"),
    # A second instance while the first waits in its pick dialog: exit 6 silently, a box
    # interactively; neither touches the first one's log.
    "second_instance_refused": Case(SEVERAL, [
        ("main",), PICK, ("again", "/VERYSILENT"), ("exitquiet", 6), ("again", ""),
        ("box", TITLE, ALREADY_RUNNING), ("count", "TfrmUpdate", "", 0), ("press", "OK"), ("exit", 6),
        ("use", 0), ("main",), PICK, ("press", "Cancel"), ("labelseen", TERMINATED), ("exitquiet", 0),
        ("log", "default", "Command line: *KorvalinthUpdate.exe\"", "Result: no installation chosen",
         "Exit code 0"),
        ("logcount", "default", "Command line:", 1), ("nofile", "default.1")]),
    # Bad switches change nothing: exit 2 (silent) or an error box (interactive), each logged.
    # /? lists the switches and exit codes, runs nothing and writes no log.
    "bad_switches_and_help": Case(OLDER, [
        VERYSILENT_EXITS(2), ("again", "/SILENTLY"),
        ("boxhas", TITLE, "Unknown switch: /SILENTLY"), ("count", "TfrmUpdate", "", 0), ("press", "OK"),
        ("exit", 2),
        ("again", "/?"), ("boxhas", TITLE, "/VERYSILENT"),
        ("boxhas", TITLE, "another instance of the updater is running"), ("press", "OK"), ("exit", 0),
        ("log", "default.1", "Bad command line: Unknown switch: /FOO", "Exit code 2"),
        ("log", "default", "Bad command line: Unknown switch: /SILENTLY", "Exit code 2"),
        ("logcount", "default", "Command line:", 1),
        ("logcount", "default.1", "Searching", 0), NOTHING_DONE], "/VERYSILENT /FOO"),
})

if __name__ == "__main__":
    if sys.argv[1:] == ["--list"]:
        print("\n".join(CASES))
    else:
        print(__doc__)
