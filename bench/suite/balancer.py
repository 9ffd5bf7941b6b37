#!/usr/bin/env python3
"""Several servers behind HAProxy, in one run on this machine: what the server spends per lookup
and per add when two servers behind the balancer share one PostgreSQL database, against one server
alone, at the same fixed offered rate; and the latency the balancer adds at that rate. Writes its
section of the results file and prints it.

    balancer.py --build BUILD_DIR --results FILE [--rate R] [--seconds S] [--warmup S]
                [--terminals N] [--rows N] [--keep]

BUILD_DIR holds a release build of ferrolink and ferroterm (bench/balancer makes it); haproxy and
PostgreSQL come from Debian's packages. The balancer's configuration is dist/haproxy.cfg, the one
the tests and the site page use. Standard library only.
"""
import argparse
import datetime
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True
from suite import Load, free_port, say, stop  # noqa: E402
from common import (Process, key_of, ms, postgres_bin, start_postgres, stop_postgres, target_table,  # noqa: E402
                    write_items, write_section)

TEMPLATE = os.path.join(ROOT, "examples", "stock.ulv")  # form 1: the key, then Qty added to
CONFIG = os.path.join(ROOT, "dist", "haproxy.cfg")
SECTION = "## Several servers behind HAProxy (`bench/balancer`)"
HOT_KEYS = 5


