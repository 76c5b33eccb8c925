#!/usr/bin/env python3
"""The install cases: the whole update of an old sample installation under Wine, one row per
behaviour. Each row names the updater (the real one, a damaged build, or a test build that stops
at a chosen step), the C: layout, the driver files already in the system directory, the korvtest
steps (labels, boxes, answers, exit), and what must hold afterwards: the files of the
installation, the whole installation tree (names, bytes, nothing extra), the system directory,
whether the new application's window came up, and the timing of the driver wait. A row that
stops the updater part-way checks the folder at once (the executable there and runnable, no
second one the search would find), then runs the updater again and checks what that run ends
with.

  install_cases.py --list
  install_cases.py --build <build dir> --updater <KorvalinthUpdate.exe> <case>

Screenshots named in a row are saved as <build>/e2e/screenshots/<case>-<name>.png."""
import argparse
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from collections import namedtuple

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

TITLE = "Korvalinth Update [Ver 2.2.3.2]"
ERROR_TITLE = "KorvalinthUpdate"  # the default error box: the application's title
NEW_APP = "Korvalinth 2.2.3.2"
OLD_APP = "Korvalinth 2.1.0.7"
FOLDER = "C:\\Korvalinth\\"
WARN_EXE = "The update could not be completed. File not updated: Korvalinth.exe"
WARN_DATA = "The update could not be completed. File not updated: Data\\materials.csv"
WARN_LAST = "The update could not be completed. File not updated: Help\\readme.txt"
WARN_UNREADABLE = "The update could not be completed. The update archive could not be read."
UP_TO_DATE = "The current version is up to date"
WORK = "~KorvUpd"  # the updater's hidden work folder in the installation folder
ARCHIVE_MISSING = "The update archive is missing from this program."
PRESET_DRIVER = b"driver file that was there before\r\n"

# Files of the installation afterwards: "new" = as in the sample payload, "old" = the old
# sample executable, None = absent.
NEW_FILES = {"Korvalinth.exe": "new", "ReleaseNotes.txt": "new", "Data\\materials.csv": "new",
             "Data\\Profiles\\default.ini": "new", "Help\\readme.txt": "new",
             "Setup.dat": None, "Korvalinth.exe.old": None, "PCIS-DASK.exe": None}
OLD_ONLY = {"Korvalinth.exe": "old", "Korvalinth.exe.old": None, "Data\\materials.csv": None,
            "ReleaseNotes.txt": None, "PCIS-DASK.exe": None}

Case = namedtuple("Case", "updater layout drivers steps files system app timing extra tree env again folder")
Case.__new__.__defaults__ = ("normal", [], "none", [], {}, None, None, None, None, None, None, None, FOLDER)
# updater: "normal" or a damaged build in <build>/updaters/<name>/
# layout:  ("file", name in the folder, bytes[, "r" read-only]), ("folder", name in the folder),
#          ("symlink", path on C:, Linux target of the link)
# drivers: driver files in the system directory before: "none", "both", "dll"
# steps:   korvtest steps after the start; ("shot", name) takes a screenshot when the step before
#          it has ended, while the step after it (a sleep) runs
# system:  "installed" (the stand-in installer wrote both), "untouched" (as before)
# app:     True: the new application's window comes up; False: it does not; "old": the old
#          executable is back and runnable
# timing:  (step a, step b, min s, max s): seconds between the ends of two of the steps
# extra:   ("titled", title, ms): an unrelated window shown from just before the start;
#          ("closewhen", name in the folder): the update window gets WM_CLOSE when that file appears;
#          ("hold", name in the folder): another process holds that file open, sharing nothing
# tree:    the whole installation folder afterwards: "old" (as laid out), "new" (the sample
#          payload without the driver installer, over the layout), "big" or "names" (the same
#          for that payload); nothing else in it, the work folder included
# env:     environment of the (first) run: KORV_STOP_AT / KORV_THROW_AT of the test builds
# again:   (executable after the stop: "old" or "new", steps of a second run of the same updater
#          without env); the tree is then checked after the second run
# folder:  the installation folder (FOLDER unless the row shows something of the folder's name)
UPDATE_START = [("main",), ("label", "Updating files...", 30000), ("shot", "updating"), ("sleep", 1000),
                ("labelseen", "Deleting files...")]
