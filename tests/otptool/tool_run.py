# SPDX-License-Identifier: Apache-2.0
"""What the Python-driven otptool tests share: the tool and the samples they
are given, a run with its streams captured, images built from descriptions,
and the test program's main."""

import argparse
import json
import os
import subprocess
import sys
import unittest

OTPTOOL = None
SAMPLES = None


def run(*args, stdin=None, timeout=120, env=None, **kwargs):
    """otptool with these arguments, standard output and error captured; env
    holds variables added to this process's environment."""
    if env is not None:
        env = dict(os.environ, **env)
    return subprocess.run([OTPTOOL, *args], capture_output=True, input=stdin, timeout=timeout, env=env, **kwargs)


def judged(*args, timeout=300, **kwargs):
    """otptool with these arguments, which must end healthy or flagged (exit
    0 or 1); anything else fails the test with the tool's standard error."""
    r = run(*args, timeout=timeout, **kwargs)
    if r.returncode not in (0, 1):
        raise AssertionError(r.stderr.decode(errors="replace"))
    return r


def lot_json(*args):
    """otptool lot --json with these arguments: its exit status and its summary."""
    r = judged("lot", "--json", *args)
    return r.returncode, json.loads(r.stdout)


def sample(name):
    return os.path.join(SAMPLES, name + ".bin")


def lot_images():
    """The sample lot's images, as its files.txt lists them."""
    with open(os.path.join(SAMPLES, "lot", "files.txt")) as listing:
        return [line.rstrip("\n") for line in listing if line.strip()]


def build(directory, name, description):
    """DIRECTORY/NAME.bin, made by otptool build from DESCRIPTION (a dict),
    written beside it as DIRECTORY/NAME.json."""
    desc = os.path.join(directory, name + ".json")
    with open(desc, "w") as f:
        json.dump(description, f)
    image = os.path.join(directory, name + ".bin")
    subprocess.run([OTPTOOL, "build", desc, "-o", image], check=True, capture_output=True)
    return image


def err_lines(result):
    return result.stderr.decode(errors="replace").splitlines()


def main():
    """Takes --otptool (and --samples, for the suites that read them), sets
    OTPTOOL and SAMPLES here and in the test module where it names them, and
    runs the module's tests; other arguments go to unittest."""
    global OTPTOOL, SAMPLES
    parser = argparse.ArgumentParser()
    parser.add_argument("--otptool", required=True)
    parser.add_argument("--samples")
    args, rest = parser.parse_known_args()
    OTPTOOL = os.path.abspath(args.otptool)
    SAMPLES = os.path.abspath(args.samples) if args.samples else None
    suite = sys.modules["__main__"]
    for name, value in (("OTPTOOL", OTPTOOL), ("SAMPLES", SAMPLES)):
        if hasattr(suite, name):
            setattr(suite, name, value)
    unittest.main(module="__main__", argv=[sys.argv[0]] + rest, verbosity=2)
