#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""check and lot on worker processes, through the real tool: the same bytes
on any number of workers, a worker that dies failing the whole run with
nothing left behind, a lot split in parts and summarised from its CSVs as
the whole, CSVs of another layout or version refused, sums over floats
taken in list order whatever the workers, and the scratch export directory
and the CSV's row spool on a memory file system.

usage: lot_workers_test.py --otptool PATH --samples DIR
"""

import csv
import io
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import tool_run
from tool_run import run, sample

# Set by tool_run.main(), for the cases that start otptool themselves.
OTPTOOL = None
SAMPLES = None


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


class MixedLot:
    """The sample lot with every kind of path in it: failed and short images,
    a refused and unreadable ones, copies of one image, a path given twice
    and a name that needs quoting in the CSV."""

    def __init__(self, work):
        with open(os.path.join(SAMPLES, "lot", "files.txt")) as f:
            lot = [line.rstrip("\n") for line in f if line.strip()]
        copy = os.path.join(work, "copy-of-good.bin")
        shutil.copy(sample("good_module"), copy)
        long_image = os.path.join(work, "long.bin")
        write(long_image, read(sample("good_module")) + b"\0" * 10)
        quoted = os.path.join(work, 'comma, "quote".bin')
        shutil.copy(sample("typical_run"), quoted)
        os.mkdir(os.path.join(work, "a-directory"))
        self.paths = (lot[:150] + [sample("good_module"), sample("typical_run"), sample("wb_beyond_limit"),
                                   sample("lsc_bad_checksum"), sample("blank_eeprom"), sample("truncated"),
                                   os.path.join(work, "missing.bin"), os.path.join(work, "a-directory"),
                                   long_image, copy, lot[3], quoted]
                      + lot[150:] + [sample("good_module")])
        self.list_file = os.path.join(work, "list.txt")
        write(self.list_file, "".join(p + "\n" for p in self.paths).encode())


class SameOutputOnAnyNumberOfWorkers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="lot-workers-")
        cls.lot = MixedLot(cls.work)
        cls.runs = {}
        for jobs in ("1", "2", "7"):
            out = os.path.join(cls.work, "j" + jobs)
            os.mkdir(out)
            lot = run("lot", "-j", jobs, "--files-from", cls.lot.list_file, "--csv", os.path.join(out, "lot.csv"),
                      "-o", os.path.join(out, "lot.html"), "--rejects", os.path.join(out, "rejects.csv"))
            cls.runs[jobs] = {
                "lot": lot,
                "csv": read(os.path.join(out, "lot.csv")),
                "page": read(os.path.join(out, "lot.html")),
                "rejects": read(os.path.join(out, "rejects.csv")),
                "lot_json": run("lot", "-j", jobs, "--json", "--group-by", "2-3", "--files-from", cls.lot.list_file),
                "check": run("check", "-j", jobs, "--files-from", cls.lot.list_file),
                "check_json": run("check", "-j", jobs, "--json", "--files-from", cls.lot.list_file),
            }

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def test_every_output_and_status_is_the_same(self):
        one = self.runs["1"]
        for jobs in ("2", "7"):
            other = self.runs[jobs]
            for name in ("lot", "lot_json", "check", "check_json"):
                with self.subTest(jobs=jobs, run=name):
                    self.assertEqual(other[name].returncode, one[name].returncode)
                    self.assertEqual(other[name].stdout, one[name].stdout)
                    self.assertEqual(other[name].stderr, one[name].stderr)
            with self.subTest(jobs=jobs, output="csv, page and reject list"):
                self.assertEqual(other["csv"], one["csv"])
                self.assertEqual(other["page"], one["page"])
                self.assertEqual(other["rejects"], one["rejects"])

    def test_the_lot_is_the_one_listed(self):
        # Not the same emptiness on every side: the run saw every kind of path.
        one = self.runs["1"]
        self.assertEqual(one["lot"].returncode, 1)
        self.assertEqual(one["check"].returncode, 2)
        doc = json.loads(one["lot_json"].stdout)
        self.assertEqual(doc["counts"], {"images": 413, "ok": 401, "failed": 9, "short": 2, "refused": 1,
                                         "unreadable": 2, "no_status": 0, "blank": 1})
        self.assertEqual(one["check"].stdout.decode().splitlines()[-1],
                         "413 images: 401 ok, 9 failed, 1 refused, 2 unreadable")
        rows = list(csv.DictReader(io.StringIO(one["csv"].decode(), newline="")))
        self.assertEqual([r["path"] for r in rows], self.lot.paths)
        identical = [g["paths"] for g in doc["duplicates"]["identical_images"]]
        # Members by path, in byte order (where the copies under /tmp sort
        # against the samples depends on where the tree is checked out).
        self.assertIn(sorted([self.lot.paths[159], sample("good_module"), sample("good_module")]), identical)
        self.assertIn(sorted([self.lot.paths[161], sample("typical_run")]), identical)


class SumsTakenInListOrder(unittest.TestCase):
    """White balance r/g over 16-bit words as small as 10 and as large as
    65065: the lot's sum of squares rounds differently in list order and in
    reverse order, so a figure merged from each worker's share would show
    in the last digits of the standard deviation."""

    WORDS = [13, 63445, 62469, 64585, 60604, 60764, 19, 25, 427, 65065, 31, 487, 33, 1420, 64930, 981, 64526,
             65019, 10, 62621, 1551, 63980, 16, 65012]

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="lot-order-")
        cls.paths = [tool_run.build(cls.work, "m%02d" % i, {"white_balance": {"wb_rg": w},
                                                             "module_info": {"module_id": i + 1}})
                     for i, w in enumerate(cls.WORDS)]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def lot(self, jobs, paths, csv_path):
        r = run("lot", "-j", jobs, "--json", "--csv", csv_path, *paths)
        self.assertIn(r.returncode, (0, 1), r.stderr)
        return r.stdout

    def test_the_same_bytes_on_any_workers_and_from_the_csv(self):
        for name, paths, sd in (("list order", self.paths, 31.55920990360181),
                                ("reversed", self.paths[::-1], 31.55920990360182)):
            with self.subTest(order=name):
                csv_paths = [os.path.join(self.work, "%s-%s.csv" % (name, j)) for j in ("1", "7")]
                one, seven = (self.lot(j, paths, c) for j, c in zip(("1", "7"), csv_paths))
                wb_rg = json.loads(one)["values"]["wb_rg"]
                self.assertEqual((wb_rg["count"], wb_rg["mean"], wb_rg["sd"]), (24, 31.28140289891356, sd))
                self.assertEqual(seven, one)
                self.assertEqual(read(csv_paths[1]), read(csv_paths[0]))
                self.assertEqual(run("lot", "-j", "7", "--json", "--from-csv", csv_paths[0]).stdout, one)


class TheRowSpool(unittest.TestCase):
    def test_sits_on_the_memory_file_system_with_the_scratch_folder(self):
        shm_is_tmpfs = subprocess.run(["stat", "-f", "-c", "%T", "/dev/shm"], capture_output=True,
                                      text=True).stdout.strip() == "tmpfs"
        if not shm_is_tmpfs or not os.access("/dev/shm", os.W_OK):
            self.skipTest("no writable tmpfs at /dev/shm here")
        env = {k: v for k, v in os.environ.items() if k != "TMPDIR"}
        with tempfile.TemporaryDirectory() as tmp:
            # The list is read from a pipe held open: the CSV's rows are spooled before it ends.
            p = subprocess.Popen([OTPTOOL, "lot", "--csv", os.path.join(tmp, "lot.csv"), "--files-from", "-"],
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
            try:
                spool = None
                for _ in range(200):
                    links = []
                    for fd in os.listdir("/proc/%d/fd" % p.pid):
                        try:
                            links.append(os.readlink("/proc/%d/fd/%s" % (p.pid, fd)))
                        except OSError:
                            pass
                    # Unnamed files both: the CSV's own, in its folder until it is put in place, and the spool.
                    spool = next((l for l in links if l.endswith(" (deleted)") and not l.startswith(tmp + "/")), None)
                    if spool:
                        break
                    time.sleep(0.05)
                p.stdin.write((sample("good_module") + "\n").encode())
                p.stdin.close()
                self.assertEqual(p.wait(timeout=60), 0)
            finally:
                if p.poll() is None:
                    p.kill()
                    p.wait()
            self.assertIsNotNone(spool, "no unnamed file open while the list was read")
            self.assertTrue(spool.startswith("/dev/shm/"), spool)


class AWorkerThatDies(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="lot-dies-")
        self.tmp = os.path.join(self.work, "tmp")
        os.mkdir(self.tmp)
        self.lot = MixedLot(self.work)

    def tearDown(self):
        shutil.rmtree(self.work)

    def test_fails_the_run_naming_its_images_and_leaves_nothing(self):
        victim = self.lot.paths[200]
        env = {"TAVIK_TEST_KILL_WORKER_AT": victim, "TMPDIR": self.tmp}
        csv_path = os.path.join(self.work, "lot.csv")
        page = os.path.join(self.work, "lot.html")
        for command in (["lot", "--csv", csv_path, "-o", page], ["lot", "--json"], ["check"]):
            with self.subTest(command=command[0]):
                r = run(*command, "-j", "3", "--files-from", self.lot.list_file, env=env)
                self.assertEqual(r.returncode, 2)
                last = r.stderr.decode().splitlines()[-1]
                self.assertTrue(last.startswith("otptool: %s: a worker was killed by signal 9 (Killed) holding "
                                                % command[0]), last)
                self.assertIn(victim, last)
                self.assertFalse(os.path.exists(csv_path))
                self.assertFalse(os.path.exists(page))
                self.assertEqual(os.listdir(self.tmp), [])
                if command[0] == "lot":
                    self.assertNotIn(b"verdict", r.stdout)

    def test_progress_counts_every_image_on_workers(self):
        with open(os.path.join(SAMPLES, "lot", "files.txt")) as f:
            listing = f.read()
        list_file = os.path.join(self.work, "five-lots.txt")
        write(list_file, (listing * 5).encode())
        for command in ("check", "lot"):
            with self.subTest(command=command):
                r = run(command, "-j", "3", "--progress=always", "--files-from", list_file)
                drawn = r.stderr.decode().replace("\r", "\n").splitlines()
                self.assertIn("100% 2000/2000", "\n".join(drawn))
                self.assertTrue(any(line.endswith(" 10/2000") for line in drawn), drawn[:3])

    def test_the_hook_is_not_in_the_help(self):
        for command in ("lot", "check"):
            self.assertNotIn(b"TAVIK_TEST", run(command, "--help").stdout)
            self.assertIn(b"-j,--jobs", run(command, "--help").stdout)


class AStoppedWorker(unittest.TestCase):
    """A worker stopped (SIGSTOP) while it holds the next image stalls the
    run only until --worker-timeout: it is named with the images it holds,
    the run ends as for a dead worker, exit status 2, and nothing is left."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="lot-stopped-")
        self.tmp = os.path.join(self.work, "tmp")
        os.mkdir(self.tmp)
        self.lot = MixedLot(self.work)

    def tearDown(self):
        shutil.rmtree(self.work)

    def test_named_and_ended_after_the_timeout(self):
        import re
        import time
        victim = self.lot.paths[200]
        env = {"TAVIK_TEST_STOP_WORKER_AT": victim, "TMPDIR": self.tmp}
        csv_path = os.path.join(self.work, "lot.csv")
        for command in (["lot", "--csv", csv_path], ["check"]):
            with self.subTest(command=command[0]):
                began = time.monotonic()
                r = run(*command, "-j", "3", "--worker-timeout", "1", "--files-from", self.lot.list_file, env=env)
                took = time.monotonic() - began
                self.assertEqual(r.returncode, 2)
                last = r.stderr.decode().splitlines()[-1]
                self.assertRegex(last, "^otptool: %s: a worker \\(process [0-9]+\\) was stopped by signal 19 "
                                 "\\(Stopped \\(signal\\)\\) and sent nothing for 1 s holding [0-9]+ images: "
                                 % command[0])
                self.assertIn(victim, last)
                self.assertLess(took, 30)
                self.assertFalse(os.path.exists(csv_path))
                self.assertEqual(os.listdir(self.tmp), [])
                # The stopped worker was ended and reaped, not left behind stopped.
                pid = int(re.search(r"\(process ([0-9]+)\)", last).group(1))
                self.assertFalse(os.path.exists("/proc/%d" % pid))

    def test_the_default_is_ten_minutes(self):
        for command in ("lot", "check"):
            self.assertRegex(run(command, "--help").stdout.decode(), r"--worker-timeout SECONDS:UINT in \[1 - 86400\]=600\n")


