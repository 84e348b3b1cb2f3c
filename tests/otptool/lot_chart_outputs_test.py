# SPDX-License-Identifier: Apache-2.0
"""otptool lot's charts of a moderate lot, through the real tool: the text,
the JSON summary, the page, --figures-csv and the subgroups the history
records, with subgroups by day, of one module (more subgroups than a chart
draws as dots), of three, and with groups by station, must come out as they
did before the charts were worked out one value at a time, and so must
every output of the same lot read 190 times over from its CSV in runs of
two (more subgroups than a lot keeps the summaries of). Each expected
SHA-256 below is of the output of the tool of that time (commit 48f7c66)
over the same lot.

The lot: otptool sample-lot, 700 modules over 7 days and 4 stations, r/g
drifting by 0.0008 a day, lsc_r_falloff of station 0103 shifted by 0.06, the
default planted faults. Its X-bar and S charts have points beyond the
widened limits, drifts, signals and subgroups set aside; the list of
images names them relative to the lot's directory, so that no output holds
the scratch directory's name.

usage: lot_chart_outputs_test.py --otptool PATH
"""

import hashlib
import os
import shutil
import sqlite3
import tempfile
import unittest

import tool_run

OTPTOOL = None

# Options → the SHA-256 of each output.
EXPECTED = {
    (): {
        "text": "405a790e4d089a27fabe409773cd609011890e6fbd96651643f88afbf1cd77b2",
        "json": "a5e162a8f8d325ec93b05447bfd8d9992a6dd2b29861ec8d686b562abb3dfd77",
        "page": "950badf950f52028a42a4965437461efb636cd5eb7f3320787ef1d475d8edca0",
        "figures": "fcfd0ad1a39b85b3976e0df08b5ea4b5a118d92ba154c77ef1def79d3ced4783",
    },
    ("--subgroup", "1"): {
        "text": "cdefdc888105e52f93e8d1da65f1fb0a537f64c7201da8e9fa3030bbb66cd146",
        "json": "c3e1d2f348b556f225b98053bf276686a056746474ccbc20998d443fd291ee6f",
        "page": "1f1e3218e6537ba231f18728ac0b598d353dada66a7c19dec3910d5926e07e6a",
        "figures": "37e50d43f72ec36c3e05f06d21b82a1aee7ae319e7b3b6d87aac283ad8332445",
    },
    ("--subgroup", "3"): {
        "text": "cb99155063f78907ad982e6da82a9c1d29751186c421abc62331f438e654a8f0",
        "json": "a93abb83c6e2a21dd5b958266ca8518a8152a54b272567313c03b68b92679395",
        "page": "15fcf1e2578044f888dce29532f2eaa19a6c504c504b9275f712455cec6d9e0b",
        "figures": "c728d6cbd50955f5d3f226310b29b84eb344d47d588598a67e40378223006b63",
    },
    ("--subgroup", "3", "--group-by", "2-3"): {
        "text": "cc29f849f9496dd9a71f1df5ae4edcb2985b5928bc13c84231b6e300e1f2ffbe",
        "json": "e2d93a4a9523a18753caa3dcf7b97f0eb34e584c57f93ebd28f5c3935ab7d480",
        "page": "cc58783076d5c1cd8957e5a1a5aee40eeaca99125dc5a9c1f9b3edf93c4e987d",
        "figures": "f29f4f30d125e5948c03081767c53f68e345caec89be0cfdd7f89b837b186833",
    },
}
# The lot's CSV read 190 times over (lot --from-csv), 133,000 modules in
# 66,500 runs of two: more subgroups than a lot keeps the summaries of, so
# that each output works them out again from the modules, in blocks.
EXPECTED_LARGE = {
    "text": "916cda09a81882d77fd1b83d02ff5d0bb26bdc950bda5b615ed73778fbf83316",
    "json": "312b87751414d23a8d6369944a4e4b8d38838ae4de2957c4522835ded02cd29c",
    "page": "7ad27bfa2359e12e329519c4b291e221d13ef1b4fae7f156942be11ca9a8e301",
    "figures": "48ae91c37970dbf9d649ca3e86ff5d6622d54319293fde3585dff7938fca064d",
}
LARGE_COPIES = 190
# The rows of lot_subgroups after lot --history with --subgroup 3: value, seq,
# subgroup, n, mean and sd, one line each.
EXPECTED_RECORDED = "7e6474f8b0f6bd38aa4bcc05354e420ec5144b02b6038b961986c62c820a07aa"


def digest(data):
    return hashlib.sha256(data).hexdigest()


class ChartOutputs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="otptool-chart-outputs-")
        cls.lot = os.path.join(cls.tmp, "lot")
        tool_run.judged("sample-lot", cls.lot, "--count", "700", "--days", "7", "--drift", "wb_rg=0.0008",
                        "--shift-station", "0103:lsc_r_falloff=0.06")
        names = sorted(n for n in os.listdir(cls.lot) if n.endswith(".bin"))
        with open(os.path.join(cls.lot, "relative.txt"), "w") as f:
            f.write("".join(n + "\n" for n in names))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def lot_run(self, *args):
        """otptool lot in the lot's directory, over its images unless --from-csv names CSVs."""
        images = [] if "--from-csv" in args else ["--files-from", "relative.txt"]
        return tool_run.judged("lot", *images, *args, cwd=self.lot)

    def outputs(self, *args):
        """Each output of lot with these arguments, by name."""
        page, figures = os.path.join(self.tmp, "page.html"), os.path.join(self.tmp, "figures.csv")
        json_run = self.lot_run(*args, "--json", "-o", page, "--figures-csv", figures)
        with open(page, "rb") as p, open(figures, "rb") as f:
            return {"text": self.lot_run(*args).stdout, "json": json_run.stdout, "page": p.read(),
                    "figures": f.read()}

    def test_every_output_as_before(self):
        for options, expected in EXPECTED.items():
            got = self.outputs(*options)
            for name, sha in expected.items():
                with self.subTest(options=" ".join(options) or "default", output=name):
                    self.assertEqual(digest(got[name]), sha)

    def test_every_output_of_many_subgroups_as_before(self):
        self.lot_run("--csv", "lot.csv")
        got = self.outputs("--from-csv", *["lot.csv"] * LARGE_COPIES, "--subgroup", "2")
        for name, sha in EXPECTED_LARGE.items():
            with self.subTest(output=name):
                self.assertEqual(digest(got[name]), sha)

    def test_the_recorded_subgroups_as_before(self):
        store = os.path.join(self.tmp, "history.sqlite")
        self.lot_run("--subgroup", "3", "--history", store, "--lot-name", "moderate")
        with sqlite3.connect(store) as db:
            rows = db.execute("SELECT value, seq, subgroup, n, mean, sd FROM lot_subgroups ORDER BY value, seq").fetchall()
        self.assertEqual(len(rows), 9 * 234)  # nine key values, 700 modules in runs of three
        text = "".join("|".join(repr(c) for c in row) + "\n" for row in rows)
        self.assertEqual(digest(text.encode()), EXPECTED_RECORDED)


if __name__ == "__main__":
    tool_run.main()
