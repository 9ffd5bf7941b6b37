#!/usr/bin/env python3
"""The benchmark suite: measures, in one run on this machine, the terminal server beside what a
user could pick instead, and writes the side-by-side table to a results file.

    suite.py --build BUILD_DIR --results FILE [--seconds S] [--warmup S] [--terminals N]
             [--rows N] [--rounds N] [--load-rounds N] [--keep]

BUILD_DIR holds a release build of ferrolink, ferroterm, epoll_reference and ulvgen (bench/run
makes it). Every load is ferroterm's load mode: N terminals, each from its own loopback address,
in a closed loop of random keys over a table of ROWS rows. The loads run in rounds, each server in
turn within a round, and the best round of each is kept: on a shared machine a run can fall into
a busy moment of other work. After the rounds the server is killed (SIGKILL) right after a run of
adds and after a run of readings: every "OK" received must be found in the database and in the
received-data file. The results file gets the generated sections in place of the earlier ones;
any other section in it (notes on earlier runs) is kept after them. Standard library only.
"""
import argparse
import datetime
import os
import platform
import random
import re
import shutil
import signal
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
TEMPLATE = os.path.join(HERE, "items.json")
PYTHON_SERVER = os.path.join(HERE, "lookup_server.py")
READY_PATIENCE = 120  # seconds a server may take to say it listens


def say(text):
    print(text, file=sys.stderr, flush=True)


def free_port():
    # The link settings allow ports 1..32766, below the kernel's ephemeral range.
    while True:
        port = random.randint(20000, 32000)
        with socket.socket() as probe:
            try:
                probe.bind(("0.0.0.0", port))
                return port
            except OSError:
                continue


def timed(command, stdin=None, cwd=None):
    """Runs a command to its end: (wall seconds, CPU seconds, peak resident kB), as the kernel
    counts them for that process alone."""
    start = time.monotonic()
    with open(os.devnull, "wb") as null:
        process = subprocess.Popen(command, stdin=stdin, stdout=null, stderr=subprocess.PIPE, cwd=cwd)
        _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - start
    error = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"{' '.join(command)} ended with {code}: {error}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def stop(process, patience=60):
    """SIGTERM, and SIGKILL for a process that has not ended after `patience` seconds."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=patience)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Server:
    """A server process that says "listening on PORT" on standard output when it is ready."""

    def __init__(self, name, command, cwd=None, ready=b"listening on "):
        self.name = name
        self.started = time.monotonic()
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, cwd=cwd)
        line = self.process.stdout.readline()
        self.ready_after = time.monotonic() - self.started
        if ready is not None and not line.startswith(ready):
            self.process.kill()
            sys.exit(f"{name} did not start: {line!r}")

    @property
    def pid(self):
        return self.process.pid

    def memory_kb(self, field):
        with open(f"/proc/{self.pid}/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        return 0

    def stop(self):
        stop(self.process)
        self.process.stdout.close()


def number(text):
    return float(text.replace(",", ""))


def microseconds(value, unit):
    return number(value) * (1000.0 if unit == "ms" else 1.0)


class Load:
    """One closed-loop run of ferroterm's load mode, parsed."""

    def __init__(self, name, output):
        self.name = name
        self.output = output

        def find(pattern):
            match = re.search(pattern, output, re.MULTILINE)
            if not match:
                sys.exit(f"{name}: no '{pattern}' in the load's report:\n{output}")
            return match

        self.rate = number(find(r"^requests/s\s+(\S+)").group(1))
        self.p50 = microseconds(*find(r"^latency p50\s+(\S+) (us|ms)").groups())
        self.p99 = microseconds(*find(r"^latency p99\s+(\S+) (us|ms)").groups())
        self.max = microseconds(*find(r"^latency max\s+(\S+) (us|ms)").groups())
        self.answered = int(find(r"^answered\s+(\d+)").group(1))
        self.not_found = int(find(r"^not found\s+(\d+)").group(1))
        self.errors = int(find(r"^errors\s+(\d+)").group(1))
        cpu = re.search(r"^server CPU\s+\S+ s, (\S+) us per request", output, re.MULTILINE)
        self.cpu = number(cpu.group(1)) if cpu else None


