# SPDX-License-Identifier: Apache-2.0
"""Nothing temporary outlives otptool, through the real tool: a lot is held
in the middle of its run (an image read from a pipe that never ends), with
its CSV's temporary file made (a lot keeps the driver's export in memory
and makes no directory), and a signal ends it. Every signal whose default action ends the process removes both and
ends the tool by that signal, a second one during the removal included; a
closed pipe stays quiet; a signal ignored when the tool started stays
ignored; and the temporary name fits NAME_MAX.

usage: signal_cleanup_test.py --otptool PATH --samples DIR
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import tool_run
from tool_run import run, sample

ENDING = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGPIPE, signal.SIGUSR1,
          signal.SIGUSR2, signal.SIGALRM, signal.SIGXCPU, signal.SIGXFSZ, signal.SIGVTALRM, signal.SIGPROF,
          signal.SIGPWR, signal.SIGRTMIN, signal.SIGABRT]


class HeldLot:
    """otptool lot GOOD - --csv keep.csv -o page.html, waiting on standard
    input (a pipe nobody writes) with the temporary files made."""

    def __init__(self, work, tmp, ignored=(), csv="keep.csv", options=()):
        self.work, self.tmp = work, tmp
        self.stdin_read, self.stdin_write = os.pipe()
        env = dict(os.environ, TMPDIR=tmp)

        def start():
            for s in ignored:
                signal.signal(s, signal.SIG_IGN)

        self.process = subprocess.Popen(
            [tool_run.OTPTOOL, "lot", sample("good_module"), "-", "--csv", os.path.join(work, csv),
             "-o", os.path.join(work, "page.html"), *options],
            stdin=self.stdin_read, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, preexec_fn=start)
        os.close(self.stdin_read)

    def holds_an_output(self):
        """Whether the tool has a file open in the work folder: its CSV's
        temporary, named or not (O_TMPFILE)."""
        fds = "/proc/%d/fd" % self.process.pid
        try:
            names = os.listdir(fds)
        except FileNotFoundError:
            return False
        for n in names:
            try:
                if os.readlink(os.path.join(fds, n)).startswith(self.work + "/"):
                    return True
            except OSError:
                pass
        return False

    def wait_until_held(self):
        for _ in range(500):
            if self.holds_an_output():
                return True
            time.sleep(0.01)
        return False

    def finish(self, timeout=20):
        try:
            out, err = self.process.communicate(timeout=timeout)
        finally:
            if self.stdin_write >= 0:
                os.close(self.stdin_write)
                self.stdin_write = -1
        return self.process.returncode, out, err

    def release(self, data=b""):
        os.write(self.stdin_write, data)
        os.close(self.stdin_write)
        self.stdin_write = -1


class Scratch(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="otptool-signals-")
        self.tmp = tempfile.mkdtemp(prefix="otptool-tmpdir-")
        with open(os.path.join(self.work, "keep.csv"), "w") as f:
            f.write("old")

    def tearDown(self):
        shutil.rmtree(self.work)
        shutil.rmtree(self.tmp)

    def assert_nothing_left(self):
        self.assertEqual(sorted(os.listdir(self.work)), ["keep.csv"])
        with open(os.path.join(self.work, "keep.csv")) as f:
            self.assertEqual(f.read(), "old")
        self.assertEqual(os.listdir(self.tmp), [])


class EndingSignals(Scratch):
    def test_each_signal_removes_everything_and_ends_the_tool(self):
        for s in ENDING:
            with self.subTest(signal=signal.Signals(s).name if s in signal.Signals._value2member_map_ else int(s)):
                lot = HeldLot(self.work, self.tmp)
                self.assertTrue(lot.wait_until_held(), "no temporary files appeared")
                lot.process.send_signal(s)
                status, _, err = lot.finish()
                self.assertEqual(status, -s)
                self.assertEqual(err, b"")
                self.assert_nothing_left()

    def test_sigkill_leaves_no_temporary_beside_the_target(self):
        # No handler runs on SIGKILL: only a temporary without a name is sure to go.
        try:
            os.close(os.open(self.work, os.O_TMPFILE | os.O_WRONLY, 0o600))
        except OSError:
            self.skipTest("the file system of %s makes no unnamed files (O_TMPFILE)" % self.work)
        # In one process: no orphaned worker is left waiting on standard input.
        lot = HeldLot(self.work, self.tmp, options=("-j", "1"))
        self.assertTrue(lot.wait_until_held(), "no temporary files appeared")
        lot.process.send_signal(signal.SIGKILL)
        status, _, _ = lot.finish()
        self.assertEqual(status, -signal.SIGKILL)
        self.assertEqual(sorted(os.listdir(self.work)), ["keep.csv"])
        with open(os.path.join(self.work, "keep.csv")) as f:
            self.assertEqual(f.read(), "old")

    def test_a_second_signal_during_the_removal(self):
        # As timeout(1) does: TERM, TERM, CONT; and two different signals.
        for burst in ([signal.SIGTERM, signal.SIGTERM, signal.SIGCONT], [signal.SIGINT, signal.SIGHUP],
                      [signal.SIGHUP, signal.SIGINT, signal.SIGTERM, signal.SIGQUIT]):
            with self.subTest(burst=[signal.Signals(s).name for s in burst]):
                for _ in range(5):
                    lot = HeldLot(self.work, self.tmp)
                    self.assertTrue(lot.wait_until_held())
                    for s in burst:
                        lot.process.send_signal(s)
                    status, _, err = lot.finish()
                    # Signals pending together are delivered lowest number first.
                    self.assertIn(-status, burst)
                    self.assertEqual(err, b"")
                    self.assert_nothing_left()

    def test_timeout_leaves_nothing(self):
        for _ in range(6):
            with open(os.path.join(self.work, "keep.csv"), "w") as f:
                f.write("old")
            stdin_read, stdin_write = os.pipe()
            result = subprocess.run(["timeout", "0.3", tool_run.OTPTOOL, "lot", sample("good_module"), "-", "--csv",
                                     os.path.join(self.work, "keep.csv")], stdin=stdin_read, capture_output=True,
                                    env=dict(os.environ, TMPDIR=self.tmp), timeout=30)
            os.close(stdin_read)
            os.close(stdin_write)
            self.assertEqual(result.returncode, 124)
            self.assert_nothing_left()


class QuietAndIgnored(Scratch):
    def test_a_closed_pipe_ends_the_tool_quietly(self):
        out_read, out_write = os.pipe()
        os.close(out_read)
        paths = [sample("good_module")] * 2000
        result = subprocess.run([tool_run.OTPTOOL, "lot", *paths, "--csv", "-"], stdout=out_write,
                                stderr=subprocess.PIPE, env=dict(os.environ, TMPDIR=self.tmp), timeout=60)
        os.close(out_write)
        self.assertEqual(result.returncode, -signal.SIGPIPE)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(os.listdir(self.tmp), [])

    def test_a_signal_ignored_at_start_stays_ignored(self):
        lot = HeldLot(self.work, self.tmp, ignored=(signal.SIGHUP, signal.SIGINT))
        self.assertTrue(lot.wait_until_held())
        lot.process.send_signal(signal.SIGHUP)
        lot.process.send_signal(signal.SIGINT)
        time.sleep(0.2)
        self.assertIsNone(lot.process.poll())
        with open(sample("good_module"), "rb") as f:
            lot.release(f.read())
        status, out, err = lot.finish()
        self.assertEqual(status, 1, err)  # two identical images: flagged
        self.assertTrue(out.startswith(b"lot: 2 images: 2 ok"), out[:60])
        with open(os.path.join(self.work, "keep.csv"), "rb") as f:
            self.assertTrue(f.read().startswith(b"csv_format,path,size,kind,"))
        self.assertEqual(sorted(os.listdir(self.work)), ["keep.csv", "page.html"])
        self.assertEqual(os.listdir(self.tmp), [])


class TemporaryName(Scratch):
    def test_a_target_name_of_name_max_bytes(self):
        name = "x" * 251 + ".csv"  # 255 bytes
        result = run("lot", sample("good_module"), "--csv", os.path.join(self.work, name))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(os.listdir(self.work)), ["keep.csv", name])
        # And held with its temporary file made, then ended: nothing left.
        os.unlink(os.path.join(self.work, name))
        lot = HeldLot(self.work, self.tmp, csv=name)
        self.assertTrue(lot.wait_until_held())
        lot.process.send_signal(signal.SIGTERM)
        status, _, _ = lot.finish()
        self.assertEqual(status, -signal.SIGTERM)
        self.assert_nothing_left()


if __name__ == "__main__":
    tool_run.main()
