# SPDX-License-Identifier: Apache-2.0
"""otptool lot --csv, byte for byte, through the real tool: the rows are
spooled as the images are decoded and written out once the lot's groups
are known, the runs of rows in no group copied by the kernel and a row in a
group with its groups put in. Whatever way the CSV goes out (a file, a file
through -j 4 or --from-csv, standard output as a pipe or a file, a FIFO),
and whatever the kernel's copies refuse or cut short, it must hold the
bytes of the tool before the rows were copied so (commit 9c06ccf): each
expected SHA-256 below is of that tool's CSV of the same lot. A copy that
fails (a full disk, an I/O error) is an error naming the CSV, with no
summary printed and the old file left as it was.

The lots: otptool sample-lot, 60 modules with the default planted faults
(module-0008 r/g 19 % above its golden sample and module-0020's red
shading an outlier), and a copy of module-0003 named with a quote and a
line feed, given first on the command line, so that it and module-0003 are
identical images. The kernel's copies are made to fail by a preloaded
library (copy_faults.c).

usage: lot_csv_bytes_test.py --otptool PATH --copy-faults LIB
"""

import hashlib
import os
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

import tool_run

COPY_FAULTS = None

WEIRD = 'copy "of" 3\n.bin'  # the copy of module-0003

# name → (images on the command line, modules in the list, the SHA-256 of 9c06ccf's CSV)
LOTS = {
    # identical:1 first (the copy) and at module-0003, outliers at
    # module-0008 and last at module-0020
    "groups first and last": ([WEIRD], list(range(1, 21)), "c8cdec04e0ec0fadb1f8e19013f940b8d5310c86e5d1317b8f1f4642153cc41f"),
    "no groups": ([], list(range(1, 7)), "4ce61afdf5d9fa4a88f9e43f5565d3873d4758f4f987301541b8f0808eca5c22"),
    "one row": ([], [8], "1ec1eb4c99ed949c87a099017f5291940eb2ab3c55f6fb7644ea2c98dbf9fc78"),
    # identical:1 in every row: no run between the rows in groups
    "every row in a group": ([WEIRD], [3], "bd074d152d7186197215868c6b9420c19e092219640435cfdc932e5328c8898b"),
}

# The groups of the rows in any, by their place in the lot with groups
# first and last, as 9c06ccf writes them.
EXPECTED_GROUPS = {
    0: b"identical:1",  # the copy
    3: b"identical:1",  # module-0003
    8: b"outlier:wb_rg;outlier:deviation_rg;outlier:signed_deviation_rg",
    20: b"outlier:lsc_r_corner;outlier:lsc_r_falloff",  # the last row
}


def digest(data):
    return hashlib.sha256(data).hexdigest()


