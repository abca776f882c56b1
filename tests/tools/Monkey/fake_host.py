#!/usr/bin/env python3
"""A stand-in for `vaxo-host editor --serve` that the monkey's own tests
drive: it answers the served commands with a fixed window of a few elements
and targets, and shows the fault FAKE_HOST_FAULT names once the monkey has
done FAKE_HOST_AFTER actions (its "idle" questions):

  asan    an AddressSanitizer report on standard error, then abort
  ubsan   a runtime error on standard error, then exit status 1
  rule    a broken threading rule on standard error, and it goes on
          (VAXO_THREAD_RULES=report)
  signal  dies of SIGSEGV without a word
  exit    ends with exit status 0 in the middle of the run
  hang    stops answering
  leak    a leak report when standard input closes, then exit status 23

No X connection: the monkey's clicks go to an empty screen.
"""

import os
import signal
import sys
import time

ELEMENTS = [
    'element 0 0 UIRootElement 0 0 1200 800 e "" ""',
    'element 0 1 UIButton 10 5 90 30 ep "edit" "Edit"',
    'element 0 1 UIList 0 40 300 800 epw "" ""',
    'element 0 2 UITextControl 400 100 560 124 ept "name" "New Preset"',
    'element 0 1 UIWorkspace 300 40 1200 800 epwd "" ""',
    'target 0 2 junction 640 300 652 312 ep "" "output of Waveforms"',
    'element 7 0 UIMenu 500 200 700 400 ep "" ""',
    'target 7 1 row 500 220 700 240 ep "" "Connect to \\"Filter\\""',
]


def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def main():
    fault = os.environ.get("FAKE_HOST_FAULT", "")
    after = int(os.environ.get("FAKE_HOST_AFTER", "5"))
    say("view: 1200 800")
    say("attached: child 0x0")
    say("serving: 1200 800")
    actions = 0
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        command = words[0]
        if command == "idle":
            actions += 1
            if actions >= after and fault:
                if fault == "asan":
                    sys.stderr.write("==1==ERROR: AddressSanitizer: heap-use-after-free on "
                                     "address 0x602000000010\n    #0 0x1 in UIElement::Draw\n")
                    sys.stderr.flush()
                    os.abort()
                if fault == "ubsan":
                    sys.stderr.write("ui/UIElement.cpp:10:5: runtime error: member call on "
                                     "null pointer\n")
                    sys.stderr.flush()
                    sys.exit(1)
                if fault == "rule" and actions == after:
                    sys.stderr.write("thread rule broken: the tree changed without the view "
                                     "lock\n")
                    sys.stderr.flush()
                if fault == "signal":
                    os.kill(os.getpid(), signal.SIGSEGV)
                if fault == "exit":
                    sys.exit(0)
                if fault == "hang":
                    while True:
                        time.sleep(60)
            say("idle: yes 1 ms")
        elif command == "elements":
            say("elements: %d" % len(ELEMENTS))
            for element in ELEMENTS:
                say(element)
            say("elements: end")
        elif command == "state":
            say("state: 00112233")
        elif command == "setstate":
            say("setstate: ok")
        elif command == "midi":
            say("midi: sent 1 unmapped 0 ignored 0")
        elif command == "resize" and len(words) == 3:
            say("resized: %s %s" % (words[1], words[2]))
    if fault == "leak":
        sys.stderr.write("==1==ERROR: LeakSanitizer: detected memory leaks\n")
        sys.stderr.flush()
        sys.exit(23)
    return 0


if __name__ == "__main__":
    sys.exit(main())
