# SPDX-License-Identifier: Apache-2.0
"""otptool's lot history through the real tool: lots recorded by
`lot --history` in SQLite and in a PostgreSQL server of the test's own,
read back by `otptool history`, recorded by many processes at once, and
stores that cannot be used refused without losing what they hold."""

import argparse
import csv as csv_module
import hashlib
import json
import os
import shutil
import signal
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import postgres_server  # noqa: E402

OTPTOOL = None
SERVER = postgres_server.Server()
EPOCH = "1798761600"  # 2027-01-01T00:00:00Z


def run(*args, env=None, timeout=300, **kwargs):
    e = dict(os.environ, SOURCE_DATE_EPOCH=EPOCH)
    e.update(env or {})
    return subprocess.run([OTPTOOL, *args], capture_output=True, env=e, timeout=timeout, **kwargs)


def need_server(test):
    if SERVER.uri is None and SERVER.skip_reason is None:
        SERVER.start()
    if SERVER.uri is None:
        test.skipTest(SERVER.skip_reason)


class Lots:
    """Sample lots made once for all tests: a plain one and a flagged one."""
    folder = None

    @classmethod
    def make(cls):
        if cls.folder:
            return
        cls.folder = tempfile.mkdtemp(prefix="otptool-history-")
        os.chmod(cls.folder, 0o755)  # read by an unprivileged user too
        # "large": more modules than the store inserts in one batch (256), and not a multiple of it.
        for name, extra in (("plain", ["--count", "120", "--faults", "none"]), ("faulty", ["--count", "120"]),
                            ("large", ["--count", "600"])):
            out = run("sample-lot", os.path.join(cls.folder, name), "--days", "4", *extra)
            assert out.returncode == 0, out.stderr

    @classmethod
    def files(cls, name):
        return os.path.join(cls.folder, name, "files.txt")


