# SPDX-License-Identifier: Apache-2.0
"""Where otptool's outputs go, through the real tool: a path is resolved
before anything is written (descriptors by name, FIFOs and devices in place,
links kept with their target replaced), a replaced file keeps its mode and
owner, at most one output goes to standard output and no two name the same
file, an empty path is a usage error, and an output's directory is checked
before any image is decoded.

usage: output_paths_test.py --otptool PATH --samples DIR
"""

import os
import shutil
import stat
import subprocess
import tempfile
import unittest

import tool_run
from tool_run import err_lines, run, sample

CSV_HEADER = b"csv_format,path,size,kind,"


def good_image():
    with open(sample("good_module"), "rb") as f:
        return f.read()


def unshare_works():
    try:
        return subprocess.run(["unshare", "-m", "true"], capture_output=True, timeout=10).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def skip_without_private_dev(test):
    if not unshare_works():
        test.skipTest("needs a private mount namespace (unshare -m, as root), which this machine does not allow")


def run_in_private_dev(*args):
    """otptool in a private mount namespace whose /dev holds only the
    standard links, with standard output and error and descriptor 3 each a
    pipe: a tool that replaced the links could not harm the machine's /dev.
    Returns the exit status and what reached each stream."""
    script = ('mount -t tmpfs tmpfs /dev && ln -s /proc/self/fd /dev/fd && ln -s /proc/self/fd/1 /dev/stdout '
              '&& ln -s /proc/self/fd/2 /dev/stderr && "$@"; status=$?; '
              'for l in /dev/stdout /dev/stderr /dev/fd; do [ -L $l ] || echo "not a link: $l" >&2; done; '
              'exit $status')
    read3, write3 = os.pipe()
    try:
        process = subprocess.Popen(["unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh",
                                    tool_run.OTPTOOL, *args],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   preexec_fn=lambda: os.dup2(write3, 3), pass_fds=(3,))
        os.close(write3)
        write3 = -1
        out, err = process.communicate(timeout=60)
        with os.fdopen(read3, "rb") as r:
            read3 = -1
            fd3 = r.read()
    finally:
        for fd in (read3, write3):
            if fd >= 0:
                os.close(fd)
    return process.returncode, {"stdout": out, "stderr": err, "fd3": fd3}


class Scratch(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="otptool-outputs-")
        self.description = os.path.join(self.work, "desc.json")
        with open(self.description, "w") as f:
            f.write("{}")

    def tearDown(self):
        shutil.rmtree(self.work)

    def path(self, name):
        return os.path.join(self.work, name)


class DescriptorsByName(Scratch):
    """/dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N are the open
    descriptors themselves, pipes included. The rows that name /dev run in a
    private mount namespace over a /dev of their own, so that a tool that
    replaced the links could not harm the machine's."""

    # (output path, where the image must arrive)
    CASES = [
        ("/dev/stdout", "stdout"),
        ("/dev/stderr", "stderr"),
        ("/dev/fd/1", "stdout"),
        ("/proc/self/fd/1", "stdout"),
        ("/dev/fd/3", "fd3"),
        ("/proc/self/fd/3", "fd3"),
    ]

    def setUp(self):
        super().setUp()
        skip_without_private_dev(self)

    def test_build_writes_to_the_descriptor_itself(self):
        for path, where in self.CASES:
            with self.subTest(path=path):
                status, streams = run_in_private_dev("build", self.description, "-o", path)
                self.assertEqual(status, 0, streams["stderr"])
                self.assertEqual(streams[where], good_image())
                for other in set(streams) - {where}:
                    self.assertEqual(streams[other], b"", other)

    def test_lot_csv_on_stdout_and_page_on_stderr(self):
        status, streams = run_in_private_dev("lot", sample("good_module"), "--csv", "/dev/stdout", "-o", "/dev/stderr")
        self.assertEqual(status, 0, streams["stderr"][-300:])
        self.assertTrue(streams["stdout"].startswith(CSV_HEADER), streams["stdout"][:80])
        # The text summary makes way for the CSV, as with --csv -, and comes
        # last, once every output is written: after the page.
        self.assertTrue(streams["stderr"].startswith(b"<!DOCTYPE html>"), streams["stderr"][:80])
        self.assertIn(b"</html>\nlot: 1 image: 1 ok", streams["stderr"])