DRIVER_RUNS = [("label", "Updating drivers...", 30000), ("label", "Deleting temp files...", 40000)]
# The question, or the end of a run that carries on after its window is closed, comes after the
# whole update (50 MB for the big payload, up to 14 s of driver wait): on a loaded machine that
# outlasts the usual 30 s.
LONG_RUN = 90000
QUESTION = [("window", "#32770", "Confirm", LONG_RUN), ("label", "Update Completed", 2000), ("sleep", 300),
            ("shot", "end"), ("sleep", 1500)]
# No driver wait: from "Updating files..." to the question takes the 4 s of fixed waits and the
# work, where any wait for an installer adds at least 14 s more; 12 s leaves room for a loaded
# machine.
NO_DRIVER_WAIT = (UPDATE_START[1], QUESTION[0], 0, 12)
# A run that ends with "Update Failed" and the warning `text`, no question.
def warned(text):
    return [("main",), ("box", TITLE, text), ("label", "Update Failed", 2000), ("press", "OK"),
            ("sleep", 500), ("exitquiet", 0)]
# A run that fails by an error box (`text`, or any text when None); the window stays until closed.
def error_box(text=None):
    box = ("box", ERROR_TITLE, text) if text else ("window", "#32770", ERROR_TITLE)
    return [("main",), box, ("label", "Update Failed", 2000), ("press", "OK"), ("sleep", 500),
            ("closemain",), ("exit", 0)]
# Files of the user that no archive names: untouched on every path.
USER_FILES = [("file", "Settings\\user.ini", b"[user]\r\nunits=mm\r\n"),
              ("file", "Data\\notes.txt", b"my notes\r\n")]
STOPPED = [("main",), ("exit", 99, LONG_RUN)]  # the test build ends itself at the chosen step
RUN_AGAIN_UPDATES = UPDATE_START + QUESTION + [("press", "No"), ("exit", 0)]
RUN_AGAIN_CURRENT = [("main",), ("box", TITLE, UP_TO_DATE), ("press", "OK"), ("exit", 0)]


def stopped_at(step, executable, again, updater="stops_sample", tree="new"):
    """A row: the test build stops at `step`; the executable then in place; the second run."""
    return Case(updater=updater, layout=USER_FILES, drivers="both", env={"KORV_STOP_AT": step},
                steps=STOPPED, again=(executable, again), tree=tree, system="untouched")


