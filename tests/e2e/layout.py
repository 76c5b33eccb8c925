"""The C: drive of a case: clearing what earlier cases left in the shared Wine prefix and laying
out folders, stand-in programs and plain files. Paths are written the Windows way ("C:\\A\\B")."""
import glob
import os
import shutil

# What a fresh prefix has on C:; everything else belongs to some case and goes.
BASE_ENTRIES = {"windows", "users", "Program Files", "Program Files (x86)", "ProgramData"}


def drive_c():
    prefix = os.environ.get("WINEPREFIX")
    if not prefix:
        raise SystemExit("WINEPREFIX is not set: run inside scripts/wine-session.sh (scripts/test does)")
    return os.path.join(prefix, "drive_c")


def linux_path(windows_path):
    assert windows_path[:3].upper() == "C:\\", windows_path
    parts = [p for p in windows_path[3:].split("\\") if p]
    return os.path.join(drive_c(), *parts)


def clear_drive():
    """Removes every case entry from C:, the updater's logs and the prefix's links into the home
    folder (Wine links Desktop, Documents... to $HOME, which the search would otherwise walk)."""
    root = drive_c()
    for name in os.listdir(root):
        if name in BASE_ENTRIES:
            continue
        path = os.path.join(root, name)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        else:
            os.remove(path)
    users = os.path.join(root, "users")
    for user in os.listdir(users):
        for name in os.listdir(os.path.join(users, user)):
            path = os.path.join(users, user, name)
            if os.path.islink(path):
                os.remove(path)
                os.mkdir(path)
    # The updater's logs in the temporary folders.
    for pattern in ("*/AppData/Local/Temp/KorvalinthUpdate.log*", "*/Temp/KorvalinthUpdate.log*"):
        for path in glob.glob(os.path.join(users, pattern)):
            os.remove(path)


def remove_file(path):
    target = linux_path(path)
    if os.path.lexists(target):
        os.remove(target)


def make_folder(path):
    os.makedirs(linux_path(path), exist_ok=True)


def copy_program(source, path):
    target = linux_path(path)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copyfile(source, target)


def write_file(path, data=b""):
    target = linux_path(path)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "wb") as out:
        out.write(data)


def make_tree(path, leaves):
    """A tree of empty folders below path: leaves folders, 20 per parent, 20 parents per
    grandparent (about 1.05 x leaves folders in all)."""
    base = linux_path(path)
    for i in range(leaves):
        os.makedirs(os.path.join(base, "d%03d" % (i // 400), "e%02d" % (i // 20 % 20),
                                 "f%02d" % (i % 20)))