class LinksAndSpecialFiles(Scratch):
    def test_a_link_to_a_regular_file_keeps_the_link_and_replaces_its_target(self):
        target, link, chain = self.path("target.bin"), self.path("link.bin"), self.path("chain.bin")
        with open(target, "w") as f:
            f.write("old contents")
        os.symlink("target.bin", link)  # relative, as links usually are
        os.symlink(link, chain)
        for given in (link, chain):
            with self.subTest(path=os.path.basename(given)):
                os.truncate(target, 0)
                self.assertEqual(run("build", self.description, "-o", given).returncode, 0)
                self.assertTrue(os.path.islink(link) and os.path.islink(chain))
                self.assertEqual(os.readlink(link), "target.bin")
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), good_image())
                self.assertEqual(sorted(os.listdir(self.work)), ["chain.bin", "desc.json", "link.bin", "target.bin"])

    def test_a_link_to_a_fifo_or_a_device_is_written_in_place(self):
        fifo, to_fifo, to_null = self.path("fifo"), self.path("to-fifo"), self.path("to-null")
        os.mkfifo(fifo)
        os.symlink(fifo, to_fifo)
        os.symlink("/dev/null", to_null)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        try:
            result = run("build", self.description, "-o", to_fifo)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(os.read(reader, 10000), good_image())
        finally:
            os.close(reader)
        self.assertEqual(run("build", self.description, "-o", to_null).returncode, 0)
        self.assertTrue(os.path.islink(to_fifo) and stat.S_ISFIFO(os.stat(fifo).st_mode))
        self.assertTrue(os.path.islink(to_null) and stat.S_ISCHR(os.stat("/dev/null").st_mode))

    def test_a_link_to_a_missing_file_is_refused(self):
        os.symlink("nowhere.bin", self.path("dangling"))
        result = run("build", self.description, "-o", self.path("dangling"))
        self.assertEqual(result.returncode, 2)
        self.assertEqual(err_lines(result), ["otptool: %s: cannot write: a symbolic link to a missing file: %s"
                                             % (self.path("dangling"), self.path("nowhere.bin"))])
        self.assertTrue(os.path.islink(self.path("dangling")))


class StickyFolderLinks(Scratch):
    """In a sticky folder anyone may write to, a link is followed only when
    it belongs to the caller or to the folder's owner, as the kernel's
    fs.protected_symlinks follows one; otherwise it is refused, named, and
    the file it points at is left alone. Each case runs in a private mount
    namespace on a tmpfs of its own, so that no sysctl or shared folder of
    the machine is touched."""

    NOBODY = 65534
    # (folder mode, folder owner, link owner, refused)
    CASES = [
        (0o1777, 0, NOBODY, True),
        (0o1777, 0, 0, False),            # the caller's own link
        (0o1777, NOBODY, NOBODY, False),  # the folder owner's link
        (0o0777, 0, NOBODY, False),       # not sticky
        (0o1775, 0, NOBODY, False),       # sticky, but not writable by everyone
    ]
    SCRIPT = ('root=$1 mode=$2 dir_owner=$3 link_owner=$4; shift 4; '
              'mount -t tmpfs tmpfs "$root" || exit 100; '
              'mkdir "$root/shared" && chmod "$mode" "$root/shared" && chown "$dir_owner" "$root/shared" '
              '&& printf secret > "$root/secret" && chmod 600 "$root/secret" '
              '&& ln -s ../secret "$root/shared/lot.html" && chown -h "$link_owner" "$root/shared/lot.html" || exit 101; '
              '"$@" -o "$root/shared/lot.html" > /dev/null; echo "status $?"; head -c 6 "$root/secret"')

    def test_another_users_link_is_refused(self):
        if os.geteuid() != 0:
            self.skipTest("giving a link to another user needs root")
        skip_without_private_dev(self)
        root = self.path("mnt")
        os.mkdir(root)
        for mode, dir_owner, link_owner, refused in self.CASES:
            with self.subTest(mode=oct(mode), dir_owner=dir_owner, link_owner=link_owner):
                r = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", self.SCRIPT, "sh", root,
                                    "%o" % mode, str(dir_owner), str(link_owner), tool_run.OTPTOOL, "lot",
                                    sample("good_module")], capture_output=True, timeout=60)
                out = r.stdout.decode()
                link = os.path.join(root, "shared", "lot.html")
                if refused:
                    self.assertEqual(out, "status 2\nsecret")
                    self.assertEqual(err_lines(r), [
                        "otptool: %s: cannot write: a symbolic link of another user (uid %d) in a sticky "
                        "world-writable folder, not followed: %s" % (link, link_owner, link)])
                else:
                    self.assertEqual(out, "status 0\n<!DOCT", r.stderr)
        self.assertEqual(os.listdir(root), [])