CASES = {
    # Normal update: files replaced, sub-folders made, "Setup.dat" and the set-aside copy gone;
    # the driver is missing, so the installer runs and the wait lasts until its window (shown
    # 10 s) is gone: looks at 7 s and 9 s see it, the one at 11 s does not. Yes starts the app.
    "install_update_from_old_version": Case(
        layout=USER_FILES,
        steps=UPDATE_START + DRIVER_RUNS + QUESTION + [("press", "Yes"), ("exit", 0)],
        files=NEW_FILES, system="installed", app=True, timing=(DRIVER_RUNS[0], DRIVER_RUNS[1], 9.5, 30),
        tree="new"),
    # Both driver files present: the installer is not run, and still deleted.
    "install_drivers_present_installer_not_run": Case(
        drivers="both",
        steps=UPDATE_START + QUESTION + [("press", "No"), ("exit", 0)],
        files=NEW_FILES, system="untouched", app=False, timing=NO_DRIVER_WAIT),
    # Only one driver file present: the installer runs.
    "install_one_driver_file_installer_runs": Case(
        drivers="dll",
        steps=UPDATE_START + DRIVER_RUNS + QUESTION + [("press", "No"), ("exit", 0)],
        files=NEW_FILES, system="installed", app=False),
    # An installer that cannot start (the payload's is not a program): no wait, deleted all the same.
    "install_installer_cannot_start": Case(
        updater="bad_installer",
        steps=UPDATE_START + [("labelseen", "Updating drivers...")] + QUESTION
        + [("press", "No"), ("exit", 0)],
        files=dict(NEW_FILES), system="untouched", app=False, timing=NO_DRIVER_WAIT,
        tree="new"),
    # An installer left in the folder from before (not a program) is deleted, never run.
    "install_leftover_installer_not_run": Case(
        updater="no_installer", layout=[("file", "PCIS-DASK.exe", b"not a program\r\n")],
        steps=UPDATE_START + QUESTION + [("press", "No"), ("exit", 0)],
        files=dict(NEW_FILES), system="untouched", app=False, tree="new"),
    # No installer in the payload: no driver step.
    "install_no_installer_no_driver_step": Case(
        updater="no_installer",
        steps=UPDATE_START + QUESTION + [("press", "No"), ("exit", 0)],
        files=NEW_FILES, system="untouched", app=False, timing=NO_DRIVER_WAIT),
    # An unrelated window whose title holds "pcis-dask" keeps the sequence waiting until it
    # closes (30 s, well after the installer's own window).
    "install_unrelated_window_keeps_waiting": Case(
        extra=("titled", "Wiring notes for the pcis-dask card", 30000),
        steps=UPDATE_START + DRIVER_RUNS + QUESTION + [("press", "No"), ("exit", 0)],
        files=NEW_FILES, system="installed", app=False),
    # The close box of the question does not start the application either.
    "install_question_closed": Case(
        drivers="both",
        steps=UPDATE_START + QUESTION + [("close",), ("exit", 0)],
        files=NEW_FILES, system="untouched", app=False),
    # Close button during a wait: the sequence carries on, the question returns at once as
    # cancelled (never shows), the program ends.
    "install_closed_during_wait": Case(
        drivers="both",
        steps=[("main",), ("labelseen", "Deleting files..."), ("closemain",), ("exitquiet", 0, LONG_RUN)],
        files=NEW_FILES, system="untouched", app=False),
    # Close button during the extraction (a 50 MB payload): the same.
    "install_closed_during_extraction": Case(
        updater="big", drivers="both", extra=("closewhen", WORK + "\\Setup.dat"),
        steps=[("main",), ("exitquiet", 0, LONG_RUN)],
        files=dict(NEW_FILES, **{"Data\\Big\\log09.txt": "new"}), system="untouched", app=False),
    # The work folder cannot be made (a file has its name): "Update Failed", the error box, the
    # old installation as it was; the window stays open until closed. (Its name is one a
    # release may not use, so such a file is never the update's own.)
    "install_work_folder_not_made": Case(
        drivers="both", layout=USER_FILES + [("file", WORK, b"in the way\r\n")],
        steps=[("main",), ("window", "#32770", ERROR_TITLE), ("label", "Update Failed", 2000),
               ("sleep", 300), ("shot", "error"), ("sleep", 1500), ("press", "OK"), ("sleep", 1000),
               ("count", "TfrmUpdate", TITLE, 1), ("closemain",), ("exit", 0)],
        files=OLD_ONLY, system="untouched", app="old", tree="old"),
    # A damaged entry, first, in the middle or last: "Update Failed", the warning naming it, no
    # question, the old installation exactly as it was (the entries before it were staged only).
    "install_corrupt_executable_entry": Case(
        updater="corrupt_exe", drivers="both", layout=USER_FILES, steps=warned(WARN_EXE)[:3]
        + [("sleep", 300), ("shot", "warning"), ("sleep", 1500)] + warned(WARN_EXE)[3:],
        files=OLD_ONLY, system="untouched", app="old", tree="old"),
    "install_corrupt_data_entry": Case(
        updater="corrupt_data", drivers="both", layout=USER_FILES, steps=warned(WARN_DATA),
        files=OLD_ONLY, system="untouched", app="old", tree="old"),
    "install_corrupt_last_entry": Case(
        updater="corrupt_last", drivers="both", layout=USER_FILES, steps=warned(WARN_LAST),
        files=OLD_ONLY, system="untouched", app="old", tree="old"),
    # The archive cannot be read at all: "Update Failed", the warning saying so, no question,
    # the old installation as it was.
    "install_archive_unreadable": Case(
        updater="broken_archive", drivers="both", layout=USER_FILES, steps=warned(WARN_UNREADABLE),
        files=OLD_ONLY, system="untouched", app="old", tree="old"),
    # A read-only file of the installation that the archive replaces (the last entry): the files
    # already put in place go back, the warning names it.
    "install_read_only_target": Case(
        drivers="both", layout=USER_FILES + [("file", "Help\\readme.txt", b"old readme\r\n", "r")],
        steps=warned(WARN_LAST), files=OLD_ONLY, system="untouched", app="old", tree="old"),
    # A file another process holds open without sharing (the middle entry): the same.
    "install_target_held_open": Case(
        drivers="both", layout=USER_FILES + [("file", "Data\\materials.csv", b"old materials\r\n")],
        extra=("hold", "Data\\materials.csv"), steps=warned(WARN_DATA),
        files={"Korvalinth.exe": "old"}, system="untouched", app="old", tree="old"),
    # A failure escaping a step (the test build throws): in the extraction, and after three files
    # were put in place. The error box; the old installation exactly as it was.
    "install_failure_escapes_extraction": Case(
        updater="stops_sample", drivers="both", layout=USER_FILES, env={"KORV_THROW_AT": "entry:2"},
        steps=error_box("test failure at entry"), files=OLD_ONLY, system="untouched", tree="old"),
    "install_failure_escapes_put_in_place": Case(
        updater="stops_sample", drivers="both", layout=USER_FILES, env={"KORV_THROW_AT": "put:3"},
        steps=error_box("test failure at put"), files=OLD_ONLY, system="untouched", tree="old"),
    # The process ends (killed, power lost) at a step boundary or inside the extraction of the
    # big payload: the executable is there and runs, nothing the search would take for a second
    # installation; the next run ends with the complete new installation and nothing left over.
    "install_stopped_archive_written": stopped_at("archive-written", "old", RUN_AGAIN_UPDATES),
    "install_stopped_journal_written": stopped_at("journal", "old", RUN_AGAIN_UPDATES),
    "install_stopped_backup_kept": stopped_at("backup:1", "old", RUN_AGAIN_UPDATES),
    "install_stopped_middle_put": stopped_at("put:4", "new", RUN_AGAIN_UPDATES),
    "install_stopped_driver_step_done": stopped_at("driver-done", "new", RUN_AGAIN_UPDATES),
    "install_stopped_journal_deleted": stopped_at("journal-deleted", "new", RUN_AGAIN_CURRENT),
    "install_stopped_in_extraction_3mb": stopped_at("bytes:3000000", "old", RUN_AGAIN_UPDATES,
                                                    updater="stops_big", tree="big"),
    "install_stopped_in_extraction_30mb": stopped_at("bytes:30000000", "old", RUN_AGAIN_UPDATES,
                                                     updater="stops_big", tree="big"),
    # Two symbolic-link loops on C: (a link to its own folder, a link to the grandparent): the
    # search ends and finds the installation beside them, which is then updated.
    "install_search_past_link_loops": Case(
        drivers="both", layout=[("symlink", "C:\\Loops\\a\\self", "."),
                                ("symlink", "C:\\Loops\\b\\c\\up", "../..")],
        steps=UPDATE_START + QUESTION + [("press", "No"), ("exit", 0)],
        files=NEW_FILES, system="untouched", app=False, tree="new"),
    # No archive resource: "Update Failed" and the error box before anything on disk changed.
    "install_archive_missing": Case(
        updater="no_archive", drivers="both",
        steps=[("main",), ("box", ERROR_TITLE, ARCHIVE_MISSING), ("label", "Update Failed", 2000),
               ("press", "OK"), ("sleep", 500), ("closemain",), ("exit", 0)],
        files=dict(OLD_ONLY, **{"Setup.dat": None}), system="untouched", app=False),
    # Entry names outside ASCII (German, Greek, Japanese; a folder among them) into an
    # installation folder whose name no Western code page holds: the search finds it, and the
    # tree ends with exactly the payload's names and bytes.
    "install_unicode_names_and_folder": Case(
        updater="names", drivers="both", folder="C:\\Program Files\\Κορβαλινθ 測定\\",
        steps=UPDATE_START + QUESTION + [("press", "No"), ("exit", 0)],
        files={"Korvalinth.exe": "new", "Korvalinth.exe.old": None, "Setup.dat": None},
        system="untouched", app=False, tree="names"),
}


