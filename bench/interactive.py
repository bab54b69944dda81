#!/usr/bin/env python3
# bench/interactive.py - times destain on an 80x25 pseudo-terminal and counts what it draws.
"""Run destain interactively on a listing in an 80x25 pseudo-terminal.

Waits for the prompt, types the listing's name and Enter, then measures from the Enter to the
end of the process: wall time, every byte destain sends to the terminal, and its peak resident
memory.

Peak memory is the wait4 rusage (ru_maxrss) of destain as taken by /usr/bin/time, which starts
destain on the terminal: the high-water mark survives fork and exec, so a direct child of this
Python process would report the interpreter's own size. Without /usr/bin/time the VmHWM of
destain's /proc status is sampled while it runs instead (a lower bound). ansi2txt is timed on the same listing for comparison, and destain's copy
is checked against the escape-free reference (ESC up to the next "m" removed, final Ctrl-Z
dropped).

Usage: interactive.py [--listing PATH] [--destain PATH] [--runs N]
Defaults: bench/out/LIST100M (made with make_listing.py if missing) and
bench/out/build/destain (built in Release if missing). With --runs N each tool runs N times
and the fastest run counts.
Exit status: 0 targets met, 1 a run failed or the copy differs, 2 a target missed.
"""

import argparse
import fcntl
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import termios
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)
OUT = os.path.join(BENCH, "out")

ROWS, COLUMNS = 25, 80
PROMPT = b"-->"
QUIET_AFTER_PROMPT = 0.2  # seconds of silence after the prompt before typing
QUIET_WITHOUT_PROMPT = 0.5  # seconds of silence that count as "ready" if no prompt is drawn
STARTUP_LIMIT = 10.0
RUN_LIMIT = 1800.0

TERMINAL_BYTES_TARGET = 64 * 1024
RSS_CEILING_KIB = 8 * 1024

# Control sequences (CSI, ECMA-48 5.4), operating system commands (OSC, ECMA-48 8.3.89) and
# other two-byte escapes, removed before looking for the prompt text.
TERMINAL_CONTROLS = re.compile(
    rb"\x1b\[[0-?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b[@-Z\\-_]")
# What destain removes from a listing: ESC up to and including the next "m".
LISTING_ESCAPE = re.compile(rb"\x1b[^m]*m", re.S)