def cpu_seconds(pid):
    """utime + stime of a process, in seconds."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Balancer:
    """HAProxy in the foreground on dist/haproxy.cfg, in front of two link ports."""

    def __init__(self, work, a, b, check_a, check_b):
        self.port = free_port()
        env = dict(os.environ, FERRO_LISTEN=f"127.0.0.1:{self.port}", FERRO_SERVER_A=f"127.0.0.1:{a}",
                   FERRO_SERVER_B=f"127.0.0.1:{b}", FERRO_CHECK_PORT_A=str(check_a), FERRO_CHECK_PORT_B=str(check_b))
        haproxy = shutil.which("haproxy") or "/usr/sbin/haproxy"
        self.log = open(os.path.join(work, f"haproxy-{self.port}.log"), "wb")
        self.process = subprocess.Popen([haproxy, "-db", "-f", CONFIG], env=env, stdout=self.log, stderr=self.log)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            with socket.socket() as probe:
                if probe.connect_ex(("127.0.0.1", self.port)) == 0:
                    return
            time.sleep(0.1)
        self.stop()
        raise RuntimeError("haproxy did not listen")

    @property
    def pid(self):
        return self.process.pid

    def stop(self):
        stop(self.process, patience=30)
        self.log.close()


class Row:
    def __init__(self, setup, load, result=None, cpu_us=None, balancer_us=None, note=""):
        self.setup, self.load, self.result, self.cpu_us, self.balancer_us, self.note = \
            setup, load, result, cpu_us, balancer_us, note


class Bench:
    def __init__(self, args):
        self.args = args
        self.bin = os.path.join(os.path.abspath(args.build), "bin")
        for tool in ("ferrolink", "ferroterm"):
            if not os.access(os.path.join(self.bin, tool), os.X_OK):
                sys.exit(f"{tool} is not built in {self.bin} (bench/balancer builds it)")
        if not shutil.which("haproxy") and not os.access("/usr/sbin/haproxy", os.X_OK):
            sys.exit("haproxy is not installed (scripts/install-deps.sh installs it)")
        self.pgbin = postgres_bin()
        self.work = tempfile.mkdtemp(prefix="ferro-balancer-")
        self.pg_folder = os.path.join(self.work, "pg")
        self.rows = {}
        self.started = time.monotonic()
        self.load_at_start = os.getloadavg()

    def path(self, name):
        return os.path.join(self.work, name)

    def tool(self, name):
        return os.path.join(self.bin, name)

    # -- the database and the servers --------------------------------------------------------

    def prepare(self):
        a = self.args
        write_items(self.path("items.txt"), self.path("all.keys"), a.rows)
        with open(self.path("hot.keys"), "w") as keys:
            for n in range(HOT_KEYS):
                keys.write(key_of(n) + "\n")
        say("starting a private PostgreSQL server")
        self.pg_port, self.pg_user = start_postgres(self.pg_folder)
        psql = [os.path.join(self.pgbin, "psql"), "-X", "-q", "-h", "127.0.0.1", "-p", str(self.pg_port), "-U",
                self.pg_user, "-v", "ON_ERROR_STOP=1"]
        subprocess.run(psql + ["-d", "postgres", "-c", "CREATE DATABASE bench"], check=True)
        subprocess.run(psql + ["-d", "bench", "-c", "CREATE TABLE items(code varchar(6) PRIMARY KEY, name "
                               "varchar(20), qty integer, price double precision)"], check=True)
        subprocess.run(psql + ["-d", "bench", "-c", f"\\copy items FROM '{self.path('items.txt')}' WITH (FORMAT csv)"],
                       check=True)
        folder = self.path("a")
        os.makedirs(folder)
        shutil.copy(os.path.join(self.bin, "Resource.mst"), folder)
        connection = f"Provider=PostgreSQL;Host=127.0.0.1;Port={self.pg_port};Database=bench;User ID={self.pg_user}"
        subprocess.run([self.tool("ferrolink"), "setup", "--dir", folder, "--template", TEMPLATE, "--stamp", "no",
                        "--reading-file", os.path.join(folder, "readings.txt"), "--reading-mode", "append",
                        "--slots", "100", "--datalink", connection, "--map", "1=items:code,name,qty,price"],
                       check=True, capture_output=True)
        shutil.copytree(folder, self.path("b"))

    def serve(self, name):
        folder = self.path(name)
        port, http = free_port(), free_port()
        server = Process(f"serve {name}", [self.tool("ferrolink"), "serve", "--dir", folder, "--port", str(port),
                                           "--slots", "100", "--http", str(http), "--proxies", "127.0.0.1"],
                         os.path.join(folder, "serve.log"))
        server.http = http
        return server

    # -- loads ---------------------------------------------------------------------------------

    def load(self, key, setup, what, port, keys, pattern, servers, balancer=None):
        a = self.args
        say(f"{setup}: {what} at {a.rate:g}/s")
        command = [self.tool("ferroterm"), "load", "--terminals", str(a.terminals), "--from", "127.0.0.2",
                   "--rate", str(a.rate), "--seconds", str(a.seconds), "--warmup", str(a.warmup), "--keys",
                   self.path(keys), "--pattern", pattern, "--quiet", "127.0.0.1", str(port)]
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        # The servers' CPU over the measured window: from the warm-up's end to the load's.
        time.sleep(a.warmup)
        pids = [s.pid for s in servers] + ([balancer.pid] if balancer else [])
        before = {pid: cpu_seconds(pid) for pid in pids}
        out, err = process.communicate()
        after = {pid: cpu_seconds(pid) for pid in pids}
        if "requests/s" not in out:
            self.rows[key] = Row(setup, what, note=err.strip()[-300:])
            return
        result = Load(what, out)
        replies = result.rate * a.seconds
        servers_cpu = sum(after[s.pid] - before[s.pid] for s in servers)
        balancer_cpu = after[balancer.pid] - before[balancer.pid] if balancer else None
        self.rows[key] = Row(setup, what, result, servers_cpu * 1e6 / replies if replies else None,
                             balancer_cpu * 1e6 / replies if balancer and replies else None)

    def run(self):
        try:
            self.prepare()
            a_server = self.serve("a")
            b_server = self.serve("b")
            try:
                self.measure(a_server, b_server)
            finally:
                for s in (a_server, b_server):
                    s.stop()
        finally:
            stop_postgres(self.pg_folder)
            if not self.args.keep:
                shutil.rmtree(self.work, ignore_errors=True)
        self.duration = time.monotonic() - self.started
        self.load_at_end = os.getloadavg()

    def measure(self, a, b):
        lookups, adds = ("all.keys", "Q11{key}"), ("hot.keys", "U11{key},1")
        self.load("alone_lookup", "one server, direct", "lookups", a.port, *lookups, servers=[a])
        self.load("alone_add", "one server, direct", "adds on 5 hot keys", a.port, *adds, servers=[a])
        # Both server lines on the one server: the balancer's own cost, with nothing else changed.
        one = Balancer(self.work, a.port, a.port, a.http, a.http)
        try:
            time.sleep(1)
            self.load("one_via_lookup", "one server, through HAProxy", "lookups", one.port, *lookups, servers=[a],
                      balancer=one)
        finally:
            one.stop()
        two = Balancer(self.work, a.port, b.port, a.http, b.http)
        try:
            time.sleep(1)
            self.load("two_lookup", "two servers, through HAProxy", "lookups", two.port, *lookups, servers=[a, b],
                      balancer=two)
            self.load("two_add", "two servers, through HAProxy", "adds on 5 hot keys", two.port, *adds,
                      servers=[a, b], balancer=two)
        finally:
            two.stop()

    # -- the report ------------------------------------------------------------------------------

    def report(self):
        a, R = self.args, self.rows

        lines = ["| setup | load | requests/s | p50 | p99 | max | errors | servers' CPU per request | HAProxy's CPU per request |",
                 "|---|---|---:|---:|---:|---:|---:|---:|---:|"]
        for key in ("alone_lookup", "one_via_lookup", "two_lookup", "alone_add", "two_add"):
            r = R.get(key)
            if not r:
                continue
            if not r.result:
                lines.append(f"| {r.setup} | {r.load} | - | - | - | - | - | - | {r.note} |")
                continue
            x = r.result
            lines.append(f"| {r.setup} | {r.load} | {x.rate:,.0f} | {ms(x.p50)} | {ms(x.p99)} | {ms(x.max)} | "
                         f"{x.errors + x.not_found:,} | {r.cpu_us:,.1f} us | "
                         f"{'-' if r.balancer_us is None else f'{r.balancer_us:,.1f} us'} |")
        table = "\n".join(lines)

        targets = []

        def ratio(name, key, base_key, limit):
            r, base = R.get(key), R.get(base_key)
            if not (r and base and r.result and base.result and r.cpu_us and base.cpu_us):
                targets.append((name, "not measured", f"<= {limit:g}", False))
                return
            value = r.cpu_us / base.cpu_us
            targets.append((f"{name} ({r.cpu_us:,.1f} / {base.cpu_us:,.1f} us)", f"{value:.2f}", f"<= {limit:g}",
                            value <= limit and r.result.errors == 0))

        ratio("servers' CPU per lookup, two behind HAProxy / one alone", "two_lookup", "alone_lookup", 1.1)
        ratio("servers' CPU per add on 5 hot keys, two behind HAProxy / one alone", "two_add", "alone_add", 1.5)
        for key, name in (("one_via_lookup", "one server"), ("two_lookup", "two servers")):
            r, base = R.get(key), R.get("alone_lookup")
            if r and base and r.result and base.result:
                added = r.result.p99 - base.result.p99
                targets.append((f"p99 of lookups through HAProxy ({name}) - direct ({ms(r.result.p99)} - "
                                f"{ms(base.result.p99)})", ms(added), "<= 1 ms", added <= 1000))
        goals = target_table(targets)
        now = datetime.datetime.now().astimezone()
        return f"""{SECTION}

