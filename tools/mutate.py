#!/usr/bin/env python3
"""Mutation testing of one source file at a time.

For each sampled mutant (an operator swapped, a constant off by one, a
statement deleted, a result negated) the file is changed in place, the
build directory is rebuilt incrementally and the tests of the programs the
file is part of run under a timeout: their unit tests, end-to-end tests
and full-disk sweeps. A mutant is killed when the build succeeds and a
test fails, timed-out when the tests run past the timeout (told apart, as a
loaded machine can do that too), survived when every test passes, and
did-not-build when the compiler refuses it. The file is restored after every mutant and
on any exit, Ctrl-C included.

    tools/mutate.py [--build DIR] [--count N] [--seed S] [--timeout SEC]
                    [--jobs J] [--runner CMD] [--retries R] [--list] FILE...

The Windows build runs its tests through --runner wine; as there, a test
program that fails is tried again --retries times before the mutant counts
as killed, since Wine now and then cannot start a process at all.

The sample is fixed by the seed, so a run can be repeated after a test was
added and the same mutants are tried again. Survivors are printed as the
line they changed, to be judged: a test that kills it, or a reason why the
mutant means the same as the code.
"""

import argparse
import glob
import os
import random
import re
import shlex
import signal
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Operator swaps. The code is laid out by clang-format, so a binary
# operator stands between blanks; that keeps the swaps away from template
# brackets, <<, ->, unary minus and the like.
SWAPS = [(r"(?<= )%s(?= )" % re.escape(a), b) for a, b in [
    ("<", "<="), ("<=", "<"), (">", ">="), (">=", ">"), ("==", "!="), ("!=", "=="),
    ("&&", "||"), ("||", "&&"), ("+", "-"), ("-", "+"), ("+=", "-="), ("-=", "+="),
    ("*", "/"), ("/", "*"),
]]
NUMBER = re.compile(r"(?<![\w.])(\d+)(?![\w.'])")
STATEMENT = re.compile(r"^(\s*)([^{}]*;)\s*$")
# A declaration cannot be deleted without breaking the build.
DECLARATION = re.compile(r"^\s*(const |static |constexpr )*[\w:<>,*& ]+[ *&]\w+\s*(=|\(|\{|;|\[)")
RETURN = re.compile(r"^(\s*return )(.+);\s*$")
CONDITION = re.compile(r"\b(if|while) \(")


def code_mask(text):
    """True for each character outside comments, strings and char literals."""
    mask = [True] * len(text)
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            j += 1
        else:
            i += 1
            continue
        for k in range(i, min(j, n)):
            mask[k] = False
        i = j
    return mask


def balanced_end(line, start):
    """Index just after the parenthesis that closes the one at line[start]."""
    depth = 0
    for k in range(start, len(line)):
        if line[k] == "(":
            depth += 1
        elif line[k] == ")":
            depth -= 1
            if depth == 0:
                return k + 1
    return -1


def mutants(text):
    """Every mutant of the file: (line number, kind, old line, new line)."""
    mask = code_mask(text)
    out = []
    offset = 0
    previous = ""
    for number, line in enumerate(text.split("\n"), 1):
        start = offset
        offset += len(line) + 1
        stripped = line.strip()
        # A statement begins on this line when the code line before it ended
        # one, opened a block or closed one.
        begins = not previous or previous.endswith((";", "{", "}", ":"))
        if stripped and not stripped.startswith("//"):
            previous = stripped
        if not stripped or stripped.startswith("#") or not any(mask[start:start + len(line)]):
            continue
        if "template" in line or "static_assert" in line:
            continue

        def in_code(col):
            return mask[start + col]

        for pattern, repl in SWAPS:
            for m in re.finditer(pattern, line):
                if in_code(m.start()):
                    out.append((number, "swap", line, line[:m.start()] + repl + line[m.end():]))
        for m in NUMBER.finditer(line):
            if not in_code(m.start()):
                continue
            value = int(m.group(1))
            for new in (value + 1, value - 1):
                if new >= 0:
                    out.append((number, "constant", line,
                                line[:m.start()] + str(new) + line[m.end():]))
        m = STATEMENT.match(line)
        if (m and begins and in_code(len(m.group(1))) and not DECLARATION.match(line) and
                not stripped.startswith(("return", "case", "default"))):
            out.append((number, "delete", line, m.group(1) + ";"))
        m = RETURN.match(line)
        if m and in_code(len(m.group(1))):
            out.append((number, "negate", line, "%s!(%s);" % (m.group(1), m.group(2))))
        for m in CONDITION.finditer(line):
            if not in_code(m.start()):
                continue
            open_at = m.end() - 1
            close_at = balanced_end(line, open_at)
            if close_at > 0:
                cond = line[open_at + 1:close_at - 1]
                out.append((number, "negate", line,
                            line[:open_at] + "(!(" + cond + "))" + line[close_at:]))
    return out


# Each library with the programs built on it: a mutant of dos/ faces the
# tests of every program, one of print/ those of refbook --pdf as well.
# The cross-program runs of testing/ (a second user, git) face them all.
USERS = {
    "dos": ["dos", "vocab", "chunker", "mcvt", "refbook", "print"],
    "vocab": ["vocab", "mcvt", "refbook", "print"],
    "print": ["print", "refbook"],
    "refbook": ["refbook", "print"],
}


