#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""A production lot on a Dask cluster: the list of dumps is cut into shards of
consecutive entries, each shard's `otptool lot --csv` runs on one of the
cluster's workers, and `otptool lot --from-csv` on this machine summarises the
shards' CSVs, in list order, as one run over the whole list would.

usage: lot_on_dask.py (--scheduler ADDRESS | --local N)
                      (--files-from LIST | --files0-from LIST)
                      (--shard-size N | --shards N) --otptool PATH --shard-dir DIR
                      [--keep-shards] [--library PATH] [--jobs N] [--worker-timeout S]
                      [--whole-part | --allow-long] [--quiet]
                      [-- OPTIONS OF THE MERGE...]

Everything after `--` goes to `otptool lot --from-csv` (`--csv`, `--json`,
`-o`, `--rejects`, `--serial`, `--limits`, ...), which writes the results;
the options before it shape the shard runs. DIR must be one folder that the
workers and this machine see at the same path (a shared file system), as must
the dumps, otptool and the folder this script is started in (relative names
in the list are read from there). Exit status: the merge's (0 healthy,
1 flagged, 2), or 2 with one line on standard error for a usage error, a list
that cannot be read, a cluster that cannot be reached or a shard whose run
failed; then no merged output is written.

Run it with Debian's /usr/bin/python3, where python3-distributed loads.
"""

import argparse
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import uuid

PROG = "lot_on_dask"
# Longer than any name a file system takes (PATH_MAX is 4096): an entry past
# it is refused instead of being held, so that reading a list is bounded.
MAX_ENTRY_BYTES = 65536
READ_CHUNK = 1 << 20
# What a shard run's standard error is kept of: its first part to show as the
# run's warnings, its end for the line that says why it failed.
STDERR_HEAD_BYTES = 256 * 1024
STDERR_TAIL_BYTES = 4096
# Options that the script itself gives the merge.
MERGE_OWN_OPTIONS = ("--from-csv", "--files-from", "--files0-from")
CONNECT_TIMEOUT = "30s"
# The scheduler and every worker serve HTTP (health, metrics) even without
# a dashboard, by default on every interface: a local cluster's stay on the
# loopback too.
LOOPBACK_HTTP = "127.0.0.1:0"


class Failure(Exception):
    """Ends the run with exit status 2 and this one line on standard error."""


def parse_arguments(argv):
    if "--" in argv:
        cut = argv.index("--")
        own, merge_options = argv[:cut], argv[cut + 1:]
    else:
        own, merge_options = argv, []
    parser = argparse.ArgumentParser(
        prog="lot_on_dask.py", description="otptool lot over a Dask cluster: shards on the workers, one merge here.",
        epilog="Everything after -- goes to otptool lot --from-csv (its --csv, --json, -o, --rejects, --serial, ...).")
    cluster = parser.add_mutually_exclusive_group(required=True)
    cluster.add_argument("--scheduler", metavar="ADDRESS", help="the Dask scheduler, e.g. tls://sched.lan:8786")
    cluster.add_argument("--local", metavar="N", type=positive, help="start N worker processes on 127.0.0.1 instead")
    listing = parser.add_mutually_exclusive_group(required=True)
    listing.add_argument("--files-from", metavar="LIST", help="the dumps, one a line ('-': standard input)")
    listing.add_argument("--files0-from", metavar="LIST", help="the dumps, each name ended by a NUL")
    cut = parser.add_mutually_exclusive_group(required=True)
    cut.add_argument("--shard-size", metavar="N", type=positive, help="entries per shard")
    cut.add_argument("--shards", metavar="N", type=positive, help="the number of shards")
    parser.add_argument("--otptool", metavar="PATH", required=True, help="otptool as the workers find it")
    parser.add_argument("--shard-dir", metavar="DIR", required=True,
                        help="a folder on a file system the workers and this machine share")
    parser.add_argument("--keep-shards", action="store_true", help="keep the shards' lists and CSVs")
    parser.add_argument("--library", metavar="PATH", help="the driver the shard runs load (otptool's --library)")
    parser.add_argument("--jobs", metavar="N", type=positive, help="worker processes of each shard run (otptool's -j)")
    parser.add_argument("--worker-timeout", metavar="S", type=positive, help="otptool's --worker-timeout")
    reads = parser.add_mutually_exclusive_group()
    reads.add_argument("--whole-part", action="store_true", help="otptool's --whole-part for the shard runs")
    reads.add_argument("--allow-long", action="store_true", help="otptool's --allow-long for the shard runs")
    parser.add_argument("--quiet", action="store_true", help="no per-image warnings from the shard runs")
    args = parser.parse_args(own)
    for option in merge_options:
        if option.split("=", 1)[0] in MERGE_OWN_OPTIONS:
            parser.error("%s is the script's to give the merge; the list is --files-from or --files0-from, "
                         "before --" % option)
    args.merge_options = merge_options
    return args


def positive(text):
    try:
        value = int(text, 10)
    except ValueError:
        raise argparse.ArgumentTypeError("not a whole number: %r" % text)
    if value < 1:
        raise argparse.ArgumentTypeError("must be 1 or more: %r" % text)
    return value


def open_list(name):
    """The list's file object: standard input for '-', otherwise a regular
    file, opened without blocking so that a FIFO cannot stall the run."""
    if name == "-":
        return sys.stdin.buffer
    try:
        fd = os.open(name, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError as e:
        raise Failure("%s: %s" % (name, e.strerror))
    if not stat.S_ISREG(os.fstat(fd).st_mode):
        os.close(fd)
        raise Failure("%s: not a regular file" % name)
    os.set_blocking(fd, True)
    return os.fdopen(fd, "rb")


def list_entries(stream, name, separator):
    """Each entry of the list as its bytes, the separator left off (a line's
    CR stays: otptool reads it as it reads the whole list). Empty entries and
    blank lines are skipped, as otptool skips them."""
    pending = b""
    number = 0
    while True:
        chunk = stream.read(READ_CHUNK)
        pieces = (pending + chunk).split(separator)
        pending = pieces.pop() if chunk else b""
        for entry in pieces:
            number += 1
            if len(entry) > MAX_ENTRY_BYTES:
                raise Failure("%s: entry %d: longer than %d bytes" % (name, number, MAX_ENTRY_BYTES))
            if entry.rstrip(b"\r" if separator == b"\n" else b"") == b"":
                continue
            if entry.rstrip(b"\r" if separator == b"\n" else b"") == b"-":
                raise Failure("%s: entry %d: '-' (standard input) cannot be read on the cluster's workers"
                              % (name, number))
            yield entry
        if len(pending) > MAX_ENTRY_BYTES:
            raise Failure("%s: entry %d: longer than %d bytes" % (name, number + 1, MAX_ENTRY_BYTES))
        if not chunk:
            return


class Shard:
    def __init__(self, index, first, list_path, csv_path):
        self.index, self.first, self.count = index, first, 0
        self.list_path, self.csv_path = list_path, csv_path
        self.warnings = b""


def write_shards(args, run_dir):
    """The list cut into shards of consecutive entries, each written to its
    own list in RUN_DIR in the list's own form. The entries are spooled to
    RUN_DIR first, so that a shard count can be honoured and a list on
    standard input read once, without holding the list in memory."""
    name = args.files_from if args.files_from is not None else args.files0_from
    separator = b"\n" if args.files_from is not None else b"\0"
    spool_path = os.path.join(run_dir, "list")
    total = 0
    stream = open_list(name)
    try:
        with open(spool_path, "wb") as spool:
            for entry in list_entries(stream, name, separator):
                spool.write(entry + separator)
                total += 1
    except OSError as e:
        raise Failure("%s: %s" % (name, e.strerror))
    finally:
        if stream is not sys.stdin.buffer:
            stream.close()
    if total == 0:
        raise Failure("%s: no entries" % name)
    size = args.shard_size if args.shard_size else -(-total // args.shards)
    shards = []
    out = None
    try:
        with open(spool_path, "rb") as spool:
            for entry in list_entries(spool, spool_path, separator):
                if not shards or shards[-1].count == size:
                    if out is not None:
                        out.close()
                    index = len(shards) + 1
                    shards.append(Shard(index, (index - 1) * size + 1,
                                        os.path.join(run_dir, "shard-%05d.list" % index),
                                        os.path.join(run_dir, "shard-%05d.csv" % index)))
                    out = open(shards[-1].list_path, "wb")
                out.write(entry + separator)
                shards[-1].count += 1
    finally:
        if out is not None:
            out.close()
    os.unlink(spool_path)
    return shards, separator


def start_cluster(args, scratch):
    """The client, and the cluster this script started (None for one given
    by --scheduler). A local cluster listens on 127.0.0.1 only, with no
    dashboard. Its processes' log lines are left out: what fails, a shard's
    run or the cluster, is said once by the run itself."""
    import logging
    from distributed import Client, LocalCluster
    logging.getLogger("distributed").setLevel(logging.ERROR)
    if args.local:
        try:
            cluster = LocalCluster(n_workers=args.local, threads_per_worker=1, processes=True, host="127.0.0.1",
                                   dashboard_address=None, scheduler_kwargs={"dashboard_address": LOOPBACK_HTTP},
                                   worker_dashboard_address=LOOPBACK_HTTP, local_directory=scratch,
                                   silence_logs=logging.CRITICAL)
        except Exception as e:  # a port, a process or a resource it could not have
            raise Failure("cannot start a local cluster: %s" % one_line(e))
        try:
            return Client(cluster), cluster
        except BaseException:
            cluster.close()
            raise
    try:
        return Client(args.scheduler, timeout=CONNECT_TIMEOUT), None
    except (OSError, ValueError) as e:
        raise Failure("cannot reach the scheduler at %s: %s" % (args.scheduler, one_line(e)))


def shard_command(args, shard, separator):
    otptool = args.otptool if os.sep not in args.otptool else os.path.abspath(args.otptool)
    command = [otptool, "lot", "--files-from" if separator == b"\n" else "--files0-from", shard.list_path,
               "--csv", shard.csv_path]
    if args.library:
        command += ["--library", os.path.abspath(args.library)]
    if args.jobs:
        command += ["-j", str(args.jobs)]
    if args.worker_timeout:
        command += ["--worker-timeout", str(args.worker_timeout)]
    if args.whole_part:
        command.append("--whole-part")
    if args.allow_long:
        command.append("--allow-long")
    if args.quiet:
        command.append("--quiet")
    # setpriv (util-linux) ends the run with SIGTERM, which otptool cleans
    # up after, if the worker that started it dies or is closed.
    return ["setpriv", "--pdeathsig", "TERM", "--"] + command


def run_shard(command, cwd):
    """On a worker: the shard's otptool run, its summary discarded. Returns
    (exit status or None when it could not start, the head of its standard
    error, its last line)."""
    try:
        with tempfile.TemporaryFile() as err:
            status = subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=err).returncode
            size = err.seek(0, os.SEEK_END)
            err.seek(0)
            head = err.read(STDERR_HEAD_BYTES)
            err.seek(max(0, size - STDERR_TAIL_BYTES))
            tail = err.read()
    except OSError as e:
        return None, b"", "%s: %s" % (command[0], e.strerror)
    lines = [line for line in tail.decode("utf-8", "replace").splitlines() if line.strip()]
    if len(head) < size:
        head += b"%s: %d more bytes of this shard's warnings not shown\n" % (PROG.encode(), size - len(head))
    return status, head, lines[-1] if lines else ""


def run_shards(client, args, shards, separator):
    """Every shard's run on the cluster; all of them end before this returns,
    so a failed run leaves none still writing. The first shard in list order
    that failed is named."""
    from distributed import wait
    token = uuid.uuid4().hex[:12]
    cwd = os.getcwd()
    try:
        futures = [client.submit(run_shard, shard_command(args, s, separator), cwd, pure=False, retries=0,
                                 key="lot-shard-%05d-%s" % (s.index, token)) for s in shards]
        wait(futures)
    except Exception as e:  # the scheduler lost, whatever Dask raises for it
        raise Failure("the cluster ended the run: %s" % one_line(e))
    for shard, future in zip(shards, futures):
        where = "shard %d of %d (entries %d-%d)" % (shard.index, len(shards), shard.first,
                                                   shard.first + shard.count - 1)
        if future.status != "finished":
            raise Failure("%s: the cluster lost its run: %s" % (where, one_line(future.exception())))
        status, head, last = future.result()
        if status is None:
            raise Failure("%s: otptool could not start: %s" % (where, last))
        if status not in (0, 1):
            why = "exit status %d" % status if status > 0 else "signal %d" % -status
            raise Failure("%s: otptool lot ended with %s: %s" % (where, why, last))
        shard.warnings = head
    for shard in shards:
        sys.stderr.buffer.write(shard.warnings)
    sys.stderr.flush()


def one_line(error):
    return " ".join(str(error).split()) or type(error).__name__


def merge(args, shards, run_dir):
    """otptool lot --from-csv over the shards' CSVs in list order, with the
    merge's own options; its outputs and exit status are the run's."""
    listing = os.path.join(run_dir, "csvs")
    with open(listing, "wb") as f:
        for shard in shards:
            f.write(os.fsencode(shard.csv_path) + b"\0")
    otptool = args.otptool if os.sep not in args.otptool else os.path.abspath(args.otptool)
    # Standard input stays the merge's (a --baseline -, say) unless the list
    # was read from it.
    stdin = subprocess.DEVNULL if args.files_from == "-" or args.files0_from == "-" else None
    try:
        status = subprocess.run([otptool, "lot", "--from-csv", "--files0-from", listing, *args.merge_options],
                                stdin=stdin).returncode
    except OSError as e:
        raise Failure("%s: %s" % (otptool, e.strerror))
    if status < 0:
        raise Failure("otptool lot --from-csv ended by signal %d" % -status)
    return status


def main(argv):
    args = parse_arguments(argv)
    # A SIGTERM or SIGHUP ends the run through the same clean-up as an error.
    for signum in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, lambda number, frame: sys.exit(128 + number))
    try:
        run_dir = tempfile.mkdtemp(prefix="lot-on-dask-", dir=args.shard_dir)
    except OSError as e:
        raise Failure("%s: %s" % (args.shard_dir, e.strerror))
    run_dir = os.path.abspath(run_dir)
    scratch = tempfile.mkdtemp(prefix="lot-on-dask-workers-") if args.local else None
    client = cluster = None
    try:
        try:
            shards, separator = write_shards(args, run_dir)
        except OSError as e:
            raise Failure("%s: %s" % (e.filename or run_dir, e.strerror))
        client, cluster = start_cluster(args, scratch)
        run_shards(client, args, shards, separator)
        return merge(args, shards, run_dir)
    finally:
        if client is not None:
            client.close()
        if cluster is not None:
            cluster.close()
        if scratch is not None:
            shutil.rmtree(scratch, ignore_errors=True)
        if args.keep_shards:
            print("%s: the shards are kept in %s" % (PROG, run_dir), file=sys.stderr)
        else:
            shutil.rmtree(run_dir, ignore_errors=True)


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except Failure as failure:
        print("%s: %s" % (PROG, failure), file=sys.stderr)
        sys.exit(2)
    except KeyboardInterrupt:
        sys.exit(130)