Written by `bench/balancer` on {now:%Y-%m-%d %H:%M %Z} (the run took {self.duration / 60:.1f} minutes);
load average {self.load_at_start[0]:.2f} at the start, {self.load_at_end[0]:.2f} at the end (`nproc` {os.cpu_count()}; the
servers share the machine with the balancer, the database, the load and other builds).

- One private PostgreSQL server (`scripts/pg-start.sh`, fsync off: the figures are CPU, not disk) with
  `items` of {a.rows:,} rows; two `ferrolink serve --proxies 127.0.0.1` on copies of one working state
  (`setup --datalink ... --map 1=items:code,name,qty,price`, `examples/stock.ulv`).
- HAProxy on `dist/haproxy.cfg` (TCP mode, `send-proxy-v2`, `balance source`, checks on `/readyz`); for
  "one server, through HAProxy" both of its server lines name the same server.
- Every load: `ferroterm load --rate {a.rate:g}`, {a.terminals} terminals each from its own loopback address,
  {a.warmup:g} s warm-up then {a.seconds:g} s measured, one run each: lookups by random key over all rows,
  adds `U11{{key}},1` on {HOT_KEYS} hot keys. The servers' CPU is that of the `serve` processes over the measured
  window (both of them behind the balancer), per reply; HAProxy's is apart.

{table}

{goals}
"""


def main():
    parser = argparse.ArgumentParser(description="Several servers behind HAProxy (bench/balancer runs it).")
    parser.add_argument("--build", required=True)
    parser.add_argument("--results", required=True)
    parser.add_argument("--rate", type=float, default=2000)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--warmup", type=float, default=2)
    parser.add_argument("--terminals", type=int, default=100)
    parser.add_argument("--rows", type=int, default=100_000)
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    bench = Bench(args)
    bench.run()
    text = bench.report()
    write_section(args.results, SECTION, text)
    print(text)
    say(f"written to {args.results}")


if __name__ == "__main__":
    main()