class Recording(unittest.TestCase):
    """What a recorded lot holds, read back the same from both stores."""

    def setUp(self):
        Lots.make()
        self.tmp = tempfile.mkdtemp(prefix="otptool-history-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def record_sequence(self, store):
        for i, name in enumerate(["plain", "faulty", "plain"]):
            out = run("lot", "--files-from", Lots.files(name), "--history", store, "--lot-name", f"lot-{i + 1}")
            self.assertIn(out.returncode, (0, 1), out.stderr)
            self.assertIn(f"otptool: recorded lot lot-{i + 1}, pending", out.stderr.decode())
        out = run("history", "dispose", store, "lot-1", "accept", "--reason", "released", "--by", "qa")
        self.assertEqual(out.returncode, 0, out.stderr)
        listed = run("history", "list", store, "--json")
        shown = run("history", "show", store, "lot-2", "--json")
        exported = run("history", "export", store)
        for r in (listed, shown, exported):
            self.assertEqual(r.returncode, 0, r.stderr)
        return listed.stdout, shown.stdout, exported.stdout

    def test_a_lot_is_recorded_with_its_counts_checks_and_modules(self):
        store = os.path.join(self.tmp, "h.sqlite")
        listed, shown, exported = self.record_sequence(store)
        lots = json.loads(listed)["lots"]
        self.assertEqual([(l["name"], l["images"], l["disposition"], l["judged_at"]) for l in lots],
                         [("lot-1", 120, "accepted", "2027-01-01T00:00:00Z"),
                          ("lot-2", 120, "pending", "2027-01-01T00:00:00Z"),
                          ("lot-3", 120, "pending", "2027-01-01T00:00:00Z")])
        self.assertEqual(lots[0]["disposed_by"], "qa")
        lot = json.loads(shown)["lot"]
        self.assertEqual(lot["verdict"], "flagged")
        self.assertEqual(lot["modules"], 120)
        self.assertTrue(lot["checks"])
        self.assertIn("af_stroke", [v["value"] for v in lot["capability"]])
        self.assertTrue(exported.startswith(b"name,judged_at,images,ok,failed,yield,verdict,disposition"))
        self.assertEqual(exported.count(b"\r\n"), 4)
        # Which lot a module was in, and how that lot was judged: one query.
        db = sqlite3.connect(store)
        path = os.path.join(Lots.folder, "faulty", "module-0007.bin")
        rows = db.execute("SELECT l.name, l.verdict, m.kind FROM modules m JOIN lots l ON l.id = m.lot_id "
                          "WHERE m.path = ?", (path,)).fetchall()
        db.close()
        self.assertEqual(rows, [("lot-2", "flagged", "ok")])

    def test_the_identity_bytes_serial_names(self):
        store = os.path.join(self.tmp, "h.sqlite")
        out = run("lot", "--files-from", Lots.files("plain"), "--serial", "4-7", "--history", store, "--lot-name", "s")
        self.assertEqual(out.returncode, 0, out.stderr)
        db = sqlite3.connect(store)
        identities = [r[0] for r in db.execute("SELECT identity FROM modules ORDER BY seq")]
        db.close()
        # Four bytes a module, in hex; the sample lot's serials differ from module to module.
        self.assertEqual(len(identities), 120)
        self.assertTrue(all(i is not None and len(i) == 8 for i in identities), identities[:3])
        self.assertEqual(len(set(identities)), 120)

    def test_a_modules_row_holds_its_bytes(self):
        for lot, count in (("faulty", 120), ("large", 600)):
            with self.subTest(lot=lot):
                store, csv = os.path.join(self.tmp, lot + ".sqlite"), os.path.join(self.tmp, lot + ".csv")
                out = run("lot", "--files-from", Lots.files(lot), "--csv", csv, "--serial", "4-7", "--history", store,
                          "--lot-name", "b")
                self.assertIn(out.returncode, (0, 1), out.stderr)
                db = sqlite3.connect(store)
                names = db.execute("SELECT value_names FROM lots").fetchone()[0].split(",")
                rows = db.execute("SELECT seq, path, identity, kind, sha256, vals FROM modules ORDER BY seq").fetchall()
                db.close()
                with open(csv, newline="") as f:
                    listed = list(csv_module.DictReader(f))
                self.assertEqual([r[0] for r in rows], list(range(count)))
                absent = 0
                for (seq, path, identity, kind, digest, values), line in zip(rows, listed):
                    self.assertEqual((path, kind), (line["path"], line["kind"]))
                    # Module-information bytes 4 to 7, in hex; none where the section was not read.
                    self.assertEqual(identity, line["module_info"][6:14] or None, path)
                    with open(path, "rb") as f:
                        self.assertEqual(digest, hashlib.sha256(f.read()).digest(), path)
                    # Each value 4 bytes, binary32 most significant byte first; absent: 7fc00000.
                    expected = b"".join(struct.pack(">f", float(line[n])) if line[n] else bytes.fromhex("7fc00000")
                                        for n in names)
                    self.assertEqual(values, expected, path)
                    absent += bytes.fromhex("7fc00000") in values
                self.assertGreater(absent, 0, "the lot has modules with values absent")

    def test_sqlite_and_postgresql_give_the_same_bytes(self):
        need_server(self)
        from_sqlite = self.record_sequence(os.path.join(self.tmp, "h.sqlite"))
        from_postgresql = self.record_sequence(SERVER.new_database("same_bytes"))
        self.assertEqual(from_sqlite, from_postgresql)
        # The module rows' bytes too, BYTEA as BLOB.
        db = sqlite3.connect(os.path.join(self.tmp, "h.sqlite"))
        lite = db.execute("SELECT lot_id, seq, lower(hex(sha256)), lower(hex(vals)) FROM modules "
                          "ORDER BY lot_id, seq").fetchall()
        db.close()
        pg = SERVER.psql("same_bytes", "SELECT lot_id, seq, encode(sha256, 'hex'), encode(vals, 'hex') FROM modules "
                                       "ORDER BY lot_id, seq")
        self.assertEqual(len(lite), 360)
        self.assertEqual([tuple(l.split("|")) for l in pg.splitlines()], [tuple(map(str, r)) for r in lite])

    def test_a_name_already_recorded_is_refused_and_nothing_is_added(self):
        store = os.path.join(self.tmp, "h.sqlite")
        first = run("lot", "--files-from", Lots.files("plain"), "--history", store, "--lot-name", "twice")
        again = run("lot", "--files-from", Lots.files("plain"), "--history", store, "--lot-name", "twice",
                    "--csv", os.path.join(self.tmp, "again.csv"))
        self.assertEqual(first.returncode, 0, first.stderr)
        self.assertEqual(again.returncode, 2)
        self.assertIn("a lot named twice is already recorded (nothing of this lot was recorded)", again.stderr.decode())
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "again.csv")))
        self.assertEqual(len(json.loads(run("history", "list", store, "--json").stdout)["lots"]), 1)

    def test_a_derived_name_is_printed(self):
        store = os.path.join(self.tmp, "h.sqlite")
        out = run("lot", "--files-from", Lots.files("plain"), "--history", store)
        self.assertEqual(out.returncode, 0, out.stderr)
        line = [l for l in out.stderr.decode().splitlines() if l.startswith("otptool: recorded lot ")][0]
        self.assertRegex(line, r"^otptool: recorded lot lot-20270101T000000Z-[0-9a-f]{8}, pending$")

    def test_references_take_accepted_lots_only(self):
        store = os.path.join(self.tmp, "h.sqlite")
        self.record_sequence(store)
        refused = run("history", "reference", store, "--set", "q1", "--lots", "lot-1,lot-2")
        self.assertEqual(refused.returncode, 2)
        self.assertIn("lot lot-2 is pending: only accepted lots enter a reference", refused.stderr.decode())
        self.assertEqual(run("history", "reference", store, "--set", "q1", "--lots", "lot-1").returncode, 0)
        named = json.loads(run("history", "reference", store, "q1", "--json").stdout)
        last = json.loads(run("history", "reference", store, "--json").stdout)
        self.assertEqual((named["lots"], last["lots"]), (["lot-1"], ["lot-1"]))

    def test_import_of_a_summary_and_its_csv(self):
        store = os.path.join(self.tmp, "h.sqlite")
        summary, csv = os.path.join(self.tmp, "lot.json"), os.path.join(self.tmp, "lot.csv")
        with open(summary, "wb") as f:
            f.write(run("lot", "--files-from", Lots.files("faulty"), "--json", "--csv", csv).stdout)
        self.assertEqual(run("history", "import", store, summary, csv, "--lot-name", "rows").returncode, 0)
        only = run("history", "import", store, summary, "--lot-name", "bare")
        self.assertEqual(only.returncode, 0)
        self.assertIn("imported lot bare (its summary only: no module rows)", only.stderr.decode())
        lots = {l["name"]: l for l in json.loads(run("history", "list", store, "--json").stdout)["lots"]}
        self.assertEqual((lots["rows"]["modules_recorded"], lots["bare"]["modules_recorded"]), (True, False))
        self.assertEqual(json.loads(run("history", "show", store, "rows", "--json").stdout)["lot"]["modules"], 120)

    def test_an_imported_summary_takes_a_baselines_checks(self):
        store = os.path.join(self.tmp, "h.sqlite")
        summary = os.path.join(self.tmp, "lot.json")
        doc = json.loads(run("lot", "--files-from", Lots.files("plain"), "--json").stdout)
        doc["counts"]["ok"] = doc["counts"]["images"] + 1
        with open(summary, "w") as f:
            json.dump(doc, f)
        out = run("history", "import", store, summary, "--lot-name", "forged")
        self.assertEqual(out.returncode, 2)
        self.assertIn("counts.ok", out.stderr.decode())
        self.assertEqual(json.loads(run("history", "list", store, "--json").stdout)["lots"], [])


