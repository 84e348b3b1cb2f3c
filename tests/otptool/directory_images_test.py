# SPDX-License-Identifier: Apache-2.0
"""Getting a lot in, through the real tool: check DIR and lot DIR take the
regular files directly in DIR whose names match *.bin (or --name), in byte
order of their names, following no link in it; sample-lot's files.txt names
its images by absolute path, so the list reads from any folder.

usage: directory_images_test.py --otptool PATH --samples DIR
"""

import csv
import io
import os
import shutil
import tempfile
import unittest

import tool_run
from tool_run import err_lines, run, sample


class Work(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="directory-images-")

    def tearDown(self):
        shutil.rmtree(self.work)


class DirectoryOfImages(Work):
    """A station's folder: images among other things."""

    def setUp(self):
        super().setUp()
        self.dir = os.path.join(self.work, "dumps")
        os.mkdir(self.dir)
        good, failing = sample("good_module"), sample("wb_beyond_limit")
        for name, source in (("b.bin", good), ("a.bin", failing), ("Z.bin", good), ("\u00e9.bin", good),
                             (".hidden.bin", good), ("notes.txt", good), ("m.eeprom", good)):
            shutil.copy(source, os.path.join(self.dir, name))
        os.mkdir(os.path.join(self.dir, "below"))
        shutil.copy(good, os.path.join(self.dir, "below", "c.bin"))
        os.mkdir(os.path.join(self.dir, "folder.bin"))
        os.symlink(good, os.path.join(self.dir, "link.bin"))
        os.mkfifo(os.path.join(self.dir, "fifo.bin"))
        self.path = lambda name: os.path.join(self.dir, name)

    def test_check_takes_the_regular_files_in_byte_order(self):
        r = run("check", self.dir)
        self.assertEqual(r.returncode, 1)  # a.bin fails its white balance
        self.assertEqual(r.stdout.decode().splitlines(), [
            self.path("Z.bin") + ": ok 0x00",
            self.path("a.bin") + ": fail 0x04 white_balance_limit",
            self.path("b.bin") + ": ok 0x00",
            self.path("\u00e9.bin") + ": ok 0x00",
            "4 images: 3 ok, 1 failed, 0 refused, 0 unreadable",
        ])
        self.assertEqual(err_lines(r), [
            "warning: %s: not a regular file (a FIFO); not taken" % self.path("fifo.bin"),
            "warning: %s: a directory, not looked into; not taken" % self.path("folder.bin"),
            "warning: %s: a symbolic link, not followed; not taken" % self.path("link.bin"),
        ])
        self.assertEqual(run("check", "-q", self.dir).stderr, b"")

    def test_lot_takes_the_same_files_and_another_pattern(self):
        r = run("lot", self.dir, "-q", "--csv", "-")
        rows = list(csv.DictReader(io.StringIO(r.stdout.decode(), newline="")))
        self.assertEqual([row["path"] for row in rows],
                         [self.path(n) for n in ("Z.bin", "a.bin", "b.bin", "\u00e9.bin")])
        r = run("check", self.dir, "--name", "*.eeprom", sample("good_module"))
        self.assertEqual(r.stdout.decode().splitlines(), [
            self.path("m.eeprom") + ": ok 0x00", sample("good_module") + ": ok 0x00",
            "2 images: 2 ok, 0 failed, 0 refused, 0 unreadable"])
        # A leading dot is matched by a pattern that starts with one.
        r = run("check", self.dir, "--name", ".*")
        self.assertEqual(r.stdout.decode().splitlines()[0], self.path(".hidden.bin") + ": ok 0x00")

    def test_the_directory_through_a_link_and_a_directory_without_images(self):
        link = os.path.join(self.work, "station")
        os.symlink(self.dir, link)
        r = run("check", "-q", link)
        self.assertEqual(r.stdout.decode().splitlines()[0], os.path.join(link, "Z.bin") + ": ok 0x00")
        empty = os.path.join(self.work, "empty")
        os.mkdir(empty)
        r = run("check", empty)
        self.assertEqual(r.returncode, 2)
        self.assertEqual(err_lines(r), ["warning: %s: no regular file directly in it matches *.bin" % empty,
                                        "otptool: check: no images to check (give IMAGE... or --files-from)"])
        # A list names files: a directory listed stays unreadable.
        r = run("check", "--files-from", "-", stdin=(self.dir + "\n").encode())
        self.assertEqual(r.stdout.decode().splitlines()[0], self.dir + ": unreadable: is a directory")


class SampleLotList(Work):
    def test_files_txt_reads_from_any_folder(self):
        r = run("sample-lot", "lot", "--count", "12", "--days", "1", "--no-faults", cwd=self.work)
        self.assertEqual(r.returncode, 0, r.stderr)
        real = os.path.realpath(self.work)
        with open(os.path.join(self.work, "lot", "files.txt")) as f:
            self.assertEqual(f.read().splitlines(), ["%s/lot/module-%04d.bin" % (real, n) for n in range(1, 13)])
        r = run("lot", "--files-from", os.path.join(self.work, "lot", "files.txt"), "--csv", "-", "-q", cwd="/")
        rows = list(csv.DictReader(io.StringIO(r.stdout.decode(), newline="")))
        self.assertEqual([row["kind"] for row in rows], ["ok"] * 12)


if __name__ == "__main__":
    tool_run.main()
