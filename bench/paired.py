#!/usr/bin/env python3
# bench/paired.py - paired rounds of destain against ansi2txt, cat and a plain copy loop.
"""Time destain against its peers in paired rounds and report medians and per-round ratios.

Each round runs every tool once (A B A B ...), on the same listing, so that the load of a shared
machine falls on all of them alike, each round in an order of its own (drawn from a seeded random
sequence), so that no tool keeps one place or one tool before it; the median of the rounds
counts, and the ratio to ansi2txt is taken within each round. Tools:

  destain      batch: the listing's name on a pipe to standard input (written before the start),
               standard output to /dev/null (the count lines are part of the cost)
  destain-tty  interactive: an 80x25 pseudo-terminal, from the Enter to the end of the process
  destain-c    the filter mode: destain -c < LIST > LIST.c, as ansi2txt runs
  destain-arg  the whole process at a terminal: `destain NAME` started on an 80x25
               pseudo-terminal that is its controlling terminal (posix_spawn, as a shell starts
               it), from the start to the end of the process, start-up included
  base, base-tty, base-arg  the same for a second binary (--baseline), to compare two builds
  ansi2txt     ansi2txt < LIST > LIST.a2t, the output made in the timed run from none (as destain
               makes its copy)
  cat          cat < LIST > LIST.cat (the cost of reading and writing alone)
  plain        bench/plain_copy: 64 KiB reads, memchr for ESC and "m", 64 KiB writes, linked
               as destain is (a static position-independent executable)

Every command is started directly (no env or time process in the timed command). Peak memory
comes from one more, untimed run of each destain mode under /usr/bin/time. With --callgrind the
instructions per input byte are counted on a 10 MiB listing.

Sizes below 1 MiB (a typical board listing is 10 KiB) get --small-rounds rounds. --dense adds
the worst cases of a copy loop as inputs of their own, at --dense-size (make_listing.py --kind):
ESCM (ESC m pairs, nothing copied) and ONEB (one plain byte between sequences).

Usage: paired.py [--sizes 10K 1M 100M 1G] [--rounds 7] [--small-rounds 41] [--tools ...] [--destain PATH]
                 [--baseline PATH] [--callgrind] [--dense escm onebyte] [--dense-size 100M]
"""

import argparse
import fcntl
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import termios
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)
OUT = os.path.join(BENCH, "out")
sys.path.insert(0, BENCH)
import interactive  # noqa: E402  (the pseudo-terminal helpers)

# The targets: destain's median ratio to ansi2txt, per mode and size.
TARGETS = {("destain-tty", "LIST100M"): 0.16, ("destain", "LIST100M"): 0.25,
           ("destain", "LIST1M"): 0.40, ("destain", "LIST10K"): 0.95,
           ("destain-tty", "LIST10K"): 1.0, ("destain-arg", "LIST10K"): 0.95,
           ("destain", "ESCM100M"): 1.0, ("destain", "ONEB100M"): 0.8,
           ("destain-c", "LIST10K"): 0.9}
# The filter mode at 100 MiB: at most this multiple of the plain copy loop's time.
FILTER_PLAIN_TARGET = 1.1
# The exit statuses of a run that made its whole copy: 3 tells that sequences which are no colour
# code were dropped, as every one of the dense ESC m input is.
WHOLE_COPY = (0, 3)
# Interactive at 100 MiB: at most this multiple of the plain copy loop's time.
PLAIN_TARGET = 1.2
# Below this size a run is mostly start-up and a round's ratio varies more: more rounds.
SMALL_SIZE = 1 << 20
TERMINAL_BYTES_TARGET = 64 * 1024
# The pairs compared round by round besides ansi2txt: (tool, its baseline, the most the median
# ratio may be at 100 MiB, or None when it is only shown).
RATIO_PAIRS = (("destain-tty", "plain", PLAIN_TARGET), ("destain-c", "plain", FILTER_PLAIN_TARGET),
               ("destain", "base", None), ("destain-tty", "base-tty", None),
               ("destain-arg", "base-arg", None))