class Refusals(unittest.TestCase):
    """Stores and options that cannot be used: exit 2, one clear line, and
    nothing lost of what the store held."""

    def setUp(self):
        Lots.make()
        self.tmp = tempfile.mkdtemp(prefix="otptool-history-")
        self.store = os.path.join(self.tmp, "h.sqlite")
        out = run("lot", "--files-from", Lots.files("plain"), "--history", self.store, "--lot-name", "kept")
        self.assertEqual(out.returncode, 0, out.stderr)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def assert_kept(self):
        db = sqlite3.connect(self.store)
        self.assertEqual(db.execute("PRAGMA integrity_check").fetchall(), [("ok",)])
        self.assertEqual(db.execute("SELECT name, (SELECT COUNT(*) FROM modules) FROM lots").fetchall(), [("kept", 120)])
        db.close()

    def test_a_password_in_the_uri_is_refused_before_connecting(self):
        for uri in ("postgresql://qa:secret@localhost/lots", "postgresql:///lots?password=secret"):
            out = run("history", "list", uri)
            self.assertEqual(out.returncode, 2)
            self.assertIn("the connection URI holds a password: leave it out and give it in libpq's password file "
                          "(~/.pgpass, or the file PGPASSFILE names) or in PGPASSWORD", out.stderr.decode())
            self.assertNotIn("secret", out.stderr.decode())

    def test_a_store_of_a_newer_schema(self):
        db = sqlite3.connect(self.store)
        db.execute("UPDATE schema_version SET version = 99")
        db.commit()
        db.close()
        out = run("lot", "--files-from", Lots.files("plain"), "--history", self.store, "--lot-name", "new")
        self.assertEqual(out.returncode, 2)
        self.assertIn("the store is at schema version 99, newer than this otptool's 2: use a newer otptool",
                      out.stderr.decode())
        db = sqlite3.connect(self.store)
        db.execute("UPDATE schema_version SET version = 2")
        db.commit()
        db.close()
        self.assert_kept()

    def test_a_file_that_is_not_a_database(self):
        other = os.path.join(self.tmp, "notes.txt")
        with open(other, "wb") as f:
            f.write(b"these are not the lots you are looking for\n" * 200)
        out = run("history", "list", other)
        self.assertEqual(out.returncode, 2)
        self.assertIn("file is not a database", out.stderr.decode())
        with open(other, "rb") as f:
            self.assertEqual(f.read(), b"these are not the lots you are looking for\n" * 200)

    def test_a_database_of_something_else(self):
        other = os.path.join(self.tmp, "other.sqlite")
        db = sqlite3.connect(other)
        db.execute("CREATE TABLE recipes (name TEXT)")
        db.commit()
        db.close()
        out = run("history", "list", other)
        self.assertEqual(out.returncode, 2)
        self.assertIn("the store holds tables of something else than a lot history", out.stderr.decode())

    def test_a_read_only_store(self):
        if os.geteuid() == 0:
            # Root writes through file modes: the store is read-only to nobody.
            os.chmod(self.tmp, 0o755)
            os.chmod(self.store, 0o644)
            as_user = ["setpriv", "--reuid", "nobody", "--regid", "nogroup", "--clear-groups"]
            probe = subprocess.run(as_user + [OTPTOOL, "--version"], capture_output=True, timeout=60)
            if probe.returncode != 0:
                self.skipTest("nobody cannot run this build's otptool here (its tree is private): " +
                              probe.stderr.decode(errors="replace").strip()[-200:])
        else:
            os.chmod(self.store, 0o444)
            as_user = []
        out = subprocess.run(as_user + [OTPTOOL, "lot", "--files-from", Lots.files("plain"), "--history", self.store,
                                        "--lot-name", "more"], capture_output=True, timeout=300,
                             env=dict(os.environ, SOURCE_DATE_EPOCH=EPOCH))
        self.assertEqual(out.returncode, 2, out.stderr)
        self.assertRegex(out.stderr.decode(), r"history: .*h\.sqlite: (attempt to write a readonly database|unable to open)")
        self.assertIn("(nothing of this lot was recorded)", out.stderr.decode())
        os.chmod(self.store, 0o644)
        self.assert_kept()

    def test_a_full_disk(self):
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            self.skipTest("needs root for a private mount namespace with a small tmpfs")
        small = os.path.join(self.tmp, "small")
        os.mkdir(small)
        csv = os.path.join(self.tmp, "lot.csv")
        run("lot", "--files-from", Lots.files("plain"), "--csv", csv)
        with open(csv, "rb") as f:
            header, *rows = f.read().split(b"\r\n")
        with open(csv, "wb") as f:  # far more than the 1 MiB the store's file system holds
            f.write(header + b"\r\n" + b"\r\n".join(rows[:-1] * 100) + b"\r\n")
        check = ("import sqlite3; d = sqlite3.connect('h.sqlite'); "
                 "print(d.execute('PRAGMA integrity_check').fetchall(), d.execute('SELECT name FROM lots').fetchall())")
        # In a chroot the root is no mount point and cannot be made private:
        # the small tmpfs would then show outside the test's namespace.
        script = f"""
mount --make-rprivate / 2>/dev/null || exit 77
mount -t tmpfs -o size=1m tmpfs {small} || exit 77
cd {small} && cp {self.store} h.sqlite || exit 3
{OTPTOOL} lot --from-csv {csv} --history h.sqlite --lot-name big >/dev/null 2>{self.tmp}/err
echo "exit $?"
/usr/bin/python3 -c "{check}"
"""
        out = subprocess.run(["unshare", "-m", "--propagation", "unchanged", "sh", "-c", script], capture_output=True, timeout=300,
                             env=dict(os.environ, SOURCE_DATE_EPOCH=EPOCH))
        if out.returncode == 77:
            self.skipTest("cannot mount a tmpfs in a private mount namespace here (a chroot, or no CAP_SYS_ADMIN)")
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        with open(os.path.join(self.tmp, "err")) as f:
            err = f.read()
        self.assertIn("exit 2", out.stdout.decode(), out.stderr)
        self.assertIn("database or disk is full (nothing of this lot was recorded)", err)
        self.assertIn("[('ok',)] [('kept',)]", out.stdout.decode())
        self.assertEqual(os.listdir(small), [])  # the namespace's tmpfs is gone with it