def tests_for(build, source):
    """The test programs of every program the source file is part of."""
    part = os.path.relpath(source, ROOT).split(os.sep)[0]
    dirs = USERS.get(part, USERS["dos"] if part == "testing" else [part]) + ["testing"]
    found = []
    for d in dirs:
        found += sorted(p for pattern in ("*_test", "*_test.exe")
                        for p in glob.glob(os.path.join(build, d, pattern))
                        if os.access(p, os.X_OK))
    # The quick ones first: most mutants die there.
    return sorted(found, key=lambda p: ("hardening" in p, "e2e" in p, p))


def run_tests(tests, timeout, jobs, runner=(), retries=0):
    """'killed', 'timed-out' or 'survived'. Each program's tests run in `jobs`
    shards. A timeout is told apart: on a loaded machine it may be the load."""
    deadline = time.monotonic() + timeout
    for exe in tests:
        for attempt in range(retries + 1):
            failed = run_program(exe, deadline, jobs, runner)
            if failed != "failed":
                break
        if failed:
            return "killed" if failed == "failed" else "timed-out"
    return "survived"


def run_program(exe, deadline, jobs, runner):
    """'failed', 'timed-out', or '' when the test program passes. The program
    stops at its first failing test: a later test that the mutant hangs
    would otherwise turn a failure into a timeout."""
    shards = jobs if "hardening" in exe else 1
    procs = []
    for i in range(shards):
        env = dict(os.environ, GTEST_TOTAL_SHARDS=str(shards), GTEST_SHARD_INDEX=str(i))
        procs.append(subprocess.Popen(list(runner) + [exe, "--gtest_brief=1", "--gtest_fail_fast"],
                                      cwd=os.path.dirname(exe),
                                      env=env, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL, start_new_session=True))
    failed = ""
    try:
        for p in procs:
            try:
                if p.wait(timeout=max(1.0, deadline - time.monotonic())) != 0 and not failed:
                    failed = "failed"
            except subprocess.TimeoutExpired:
                failed = "timed-out"
    finally:
        # On a timeout, and when the run itself is stopped: no test is left
        # running against a mutant that is gone.
        for p in procs:
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
    return failed


def build_ok(build, jobs):
    r = subprocess.run(["cmake", "--build", build, "-j", str(jobs)], cwd=ROOT,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return r.returncode == 0


def stop(signum, frame):
    raise KeyboardInterrupt


def main():
    # Restore the file on a plain kill too, not only on Ctrl-C.
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGHUP, stop)
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("files", nargs="+")
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "default"))
    ap.add_argument("--count", type=int, default=40, help="mutants per file (default 40)")
    ap.add_argument("--seed", type=int, default=13)
    ap.add_argument("--timeout", type=float, default=600, help="seconds for a mutant's tests")
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--runner", default="", help="command that runs a test program (wine)")
    ap.add_argument("--retries", type=int, default=0, help="tries again of a failing program")
    ap.add_argument("--list", action="store_true", help="only print the sampled mutants")
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)

    if not args.list and not build_ok(args.build, args.jobs):
        sys.exit("mutate.py: the unchanged tree does not build in " + args.build)
    summary = []
    for source in args.files:
        path = os.path.abspath(source)
        with open(path, encoding="utf-8") as f:
            original = f.read()
        every = mutants(original)
        sample = random.Random(args.seed).sample(every, min(args.count, len(every)))
        sample.sort()
        tests = tests_for(args.build, path)
        print("== %s: %d mutants, %d sampled, tests: %s" %
              (source, len(every), len(sample), " ".join(os.path.basename(t) for t in tests)))
        counts = {"killed": 0, "timed-out": 0, "survived": 0, "did-not-build": 0}
        survivors = []
        try:
            for number, kind, old, new in sample:
                if args.list:
                    print("%4d %-8s %s" % (number, kind, new.strip()))
                    continue
                lines = original.split("\n")
                assert lines[number - 1] == old
                lines[number - 1] = new
                with open(path, "w", encoding="utf-8") as f:
                    f.write("\n".join(lines))
                if not build_ok(args.build, args.jobs):
                    result = "did-not-build"
                else:
                    result = run_tests(tests, args.timeout, args.jobs,
                                       shlex.split(args.runner), args.retries)
                counts[result] += 1
                print("%4d %-8s %-13s %s" % (number, kind, result, new.strip()), flush=True)
                if result == "survived":
                    survivors.append((number, old.strip(), new.strip()))
        finally:
            with open(path, "w", encoding="utf-8") as f:
                f.write(original)
        if args.list:
            continue
        dead = counts["killed"] + counts["timed-out"]
        built = dead + counts["survived"]
        rate = 100.0 * dead / built if built else 0.0
        summary.append("%s: %d killed (%d of them by the timeout), %d survived, %d did not build "
                       "(%.0f %% of those built killed)"
                       % (source, dead, counts["timed-out"], counts["survived"],
                          counts["did-not-build"], rate))
        for number, old, new in survivors:
            print("   survivor line %d: %s  ->  %s" % (number, old, new))
    if not args.list:
        build_ok(args.build, args.jobs)  # the restored files, built again
        print("== summary")
        for line in summary:
            print(line)


if __name__ == "__main__":
    main()