class TheProcessLimits(unittest.TestCase):
    """The default -j gets round a process limit (RLIMIT_NPROC) or an
    open-file limit (RLIMIT_NOFILE) that allows fewer workers: it says so
    on standard error and gives the same results; a -j given is kept."""

    # A user of its own, so that no other process counts against its limit.
    UID = 54321

    def default_jobs(self):
        found = re.search(r"-j,--jobs N:UINT in \[1 - 1024\]=([0-9]+)", run("lot", "--help").stdout.decode())
        return int(found.group(1))

    def lot(self, limit, *options, as_user=False):
        import resource

        def limited():
            if as_user:
                os.setgroups([])
                os.setgid(self.UID)
                os.setuid(self.UID)
            resource.setrlimit(*limit)

        with tempfile.TemporaryDirectory() as tmp:
            os.chmod(tmp, 0o777)
            r = subprocess.run([OTPTOOL, "lot", "--files-from", os.path.join(SAMPLES, "lot", "files.txt"), "-q",
                                *options], capture_output=True, timeout=120, preexec_fn=limited,
                               env=dict(os.environ, TMPDIR=tmp))
            self.assertEqual(os.listdir(tmp), [])
        return r

    def setUp(self):
        self.jobs = self.default_jobs()
        if self.jobs < 8:
            self.skipTest("the default -j is %d here; the limits below allow more workers than that" % self.jobs)
        self.expected = run("lot", "--files-from", os.path.join(SAMPLES, "lot", "files.txt"), "-q", "-j", "1")

    def test_fewer_workers_said_and_the_same_results(self):
        import resource
        if os.geteuid() != 0:
            self.skipTest("a user of its own for the process limit needs root")
        cases = [
            # The tool and two workers: a third fork is refused.
            ("processes", (resource.RLIMIT_NPROC, (3, 3)), True,
             r"otptool: lot: 2 workers instead of %d workers: cannot start a worker: Resource temporarily "
             r"unavailable; -j N sets the count" % self.jobs),
            # Sixteen descriptors: a few workers' sockets beside the tool's own files.
            ("open files", (resource.RLIMIT_NOFILE, (16, 16)), False,
             r"otptool: lot: [1-7] workers? instead of %d workers: the open-file limit \(RLIMIT_NOFILE\) leaves room "
             r"for [1-7] workers?; -j N sets the count" % self.jobs),
            ("too few open files for any", (resource.RLIMIT_NOFILE, (10, 10)), False,
             r"otptool: lot: this process alone instead of %d workers: the open-file limit \(RLIMIT_NOFILE\) "
             r"leaves room for 0 workers; -j N sets the count" % self.jobs),
        ]
        for name, limit, as_user, said in cases:
            with self.subTest(limit=name):
                try:
                    r = self.lot(limit, as_user=as_user)
                except PermissionError as e:
                    # A build tree in a private folder (a checkout under /root) is no program for another user.
                    self.skipTest("user %d cannot run this build's otptool here: %s" % (self.UID, e))
                self.assertEqual(r.returncode, self.expected.returncode, r.stderr)
                self.assertRegex(r.stderr.decode(), "^" + said + "\n$")
                self.assertEqual(r.stdout, self.expected.stdout)

    def test_a_count_given_is_kept(self):
        import resource
        r = self.lot((resource.RLIMIT_NOFILE, (16, 16)), "-j", str(self.jobs))
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stderr.decode(), "otptool: lot: cannot make a worker's socket: Too many open files\n")