def windows_path(linux):
    return "Z:" + os.path.abspath(linux).replace("/", "\\")


class Run:
    def __init__(self, build, updater, name):
        import layout  # noqa: E402  (needs WINEPREFIX, so only when running)
        self.layout = layout
        self.build, self.name, self.case = build, name, CASES[name]
        self.updater = updater if self.case.updater == "normal" else os.path.join(
            build, "updaters", self.case.updater, "KorvalinthUpdate.exe")
        self.sample = os.path.join(build, "payload", "sample")
        self.old_app = os.path.join(build, "payload", "sample_korvalinth_old", "Korvalinth.exe")
        self.helper = os.path.join(build, "e2e", "korvinstall.exe")
        self.shots = os.path.join(build, "e2e", "screenshots")
        self.system = os.path.join(layout.drive_c(), "windows", "system32")
        self.errors = []

    def check(self, ok, what):
        if not ok:
            self.errors.append(what)

    def folder(self, name=""):
        return self.layout.linux_path(self.case.folder + name)

    def close_applications(self):
        """Closes what earlier cases left running of the sample application."""
        for title in (NEW_APP, OLD_APP):
            subprocess.run(["wine", self.helper, "close", title, "0"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)

    def prepare(self):
        self.close_applications()
        self.layout.clear_drive()
        self.layout.copy_program(self.old_app, self.case.folder + "Korvalinth.exe")
        attributes = []
        for entry in self.case.layout:
            if entry[0] == "folder":
                self.layout.make_folder(self.case.folder + entry[1])
                continue
            if entry[0] == "symlink":
                link = self.layout.linux_path(entry[1])
                os.makedirs(os.path.dirname(link), exist_ok=True)
                os.symlink(entry[2], link)
                continue
            self.layout.write_file(self.case.folder + entry[1], entry[2])
            if len(entry) > 3:
                attributes.append(("attrib", self.case.folder + entry[1], entry[3]))
        for name in ("pci-dask.dll", os.path.join("drivers", "pci6308.sys")):
            path = os.path.join(self.system, name)
            if os.path.exists(path):
                os.remove(path)
        preset = {"none": [], "dll": ["pci-dask.dll"],
                  "both": ["pci-dask.dll", os.path.join("drivers", "pci6308.sys")]}[self.case.drivers]
        for name in preset:
            os.makedirs(os.path.dirname(os.path.join(self.system, name)), exist_ok=True)
            with open(os.path.join(self.system, name), "wb") as f:
                f.write(PRESET_DRIVER)
        return attributes

    def screenshot(self, label):
        os.makedirs(self.shots, exist_ok=True)
        target = os.path.join(self.shots, "%s-%s.png" % (self.name, label))
        subprocess.run(["import", "-window", "root", target], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=30)
        print("  screenshot %s" % target)

    def start_extra(self):
        extra = self.case.extra
        if not extra:
            return None
        if extra[0] == "titled":
            process = subprocess.Popen(["wine", self.helper, "titled", extra[1], str(extra[2])],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            process.stdout.readline()  # "titled window up"
            return process
        path = self.case.folder + extra[1]
        if extra[0] == "hold":
            process = subprocess.Popen(["wine", self.helper, "hold", path, "60000"],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            process.stdout.readline()  # "held ..."
            return process
        return subprocess.Popen(["wine", self.helper, "closewhen", path, TITLE],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def drive(self, attributes, case_steps, env=None):
        """Runs korvtest over the steps; returns the end time of every step (by index)."""
        korv_steps, shots = [], {}
        for step in case_steps:
            if step[0] == "shot":
                shots[len(korv_steps)] = step[1]  # taken when the step before it has ended
            else:
                korv_steps.append(step)
        steps = attributes + [("start", windows_path(self.updater))] + korv_steps
        first = len(attributes) + 2  # korvtest line of korv_steps[0] (line 1 starts the updater)
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as script:
            for step in steps:
                fields = [str(f).replace("\\", "\\\\").replace("\n", "\\n") for f in step]
                script.write("\t".join(fields) + "\n")
        ends = {}
        started = self.started
        # A korvtest that printed nothing never reached its first step (Wine did not start it,
        # seen on a loaded machine): nothing has happened yet, so it is started once more.
        try:
            for _ in range(2):
                process = subprocess.Popen(["wine", os.path.join(self.build, "e2e", "korvtest.exe"),
                                            windows_path(script.name)],
                                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                           env=dict(os.environ, **(env or {})))
                output = []
                lines = queue.Queue()
                # The programs the updater starts inherit korvtest's output, so the pipe may stay
                # open after korvtest has ended: read it on the side, stop when korvtest is done.
                threading.Thread(target=lambda p=process, q=lines: [q.put(raw) for raw in p.stdout],
                                 daemon=True).start()
                while True:
                    try:
                        raw = lines.get(timeout=0.2)
                    except queue.Empty:
                        if process.poll() is not None and lines.empty():
                            break
                        if time.monotonic() - started > 280:
                            process.kill()
                        continue
                    now = time.monotonic() - started
                    line = raw.decode("utf-8", "replace").rstrip()
                    output.append(line)
                    print("%7.2f %s" % (now, line), flush=True)
                    number = line.split(":", 1)[0]
                    if number.isdigit():
                        index = int(number) - first  # this step begins: the one before it ended
                        if index - 1 >= 0:
                            ends[index - 1] = started + now
                        if index in shots:
                            self.screenshot(shots[index])
                    elif line == "PASS":
                        ends[len(korv_steps) - 1] = started + now
                process.wait(timeout=30)
                if process.returncode == 0 or output:
                    break
                print("korvtest did not start (exit %s); once more" % process.returncode, flush=True)
        finally:
            os.unlink(script.name)
        self.check(process.returncode == 0 and "PASS" in output, "korvtest steps failed")
        return ends, korv_steps

    def check_timing(self, ends, korv_steps):
        if not self.case.timing:
            return
        a, b, low, high = self.case.timing
        a, b = korv_steps.index(a), korv_steps.index(b)
        if a not in ends or b not in ends:
            self.check(False, "timing: steps %d/%d did not end" % (a, b))
            return
        gap = ends[b] - ends[a]
        print("  %.2f s from the end of %s to the end of %s" % (gap, korv_steps[a], korv_steps[b]))
        self.check(low <= gap <= high, "timing: %.2f s not in [%s, %s]" % (gap, low, high))

    def check_files(self):
        for name, want in self.case.files.items():
            path = self.folder(name)
            exists = os.path.isfile(path)
            if want is None:
                self.check(not exists, "%s should be gone" % name)
            elif want == "folder":
                self.check(os.path.isdir(path), "%s should be a folder still" % name)
            else:
                source = self.old_app if want == "old" else os.path.join(self.sample, *name.split("\\"))
                if want == "new" and not os.path.exists(source):
                    source = os.path.join(self.build, "updaters", "payloads", "big", *name.split("\\"))
                same = exists and open(path, "rb").read() == open(source, "rb").read()
                self.check(same, "%s should be the %s file" % (name, want))

    def expected_tree(self):
        """Relative path ('/' separated) -> bytes of every file, and the set of folders, that the
        installation folder must hold at the end of the row."""
        files = {}
        for entry in self.case.layout:
            if entry[0] == "file":
                files[entry[1].replace("\\", "/")] = entry[2]
        if self.case.tree == "old":
            files["Korvalinth.exe"] = open(self.old_app, "rb").read()
        else:
            payload = self.sample if self.case.tree == "new" else os.path.join(
                self.build, "updaters", "payloads", self.case.tree)
            for folder, _, names in os.walk(payload):
                for name in names:
                    path = os.path.join(folder, name)
                    relative = os.path.relpath(path, payload).replace(os.sep, "/")
                    files[relative] = open(path, "rb").read()
        files.pop("PCIS-DASK.exe", None)  # the driver installer never stays, nor a leftover one
        folders = {entry[1].replace("\\", "/") for entry in self.case.layout if entry[0] == "folder"}
        for relative in files:
            parts = relative.split("/")[:-1]
            folders.update("/".join(parts[:i]) for i in range(1, len(parts) + 1))
        return files, folders

    def check_tree(self):
        if not self.case.tree:
            return
        want_files, want_folders = self.expected_tree()
        root = self.folder()
        files, folders = set(), set()
        for folder, dirs, names in os.walk(root):
            for name in dirs:
                folders.add(os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/"))
            for name in names:
                files.add(os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/"))
        for extra in sorted((files - set(want_files)) | (folders - want_folders)):
            self.check(False, "tree: %s should not be there" % extra)
        for missing in sorted((set(want_files) - files) | (want_folders - folders)):
            self.check(False, "tree: %s is missing" % missing)
        for name in sorted(files & set(want_files)):
            if open(os.path.join(root, *name.split("/")), "rb").read() != want_files[name]:
                self.check(False, "tree: %s has other bytes than the %s installation's" % (name, self.case.tree))

    def check_stopped(self, executable):
        """Right after the stop: the executable in place and runnable, and every other file of
        that name inside the hidden work folder (which the search never enters)."""
        root = self.folder()
        for folder, _, names in os.walk(root):
            for name in names:
                if name.lower() == "korvalinth.exe" and folder != root:
                    inside = os.path.relpath(folder, root).split(os.sep)[0]
                    self.check(inside == WORK, "a second Korvalinth.exe at %s" % folder)
        if executable == "old":
            want = open(self.old_app, "rb").read()
        else:
            want = open(os.path.join(self.sample, "Korvalinth.exe"), "rb").read()
        path = self.folder("Korvalinth.exe")
        same = os.path.isfile(path) and open(path, "rb").read() == want
        self.check(same, "after the stop, Korvalinth.exe should be the %s one" % executable)
        starter = subprocess.Popen(["wine", "start", "/wait", "/d", self.case.folder, "Korvalinth.exe"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        title = OLD_APP if executable == "old" else NEW_APP
        came = subprocess.run(["wine", self.helper, "close", title, "20000"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0
        self.check(came, "after the stop, Korvalinth.exe does not run")
        starter.wait(timeout=30)

    def check_system(self):
        files = [os.path.join(self.system, "pci-dask.dll"),
                 os.path.join(self.system, "drivers", "pci6308.sys")]
        contents = [open(f, "rb").read() if os.path.exists(f) else None for f in files]
        if self.case.system == "installed":
            self.check(all(c not in (None, PRESET_DRIVER) for c in contents),
                       "the installer should have written both driver files")
        elif self.case.system == "untouched":
            preset = {"none": [None, None], "dll": [PRESET_DRIVER, None],
                      "both": [PRESET_DRIVER, PRESET_DRIVER]}[self.case.drivers]
            self.check(contents == preset, "the system directory should be as before")

    def check_app(self):
        def window_comes(title, ms):
            return subprocess.run(["wine", self.helper, "close", title, str(ms)],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
        if self.case.app is True:
            self.check(window_comes(NEW_APP, 20000), "the new application's window did not come")
        elif self.case.app is False:
            self.check(not window_comes(NEW_APP, 3000), "the application was started")
        elif self.case.app == "old":
            self.check(not window_comes(NEW_APP, 2000), "the application was started")
            starter = subprocess.Popen(["wine", "start", "/wait", "/d", self.case.folder, "Korvalinth.exe"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.check(window_comes(OLD_APP, 20000), "the old executable does not run")
            starter.wait(timeout=30)

    def run(self):
        attributes = self.prepare()
        self.started = time.monotonic()
        extra = self.start_extra()
        extra_gone = []
        if extra:
            watcher = threading.Thread(target=lambda: (extra.wait(), extra_gone.append(time.monotonic())))
            watcher.start()
        ends, korv_steps = self.drive(attributes, self.case.steps, self.case.env)
        if self.case.again:
            executable, again = self.case.again
            self.check_stopped(executable)
            self.drive([], again)
        if extra and self.case.extra[0] == "hold":
            extra.kill()  # the holder would keep the file for a minute more
        elif extra:
            watcher.join(timeout=60)
            self.check(extra_gone and extra.returncode == 0, "the helper %s failed" % self.case.extra[0])
            if self.case.extra[0] == "titled" and extra_gone:
                # The question came only after the unrelated window had gone.
                asked = ends.get(korv_steps.index(QUESTION[0]), 0)
                print("  unrelated window gone at %.2f s, question at %.2f s"
                      % (extra_gone[0] - self.started, asked - self.started))
                self.check(asked > extra_gone[0], "the question came while the window was open")
        self.check_timing(ends, korv_steps)
        self.check_files()
        self.check_tree()
        self.check_system()
        self.check_app()
        for error in self.errors:
            print("FAIL: " + error)
        print("install case %s: %s" % (self.name, "FAIL" if self.errors else "PASS"))
        return 1 if self.errors else 0


def main():
    if sys.argv[1:] == ["--list"]:
        print("\n".join(CASES))
        return 0
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--updater", required=True)
    parser.add_argument("case")
    args = parser.parse_args()
    return Run(args.build, args.updater, args.case).run()


if __name__ == "__main__":
    sys.exit(main())
