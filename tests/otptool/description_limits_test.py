# SPDX-License-Identifier: Apache-2.0
"""What build takes, through the real tool: time linear in the keys of an
object, duplicate keys still refused; the description cap a few times the
longest description dump writes, that round trip kept; uninterpreted runs
that overlap refused, naming both; a trailing part that would make an image
every command refuses, refused at build time.

usage: description_limits_test.py --otptool PATH --samples DIR
"""

import json
import os
import random
import shutil
import tempfile
import time
import unittest

import tool_run
from tool_run import err_lines, run, sample

READ_LIMIT = 1 << 20  # the most otptool reads of an image
IMAGE_SIZE = 4954
DESCRIPTION_CAP = 8 << 20


class Scratch(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="otptool-descriptions-")

    def tearDown(self):
        shutil.rmtree(self.work)

    def path(self, name):
        return os.path.join(self.work, name)

    def write(self, name, text):
        with open(self.path(name), "w") as f:
            f.write(text)
        return self.path(name)


class ManyKeys(Scratch):
    """160,000 keys in one object took 40 s when each key was looked up by a
    linear scan (16,000 took 0.35 s: a hundred times less for ten times
    fewer keys). In linear time the answer comes in well under a second in a
    release build, and in about ten times the time of 16,000 keys in any
    build (a sanitizer's included)."""

    KEYS = 160_000

    def members(self, keys):
        return ", ".join('"k%d": 0' % i for i in range(keys))

    def timed_build(self, text):
        description = self.write("many.json", text)
        start = time.monotonic()
        result = run("build", description, "-o", self.path("many.bin"), timeout=120)
        return result, time.monotonic() - start

    def bound(self, shape):
        """Thirty times the time of a tenth of the keys, and at least 3 s."""
        _, seconds = self.timed_build(shape % self.members(self.KEYS // 10))
        return max(3.0, 30 * seconds)

    def test_many_keys_are_answered_at_once(self):
        for shape, at in (("{%s}", "k0"), ('{"module_info": {%s}}', "module_info.k0")):
            with self.subTest(at=at):
                bound = self.bound(shape)
                result, seconds = self.timed_build(shape % self.members(self.KEYS))
                self.assertEqual(result.returncode, 2)
                self.assertTrue(err_lines(result)[0].startswith("otptool: %s: %s: unknown field" % (self.path("many.json"), at)))
                self.assertLess(seconds, bound)

    def test_a_duplicate_after_many_keys_is_still_refused(self):
        bound = self.bound("{%s}")
        result, seconds = self.timed_build("{" + self.members(self.KEYS) + ', "k7": 1}')
        self.assertEqual(result.returncode, 2)
        self.assertEqual(err_lines(result), ['otptool: %s: k7: the key "k7" appears twice in this object' % self.path("many.json")])
        self.assertLess(seconds, bound)
        self.assertFalse(os.path.exists(self.path("many.bin")))


class DescriptionCap(Scratch):
    def test_the_longest_image_goes_round_and_fits_the_cap_with_room(self):
        image = random.Random(21).randbytes(READ_LIMIT)
        with open(self.path("long.bin"), "wb") as f:
            f.write(image)
        dumped = run("dump", self.path("long.bin"), "--allow-long", "-o", self.path("long.json"))
        self.assertEqual(dumped.returncode, 0, dumped.stderr)
        size = os.path.getsize(self.path("long.json"))
        self.assertGreater(size, 2_000_000)
        self.assertLess(size * 3, DESCRIPTION_CAP)  # a few times over
        built = run("build", self.path("long.json"), "-o", self.path("back.bin"))
        self.assertEqual(built.returncode, 0, built.stderr)
        with open(self.path("back.bin"), "rb") as f:
            self.assertEqual(f.read(), image)

    def test_a_description_beyond_the_cap_is_refused_unread(self):
        description = self.write("huge.json", '{"note": "' + "x" * DESCRIPTION_CAP + '"}')
        size = os.path.getsize(description)
        result = run("build", description, "-o", self.path("huge.bin"))
        self.assertEqual(result.returncode, 2)
        self.assertEqual(err_lines(result), ["otptool: %s: %d bytes, beyond the 8 MiB limit of a description" % (description, size)])
        # Exactly at the cap is read.
        exact = self.write("exact.json", '{"note": "' + "x" * (DESCRIPTION_CAP - 12) + '"}')
        self.assertEqual(os.path.getsize(exact), DESCRIPTION_CAP)
        self.assertEqual(run("build", exact, "-o", self.path("exact.bin")).returncode, 0)


class OverlappingRuns(Scratch):
    """autofocus holds uninterpreted bytes 83-84, 87-88 and 93-102."""

    CASES = [
        ('{"83": "ffff", "84": "00"}', "autofocus.uninterpreted.84", "83", "83 to 84"),
        ('{"84": "00", "83": "ffff"}', "autofocus.uninterpreted.83", "84", "84 to 84"),
        ('{"93": "00112233", "95": "44", "99": "55"}', "autofocus.uninterpreted.95", "93", "93 to 96"),
    ]

    def test_overlaps_are_refused_naming_both(self):
        for runs, at, other, span in self.CASES:
            with self.subTest(runs=runs):
                description = self.write("overlap.json", '{"autofocus": {"uninterpreted": %s}}' % runs)
                result = run("build", description, "-o", self.path("overlap.bin"))
                self.assertEqual(result.returncode, 2)
                self.assertEqual(err_lines(result), ['otptool: %s: %s: overlaps the run at %s (bytes %s); runs may not share a byte'
                                                     % (description, at, other, span)])
                self.assertFalse(os.path.exists(self.path("overlap.bin")))

    def test_runs_side_by_side_are_built(self):
        description = self.write("side.json", '{"autofocus": {"uninterpreted": {"83": "ab", "84": "cd", "93": "01", "94": "02"}}}')
        self.assertEqual(run("build", description, "-o", self.path("side.bin")).returncode, 0)
        with open(self.path("side.bin"), "rb") as f:
            image = f.read()
        self.assertEqual(image[83:85] + image[93:95], bytes([0xAB, 0xCD, 0x01, 0x02]))


class TrailingBound(Scratch):
    MOST = READ_LIMIT - IMAGE_SIZE

    def test_a_trailing_part_every_command_would_refuse(self):
        description = self.write("long.json", json.dumps({"trailing": "00" * (self.MOST + 1)}))
        result = run("build", description, "-o", self.path("long.bin"))
        self.assertEqual(result.returncode, 2)
        self.assertEqual(err_lines(result), ["otptool: %s: trailing: %d bytes would make an image beyond the 1 MiB read "
                                             "limit, which every command refuses; at most %d bytes"
                                             % (description, self.MOST + 1, self.MOST)])
        self.assertFalse(os.path.exists(self.path("long.bin")))

    def test_the_longest_trailing_part_is_built_and_read(self):
        description = self.write("longest.json", json.dumps({"trailing": "00" * self.MOST}))
        self.assertEqual(run("build", description, "-o", self.path("longest.bin")).returncode, 0)
        self.assertEqual(os.path.getsize(self.path("longest.bin")), READ_LIMIT)
        checked = run("check", "--allow-long", self.path("longest.bin"))
        self.assertEqual(checked.returncode, 0, checked.stdout)


if __name__ == "__main__":
    tool_run.main()