class ManyWriters(unittest.TestCase):
    """Stations recording at once: every lot once and whole; a recorder
    killed mid-lot leaves nothing of its lot and an intact store."""

    PROCESSES, LOTS = 8, 20

    def setUp(self):
        Lots.make()
        self.tmp = tempfile.mkdtemp(prefix="otptool-history-")
        # One CSV to record from, so each lot costs little beyond its recording.
        self.csv = os.path.join(self.tmp, "lot.csv")
        self.assertIn(run("lot", "--files-from", Lots.files("faulty"), "--csv", self.csv).returncode, (0, 1))

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def record_at_once(self, store):
        script = " ; ".join(
            f"{OTPTOOL} lot --from-csv {self.csv} --history '{store}' --lot-name w$1-{i} >/dev/null 2>>{self.tmp}/err$1 "
            f"|| [ $? = 1 ] || echo failed w$1-{i} >>{self.tmp}/err$1" for i in range(self.LOTS))
        workers = [subprocess.Popen(["sh", "-c", script, "sh", str(w)], env=dict(os.environ, SOURCE_DATE_EPOCH=EPOCH))
                   for w in range(self.PROCESSES)]
        for w in workers:
            self.assertEqual(w.wait(timeout=600), 0)
        for w in range(self.PROCESSES):
            with open(f"{self.tmp}/err{w}") as f:
                self.assertNotIn("failed", f.read())
        listed = json.loads(run("history", "list", store, "--json").stdout)["lots"]
        self.assertEqual(sorted(l["name"] for l in listed),
                         sorted(f"w{w}-{i}" for w in range(self.PROCESSES) for i in range(self.LOTS)))
        return listed

    def test_eight_processes_into_one_sqlite_file(self):
        store = os.path.join(self.tmp, "h.sqlite")
        self.record_at_once(store)
        db = sqlite3.connect(store)
        self.assertEqual(db.execute("PRAGMA integrity_check").fetchall(), [("ok",)])
        counts = db.execute("SELECT COUNT(*) FROM modules GROUP BY lot_id").fetchall()
        db.close()
        self.assertEqual(counts, [(120,)] * (self.PROCESSES * self.LOTS))

    def test_eight_processes_into_one_postgresql_database(self):
        need_server(self)
        uri = SERVER.new_database("many_writers")
        self.record_at_once(uri)
        counts = SERVER.psql("many_writers", "SELECT COUNT(*) FROM modules GROUP BY lot_id")
        self.assertEqual(counts.split(), ["120"] * (self.PROCESSES * self.LOTS))

    def test_a_recorder_killed_mid_lot(self):
        store = os.path.join(self.tmp, "h.sqlite")
        self.assertIn(run("lot", "--from-csv", self.csv, "--history", store, "--lot-name", "before").returncode, (0, 1))
        # A lot of many modules, so that its recording takes a while.
        big = os.path.join(self.tmp, "big.csv")
        with open(self.csv, "rb") as f:
            header, *rows = f.read().split(b"\r\n")
        with open(big, "wb") as f:
            f.write(header + b"\r\n" + b"\r\n".join(rows[:-1] * 300) + b"\r\n")
        killed_recording = 0
        for delay in (0.0, 0.05, 0.2, 0.5):
            p = subprocess.Popen([OTPTOOL, "lot", "--from-csv", big, "--history", store, "--lot-name", f"k{delay}"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 env=dict(os.environ, SOURCE_DATE_EPOCH=EPOCH))
            # The store is opened when the lot is judged, to record it: the
            # write-ahead log appears then.
            deadline = time.monotonic() + 120
            while not os.path.exists(store + "-wal") and p.poll() is None and time.monotonic() < deadline:
                time.sleep(0.002)
            time.sleep(delay)
            killed_recording += p.poll() is None
            p.send_signal(signal.SIGKILL)
            p.wait()
            db = sqlite3.connect(store)
            self.assertEqual(db.execute("PRAGMA integrity_check").fetchall(), [("ok",)])
            rows = dict(db.execute("SELECT l.name, COUNT(m.seq) FROM lots l LEFT JOIN modules m ON m.lot_id = l.id "
                                   "GROUP BY l.name").fetchall())
            db.close()
            self.assertEqual(rows.get("before"), 120)
            if f"k{delay}" in rows:  # it finished before the kill: whole
                self.assertEqual(rows[f"k{delay}"], 120 * 300)
        self.assertGreater(killed_recording, 0, "no kill landed while a lot was being recorded")


def main():
    global OTPTOOL
    parser = argparse.ArgumentParser()
    parser.add_argument("--otptool", required=True)
    args, rest = parser.parse_known_args()
    OTPTOOL = args.otptool
    try:
        result = unittest.main(module="__main__", argv=[sys.argv[0]] + rest, verbosity=2, exit=False).result
    finally:
        SERVER.stop()
        if Lots.folder:
            shutil.rmtree(Lots.folder, ignore_errors=True)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
