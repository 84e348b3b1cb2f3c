#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""scripts/lot_on_dask.py on a local Dask cluster of separate worker
processes on 127.0.0.1: every output of the sharded lot byte for byte that of
one otptool lot over the whole list, a shard whose run fails ending the run
with exit status 2 and no merged output, and lists refused before any cluster
is started.

usage: lot_on_dask_test.py --otptool PATH
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import tool_run
from tool_run import run

OTPTOOL = None
SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lot_on_dask.py")
# Debian's interpreter, where python3-distributed loads.
PYTHON = "/usr/bin/python3"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def on_dask(*args, cwd, timeout=240):
    return subprocess.run([PYTHON, SCRIPT, *args], capture_output=True, cwd=cwd, timeout=timeout)


class Lot:
    """A sample lot of 1200 modules over six days with its planted faults,
    listed by names relative to WORK, with a missing dump, a directory, a
    copy of one image, a dump listed twice and a CRLF line end among them."""

    def __init__(self, work):
        made = run("sample-lot", os.path.join(work, "lot"), "--count", "1200", "--days", "6", "--seed", "77")
        assert made.returncode == 0, made.stderr
        names = sorted(n for n in os.listdir(os.path.join(work, "lot")) if n.endswith(".bin"))
        shutil.copy(os.path.join(work, "lot", names[10]), os.path.join(work, "copy.bin"))
        os.mkdir(os.path.join(work, "a-folder"))
        self.entries = ([b"lot/" + n.encode() for n in names[:500]]
                        + [b"missing.bin", b"a-folder", b"copy.bin", b"lot/" + names[3].encode() + b"\r"]
                        + [b"lot/" + n.encode() for n in names[500:]])
        self.lines = os.path.join(work, "list.txt")
        write(self.lines, b"".join(e + b"\n" for e in self.entries))
        self.nul_ended = os.path.join(work, "list0.txt")
        write(self.nul_ended, b"".join(e.rstrip(b"\r") + b"\0" for e in self.entries))


class SameBytesAsOneRun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="lot-on-dask-")
        cls.lot = Lot(cls.work)
        cls.shards = os.path.join(cls.work, "shards")
        os.mkdir(cls.shards)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def outputs(self, name):
        """Every file output of one lot, under names that start with NAME."""
        paths = {kind: os.path.join(self.work, name + suffix) for kind, suffix in
                 (("csv", ".csv"), ("page", ".html"), ("rejects", "-rejects.csv"), ("figures", "-figures.csv"))}
        options = ["--csv", paths["csv"], "-o", paths["page"], "--rejects", paths["rejects"],
                   "--figures-csv", paths["figures"], "--json", "--serial", "4-7"]
        return paths, options

    def assert_same_files(self, direct, sharded):
        for kind in direct:
            with self.subTest(output=kind):
                self.assertEqual(read(sharded[kind]), read(direct[kind]))

    def test_every_output_of_shards_on_three_workers_is_the_direct_runs(self):
        direct_files, direct_options = self.outputs("direct")
        direct = run("lot", "--files-from", self.lot.lines, *direct_options, cwd=self.work)
        sharded_files, sharded_options = self.outputs("sharded")
        sharded = on_dask("--local", "3", "--files-from", self.lot.lines, "--shard-size", "150",
                          "--otptool", OTPTOOL, "--shard-dir", self.shards, "--", *sharded_options, cwd=self.work)
        self.assertEqual(direct.returncode, 1)  # the planted faults flag the lot
        self.assertEqual(sharded.returncode, direct.returncode, sharded.stderr)
        self.assertEqual(sharded.stdout, direct.stdout)
        # The shards' warnings, in list order, are the direct run's.
        self.assertEqual(sharded.stderr, direct.stderr)
        self.assertIn(b"otptool: missing.bin: unreadable: no such file", direct.stderr)
        self.assert_same_files(direct_files, sharded_files)
        self.assertEqual(os.listdir(self.shards), [])

    def test_a_shard_count_with_a_shorter_last_shard_a_nul_ended_list_and_kept_shards(self):
        direct = run("lot", "--files0-from", self.lot.nul_ended, "--quiet", "--csv", "-", "--max-fail-rate", "50",
                     cwd=self.work)
        sharded = on_dask("--local", "2", "--files0-from", self.lot.nul_ended, "--shards", "5", "--keep-shards",
                          "--quiet", "--otptool", OTPTOOL, "--shard-dir", self.shards,
                          "--", "--csv", "-", "--max-fail-rate", "50", cwd=self.work)
        kept = os.listdir(self.shards)
        try:
            self.assertEqual(sharded.returncode, direct.returncode, sharded.stderr)
            self.assertEqual(sharded.stdout, direct.stdout)
            self.assertEqual(len(kept), 1)
            # 1204 entries in five shards: four of 241 and the rest.
            folder = os.path.join(self.shards, kept[0])
            self.assertEqual(sorted(os.listdir(folder)),
                             ["csvs"] + ["shard-%05d.%s" % (i, ext) for i in range(1, 6) for ext in ("csv", "list")])
            self.assertEqual([read(os.path.join(folder, "shard-%05d.list" % i)).count(b"\0") for i in range(1, 6)],
                             [241, 241, 241, 241, 240])
            # With --csv - the text summary goes to standard error, and
            # --quiet drops the shards' warnings as it drops the direct run's.
            self.assertEqual(sharded.stderr,
                             direct.stderr + b"lot_on_dask: the shards are kept in %s\n" % folder.encode())
        finally:
            for name in kept:
                shutil.rmtree(os.path.join(self.shards, name))