class ReplacedFileAttributes(Scratch):
    """A replaced file keeps its mode less the set-id bits, and its owner and
    group where the process may set them; it is a new file, so a hard link
    keeps the old one."""

    # (mode, owner and group to give the old file, or None to leave them)
    CASES = [
        (0o600, None),
        (0o640, None),
        (0o604, (1234, 2345)),
    ]

    def test_mode_and_owner_survive_the_replacement(self):
        for mode, owner in self.CASES:
            with self.subTest(mode=oct(mode), owner=owner):
                if owner and os.geteuid() != 0:
                    self.skipTest("giving a file to another user needs root")
                target = self.path("p.csv")
                with open(target, "w") as f:
                    f.write("old")
                os.chmod(target, mode)
                if owner:
                    os.chown(target, *owner)
                before = os.stat(target)
                result = run("lot", sample("good_module"), "--csv", target)
                self.assertEqual(result.returncode, 0, result.stderr)
                after = os.stat(target)
                self.assertNotEqual(after.st_ino, before.st_ino)  # a new file, renamed into place
                self.assertEqual(stat.S_IMODE(after.st_mode), mode)
                self.assertEqual((after.st_uid, after.st_gid), (before.st_uid, before.st_gid))
                with open(target, "rb") as f:
                    self.assertTrue(f.read().startswith(CSV_HEADER))
                os.unlink(target)

    def test_set_id_bits_are_dropped(self):
        # New contents are not what was trusted to run set-user-ID or set-group-ID.
        for mode, left in [(0o4755, 0o755), (0o2750, 0o750), (0o6711, 0o711), (0o1755, 0o1755)]:
            with self.subTest(mode=oct(mode)):
                target = self.path("tool")
                with open(target, "w") as f:
                    f.write("old")
                os.chmod(target, mode)
                result = run("lot", sample("good_module"), "--csv", target)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(oct(stat.S_IMODE(os.stat(target).st_mode)), oct(left))
                os.unlink(target)

    def test_a_hard_link_keeps_the_old_contents(self):
        target, other = self.path("p.csv"), self.path("hard.csv")
        with open(target, "w") as f:
            f.write("old")
        os.link(target, other)
        self.assertEqual(run("lot", sample("good_module"), "--csv", target).returncode, 0)
        with open(other) as f:
            self.assertEqual(f.read(), "old")

    def test_a_new_file_gets_the_umask_mode(self):
        target = self.path("new.bin")
        result = subprocess.run(["sh", "-c", 'umask 027 && exec "$@"', "sh", tool_run.OTPTOOL, "build",
                                 self.description, "-o", target], capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o640)