# The pause before every timed run.
SETTLE_SECONDS = 0.02
RSS_CEILING_KIB = 1536


def size_bytes(size):
    units = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    return int(size[:-1]) * units[size[-1].upper()] if size[-1].upper() in units else int(size)


def ensure_listing(size, kind="listing"):
    """The input of `kind` (make_listing.py --kind) and `size`, made once."""
    # A DOS name: at most eight characters before the dot.
    prefix = "LIST" if kind == "listing" else kind.upper()[:4]
    path = os.path.join(OUT, prefix + size.upper())
    if not os.path.exists(path) or os.path.getsize(path) != size_bytes(size):
        print("making %s" % path, file=sys.stderr)
        subprocess.run([sys.executable, os.path.join(BENCH, "make_listing.py"), "--kind", kind,
                        size, path], check=True)
    return path


def build(args):
    """The README's default build of destain, and the plain copy loop."""
    os.makedirs(OUT, exist_ok=True)
    if args.destain is None:
        # Its own folder: run.sh builds bench/out/build as Release. An empty build type is the
        # README's default build.
        folder = os.path.join(OUT, "build-default")
        subprocess.run(["cmake", "-S", ROOT, "-B", folder, "-DDESTAIN_TESTS=OFF",
                        "-DCMAKE_BUILD_TYPE="], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", folder, "-j6", "--target", "destain"], check=True,
                       stdout=subprocess.DEVNULL)
        args.destain = os.path.join(folder, "destain")
    plain = os.path.join(OUT, "plain_copy")
    source = os.path.join(BENCH, "plain_copy.cpp")
    if not os.path.exists(plain) or os.path.getmtime(plain) < os.path.getmtime(source):
        # Linked as destain is: a dynamic executable pays the loader's start-up, about 0.15 ms,
        # which at 10 KiB is a third of the difference between the two.
        subprocess.run(["g++", "-O2", "-static-pie", "-o", plain, source], check=True)
    return plain


def destain_env(folder):
    env = {k: v for k, v in os.environ.items() if k not in ("LINES", "COLUMNS")}
    env["DESTAIN_DRIVES"] = "C=" + folder
    return env


def run_batch(binary, listing):
    folder, name = os.path.split(listing)
    interactive.remove_copy(listing)
    env = destain_env(folder)
    # The name waits in the pipe before the program starts, as after `echo NAME | destain` and as
    # ansi2txt's listing waits in its file: written only once the child runs, it made the child
    # wait for this process to be scheduled again, which was timed as the child's.
    reader, writer = os.pipe()
    os.write(writer, name.encode() + b"\n")
    os.close(writer)
    start = time.perf_counter()
    child = subprocess.Popen([binary], stdin=reader, stdout=subprocess.DEVNULL, cwd=folder, env=env)
    os.close(reader)
    status = child.wait()
    seconds = time.perf_counter() - start
    if status not in WHOLE_COPY:
        raise RuntimeError("%s exited with %d on %s" % (binary, status, listing))
    return seconds, {}


def run_tty(binary, listing):
    folder, name = os.path.split(listing)
    interactive.remove_copy(listing)
    env = destain_env(folder)
    env["TERM"] = "xterm-256color"
    pid, master = interactive.spawn([binary], folder, env)
    before = interactive.wait_for_prompt(master)
    start = time.perf_counter()
    os.write(master, name.encode() + b"\r")
    after = drain(master, 0.05)
    seconds = reap(pid, start, master, binary, listing)
    return seconds, {"terminal bytes": len(before) + after}


def drain(master, wait):
    """Reads the terminal until the program has gone; returns how many bytes it sent."""
    seen = 0
    while True:
        data = interactive.read_some(master, wait)
        if data is None:
            return seen
        seen += len(data)


def reap(pid, start, master, binary, listing):
    """Waits for the program, closes its terminal; returns the seconds since `start`."""
    _, status, _ = os.wait4(pid, 0)
    seconds = time.perf_counter() - start
    os.close(master)
    if os.waitstatus_to_exitcode(status) not in WHOLE_COPY:
        raise RuntimeError("%s exited with %d on %s" % (binary, status, listing))
    return seconds