class WhatAWorkerHolds(unittest.TestCase):
    def test_none_of_the_parents_outputs(self):
        """A worker holds neither the CSV's nor the page's temporary file nor
        the row spool: it was forked while they were open, and closes them."""
        import signal
        import time
        with tempfile.TemporaryDirectory() as work:
            tmp = os.path.join(work, "tmp")
            os.mkdir(tmp)
            stdin_read, stdin_write = os.pipe()
            # The second image is standard input, a pipe nobody writes: its
            # worker waits there with everything open that it inherited.
            p = subprocess.Popen([OTPTOOL, "lot", sample("good_module"), "-", "-j", "2",
                                  "--csv", os.path.join(work, "lot.csv"), "-o", os.path.join(work, "lot.html")],
                                 stdin=stdin_read, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 env=dict(os.environ, TMPDIR=tmp))
            os.close(stdin_read)
            try:
                workers = []
                for _ in range(500):
                    try:
                        with open("/proc/%d/task/%d/children" % (p.pid, p.pid)) as f:
                            workers = [int(w) for w in f.read().split()]
                    except OSError:
                        pass
                    if len(workers) == 2:
                        break
                    time.sleep(0.01)
                self.assertEqual(len(workers), 2)

                def parents_files():
                    held = []
                    for w in workers:
                        fds = "/proc/%d/fd" % w
                        for n in os.listdir(fds):
                            try:
                                held.append(os.readlink(os.path.join(fds, n)))
                            except OSError:
                                pass
                    return [h for h in held if h.startswith(work + "/") and
                            (not h.startswith(tmp + "/") or h.endswith(" (deleted)"))]

                # A worker holds what it inherited until it starts: give a
                # loaded machine time, then no worker may hold any of them.
                held = parents_files()
                for _ in range(200):
                    if not held:
                        break
                    time.sleep(0.05)
                    held = parents_files()
                self.assertEqual(held, [])
            finally:
                p.send_signal(signal.SIGTERM)
                p.communicate(timeout=30)
                os.close(stdin_write)
            self.assertEqual(p.returncode, -signal.SIGTERM)


