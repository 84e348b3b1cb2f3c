# SPDX-License-Identifier: Apache-2.0
"""The READMEs' lot examples, run as a reader would run them, so that what
they quote cannot go stale.

A README marks an example with an HTML comment (invisible once rendered):

    <!-- example NAME -->       the next ```sh block holds its commands
    <!-- output of NAME -->     the next ``` block quotes what the example's
                                last command prints on standard output

Each example runs in an empty folder of its own with the otptool under test
first on PATH: its commands one after another (a line ending in a backslash
goes on), each through bash. Each must exit 0, except that `otptool lot` and
`otptool check` may exit 1, their verdict for a lot or a batch with failures.
The quote must be the output, line by line, except that a line "..." (or
"... (a remark)"), indented or not, stands for any number of lines left out.
Trailing blanks are not compared, and the folder's own path, should a command
print it, is compared as "$PWD". When the output has changed on purpose,
replacing the quoted text with the output the failure shows is all that is
needed.

usage: readme_examples_test.py --otptool PATH
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import tool_run

OTPTOOL = None
TREE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
READMES = ["README.md", "tools/otptool/README.md"]

EXAMPLE = re.compile(r"^<!-- example ([\w-]+) -->$")
OUTPUT = re.compile(r"^<!-- output of ([\w-]+) -->$")
ELISION = re.compile(r"^\s*\.\.\.( \(.*\))?$")
VERDICT = re.compile(r"^otptool (lot|check)\b")


class Example:
    def __init__(self, readme, name, line):
        self.readme, self.name, self.line = readme, name, line
        self.commands, self.quote = None, None


def fenced_block(lines, start, where):
    """The lines of the first fenced block at or after `start`, and its language."""
    i = start
    while i < len(lines) and not lines[i].startswith("```"):
        i += 1
    if i == len(lines):
        raise AssertionError("%s: no fenced block follows" % where)
    language = lines[i][3:].strip()
    end = next((k for k in range(i + 1, len(lines)) if lines[k].startswith("```")), None)
    if end is None:
        raise AssertionError("%s: the block is not closed" % where)
    return language, lines[i + 1:end]


def commands_of(block):
    commands, pending = [], ""
    for line in block:
        if line.endswith("\\"):
            pending += line[:-1] + " "
            continue
        command = (pending + line).strip()
        pending = ""
        if command:
            commands.append(command)
    return commands


def examples_in(readme):
    with open(os.path.join(TREE, readme), encoding="utf-8") as f:
        lines = f.read().splitlines()
    examples = {}
    for i, line in enumerate(lines):
        where = "%s:%d" % (readme, i + 1)
        if m := EXAMPLE.match(line):
            if m[1] in examples:
                raise AssertionError("%s: a second example %s" % (where, m[1]))
            language, block = fenced_block(lines, i + 1, where)
            if language != "sh":
                raise AssertionError("%s: the example's block is ```%s, not ```sh" % (where, language))
            examples[m[1]] = Example(readme, m[1], i + 1)
            examples[m[1]].commands = commands_of(block)
        elif m := OUTPUT.match(line):
            if m[1] not in examples or examples[m[1]].quote is not None:
                raise AssertionError("%s: the output of %s, which is no example before it or has one" % (where, m[1]))
            examples[m[1]].quote = fenced_block(lines, i + 1, where)[1]
    return list(examples.values())


def matches(quote, output):
    """Whether the quoted lines are the output's, "..." lines standing for any lines left out;
    an empty quote is an empty output."""
    if not quote:
        return not output
    segments, current, open_start = [], [], False
    for line in quote:
        if ELISION.match(line):
            if not segments and not current:
                open_start = True
            segments.append(current)
            current = []
        else:
            current.append(line)
    open_end = not current
    segments.append(current)
    segments = [s for s in segments if s]
    if not segments:
        return True
    if len(segments) == 1 and not open_start and not open_end:
        return segments[0] == output
    at = 0
    for k, segment in enumerate(segments):
        last = k == len(segments) - 1
        if k == 0 and not open_start:
            if output[:len(segment)] != segment:
                return False
            at = len(segment)
            continue
        if last and not open_end:
            start = len(output) - len(segment)
            return start >= at and output[start:] == segment
        found = next((s for s in range(at, len(output) - len(segment) + 1)
                      if output[s:s + len(segment)] == segment), None)
        if found is None:
            return False
        at = found + len(segment)
    return True


class ElisionRule(unittest.TestCase):
    """The comparison itself, on small made-up outputs."""

    OUTPUT = ["a", "b", "c", "d", "e"]

    def test_cases(self):
        cases = [
            (["a", "b", "c", "d", "e"], True),
            (["a", "b", "c", "d"], False),  # a line missing at the end
            (["a", "c", "d", "e"], False),  # a line missing in the middle
            (["a", "...", "e"], True),
            (["a", "  ... (three values)", "d", "e"], True),
            (["...", "d", "e"], True),
            (["a", "b", "..."], True),
            (["...", "c", "..."], True),
            (["...", "c", "b", "..."], False),  # the order counts
            (["a", "...", "b", "c", "d", "e", "..."], True),
            (["a", "...", "x", "..."], False),
            (["  ... and 3 more", "e"], False),  # the tool's own line is no elision
            ([], False),  # nothing printed
        ]
        for quote, expected in cases:
            with self.subTest(quote=quote):
                self.assertEqual(matches(quote, self.OUTPUT), expected)


class ReadmeExamples(unittest.TestCase):
    def run_example(self, example):
        folder = tempfile.mkdtemp(prefix="readme-example-")
        try:
            env = dict(os.environ, PATH=os.path.dirname(os.path.abspath(OTPTOOL)) + os.pathsep + os.environ["PATH"])
            output = b""
            for command in example.commands:
                r = subprocess.run(["bash", "-c", command], cwd=folder, env=env, capture_output=True, timeout=300)
                allowed = (0, 1) if VERDICT.match(command) else (0,)
                self.assertIn(r.returncode, allowed, "%s:%d: %s: exit %d\n%s" % (
                    example.readme, example.line, command, r.returncode, r.stderr.decode(errors="replace")))
                output = r.stdout
            text = output.decode(errors="replace").replace(os.path.realpath(folder), "$PWD")
            return [line.rstrip() for line in text.splitlines()]
        finally:
            shutil.rmtree(folder)

    def test_every_example(self):
        examples = [e for readme in READMES for e in examples_in(readme)]
        self.assertTrue(examples, "no example marked in %s" % ", ".join(READMES))
        for example in examples:
            with self.subTest(readme=example.readme, example=example.name):
                output = self.run_example(example)
                if example.quote is None:
                    continue
                quote = [line.rstrip() for line in example.quote]
                self.assertTrue(matches(quote, output),
                                "%s: the output of example %s is no longer what it quotes; the output:\n%s"
                                % (example.readme, example.name, "\n".join(output)))


if __name__ == "__main__":
    tool_run.main()