def run_argument(binary, listing):
    """`destain NAME` on a pseudo-terminal that is its controlling terminal: the whole process."""
    folder, name = os.path.split(listing)
    interactive.remove_copy(listing)
    env = destain_env(folder)
    env["TERM"] = "xterm-256color"
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", interactive.ROWS,
                                                       interactive.COLUMNS, 0, 0))
    path = os.ttyname(slave)
    os.close(slave)
    # posix_spawn makes the session first and opens the terminal after it, so that it becomes the
    # controlling terminal, as a login shell's is; the shell's cwd is the listing's folder.
    actions = [(os.POSIX_SPAWN_OPEN, 0, path, os.O_RDWR, 0), (os.POSIX_SPAWN_DUP2, 0, 1),
               (os.POSIX_SPAWN_DUP2, 0, 2)]
    saved = os.getcwd()
    os.chdir(folder)
    try:
        start = time.perf_counter()
        pid = os.posix_spawn(binary, [binary, name], env, file_actions=actions,
                             setsid=True)
    finally:
        os.chdir(saved)
    drain(master, 5)
    return reap(pid, start, master, binary, listing), {}


def run_filter(argv, listing, suffix, whole=(0,)):
    # The output is made inside the timed run, as the shell's "> LIST.a2t" makes it and as
    # destain makes its copy, and from none left before, as destain's copy is removed first.
    target = listing + suffix
    if os.path.exists(target):
        os.remove(target)
    with open(listing, "rb") as source:
        start = time.perf_counter()
        output = os.open(target, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        try:
            status = subprocess.run(argv, stdin=source, stdout=output).returncode
            if status not in whole:
                raise RuntimeError("%s exited with %d on %s" % (argv[0], status, listing))
        finally:
            os.close(output)
        return time.perf_counter() - start, {}


def tool_runners(args, plain):
    runners = {
        "destain": lambda l: run_batch(args.destain, l),
        "destain-tty": lambda l: run_tty(args.destain, l),
        "destain-arg": lambda l: run_argument(args.destain, l),
        "ansi2txt": lambda l: run_filter([shutil.which("ansi2txt") or "ansi2txt"], l, ".a2t"),
        "cat": lambda l: run_filter(["cat"], l, ".cat"),
        "plain": lambda l: run_filter([plain], l, ".plain"),
        # The filter mode, as ansi2txt runs: standard input to standard output.
        "destain-c": lambda l: run_filter([args.destain, "-c"], l, ".c", WHOLE_COPY),
    }
    if args.baseline:
        runners["base"] = lambda l: run_batch(args.baseline, l)
        runners["base-tty"] = lambda l: run_tty(args.baseline, l)
        runners["base-arg"] = lambda l: run_argument(args.baseline, l)
    return runners


def peak_rss_kib(binary, listing, mode):
    """destain's ru_maxrss, from /usr/bin/time (a direct child of python carries its size)."""
    folder, name = os.path.split(listing)
    rss_file = os.path.join(OUT, ".paired-rss")
    argv = ["/usr/bin/time", "-f", "%M", "-o", rss_file, binary]
    env = destain_env(folder)
    if mode == "destain-arg":
        env["TERM"] = "xterm-256color"
        pid, master = interactive.spawn(argv + [name], folder, env)
        while interactive.read_some(master, 5) is not None:
            pass
        os.wait4(pid, 0)
        os.close(master)
    elif mode == "destain-tty":
        env["TERM"] = "xterm-256color"
        pid, master = interactive.spawn(argv, folder, env)
        interactive.wait_for_prompt(master)
        os.write(master, name.encode() + b"\r")
        while interactive.read_some(master, 0.05) is not None:
            pass
        os.wait4(pid, 0)
        os.close(master)
    else:
        child = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                 cwd=folder, env=env)
        child.communicate(name.encode() + b"\n")
    with open(rss_file) as f:
        kib = int(f.read().split()[-1])
    os.remove(rss_file)
    return kib