# Stands for otptool on the workers: notes the listening TCP sockets of every
# process of the run (the script's and all below it) in $SOCKETS/PID, then
# becomes the real otptool ($OTPTOOL_REAL).
SOCKET_PROBE = r'''#!/usr/bin/python3
import os, sys
def ppid(pid):
    with open("/proc/%d/stat" % pid) as f:
        return int(f.read().rsplit(")", 1)[1].split()[1])
def cmdline(pid):
    with open("/proc/%d/cmdline" % pid, "rb") as f:
        return f.read()
top = os.getppid()
while b"lot_on_dask.py" not in cmdline(top):
    top = ppid(top)
tree, grew = {top}, True
while grew:
    grew = False
    for name in os.listdir("/proc"):
        if name.isdigit() and int(name) not in tree:
            try:
                if ppid(int(name)) in tree:
                    tree.add(int(name)); grew = True
            except OSError:
                pass
inodes = set()
for pid in tree:
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            link = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            if link.startswith("socket:["):
                inodes.add(link[8:-1])
    except OSError:
        pass
found = []
for table in ("tcp", "tcp6"):
    with open("/proc/net/" + table) as f:
        for line in f.readlines()[1:]:
            field = line.split()
            if field[3] == "0A" and field[9] in inodes:
                found.append(table + " " + field[1].split(":")[0])
with open(os.path.join(os.environ["SOCKETS"], str(os.getpid())), "w") as f:
    f.write("\n".join(found))
os.execv(os.environ["OTPTOOL_REAL"], [os.environ["OTPTOOL_REAL"]] + sys.argv[1:])
'''


class ALocalClusterOnTheLoopback(unittest.TestCase):
    def test_every_socket_the_run_listens_on_is_on_127_0_0_1(self):
        work = tempfile.mkdtemp(prefix="lot-on-dask-")
        try:
            made = run("sample-lot", os.path.join(work, "lot"), "--count", "40")
            self.assertEqual(made.returncode, 0, made.stderr)
            probe = os.path.join(work, "otptool")
            write(probe, SOCKET_PROBE.encode())
            os.chmod(probe, 0o755)
            sockets = os.path.join(work, "sockets")
            os.mkdir(sockets)
            r = subprocess.run([PYTHON, SCRIPT, "--local", "2", "--files-from", os.path.join(work, "lot", "files.txt"),
                                "--shards", "2", "--otptool", probe, "--shard-dir", work, "--", "--json"],
                               capture_output=True, cwd=work, timeout=240,
                               env=dict(os.environ, SOCKETS=sockets, OTPTOOL_REAL=OTPTOOL))
            self.assertIn(r.returncode, (0, 1), r.stderr)
            notes = [read(os.path.join(sockets, n)).decode().split("\n") for n in os.listdir(sockets)]
            self.assertEqual(len(notes), 3)  # each shard run and the merge
            for listening in notes:
                # The scheduler's and each worker's comm and HTTP servers at least.
                self.assertGreaterEqual(len(listening), 6, listening)
                self.assertEqual({entry for entry in listening if entry not in
                                  ("tcp 0100007F", "tcp6 0000000000000000FFFF00000100007F")}, set())
        finally:
            shutil.rmtree(work)