class AnEndingSignalWithWorkers(unittest.TestCase):
    def test_stops_the_workers_and_removes_every_directory(self):
        import signal
        import time
        with tempfile.TemporaryDirectory() as work:
            tmp = os.path.join(work, "tmp")
            os.mkdir(tmp)
            with open(os.path.join(SAMPLES, "lot", "files.txt")) as f:
                listing = f.read()
            list_file = os.path.join(work, "list.txt")
            write(list_file, (listing * 250).encode())  # 100,000 images: seconds of work
            env = dict(os.environ, TMPDIR=tmp)
            for command in (["lot", "--csv", os.path.join(work, "lot.csv")], ["check"]):
                with self.subTest(command=command[0]):
                    p = subprocess.Popen([OTPTOOL, *command, "-j", "3", "--files-from", list_file], env=env,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                    deadline = time.monotonic() + 30
                    # Wait for the workers (the export is in memory: no directory shows them).
                    children = "/proc/%d/task/%d/children" % (p.pid, p.pid)
                    workers = []
                    while time.monotonic() < deadline and len(workers) < 3:
                        with open(children) as f:
                            workers = f.read().split()
                        time.sleep(0.001)
                    self.assertEqual(len(workers), 3, "the workers were not seen")
                    p.send_signal(signal.SIGTERM)
                    _, err = p.communicate(timeout=30)
                    self.assertEqual(p.returncode, -signal.SIGTERM)
                    self.assertEqual(err, b"")
                    self.assertEqual(os.listdir(tmp), [])
                    self.assertFalse(os.path.exists(os.path.join(work, "lot.csv")))


class SplitLotFromItsCsvs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="lot-split-")
        cls.lot = MixedLot(cls.work)
        cls.parts = []
        cuts = [0, 100, 101, 300, len(cls.lot.paths)]  # one part of a single image
        for k in range(len(cuts) - 1):
            listing = os.path.join(cls.work, "part%d.txt" % k)
            write(listing, "".join(p + "\n" for p in cls.lot.paths[cuts[k]:cuts[k + 1]]).encode())
            part_csv = os.path.join(cls.work, "part%d.csv" % k)
            r = run("lot", "-j", "2", "--files-from", listing, "--csv", part_csv)
            assert r.returncode in (0, 1), r.stderr
            cls.parts.append(part_csv)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def test_summary_json_page_verdict_and_csv_are_the_whole_lots(self):
        whole_csv, merged_csv = os.path.join(self.work, "whole.csv"), os.path.join(self.work, "merged.csv")
        whole_page, merged_page = os.path.join(self.work, "whole.html"), os.path.join(self.work, "merged.html")
        whole_rejects, merged_rejects = os.path.join(self.work, "whole-rejects.csv"), os.path.join(self.work, "merged-rejects.csv")
        whole = run("lot", "--files-from", self.lot.list_file, "--csv", whole_csv, "-o", whole_page,
                    "--rejects", whole_rejects)
        merged = run("lot", "--from-csv", *self.parts, "--csv", merged_csv, "-o", merged_page,
                     "--rejects", merged_rejects)
        self.assertEqual(merged.returncode, whole.returncode)
        self.assertEqual(merged.returncode, 1)
        self.assertEqual(merged.stdout, whole.stdout)
        self.assertEqual(merged.stderr, b"")
        self.assertEqual(read(merged_page), read(whole_page))
        self.assertEqual(read(merged_csv), read(whole_csv))
        self.assertEqual(read(merged_rejects), read(whole_rejects))
        whole_json = run("lot", "--json", "--group-by", "2-3", "--files-from", self.lot.list_file)
        merged_json = run("lot", "--json", "--group-by", "2-3", "--from-csv", *self.parts)
        self.assertEqual(merged_json.stdout, whole_json.stdout)
        self.assertEqual(merged_json.returncode, whole_json.returncode)

    def test_the_parts_may_be_listed_and_a_part_given_twice_counts_twice(self):
        listing = os.path.join(self.work, "parts.txt")
        write(listing, (self.parts[1] + "\n" + self.parts[1] + "\n").encode())
        twice = os.path.join(self.work, "twice.txt")
        write(twice, read(os.path.join(self.work, "part1.txt")) * 2)
        listing0 = os.path.join(self.work, "parts0.txt")
        write(listing0, (self.parts[1] + "\0" + self.parts[1] + "\0").encode())
        merged = run("lot", "--json", "--from-csv", "--files-from", listing)
        direct = run("lot", "--json", "--files-from", twice)
        self.assertEqual(merged.stdout, direct.stdout)
        self.assertEqual(run("lot", "--json", "--from-csv", "--files0-from", listing0).stdout, direct.stdout)
        self.assertEqual(json.loads(merged.stdout)["counts"]["images"], 2)

    def test_the_format_column_loads_as_a_column(self):
        with open(self.parts[0], newline="", encoding="utf-8") as f:
            rows = list(csv.DictReader(f))
        self.assertEqual(next(iter(rows[0])), "csv_format")
        self.assertEqual({r["csv_format"] for r in rows}, {"otptool-lot-csv/1"})

    def test_csvs_of_another_layout_or_version_are_refused(self):
        text = read(self.parts[2]).decode()
        header, first, rest = text.split("\r\n", 2)
        old_layout = header.replace("csv_format,", "", 1) + "\r\n" + first.split(",", 1)[1] + "\r\n"
        other_column = header.replace(",sha256", ",sha512") + "\r\n" + first + "\r\n"
        other_version = header + "\r\n" + first.replace("otptool-lot-csv/1", "otptool-lot-csv/2", 1) + "\r\n"
        short_row = header + "\r\n" + first + "\r\n" + first.rsplit(",", 1)[0] + "\r\n"
        bad_status = header + "\r\n" + first.replace(",0x00,", ",0xzz,", 1) + "\r\n"
        cases = [
            ("old.csv", old_layout, "not a lot CSV of format otptool-lot-csv/1 (its first column is 'path', not "
                                    "'csv_format')"),
            ("other.csv", other_column, "its columns are not those of format otptool-lot-csv/1 (another version of "
                                        "otptool wrote it?)"),
            ("v2.csv", other_version, "line 2: csv_format: format 'otptool-lot-csv/2', not otptool-lot-csv/1"),
            ("short.csv", short_row, "line 3: 55 fields, not 56"),
            ("status.csv", bad_status, "line 2: otp_status: not an integer in range"),
            ("empty.csv", "", "empty, not a lot CSV"),
        ]
        for name, content, problem in cases:
            with self.subTest(name=name):
                path = os.path.join(self.work, name)
                write(path, content.encode())
                r = run("lot", "--from-csv", self.parts[0], path)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, b"")
                self.assertEqual(r.stderr.decode(), "otptool: %s: %s\n" % (path, problem))

    def test_usage_errors(self):
        cases = [
            (["lot", "--from-csv"], "otptool: lot: no CSVs (give PART.csv... or --files-from with --from-csv)\n"),
            (["lot", "--from-csv", os.path.join(self.work, "none.csv")],
             "otptool: %s: cannot open: No such file or directory\n" % os.path.join(self.work, "none.csv")),
        ]
        for args, err in cases:
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stderr.decode(), err)


class ScratchOnAMemoryFileSystem(unittest.TestCase):
    def export_path(self, env):
        doc = json.loads(run("decode", "--json", env=env).stdout)
        return doc["arcsoft"]["path"]

    def test_where_the_export_directory_goes(self):
        shm_is_tmpfs = subprocess.run(["stat", "-f", "-c", "%T", "/dev/shm"], capture_output=True,
                                      text=True).stdout.strip() == "tmpfs"
        if not shm_is_tmpfs:
            self.skipTest("/dev/shm is not a tmpfs here")
        env = {k: v for k, v in os.environ.items() if k != "TMPDIR"}
        with tempfile.TemporaryDirectory() as tmp:
            full = subprocess.run([OTPTOOL, "decode", "--json"], capture_output=True, env=env, timeout=60)
            self.assertTrue(json.loads(full.stdout)["arcsoft"]["path"].startswith("/dev/shm/otptool-"))
            self.assertTrue(self.export_path({"TMPDIR": tmp}).startswith(tmp + "/otptool-"))


if __name__ == "__main__":
    tool_run.main()