def spawn(argv, cwd, env):
    """Start argv on a new ROWS x COLUMNS pseudo-terminal; return (pid, master fd)."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
    pid = os.fork()
    if pid == 0:
        try:
            os.close(master)
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            for fd in (0, 1, 2):
                os.dup2(slave, fd)
            if slave > 2:
                os.close(slave)
            os.chdir(cwd)
            os.execve(argv[0], argv, env)
        finally:
            os._exit(127)
    os.close(slave)
    return pid, master


def read_some(master, timeout):
    """Bytes the program wrote within timeout seconds: b"" if none, None once the terminal closed."""
    ready, _, _ = select.select([master], [], [], timeout)
    if not ready:
        return b""
    try:
        data = os.read(master, 1 << 16)
    except OSError:  # EIO: every holder of the terminal's other side has closed it
        return None
    return data if data else None


def wait_for_prompt(master):
    """Read until the prompt is drawn and the screen is quiet; return the bytes read."""
    seen = bytearray()
    start = time.monotonic()
    last = start
    while time.monotonic() - start < STARTUP_LIMIT:
        data = read_some(master, 0.05)
        now = time.monotonic()
        if data is None:
            break
        if data:
            seen += data
            last = now
            continue
        quiet = now - last
        prompted = PROMPT in TERMINAL_CONTROLS.sub(b"", bytes(seen))
        if (prompted and quiet >= QUIET_AFTER_PROMPT) or quiet >= QUIET_WITHOUT_PROMPT:
            break
    return bytes(seen)


def sampled_peak_kib(pid, previous):
    """The larger of previous and the VmHWM (KiB) in /proc/pid/status, if it can be read."""
    try:
        with open("/proc/%d/status" % pid, "rb") as f:
            for line in f:
                if line.startswith(b"VmHWM:"):
                    return max(previous, int(line.split()[1]))
    except OSError:
        pass
    return previous


def run_destain(destain, listing):
    """One interactive run; returns a dict of seconds, byte counts, peak RSS and status."""
    folder, name = os.path.split(os.path.abspath(listing))
    env = {k: v for k, v in os.environ.items() if k not in ("LINES", "COLUMNS")}
    env["TERM"] = "xterm-256color"
    env["DESTAIN_DRIVES"] = "C=" + folder
    remove_copy(os.path.abspath(listing))

    time_tool = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None
    rss_file = os.path.join(OUT, ".interactive-rss")
    argv = [destain] if time_tool is None else [time_tool, "-f", "%M", "-o", rss_file, destain]
    pid, master = spawn(argv, folder, env)
    sampled = 0
    before = wait_for_prompt(master)
    start = time.perf_counter()
    os.write(master, name.encode() + b"\r")
    after = 0
    deadline = time.monotonic() + RUN_LIMIT
    while True:
        if time_tool is None:
            sampled = sampled_peak_kib(pid, sampled)
        data = read_some(master, 0.05)
        if data is None:
            break
        after += len(data)
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            break
    _, status, _ = os.wait4(pid, 0)
    seconds = time.perf_counter() - start
    os.close(master)
    if time_tool is None:
        rss_kib, rss_method = sampled, "VmHWM sampled during the run"
    else:
        with open(rss_file) as f:
            rss_kib, rss_method = int(f.read().split()[-1]), "wait4 ru_maxrss via /usr/bin/time"
        os.remove(rss_file)
    return {
        "seconds": seconds,
        "before": len(before),
        "after": after,
        "rss_kib": rss_kib,
        "rss_method": rss_method,
        "status": os.waitstatus_to_exitcode(status),
        "prompted": PROMPT in TERMINAL_CONTROLS.sub(b"", before),
    }


def run_ansi2txt(listing):
    """Seconds ansi2txt takes to copy listing to listing.a2t, or None without ansi2txt."""
    tool = shutil.which("ansi2txt")
    if tool is None:
        return None
    with open(listing, "rb") as source, open(listing + ".a2t", "wb") as target:
        start = time.perf_counter()
        subprocess.run([tool], stdin=source, stdout=target, check=True)
        return time.perf_counter() - start


def copy_of(listing):
    """destain's copy of `listing`: named after the name as typed, which the benches type in lower
    case, with the extension $$$ (an older destain, timed with --baseline, named it after the
    listing's own name)."""
    folder, name = os.path.split(listing)
    typed = os.path.join(folder, name.lower() + ".$$$")
    return typed if os.path.exists(typed) or not os.path.exists(listing + ".$$$") else listing + ".$$$"


def remove_copy(listing):
    """Removes destain's copy of `listing` under either name, so that every run makes it afresh."""
    folder, name = os.path.split(listing)
    for copy in (os.path.join(folder, name.lower() + ".$$$"), listing + ".$$$"):
        if os.path.exists(copy):
            os.remove(copy)


def copy_matches(listing, suffix=".$$$"):
    """True if the copy (destain's, or listing + suffix) is the listing without its escapes and
    without the final Ctrl-Z."""
    with open(listing, "rb") as f:
        expected = LISTING_ESCAPE.sub(b"", f.read())
    if expected.endswith(b"\x1a"):
        expected = expected[:-1]
    try:
        with open(copy_of(listing) if suffix == ".$$$" else listing + suffix, "rb") as f:
            return f.read() == expected
    except FileNotFoundError:
        return False


def ensure_inputs(args):
    """Make the default listing and build the default binary when they are missing."""
    if not os.path.exists(args.listing):
        os.makedirs(os.path.dirname(os.path.abspath(args.listing)), exist_ok=True)
        size = os.path.basename(args.listing)[len("LIST"):] or "100M"
        print("making %s" % args.listing, file=sys.stderr)
        subprocess.run([sys.executable, os.path.join(BENCH, "make_listing.py"), size, args.listing],
                       check=True)
    if not os.path.exists(args.destain):
        build = os.path.join(OUT, "build")
        print("building destain (Release) in %s" % build, file=sys.stderr)
        subprocess.run(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                        "-DDESTAIN_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", build, "--target", "destain"], check=True,
                       stdout=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser(description="Time destain on an 80x25 pseudo-terminal.")
    parser.add_argument("--listing", default=os.path.join(OUT, "LIST100M"))
    parser.add_argument("--destain", default=os.path.join(OUT, "build", "destain"))
    parser.add_argument("--runs", type=int, default=1)
    args = parser.parse_args()
    ensure_inputs(args)

    runs = []
    for _ in range(args.runs):
        runs.append(run_destain(args.destain, args.listing))
        if runs[-1]["status"] != 0:
            break
    best = min(runs, key=lambda r: r["seconds"])
    failed = any(r["status"] != 0 for r in runs)
    same = not failed and copy_matches(args.listing)
    ansi = [run_ansi2txt(args.listing) for _ in range(args.runs)]
    ansi_seconds = None if ansi[0] is None else min(ansi)

    size = os.path.getsize(args.listing)
    total = best["before"] + best["after"]
    rss = max(r["rss_kib"] for r in runs)
    print("listing            %s (%d bytes), %dx%d TERM=xterm-256color, best of %d"
          % (args.listing, size, COLUMNS, ROWS, len(runs)))
    print("prompt seen        %s" % ("yes" if best["prompted"] else "no (waited for quiet)"))
    print("exit status        %s" % ", ".join(str(r["status"]) for r in runs))
    print("seconds            %.3f (Enter to process end)" % best["seconds"])
    print("terminal bytes     %d after Enter, %d before, %d in all" %
          (best["after"], best["before"], total))
    print("peak RSS           %.2f MiB (%d KiB, %s)" % (rss / 1024, rss, best["rss_method"]))
    if ansi_seconds is None:
        print("ansi2txt seconds   n/a (ansi2txt not installed)")
    else:
        print("ansi2txt seconds   %.3f" % ansi_seconds)
        print("ratio              %.2f x ansi2txt" % (best["seconds"] / ansi_seconds))
    print("copy               %s" % ("equals the reference" if same else "DIFFERS from the reference"))

    verdicts = []
    if ansi_seconds is not None:
        verdicts.append((best["seconds"] <= ansi_seconds, "time %.3f s <= ansi2txt %.3f s"
                         % (best["seconds"], ansi_seconds)))
    verdicts.append((total <= TERMINAL_BYTES_TARGET, "terminal output %d bytes <= %d bytes"
                     % (total, TERMINAL_BYTES_TARGET)))
    verdicts.append((rss < RSS_CEILING_KIB, "peak RSS %.2f MiB < %d MiB"
                     % (rss / 1024, RSS_CEILING_KIB // 1024)))
    print("targets:")
    for ok, text in verdicts:
        print("  %s %s" % ("met   " if ok else "MISSED", text))
    if failed or not same:
        return 1
    return 0 if all(ok for ok, _ in verdicts) else 2


if __name__ == "__main__":
    sys.exit(main())