def copy_matches(listing, suffix=".$$$"):
    return interactive.copy_matches(listing, suffix)


def callgrind_per_byte(args, plain, listing):
    """Instructions per input byte: destain batch and interactive, ansi2txt, plain."""
    folder, name = os.path.split(listing)
    size = os.path.getsize(listing)
    out_file = os.path.join(OUT, ".callgrind.out")
    vg = [shutil.which("valgrind"), "--tool=callgrind", "--callgrind-out-file=" + out_file]

    def instructions():
        """The run's instruction count, None when it left no profile; the profile is removed."""
        value = None
        try:
            with open(out_file) as f:
                for line in f:
                    if line.startswith("summary:") or line.startswith("totals:"):
                        value = int(line.split()[1])
            os.remove(out_file)
        except FileNotFoundError:
            pass
        return value

    results = {}
    env = destain_env(folder)
    subprocess.run(vg + [args.destain], input=name.encode() + b"\n",
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=folder, env=env,
                   check=True)
    results["destain"] = instructions()
    env["TERM"] = "xterm-256color"
    pid, master = interactive.spawn(vg + [args.destain], folder, env)
    # Valgrind takes a while to start: wait for the prompt itself.
    seen = b""
    deadline = time.monotonic() + 60
    while interactive.PROMPT not in interactive.TERMINAL_CONTROLS.sub(b"", seen):
        data = interactive.read_some(master, 0.5)
        if data is None or time.monotonic() > deadline:
            break
        seen += data
    time.sleep(0.5)
    os.write(master, name.encode() + b"\r")
    while interactive.read_some(master, 0.5) is not None:
        pass
    os.wait4(pid, 0)
    os.close(master)
    results["destain-tty"] = instructions()
    for tool, argv in (("ansi2txt", [shutil.which("ansi2txt")]), ("plain", [plain])):
        if argv[0] is None:
            continue
        with open(listing, "rb") as source:
            subprocess.run(vg + argv, stdin=source, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=True)
        results[tool] = instructions()
    return {tool: None if value is None else value / size for tool, value in results.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", nargs="*", default=["10K", "1M", "100M"])
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--small-rounds", type=int, default=41)
    parser.add_argument("--tools", nargs="+",
                        default=["destain", "ansi2txt", "destain-tty", "destain-arg",
                                 "destain-c", "cat", "plain"])
    parser.add_argument("--destain", help="the binary (default: build bench/out/build-default)")
    parser.add_argument("--baseline", help="a second binary, timed as base and base-tty")
    parser.add_argument("--callgrind", action="store_true")
    parser.add_argument("--dense", nargs="*", default=[], help="escm onebyte")
    parser.add_argument("--dense-size", default="100M")
    args = parser.parse_args()
    if "ansi2txt" in args.tools and shutil.which("ansi2txt") is None:
        sys.exit("paired.py: ansi2txt is missing (apt-get install -y colorized-logs)")
    plain = build(args)
    if args.destain:
        args.destain = os.path.abspath(args.destain)
    if args.baseline:
        args.baseline = os.path.abspath(args.baseline)
        args.tools += [t for t in ("base", "base-tty", "base-arg")
                       if t not in args.tools and t.replace("base", "destain") in args.tools]
    runners = tool_runners(args, plain)

    missed = failed = False
    print("%d rounds per size, each round in its own order of: %s; %d CPUs, load %.1f"
          % (args.rounds, " ".join(args.tools), os.cpu_count(), os.getloadavg()[0]))
    cases = [(size, "listing") for size in args.sizes]
    cases += [(args.dense_size, kind) for kind in args.dense]
    for size, kind in cases:
        listing = ensure_listing(size, kind)
        label = os.path.basename(listing)
        times = {tool: [] for tool in args.tools}
        extra = {}
        rounds = args.small_rounds if size_bytes(size) < SMALL_SIZE else args.rounds
        order = random.Random(size)
        for _ in range(rounds):
            # Each round takes the tools in an order of its own, so that no tool keeps one place
            # or one tool before it: a run of destain right after another one (which wrote the
            # copy this one removes and makes again) is slower, and in a fixed order the same
            # binary timed as destain and as base (an A/A check) came out 1.09 times slower in the
            # first place than in the third at 10 KiB, and 1.05 times with the places rotated.
            tools = list(args.tools)
            order.shuffle(tools)
            for tool in tools:
                # Every timed run starts after the same pause. Without it a run right after a
                # short one was faster than one after an interactive run's wait for quiet: the
                # same binary in two places of a round differed by 1.3 to 1.6 times at 10 KiB.
                time.sleep(SETTLE_SECONDS)
                seconds, info = runners[tool](listing)
                times[tool].append(seconds)
                extra.setdefault(tool, {}).update(info)
                suffix = ".c" if tool == "destain-c" else ".$$$"
                if tool.startswith(("destain", "base")) and not copy_matches(listing, suffix):
                    print("FAIL: %s made a wrong copy of %s" % (tool, listing))
                    failed = True
        print("\n%s (%d bytes)" % (os.path.basename(listing), os.path.getsize(listing)))
        print("%-12s %10s %10s   %s" % ("tool", "median s", "x ansi2txt", "per-round ratios"))
        for tool in args.tools:
            median = statistics.median(times[tool])
            ratios = ""
            median_ratio = None
            if "ansi2txt" in times and tool != "ansi2txt":
                per_round = [t / a for t, a in zip(times[tool], times["ansi2txt"])]
                median_ratio = statistics.median(per_round)
                ratios = " ".join("%.2f" % r for r in per_round)
            print("%-12s %10.4f %10s   %s" % (tool, median,
                                               "-" if median_ratio is None else
                                               "%.2f" % median_ratio, ratios))
            target = TARGETS.get((tool, label))
            if target is not None and median_ratio is not None:
                ok = median_ratio <= target
                missed |= not ok
                print("  %s %s on %s: median ratio %.2f <= %.2f"
                      % ("met   " if ok else "MISSED", tool, label, median_ratio, target))
        for tool, base, target in RATIO_PAIRS:
            if base not in times or tool not in times:
                continue
            per_round = [d / b for d, b in zip(times[tool], times[base])]
            median_ratio = statistics.median(per_round)
            print("%s/%s per round: %s (median %.2f)"
                  % (tool, base, " ".join("%.2f" % r for r in per_round), median_ratio))
            if target is not None and label == "LIST100M":
                ok = median_ratio <= target
                missed |= not ok
                print("  %s %s at 100M: median ratio to %s %.2f <= %.2f"
                      % ("met   " if ok else "MISSED", tool, base, median_ratio, target))
        if "destain-tty" in extra:
            total = extra["destain-tty"]["terminal bytes"]
            ok = total <= TERMINAL_BYTES_TARGET
            missed |= not ok
            print("  %s terminal output %d bytes <= %d" % ("met   " if ok else "MISSED", total,
                                                          TERMINAL_BYTES_TARGET))
        if os.access("/usr/bin/time", os.X_OK):
            for tool in ("destain", "destain-tty", "destain-arg"):
                if tool in args.tools:
                    kib = peak_rss_kib(args.destain, listing, tool)
                    ok = kib <= RSS_CEILING_KIB
                    missed |= not ok
                    print("  %s peak RSS %s: %.2f MiB <= %.2f MiB"
                          % ("met   " if ok else "MISSED", tool, kib / 1024,
                             RSS_CEILING_KIB / 1024))
    if args.callgrind and shutil.which("valgrind"):
        listing = ensure_listing("10M")
        results = callgrind_per_byte(args, plain, listing)
        print("\ninstructions per input byte (callgrind, %s):" % os.path.basename(listing))
        for tool, value in results.items():
            print("  %-12s %6s" % (tool, "n/a" if value is None else "%.1f" % value))
    if failed:
        return 1
    return 2 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
