#!/usr/bin/env python3
"""What following the logs (--follow) costs, against batch runs over the
same lines: medians of interleaved rounds, each beside an A/A control.

- latency: a line appended to a followed log, until the page has it
  (target: at most SECONDS + 1 s);
- busy: the follow's CPU time while a writer appends --rate lines a second
  for --seconds, against batch runs made every SECONDS over the same lines
  as they come (a cron job at that interval), and against one batch run
  over all of them (target: at most 1.2 times the batch runs');
- idle: the follow's CPU time while nothing is written, as a share of one
  core (target: at most 1 %).

    bench/follow.py [--rounds 3] [--interval 2] [--rate 10000] [--seconds 10]
                    [--cpu 14] [--build build-bench]

The program runs pinned to the cores --cpu names (taskset: "14", "2-5");
the writer is not. The
build is made (Release) when it is missing. docs/performance.md,
"Following the logs", has the figures.
"""
import argparse
import os
import random
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def build(folder):
    tarnwell = os.path.join(folder, "bin", "tarnwell")
    if not os.path.exists(tarnwell):
        subprocess.run(["cmake", "-S", ROOT, "-B", folder, "-DCMAKE_BUILD_TYPE=Release", "-DTARNWELL_TESTS=OFF",
                        "-DTARNWELL_BENCH=ON"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", folder, "-j", "3"], check=True, stdout=subprocess.DEVNULL)
    return tarnwell, os.path.join(folder, "bin", "tarnwell-loggen")


def cpu_seconds(pid):
    """User and system time of a running process, from /proc."""
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Bench:
    def __init__(self, args, tarnwell, lines):
        self.args = args
        self.tarnwell = tarnwell
        self.lines = lines
        self.pin = ["taskset", "-c", str(args.cpu)]

    def command(self, folder, follow):
        command = self.pin + [self.tarnwell, "-q", "-s", folder + "/state", "-o", folder + "/report.html"]
        if follow:
            command += ["--follow=%d" % self.args.interval]
        return command + [folder + "/access.log"]

    def batch(self, folder):
        """The CPU time of one batch run."""
        process = subprocess.Popen(self.command(folder, False))
        _, status, usage = os.wait4(process.pid, 0)
        if status != 0:
            sys.exit("a batch run failed")
        return usage.ru_utime + usage.ru_stime

    def start_follow(self, folder):
        process = subprocess.Popen(self.command(folder, True))
        while not os.path.exists(folder + "/state"):
            time.sleep(0.01)
        return process

    def stop_follow(self, process):
        cpu = cpu_seconds(process.pid)
        process.send_signal(signal.SIGTERM)
        if process.wait() != 0:
            sys.exit("the follow did not end with 0")
        return cpu

    def write(self, folder, each):
        """Appends the lines at --rate, calling `each` after every
        interval's lines."""
        chunk = max(1, self.args.rate // 10)
        start = time.monotonic()
        written = 0
        with open(folder + "/access.log", "ab", buffering=0) as log:
            for at in range(0, len(self.lines), chunk):
                log.write(b"".join(self.lines[at:at + chunk]))
                written += min(chunk, len(self.lines) - at)
                if written % (self.args.rate * self.args.interval) < chunk:
                    each()
                time.sleep(max(0.0, start + written / self.args.rate - time.monotonic()))

    def busy_follow(self):
        with tempfile.TemporaryDirectory() as folder:
            open(folder + "/access.log", "wb").close()
            follow = self.start_follow(folder)
            self.write(folder, lambda: None)
            time.sleep(self.args.interval + 0.5)
            return self.stop_follow(follow)

    def busy_batches(self):
        with tempfile.TemporaryDirectory() as folder:
            open(folder + "/access.log", "wb").close()
            cpu = [0.0]
            self.write(folder, lambda: cpu.__setitem__(0, cpu[0] + self.batch(folder)))
            return cpu[0] + self.batch(folder)

    def one_batch(self):
        with tempfile.TemporaryDirectory() as folder:
            with open(folder + "/access.log", "wb") as log:
                log.write(b"".join(self.lines))
            return self.batch(folder)

    def latency(self):
        with tempfile.TemporaryDirectory() as folder:
            with open(folder + "/access.log", "wb") as log:
                log.write(b"".join(self.lines[:1000]))
            follow = self.start_follow(folder)
            # A store just made, and the line at a random point of the
            # interval after it: the worst case waits the whole interval.
            with open(folder + "/access.log", "ab") as log:
                log.write(self.lines[0])
            time.sleep(random.uniform(0, self.args.interval))
            url = "/follow-latency-%d" % time.monotonic_ns()
            with open(folder + "/access.log", "ab") as log:
                log.write(('10.0.0.1 - - [22/Dec/2026:10:00:00 +0000] "GET %s HTTP/1.1" 404 7 "-" "b"\n' % url)
                          .encode())
            appended = time.monotonic()
            while url not in open(folder + "/report.html", errors="replace").read():
                time.sleep(0.01)
            seconds = time.monotonic() - appended
            self.stop_follow(follow)
            return seconds

    def idle(self):
        with tempfile.TemporaryDirectory() as folder:
            with open(folder + "/access.log", "wb") as log:
                log.write(b"".join(self.lines[:1000]))
            follow = self.start_follow(folder)
            time.sleep(1)
            before, start = cpu_seconds(follow.pid), time.monotonic()
            time.sleep(self.args.seconds)
            share = (cpu_seconds(follow.pid) - before) / (time.monotonic() - start)
            self.stop_follow(follow)
            return share


def median_ratio(rounds, a, b):
    """Interleaved rounds of a and b: the median of b/a, and b's median."""
    ratios, bs = [], []
    for _ in range(rounds):
        ta, tb = a(), b()
        ratios.append(tb / ta)
        bs.append(tb)
    return statistics.median(ratios), statistics.median(bs)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--interval", type=int, default=2)
    parser.add_argument("--rate", type=int, default=10000)
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--cpu", default="14", help="the cores the program is pinned to, as taskset takes them")
    parser.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    parser.add_argument("--only", choices=["latency", "busy", "idle"], help="one of the measures alone")
    args = parser.parse_args()
    tarnwell, loggen = build(args.build)
    text = subprocess.run([loggen, "--lines", str(args.rate * args.seconds)], check=True,
                          stdout=subprocess.PIPE).stdout
    bench = Bench(args, tarnwell, text.splitlines(keepends=True))
    print("== --follow %d, %d lines a second for %d s, %d interleaved rounds, pinned to cores %s" %
          (args.interval, args.rate, args.seconds, args.rounds, args.cpu))
    if args.only in (None, "latency"):
        latencies = [bench.latency() for _ in range(args.rounds)]
        print("%-62s %7.2f s   (target: at most %d s; longest %.2f s)" %
              ("a line appended, until the page has it (median)", statistics.median(latencies),
               args.interval + 1, max(latencies)))
    if args.only in (None, "busy"):
        busy(bench, args)
    if args.only in (None, "idle"):
        idle = statistics.median([bench.idle() for _ in range(args.rounds)])
        print("%-62s %7.3f %%  (target: at most 1 %%)" % ("idle: the follow's CPU, share of one core", 100 * idle))


def busy(bench, args):
    aa, _ = median_ratio(args.rounds, bench.busy_batches, bench.busy_batches)
    print("%-62s %7.2f" % ("A/A: batch runs every interval / themselves (CPU)", aa))
    ratio, cpu = median_ratio(args.rounds, bench.busy_batches, bench.busy_follow)
    print("%-62s %7.2f   (target: at most 1.2; the follow: %.2f s CPU)" %
          ("the follow / batch runs every interval over the lines (CPU)", ratio, cpu))
    ratio, _ = median_ratio(args.rounds, bench.one_batch, bench.busy_follow)
    print("%-62s %7.2f" % ("the follow / one batch run over all the lines (CPU)", ratio))


if __name__ == "__main__":
    main()