class Lots(unittest.TestCase):
    """The sample lot, the lists of its modules and the scratch folder for each test's outputs."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="otptool-csv-bytes-")
        cls.lot = os.path.join(cls.work, "lot")
        tool_run.judged("sample-lot", cls.lot, "--count", "60")
        shutil.copyfile(os.path.join(cls.lot, "module-0003.bin"), os.path.join(cls.lot, WEIRD))
        for name, (_, modules, _) in LOTS.items():
            with open(cls.list_of(name), "w") as f:
                f.write("".join("module-%04d.bin\n" % m for m in modules))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    @classmethod
    def list_of(cls, name):
        return os.path.join(cls.work, name.replace(" ", "-") + ".txt")

    def setUp(self):
        self.out = os.path.join(self.work, "out")
        os.makedirs(self.out, exist_ok=True)

    def tearDown(self):
        shutil.rmtree(self.out)

    def lot_args(self, name, *args):
        images, _, _ = LOTS[name]
        return ["lot", "-q", *images, "--files-from", self.list_of(name), *args]

    def tool(self, args, env=None, **kwargs):
        """otptool in the lot's folder, its spool beside the outputs (one
        file system, so that copy_file_range may copy between them)."""
        env = dict(os.environ, TMPDIR=self.out, **(env or {}))
        if "LD_PRELOAD" in env:
            # A sanitizer's runtime wants to be loaded first; the preloaded
            # library only wraps the two copies.
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
        return subprocess.run([tool_run.OTPTOOL, *args], cwd=self.lot, env=env, timeout=120, **kwargs)

    def judged(self, args, **kwargs):
        r = self.tool(args, capture_output=True, **kwargs)
        self.assertIn(r.returncode, (0, 1), r.stderr.decode(errors="replace"))
        return r

    def csv_to_file(self, name, *args, env=None):
        path = os.path.join(self.out, "lot.csv")
        self.judged(self.lot_args(name, "--csv", path, *args), env=env)
        with open(path, "rb") as f:
            return f.read()

    def csv_to_stdout_file(self, name):
        path = os.path.join(self.out, "stdout.csv")
        with open(path, "wb") as out:
            r = self.tool(self.lot_args(name, "--csv", "-"), stdout=out, stderr=subprocess.PIPE)
        self.assertIn(r.returncode, (0, 1), r.stderr)
        with open(path, "rb") as f:
            return f.read()

    def csv_to_fifo(self, name):
        fifo = os.path.join(self.out, "fifo")
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        got = []
        done = threading.Event()

        def read_all():
            while True:
                select.select([reader], [], [], 0.01)
                try:
                    data = os.read(reader, 1 << 16)
                except BlockingIOError:
                    data = None
                if data:
                    got.append(data)
                elif done.is_set():
                    return

        thread = threading.Thread(target=read_all)
        thread.start()
        try:
            self.judged(self.lot_args(name, "--csv", fifo))
        finally:
            done.set()
            thread.join()
            os.close(reader)
            os.unlink(fifo)
        return b"".join(got)


class LotCsvBytes(Lots):
    def test_every_way_out_gives_the_same_bytes(self):
        for name, (_, _, expected) in LOTS.items():
            ways = {
                "file": lambda: self.csv_to_file(name),
                "file, -j 1": lambda: self.csv_to_file(name, "-j", "1"),
                "file, -j 4": lambda: self.csv_to_file(name, "-j", "4"),
                "file with every output": lambda: self.csv_to_file(
                    name, "--json", "--rejects", os.path.join(self.out, "r.csv"), "-o", os.path.join(self.out, "p.html")),
                "standard output, a pipe": lambda: self.judged(self.lot_args(name, "--csv", "-")).stdout,
                "standard output, a file": lambda: self.csv_to_stdout_file(name),
                "a FIFO": lambda: self.csv_to_fifo(name),
            }
            for way, write in ways.items():
                with self.subTest(lot=name, way=way):
                    self.assertEqual(digest(write()), expected)

    def test_from_csv_gives_the_same_bytes(self):
        for name, (_, _, expected) in LOTS.items():
            with self.subTest(lot=name):
                part = os.path.join(self.work, "part.csv")
                self.judged(self.lot_args(name, "--csv", part))
                path = os.path.join(self.out, "again.csv")
                self.judged(["lot", "-q", "--from-csv", part, "--csv", path])
                with open(path, "rb") as f:
                    self.assertEqual(digest(f.read()), expected)

    def test_groups_of_the_first_and_the_last_row(self):
        rows = self.csv_to_file("groups first and last").split(b"\r\n")
        self.assertEqual(rows[-1], b"")  # the last line ended too
        groups = {i: row[row.rindex(b",") + 1:] for i, row in enumerate(rows[1:-1]) if not row.endswith(b",")}
        self.assertEqual(groups, EXPECTED_GROUPS)


class KernelCopies(Lots):
    """The kernel's copies refused (the next way is taken), cut short (the
    rest copied after) or failing (an error naming the CSV)."""

    def test_refused_or_short_copies_give_the_same_bytes(self):
        name = "groups first and last"
        cases = [
            {"TAVIK_TEST_COPY_FILE_RANGE": "EXDEV"},
            {"TAVIK_TEST_COPY_FILE_RANGE": "EINVAL"},
            {"TAVIK_TEST_COPY_FILE_RANGE": "ENOSYS"},
            {"TAVIK_TEST_COPY_FILE_RANGE": "EOPNOTSUPP"},
            {"TAVIK_TEST_COPY_FILE_RANGE": "EBADF"},
            {"TAVIK_TEST_COPY_FILE_RANGE": "EXDEV", "TAVIK_TEST_SENDFILE": "EINVAL"},
            {"TAVIK_TEST_COPY_FILE_RANGE": "ENOSYS", "TAVIK_TEST_SENDFILE": "ENOSYS"},
            {"TAVIK_TEST_COPY_AT_MOST": "1000"},
            {"TAVIK_TEST_COPY_FILE_RANGE": "EXDEV", "TAVIK_TEST_COPY_AT_MOST": "1000"},
            # refused once part of the lot is copied
            {"TAVIK_TEST_COPY_FILE_RANGE": "EXDEV", "TAVIK_TEST_COPY_AT_MOST": "1000", "TAVIK_TEST_COPY_FAIL_AFTER": "3"},
        ]
        for faults in cases:
            with self.subTest(faults=faults):
                env = dict(faults, LD_PRELOAD=COPY_FAULTS)
                self.assertEqual(digest(self.csv_to_file(name, env=env)), LOTS[name][2])

    def test_a_failed_copy_names_the_csv_and_leaves_the_files(self):
        full = "No space left on device"
        cases = [
            ({"TAVIK_TEST_COPY_FILE_RANGE": "ENOSPC"}, full),
            ({"TAVIK_TEST_COPY_FILE_RANGE": "ENOSPC", "TAVIK_TEST_COPY_AT_MOST": "1000", "TAVIK_TEST_COPY_FAIL_AFTER": "2"},
             full),
            ({"TAVIK_TEST_COPY_FILE_RANGE": "EIO"}, "Input/output error"),
            ({"TAVIK_TEST_COPY_FILE_RANGE": "EXDEV", "TAVIK_TEST_SENDFILE": "ENOSPC"}, full),
            ({"TAVIK_TEST_COPY_FILE_RANGE": "EXDEV", "TAVIK_TEST_SENDFILE": "EIO"}, "Input/output error"),
        ]
        csv, page = os.path.join(self.out, "lot.csv"), os.path.join(self.out, "p.html")
        # beside the CSV: the JSON summary and a page, or a reject list on
        # standard output, which cannot be taken back
        others = [["--json", "-o", page], ["--rejects", "-"]]
        for (faults, reason), other in [(c, o) for c in cases for o in others]:
            with self.subTest(faults=faults, other=other[0]):
                with open(csv, "wb") as f:
                    f.write(b"old")
                env = dict(faults, LD_PRELOAD=COPY_FAULTS)
                r = self.tool(self.lot_args("groups first and last", "--csv", csv, *other), env=env,
                              capture_output=True)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(tool_run.err_lines(r), ["otptool: %s: cannot write: %s" % (csv, reason)])
                self.assertEqual(r.stdout, b"")
                self.assertEqual(os.listdir(self.out), ["lot.csv"])
                with open(csv, "rb") as f:
                    self.assertEqual(f.read(), b"old")


if __name__ == "__main__":
    args = sys.argv[1:]
    if "--copy-faults" in args:
        at = args.index("--copy-faults")
        COPY_FAULTS = os.path.abspath(args[at + 1])
        del args[at:at + 2]
    sys.argv[1:] = args
    tool_run.main()
