"""The korvtest script file: one step a line, fields separated by tabs, UTF-8; inside a field a
backslash is written "\\\\" and a line break "\\n" (helper/korvtest.cpp reads them back). Every
script is written here (the cases, the install cases, the demo), so that Windows paths such as
"Z:\\tmp\\new folder\\ñame" reach korvtest as they are."""
import os


def windows_path(linux):
    """The Wine path of a Linux path (drive Z: is the Linux root)."""
    return "Z:" + os.path.abspath(linux).replace("/", "\\")


def field(value):
    text = str(value)
    if "\t" in text or "\r" in text:
        raise ValueError("a korvtest step field cannot hold a tab or carriage return: %r" % text)
    return text.replace("\\", "\\\\").replace("\n", "\\n")


def write(path, steps):
    """Writes the steps (tuples of fields) as a korvtest script."""
    with open(path, "w", encoding="utf-8", newline="\n") as script:
        for step in steps:
            script.write("\t".join(field(f) for f in step) + "\n")