class OneOutputPerFile(Scratch):
    """At most one output on standard output, and no two outputs naming the
    same file, refused before anything is decoded or written."""

    def test_refused_combinations(self):
        skip_without_private_dev(self)
        csv = self.path("x.csv")
        with open(self.path("old.csv"), "w") as f:
            f.write("old")
        os.symlink("old.csv", self.path("link.csv"))
        cases = [
            (["--json", "-o", "-"], "lot: --json and -o - would both write to standard output; give -o a file"),
            (["--csv", "-", "-o", "-"], "lot: --csv - and -o - would both write to standard output; give -o a file"),
            (["-o", "-"], "lot: the summary and -o - would both write to standard output; give -o a file"),
            (["--json", "--csv", "-"], "lot: --json and --csv - would both write to standard output; give --csv a file"),
            (["--json", "--csv", "/dev/stdout"],
             "lot: --json and --csv /dev/stdout would both write to standard output; give --csv a file"),
            (["--csv", "/dev/fd/1", "-o", "/proc/self/fd/1"],
             "lot: --csv /dev/fd/1 and -o /proc/self/fd/1 would both write to standard output; give -o a file"),
            (["--csv", csv, "-o", csv], "lot: --csv %s and -o %s name the same file" % (csv, csv)),
            (["--csv", csv, "-o", self.work + "/./x.csv"],
             "lot: --csv %s and -o %s/./x.csv name the same file" % (csv, self.work)),
            (["--csv", self.path("link.csv"), "-o", self.path("old.csv")],
             "lot: --csv %s and -o %s name the same file" % (self.path("link.csv"), self.path("old.csv"))),
            (["--csv", "/dev/stderr", "-o", "/dev/fd/2"], "lot: --csv /dev/stderr and -o /dev/fd/2 name the same file"),
        ]
        for args, message in cases:
            with self.subTest(args=" ".join(args)):
                status, streams = run_in_private_dev("lot", sample("good_module"), *args)
                self.assertEqual(status, 2)
                self.assertEqual(streams["stdout"], b"")
                self.assertEqual(streams["stderr"].decode().splitlines(), ["otptool: " + message])
                self.assertEqual(sorted(os.listdir(self.work)), ["desc.json", "link.csv", "old.csv"])

    def test_one_output_on_standard_output_is_fine(self):
        skip_without_private_dev(self)
        for args in (["--csv", "-"], ["--json"], ["--csv", "/dev/stdout"], ["--csv", self.path("a.csv"), "-o", self.path("a.html")]):
            with self.subTest(args=" ".join(args)):
                status, streams = run_in_private_dev("lot", sample("good_module"), *args)
                self.assertEqual(status, 0, streams["stderr"])


class EmptyPaths(unittest.TestCase):
    """An empty value names no file: a usage error for every option that takes one."""

    def test_every_path_option(self):
        good = sample("good_module")
        cases = [
            (["lot", good, "-o", ""], "--output"),
            (["lot", good, "--csv", ""], "--csv"),
            (["lot", good, "--files-from", ""], "--files-from"),
            (["lot", good, "--export-dir", ""], "--export-dir"),
            (["lot", good, "--library", ""], "--library"),
            (["check", good, "--files-from", ""], "--files-from"),
            (["check", good, "--export-dir", ""], "--export-dir"),
            (["decode", good, "--library", ""], "--library"),
            (["decode", ""], "image"),
            (["report", "", "-o", "/dev/null"], "image"),
            (["report", good, "-o", ""], "--output"),
            (["dump", good, "-o", ""], "--output"),
            (["dump", ""], "image"),
            (["build", "", "-o", "/dev/null"], "description"),
            (["build", sample("good_module")[:-4] + ".json", "-o", ""], "--output"),
        ]
        for args, option in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(err_lines(result)[0], "otptool: " + option + ": an empty path names no file")


class DirectoryCheckedFirst(Scratch):
    """An output whose directory is missing is refused before the lot is
    decoded: here the lot's list never ends, so only a check made first
    can answer."""

    def test_missing_directory_of_each_output(self):
        missing = self.path("no/such")
        for option in ("-o", "--csv"):
            with self.subTest(option=option):
                list_read, list_write = os.pipe()  # a list whose writer never finishes it
                try:
                    process = subprocess.Popen([tool_run.OTPTOOL, "lot", "--files-from", "-", option, missing + "/x"],
                                               stdin=list_read, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    try:
                        out, err = process.communicate(timeout=5)
                    except subprocess.TimeoutExpired:
                        process.kill()
                        process.communicate()
                        self.fail("lot read its list before checking " + option)
                finally:
                    os.close(list_read)
                    os.close(list_write)
                self.assertEqual(process.returncode, 2)
                self.assertEqual(out, b"")
                self.assertEqual(err.decode().splitlines(),
                                 ["otptool: %s/x: cannot write: no such directory: %s" % (missing, missing)])

if __name__ == "__main__":
    tool_run.main()