class AFailedShard(unittest.TestCase):
    def test_a_shard_that_reads_nothing_ends_the_run_with_status_2_and_no_merged_output(self):
        work = tempfile.mkdtemp(prefix="lot-on-dask-")
        try:
            made = run("sample-lot", os.path.join(work, "lot"), "--count", "200")
            self.assertEqual(made.returncode, 0, made.stderr)
            images = read(os.path.join(work, "lot", "files.txt")).splitlines(keepends=True)
            missing = [os.path.join(work, "gone-%03d.bin" % i).encode() + b"\n" for i in range(100)]
            listing = os.path.join(work, "list.txt")
            write(listing, b"".join(images[:100] + missing + images[100:]))
            shards = os.path.join(work, "shards")
            os.mkdir(shards)
            r = on_dask("--local", "2", "--files-from", listing, "--shard-size", "100", "--otptool", OTPTOOL,
                        "--shard-dir", shards, "--", "--csv", "lot.csv", "-o", "lot.html", "--json", cwd=work)
            self.assertEqual(r.returncode, 2)
            self.assertEqual(r.stdout, b"")
            self.assertEqual(r.stderr, b"lot_on_dask: shard 2 of 3 (entries 101-200): otptool lot ended with "
                                       b"exit status 2: otptool: lot: none of the 100 images could be read\n")
            self.assertFalse(os.path.exists(os.path.join(work, "lot.csv")))
            self.assertFalse(os.path.exists(os.path.join(work, "lot.html")))
            self.assertEqual(os.listdir(shards), [])
        finally:
            shutil.rmtree(work)


class RefusedBeforeAnyCluster(unittest.TestCase):
    """Each of these ends at once, exit status 2 with one line, the shard
    folder left as it was; none needs a scheduler (the address given is
    never reached)."""

    def test_refusals(self):
        work = tempfile.mkdtemp(prefix="lot-on-dask-")
        try:
            shards = os.path.join(work, "shards")
            os.mkdir(shards)
            write(os.path.join(work, "stdin.txt"), b"lot/module-0001.bin\n-\n")
            write(os.path.join(work, "blank.txt"), b"\n\r\n\n")
            write(os.path.join(work, "long.txt"), b"x" * 70000 + b"\n")
            write(os.path.join(work, "one.txt"), b"lot/module-0001.bin\n")
            os.mkfifo(os.path.join(work, "fifo"))
            common = ["--scheduler", "tcp://127.0.0.1:9", "--shard-size", "10", "--otptool", OTPTOOL,
                      "--shard-dir", shards]
            cases = [
                (["--files-from", "stdin.txt"],
                 "lot_on_dask: stdin.txt: entry 2: '-' (standard input) cannot be read on the cluster's workers"),
                (["--files-from", "blank.txt"], "lot_on_dask: blank.txt: no entries"),
                (["--files-from", "long.txt"], "lot_on_dask: long.txt: entry 1: longer than 65536 bytes"),
                (["--files-from", "fifo"], "lot_on_dask: fifo: not a regular file"),
                (["--files-from", "none.txt"], "lot_on_dask: none.txt: No such file or directory"),
                (["--files0-from", "one.txt", "--", "--json", "--files-from", "x"],
                 "lot_on_dask.py: error: --files-from is the script's to give the merge; "
                 "the list is --files-from or --files0-from, before --"),
            ]
            for args, line in cases:
                with self.subTest(args=args):
                    r = on_dask(*common, *args, cwd=work, timeout=20)
                    self.assertEqual(r.returncode, 2)
                    self.assertEqual(r.stdout, b"")
                    self.assertEqual(r.stderr.decode().splitlines()[-1], line)
                    self.assertEqual(os.listdir(shards), [])
        finally:
            shutil.rmtree(work)


if __name__ == "__main__":
    tool_run.main()
