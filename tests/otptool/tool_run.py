# SPDX-License-Identifier: Apache-2.0
"""What the Python-driven otptool tests share: the tool and the samples they
are given, a run with its streams captured, and the test program's main."""

import argparse
import os
import subprocess
import sys
import unittest

OTPTOOL = None
SAMPLES = None


def run(*args, stdin=None, timeout=120, **kwargs):
    """otptool with these arguments, standard output and error captured."""
    return subprocess.run([OTPTOOL, *args], capture_output=True, input=stdin, timeout=timeout, **kwargs)


def sample(name):
    return os.path.join(SAMPLES, name + ".bin")


def err_lines(result):
    return result.stderr.decode(errors="replace").splitlines()


def main():
    global OTPTOOL, SAMPLES
    parser = argparse.ArgumentParser()
    parser.add_argument("--otptool", required=True)
    parser.add_argument("--samples", required=True)
    args, rest = parser.parse_known_args()
    OTPTOOL, SAMPLES = args.otptool, args.samples
    unittest.main(module="__main__", argv=[sys.argv[0]] + rest, verbosity=2)
