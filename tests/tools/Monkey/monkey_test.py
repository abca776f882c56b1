#!/usr/bin/env python3
"""The monkey against a stand-in host (fake_host.py) that fails on cue: the
monkey must stop at every kind of fault, at the action that caused it, with
the report; a clean run must pass; a seed must choose the same actions
again; and the log of a fault must replay to the same fault.

  monkey_test.py MONKEY CASE

CASE: fault-asan, fault-ubsan, fault-rule, fault-signal, fault-exit,
fault-hang, fault-leak, clean, same-seed, replay. Exit status 77 (skipped)
where the monkey finds no Xvfb or XTest.
"""

import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FAKE_HOST = os.path.join(HERE, "fake_host.py")
SEED = 7

# kind: (what the output must show of the report, the action it is seen at;
# None: at the end)
FAULTS = {
    "asan": ("heap-use-after-free", 6),
    "ubsan": ("runtime error: member call on null pointer", 6),
    "rule": ("thread rule broken: the tree changed", 6),
    "signal": ("the host ended: signal SIGSEGV", 6),
    "exit": ("the host ended: exit status 0", 6),
    "hang": ("the host stopped answering (hang)", 6),
    "leak": ("LeakSanitizer: detected memory leaks", None),
}


class Skip(Exception):
    pass


def run_monkey(monkey, folder, arguments, fault="", after=6):
    environment = dict(os.environ)
    environment["FAKE_HOST_FAULT"] = fault
    environment["FAKE_HOST_AFTER"] = str(after)
    # The run's folder, kept after a fault, goes with the test's.
    environment["TMPDIR"] = folder
    done = subprocess.run(
        [sys.executable, monkey, "--host", FAKE_HOST, "--hang-seconds", "3"] + arguments,
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
        env=environment, timeout=300)
    output = done.stdout.decode("utf-8", "replace")
    if done.returncode == 77:
        raise Skip(output)
    return done.returncode, output


def action_lines(path):
    with open(path) as f:
        return [line.rstrip("\n") for line in f if line[:1].isdigit()]


def expect(condition, message, output):
    if not condition:
        raise AssertionError("%s\n--- the monkey's output:\n%s" % (message, output))


def fault_case(monkey, kind, folder):
    shown, index = FAULTS[kind]
    status, output = run_monkey(
        monkey, folder, ["--seed", str(SEED), "--actions", "20", "--log",
                 os.path.join(folder, "monkey.log")], kind)
    expect(status == 1, "a fault ends the run with status 1, not %d" % status, output)
    expect(shown in output, "the output shows %r" % shown, output)
    where = re.search(r"FAULT at action (\S+) of seed (\d+)", output)
    expect(where is not None, "the output names the action and the seed", output)
    expect(where.group(2) == str(SEED), "the seed is %d" % SEED, output)
    if index is None:
        expect(where.group(1) == "end", "the fault is seen at the end", output)
    elif kind == "rule":
        # The report arrives on standard error beside the answers: on a
        # busy machine it may be read a few actions later, never before.
        expect(where.group(1) in [str(index + late) for late in range(4)],
               "the fault is seen at action %d or within three after" % index, output)
    else:
        expect(where.group(1) == str(index), "the fault is seen at action %d" % index, output)
    if index is not None:
        # The last actions shown end with the one that failed.
        expect(re.search(r"^  %s " % where.group(1), output, re.M) is not None,
               "the failing action is among the last ones shown", output)
    if kind == "hang":
        expect("the host's threads:" in output, "a hang shows the host's threads", output)


def clean_case(monkey, folder):
    status, output = run_monkey(monkey, folder, ["--seed", str(SEED), "--actions", "25"])
    expect(status == 0, "a clean run ends with status 0, not %d" % status, output)
    expect("25 actions" in output and "no report" in output,
           "a clean run says how many actions it did", output)


def same_seed_case(monkey, folder):
    logs = []
    for run in range(2):
        log = os.path.join(folder, "run%d.log" % run)
        status, output = run_monkey(monkey, folder, ["--seed", "11", "--actions", "40", "--log", log])
        expect(status == 0, "a clean run ends with status 0, not %d" % status, output)
        logs.append(action_lines(log))
    expect(len(logs[0]) == 40, "the log holds every action", "\n".join(logs[0]))
    expect(logs[0] == logs[1], "the same seed chooses the same actions",
           "\n".join("%s | %s" % pair for pair in zip(*logs)))


def replay_case(monkey, folder):
    log = os.path.join(folder, "fault.log")
    status, output = run_monkey(monkey, folder, ["--seed", "3", "--actions", "30", "--log", log],
                                "asan", after=12)
    expect(status == 1 and "FAULT at action 12 " in output, "the first run fails at 12", output)
    replayed = os.path.join(folder, "replayed.log")
    status, output = run_monkey(monkey, folder, ["--replay", log, "--log", replayed], "asan", after=12)
    expect(status == 1 and "FAULT at action 12 of seed 3" in output,
           "the replay fails at the same action, naming the seed", output)
    expect(action_lines(replayed) == action_lines(log)[:12],
           "the replay performs the logged actions", output)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    monkey, case = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="vaxo-monkey-test-") as folder:
        try:
            if case.startswith("fault-") and case[6:] in FAULTS:
                fault_case(monkey, case[6:], folder)
            elif case == "clean":
                clean_case(monkey, folder)
            elif case == "same-seed":
                same_seed_case(monkey, folder)
            elif case == "replay":
                replay_case(monkey, folder)
            else:
                print("unknown case %s" % case, file=sys.stderr)
                return 2
        except Skip as skip:
            print("skipped: %s" % skip)
            return 77
        except AssertionError as failure:
            print("FAILED: %s" % failure)
            return 1
    print("passed: %s" % case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