class Suite:
    def __init__(self, args):
        self.args = args
        self.bin = os.path.join(os.path.abspath(args.build), "bin")
        for tool in ("ferrolink", "ferroterm", "epoll_reference", "ulvgen"):
            if not os.access(os.path.join(self.bin, tool), os.X_OK):
                sys.exit(f"{tool} is not built in {self.bin} (bench/run builds it)")
        self.work = tempfile.mkdtemp(prefix="ferro-bench-")
        self.loads = {}
        self.round = 0
        self.measures = {}
        self.started = time.monotonic()
        self.load_at_start = os.getloadavg()

    def tool(self, name):
        return os.path.join(self.bin, name)

    def path(self, name):
        return os.path.join(self.work, name)

    def program_folder(self, name):
        folder = self.path(name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        shutil.copy(os.path.join(self.bin, "Resource.mst"), folder)
        return folder

    # -- inputs ------------------------------------------------------------------------------

    def prepare_inputs(self):
        rows = self.args.rows
        say(f"writing a lookup file of {rows:,} lines and its keys")
        with open(self.path("items.txt"), "w", newline="") as items, open(self.path("keys.txt"), "w") as keys:
            for n in range(rows):
                key = f"K{n:07d}"
                items.write(f"{key},Item {n},{n % 1000},{(n % 400) * 0.25:.2f}\r\n")
                keys.write(key + "\n")
        with open(self.path("items.txt")) as items, open(self.path("ten.txt"), "w", newline="") as ten:
            for _ in range(10):
                ten.write(items.readline().rstrip("\r\n") + "\r\n")
        subprocess.run([self.tool("ulvgen"), TEMPLATE, self.path("items.ulv")], check=True)
        with open(self.path("import.sql"), "w") as script:
            script.write("CREATE TABLE items(Code TEXT, Name TEXT, Qty INTEGER, Price REAL);\n"
                         ".mode csv\n"
                         f".import {self.path('items.txt')} items\n"
                         "CREATE INDEX ix_items_Code ON items(Code);\n")

    def setup(self, folder, lookup_file):
        return timed([self.tool("ferrolink"), "setup", "--dir", folder, "--template", self.path("items.ulv"),
                      "--convert", "1=" + lookup_file, "--stamp", "no",
                      "--reading-file", os.path.join(folder, "readings.txt"), "--reading-mode", "append",
                      "--slots", "100"])

    # -- conversion and memory of setup ------------------------------------------------------

    def measure_conversion(self):
        imports, setups = [], []
        for round in range(1, self.args.rounds + 1):
            say(f"conversion round {round} of {self.args.rounds}: sqlite3 .import + index, then ferrolink setup")
            database = self.path("import.db")
            if os.path.exists(database):
                os.remove(database)
            with open(self.path("import.sql")) as script:
                imports.append(timed(["sqlite3", database], stdin=script))
            setups.append(self.setup(self.program_folder("state"), self.path("items.txt")))
        small = [self.setup(self.program_folder("ten"), self.path("ten.txt")) for _ in range(self.args.rounds)]
        best_import = min(imports)
        best_setup = min(setups)
        self.measures["import"] = best_import
        self.measures["setup"] = best_setup
        self.measures["setup_peak_kb"] = max(s[2] for s in setups)
        self.measures["setup_ten_peak_kb"] = max(s[2] for s in small)

    # -- loads -------------------------------------------------------------------------------

    def load(self, key, name, server, pattern, redis=False, seconds=None, warmup=None):
        a = self.args
        seconds = a.seconds if seconds is None else seconds
        warmup = a.warmup if warmup is None else warmup
        command = [self.tool("ferroterm"), "load", "--terminals", str(a.terminals), "--seconds", str(seconds),
                   "--warmup", str(warmup), "--keys", self.path("keys.txt"), "--pattern", pattern,
                   "--pid", str(server.pid), "--quiet", "127.0.0.1", str(server.port)]
        if redis:
            command.insert(2, "--redis")
        say(f"load, round {self.round}: {name}")
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if "requests/s" not in result.stdout:
            sys.exit(f"{name}: the load did not run: {result.stderr}")
        load = Load(name, result.stdout)
        if key is not None and (key not in self.loads or load.rate > self.loads[key].rate):
            self.loads[key] = load
        return load

    def start(self, name, command, port, cwd=None, ready=b"listening on "):
        server = Server(name, command, cwd=cwd, ready=ready)
        server.port = port
        return server

    def run_limit_server(self):
        port = free_port()
        server = self.start("epoll_reference", [self.tool("epoll_reference"), str(port)], port)
        try:
            self.load("limit", "(a) limit server: fixed reply, no work", server, "Q11{key}")
        finally:
            server.stop()

    def start_redis(self, durable=False):
        """Redis holding every row under its key, running through all the rounds. Durable: its log
        on, written and fsynced before each reply (appendfsync always), in the work folder beside
        the server's database, each key holding the row's quantity for INCRBY; else every row's
        values, nothing written to the disk."""
        port = free_port()
        folder = self.path("redis-durable" if durable else "redis")
        os.makedirs(folder, exist_ok=True)
        log = ["--appendonly", "yes", "--appendfsync", "always"] if durable else ["--appendonly", "no"]
        server = self.start("redis-server", ["redis-server", "--port", str(port), "--bind", "127.0.0.1", "--save", "",
                                             *log, "--protected-mode", "no", "--daemonize", "no",
                                             "--dir", folder], port, ready=None)
        for _ in range(100):
            if subprocess.run(["redis-cli", "-p", str(port), "ping"], capture_output=True, text=True).stdout.strip() == "PONG":
                break
            time.sleep(0.1)
        say(f"loading {self.args.rows:,} keys into {'the durable ' if durable else ''}Redis")
        commands_file = self.path("redis-durable.resp" if durable else "redis.resp")
        with open(commands_file, "wb") as out, open(self.path("items.txt"), "rb") as items:
            for line in items:
                key, value = line.rstrip(b"\r\n").split(b",", 1)
                if durable:
                    value = value.split(b",")[1]
                out.write(b"*3\r\n$3\r\nSET\r\n$%d\r\n%s\r\n$%d\r\n%s\r\n" % (len(key), key, len(value), value))
        with open(commands_file, "rb") as commands:
            subprocess.run(["redis-cli", "-p", str(port), "--pipe"], stdin=commands, check=True,
                           stdout=subprocess.DEVNULL)
        os.remove(commands_file)
        return server

    def run_python(self):
        port = free_port()
        server = self.start("lookup_server.py", [sys.executable, PYTHON_SERVER, os.path.join(self.state, "Dbf.mdb"),
                                                 "items", "Code", str(port)], port)
        try:
            self.load("python", "(c) Python asyncio + sqlite3 lookups", server, "Q11{key}")
        finally:
            server.stop()

    def serve(self, folder, options=()):
        port = free_port()
        return self.start("ferrolink serve", [self.tool("ferrolink"), "serve", "--dir", folder, "--port", str(port),
                                              "--slots", "100", *options], port)

    def run_lookups_scraped(self):
        """Lookups with the HTTP endpoint on and its metrics and status read every second, as a
        site's Prometheus and an open status page do."""
        http = free_port()
        server = self.serve(self.state, ("--http", f"127.0.0.1:{http}"))
        stop = threading.Event()

        def scrape():
            while not stop.wait(1.0):
                for path in ("/metrics", "/status.json"):
                    try:
                        urllib.request.urlopen(f"http://127.0.0.1:{http}{path}", timeout=5).read()
                    except OSError:
                        pass

        scraper = threading.Thread(target=scrape, daemon=True)
        scraper.start()
        try:
            self.load("lookup_http", "(d) ferrolink: lookups, HTTP endpoint scraped every second", server, "Q11{key}")
        finally:
            stop.set()
            scraper.join()
            server.stop()

    def measure_start(self):
        say("start-up of ferrolink serve on the working state")
        starts = []
        for _ in range(self.args.rounds):
            server = self.serve(self.state)
            starts.append((server.ready_after, server.memory_kb("VmRSS")))
            server.stop()
        self.measures["start"] = statistics.median(s[0] for s in starts)
        self.measures["start_rss_kb"] = statistics.median(s[1] for s in starts)

    def run_ferrolink(self):
        server = self.serve(self.program_folder("closed"))
        try:
            self.load("closed", "(d) ferrolink: closed-manager replies", server, "Q11{key}")
        finally:
            server.stop()

        # One server for the three loads, as over a shift: its memory is read after them.
        server = self.serve(self.state)
        try:
            self.load("lookup", "(d) ferrolink: lookups", server, "Q11{key}")
            self.load("update", "(d) ferrolink: updates, every OK durable", server, "U12{key},1")
            self.load("reading", "(d) ferrolink: RF readings", server, "I43{key},AISLE-{n},1")
            peak, resident = server.memory_kb("VmHWM"), server.memory_kb("VmRSS")
            if peak > self.measures.get("serve_peak_kb", 0):
                self.measures["serve_peak_kb"] = peak
                self.measures["serve_rss_kb"] = resident
        finally:
            server.stop()

    def database_sum(self):
        with sqlite3.connect(f"file:{os.path.join(self.state, 'Dbf.mdb')}?mode=ro", uri=True) as db:
            return db.execute('SELECT total("Qty") FROM "items"').fetchone()[0]

    def reading_lines(self):
        with open(os.path.join(self.state, "readings.txt"), "rb") as readings:
            return readings.read().count(b"\n")

    def killed_after(self, name, pattern):
        """A short run of the load, the server killed (SIGKILL) as soon as the load has its last
        reply: what its "OK"s promised must survive."""
        server = self.serve(self.state)
        try:
            load = self.load(None, name, server, pattern, seconds=3, warmup=0)
        finally:
            server.process.kill()
            server.process.wait()
            server.process.stdout.close()
        return load

    def check_durability(self):
        self.round = "check"
        before = self.database_sum()
        adds = self.killed_after("(d) ferrolink: adds, then SIGKILL", "U12{key},1")
        grown = round(self.database_sum() - before)
        lines = self.reading_lines()
        readings = self.killed_after("(d) ferrolink: RF readings, then SIGKILL", "I43{key},AISLE-{n},1")
        written = self.reading_lines() - lines
        self.durability = [
            ("adds: the quantities' sum after SIGKILL grew by at least the \"OK\"s received",
             f"{adds.answered:,} OK, sum +{grown:,}", grown >= adds.answered and adds.errors == 0),
            ("RF readings: the received-data file after SIGKILL holds a line for every \"OK\"",
             f"{readings.answered:,} OK, {written:,} lines", written >= readings.answered and readings.errors == 0),
        ]
        for name, value, passed in self.durability:
            say(f"SIGKILL check: {name}: {value}: {'passed' if passed else 'FAILED'}")

    def run(self):
        try:
            self.prepare_inputs()
            self.measure_conversion()
            self.state = self.path("state")
            self.measure_start()
            redis = self.start_redis()
            durable = self.start_redis(durable=True)
            try:
                for self.round in range(1, self.args.load_rounds + 1):
                    self.run_limit_server()
                    self.load("redis", "(b) Redis GET, inline commands", redis, "GET {key}", redis=True)
                    self.load("redis_incr", "(b) Redis INCRBY, appendonly yes, appendfsync always", durable,
                              "INCRBY {key} 1", redis=True)
                    self.run_python()
                    self.run_ferrolink()
                    self.run_lookups_scraped()
            finally:
                redis.stop()
                durable.stop()
            self.check_durability()
        finally:
            if not self.args.keep:
                shutil.rmtree(self.work, ignore_errors=True)
        self.duration = time.monotonic() - self.started
        self.load_at_end = os.getloadavg()

    # -- report ------------------------------------------------------------------------------

    def machine(self):
        model = "unknown processor"
        with open("/proc/cpuinfo") as cpu:
            for line in cpu:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
        with open("/proc/meminfo") as memory:
            total = int(memory.readline().split()[1]) // 1024
        try:
            with open("/etc/debian_version") as debian:
                system = "Debian " + debian.read().strip()
        except OSError:
            system = platform.system()
        return f"{model}, {os.cpu_count()} cores, {total:,} MB, {system}, Linux {platform.release()}"

    def versions(self):
        def first_line(command):
            try:
                return subprocess.run(command, capture_output=True, text=True).stdout.splitlines()[0]
            except (OSError, IndexError):
                return "?"
        redis = re.search(r"v=(\S+)", first_line(["redis-server", "--version"]))
        build_type = "unknown"
        try:
            with open(os.path.join(self.args.build, "CMakeCache.txt")) as cache:
                for line in cache:
                    if line.startswith("CMAKE_BUILD_TYPE:"):
                        build_type = line.split("=", 1)[1].strip()
        except OSError:
            pass
        return (f"ferrolink {first_line([self.tool('ferrolink'), '--version'])} ({build_type} build), "
                f"Redis {redis.group(1) if redis else '?'}, Python {platform.python_version()}, "
                f"SQLite {first_line(['sqlite3', '--version']).split(' ')[0]}")

    def report(self):
        L = self.loads
        limit, redis = L["limit"], L["redis"]

        def ratio(value, base):
            return f"{value / base:.2f}" if base else "-"

        def ms(us):
            return f"{us / 1000:.2f} ms"

        lines = []
        lines.append("| server and load | requests/s | of (a) | of (b) | p50 | p99 | p99 of (a) | p99 of (b) | server CPU per request | errors |")
        lines.append("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
        for key in ("limit", "redis", "redis_incr", "python", "closed", "lookup", "lookup_http", "update", "reading"):
            r = L[key]
            cpu = f"{r.cpu:.1f} us" if r.cpu is not None else "-"
            lines.append(f"| {r.name} | {r.rate:,.0f} | {ratio(r.rate, limit.rate)} | {ratio(r.rate, redis.rate)} | "
                         f"{ms(r.p50)} | {ms(r.p99)} | {ratio(r.p99, limit.p99)} | {ratio(r.p99, redis.p99)} | {cpu} | "
                         f"{r.errors} |")
        table = "\n".join(lines)

        m = self.measures
        lookup, closed, python = L["lookup"], L["closed"], L["python"]
        import_wall, setup_wall = m["import"][0], m["setup"][0]
        durable, update, reading = L["redis_incr"], L["update"], L["reading"]

        def cpu_of(load):
            return f"{load.cpu:.1f} us" if load.cpu is not None else "?"

        raised = [
            ("lookups / Redis GET, requests/s", f"{lookup.rate / redis.rate:.3f}", ">= 0.8", lookup.rate >= 0.8 * redis.rate),
            ("lookups p99 / Redis GET p99", f"{lookup.p99 / redis.p99:.3f}", "<= 1.2", lookup.p99 <= 1.2 * redis.p99),
            (f"adds, every OK durable / Redis INCRBY with appendfsync always, requests/s ({update.rate:,.0f} / "
             f"{durable.rate:,.0f}; server CPU {cpu_of(update)} / {cpu_of(durable)})",
             f"{update.rate / durable.rate:.3f}", ">= 0.8", update.rate >= 0.8 * durable.rate),
            (f"RF readings, every OK after its sync / the same Redis, requests/s ({reading.rate:,.0f} / "
             f"{durable.rate:,.0f})", f"{reading.rate / durable.rate:.3f}", ">= 1.0", reading.rate >= durable.rate),
            (f"conversion speed / sqlite3 .import + index ({import_wall:.2f} s / {setup_wall:.2f} s)",
             f"{import_wall / setup_wall:.3f}", ">= 1.5", import_wall >= 1.5 * setup_wall),
        ]
        targets = [
            ("lookups / Redis GET, requests/s", f"{lookup.rate / redis.rate:.3f}", ">= 0.6", lookup.rate >= 0.6 * redis.rate),
            ("lookups / limit server, requests/s", f"{lookup.rate / limit.rate:.3f}", ">= 0.5", lookup.rate >= 0.5 * limit.rate),
            ("lookups p99 / Redis GET p99", f"{lookup.p99 / redis.p99:.3f}", "<= 1.5", lookup.p99 <= 1.5 * redis.p99),
            ("lookups with HTTP scraped every second / without, requests/s",
             f"{L['lookup_http'].rate / lookup.rate:.3f}", ">= 0.97", L["lookup_http"].rate >= 0.97 * lookup.rate),
            ("lookups / Python server, requests/s", f"{lookup.rate / python.rate:.3f}", ">= 3", lookup.rate >= 3 * python.rate),
            ("closed-manager replies / Redis GET, requests/s", f"{closed.rate / redis.rate:.3f}", ">= 0.8",
             closed.rate >= 0.8 * redis.rate),
            ("updates per second, every OK durable", f"{L['update'].rate:,.0f}", ">= 10,000", L["update"].rate >= 10000),
            (f"conversion speed / sqlite3 .import + index ({import_wall:.2f} s / {setup_wall:.2f} s)",
             f"{import_wall / setup_wall:.3f}", ">= 1.5", import_wall >= 1.5 * setup_wall),
            (f"peak memory of setup, {self.args.rows:,} lines", f"{m['setup_peak_kb'] / 1024:.1f} MB", "<= 48 MB",
             m["setup_peak_kb"] <= 48 * 1024),
            ("the same / peak memory of setup, 10 lines "
             f"({m['setup_ten_peak_kb'] / 1024:.1f} MB)", f"{m['setup_peak_kb'] / m['setup_ten_peak_kb']:.3f}", "<= 2",
             m["setup_peak_kb"] <= 2 * m["setup_ten_peak_kb"]),
            (f"start-up of serve on {self.args.rows:,} rows to \"listening\" (median of {self.args.rounds})",
             f"{m['start']:.3f} s", "< 0.5 s", m["start"] < 0.5),
            ("peak memory of serve after the lookup, update and reading loads",
             f"{m['serve_peak_kb'] / 1024:.1f} MB", "< 100 MB", m["serve_peak_kb"] < 100 * 1024),
        ]
        def target_lines(rows):
            lines = ["| measure | measured | target | met |", "|---|---:|---:|---|"]
            for name, value, goal, met in rows:
                lines.append(f"| {name} | {value} | {goal} | {'yes' if met else '**no**'} |")
            return "\n".join(lines)

        raised_table = target_lines(raised)
        target_table = target_lines(targets)
        lines = ["| check | received / found | passed |", "|---|---:|---|"]
        for name, value, passed in self.durability:
            lines.append(f"| {name} | {value} | {'yes' if passed else '**no**'} |")
        durability_table = "\n".join(lines)

        details = "\n".join([
            f"- sqlite3 `.import` + `CREATE INDEX`: best of {self.args.rounds}: {import_wall:.2f} s wall, "
            f"{m['import'][1]:.2f} s CPU, peak {m['import'][2] / 1024:.1f} MB.",
            f"- `ferrolink setup` converting the same file (every field checked, key indexed, durable): best of "
            f"{self.args.rounds}: {setup_wall:.2f} s wall, {m['setup'][1]:.2f} s CPU, peak "
            f"{m['setup_peak_kb'] / 1024:.1f} MB.",
            f"- `ferrolink serve` on the working state: resident {m['start_rss_kb'] / 1024:.1f} MB when listening; "
            f"after the loads {m['serve_rss_kb'] / 1024:.1f} MB resident, peak {m['serve_peak_kb'] / 1024:.1f} MB.",
        ])
        now = datetime.datetime.now().astimezone()
        a = self.args
        text = f"""# Benchmark results

Written by `bench/run` on {now:%Y-%m-%d %H:%M %Z}; the whole suite took {self.duration / 60:.1f} minutes
after the build.

- Machine: {self.machine()}; load average {self.load_at_start[0]:.2f} at the start, {self.load_at_end[0]:.2f} at the end.
- Software: {self.versions()}.
- Every load: `ferroterm load`, {a.terminals} terminals each from its own loopback address, closed loop,
  random keys over {a.rows:,} rows, {a.warmup:g} s warm-up then {a.seconds:g} s measured; the load generator runs
  on the same machine. Latency is from a request's send to its whole reply. Server CPU is the
  server process's user + system time over the measured window. The loads ran in {a.load_rounds}
  rounds, every server in turn within a round; each row is its best round by requests/s.
- Absolute figures move by 2x between machines and by 15-30 % within minutes on a shared one:
  compare the ratios, which come from this one run.

## Requests side by side

(a) `epoll_reference`: one epoll loop answering every request with a fixed reply, doing no work:
the limit of the machine and the loopback. (b) `redis-server` from Debian's packages, answering
GET for {a.rows:,} keys sent as inline commands; the durable one, a second `redis-server` with
`--appendonly yes --appendfsync always` (its log written and fsynced before it replies), its folder
beside the server's database, answering `INCRBY <key> 1` on the same keys, each holding the row's
quantity. (c) `bench/suite/lookup_server.py`: a Python
asyncio server answering the same lookups from the same SQLite table. (d) `ferrolink serve`:
with no working state (the manager window closed, every lookup answered `D11` at once), then on a
working state of {a.rows:,} rows: lookups `Q11<key>`, updates `U12<key>,1` adding to a
quantity, and RF readings `I43...` written to the received-data file; and the lookups again on a
server with its HTTP endpoint on (`--http`), its `/metrics` and `/status.json` read every second.

{table}

## Targets of the embedded road

The ratios of this one run against Redis: lookups against its GET, adds (`U12`, every "OK" after
its data is on the disk) and RF readings (every "OK" after its sync) against the durable Redis's
INCRBY.

{raised_table}

## Durability: SIGKILL after adds and after readings

After the rounds, on the working state, `ferrolink serve` runs 3 s of adds, then 3 s of readings,
each time killed with SIGKILL as soon as the load has its last reply. What every "OK" the load
received promised must be in the database file and in the received-data file afterwards.

{durability_table}

## Earlier targets

{target_table}

## Conversion, start-up and memory

{details}
"""
        return text


def notes_kept(path, text):
    """The sections of the results file that this run does not write (notes on earlier runs, the
    linked road's section), in their order."""
    try:
        with open(path) as results:
            old = results.read()
    except OSError:
        return ""
    written = set(re.findall(r"^## .*$", text, re.MULTILINE)) | {"## Targets"}
    sections = re.split(r"^(?=## )", old, flags=re.MULTILINE)
    kept = [section for section in sections[1:] if section.splitlines()[0] not in written]
    return "".join(kept)


def main():
    parser = argparse.ArgumentParser(description="The benchmark suite (bench/run runs it after a release build).")
    parser.add_argument("--build", required=True)
    parser.add_argument("--results", required=True)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--warmup", type=float, default=2)
    parser.add_argument("--terminals", type=int, default=100)
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--rounds", type=int, default=3, help="conversion and start-up rounds")
    parser.add_argument("--load-rounds", type=int, default=2, help="rounds of the request loads")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    for program in ("sqlite3", "redis-server", "redis-cli"):
        if not shutil.which(program):
            sys.exit(f"{program} is missing (scripts/install-deps.sh --bench installs it)")

    suite = Suite(args)
    suite.run()
    text = suite.report()
    kept = notes_kept(args.results, text)
    with open(args.results, "w") as results:
        results.write(text + ("\n" + kept if kept else ""))
    print(text)
    say(f"written to {args.results}")


if __name__ == "__main__":
    main()
