#!/usr/bin/env python3
"""The linked-database road beside the embedded one, in one run on this machine: the same table of
items in the embedded database and in a private PostgreSQL server that flushes its commits to disk
(fsync on), served to 100 terminals through `ferrolink serve`, directly, through a proxy that
delays each direction as a network would, and through ODBC; beside pgbench doing the same work on
the same server. Writes its section of the results file and prints it.

    linked.py --build BUILD_DIR --results FILE [--seconds S] [--warmup S] [--terminals N]
              [--rows N] [--big-rows N] [--delay-us N] [--keep]

BUILD_DIR holds a release build of ferrolink, ferroterm and delayproxy (bench/linked makes it).
PostgreSQL's programs (initdb, psql, pgbench) come from the postgresql package; the ODBC road needs
the odbc-postgresql driver. Standard library only.
"""
import argparse
import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no compiled copy of the suite left in the source tree
from suite import Load, free_port, say  # noqa: E402
from common import (START_PATIENCE, Process, key_of, ms, postgres_bin, start_postgres, stop_postgres,  # noqa: E402
                    target_table, write_items, write_section)

TEMPLATE = os.path.join(ROOT, "examples", "stock.ulv")  # form 1: the key, then Qty added to
SECTION = "## Linked-database road (`bench/linked`)"
ODBC_DRIVER = "PostgreSQL Unicode"
LOCKED_ROW = 1


class Row:
    """One figure of the report: a load, a pgbench run, or a failure to measure."""

    def __init__(self, road, load, rate=None, p50=None, p99=None, errors=None, not_found=None, cpu=None, note=""):
        self.road, self.load, self.rate = road, load, rate
        self.p50, self.p99, self.errors, self.not_found, self.cpu, self.note = p50, p99, errors, not_found, cpu, note

    @staticmethod
    def of(road, load, result):
        return Row(road, load, result.rate, result.p50, result.p99, result.errors, result.not_found, result.cpu)

    @property
    def clean(self):
        return bool(self.rate) and not self.errors and not self.not_found


class Linked:
    def __init__(self, args):
        self.args = args
        self.bin = os.path.join(os.path.abspath(args.build), "bin")
        for tool in ("ferrolink", "ferroterm", "delayproxy"):
            if not os.access(os.path.join(self.bin, tool), os.X_OK):
                sys.exit(f"{tool} is not built in {self.bin} (bench/linked builds it)")
        self.pgbin = postgres_bin()
        self.work = tempfile.mkdtemp(prefix="ferro-linked-")
        self.pg_folder = os.path.join(self.work, "pg")
        self.rows = {}
        self.notes = []
        self.started = time.monotonic()
        self.load_at_start = os.getloadavg()

    def tool(self, name):
        return os.path.join(self.bin, name)

    def path(self, name):
        return os.path.join(self.work, name)

    # -- inputs and the database server ------------------------------------------------------

    def write_items(self, rows, name):
        write_items(self.path(f"{name}.txt"), self.path(f"{name}.keys"), rows)

    def start_postgres(self):
        say("starting a private PostgreSQL server, fsync on")
        self.pg_port, self.pg_user = start_postgres(self.pg_folder, "--fsync")
        version = subprocess.run([os.path.join(self.pgbin, "postgres"), "--version"], capture_output=True,
                                 text=True).stdout.strip()
        self.pg_version = re.sub(r"^postgres \(PostgreSQL\) (\S+).*", r"PostgreSQL \1", version)

    def stop_postgres(self):
        stop_postgres(self.pg_folder)

    def psql(self, database, sql):
        result = subprocess.run([os.path.join(self.pgbin, "psql"), "-X", "-q", "-h", "127.0.0.1", "-p",
                                 str(self.pg_port), "-U", self.pg_user, "-d", database, "-v", "ON_ERROR_STOP=1",
                                 "-c", sql], capture_output=True, text=True)
        if result.returncode != 0:
            sys.exit(f"psql on {database}: {result.stderr}")
        return result.stdout

    def fill_database(self, database, name):
        say(f"filling PostgreSQL database {database} from {name}.txt")
        self.psql("postgres", f"CREATE DATABASE {database}")
        self.psql(database, "CREATE TABLE items(code varchar(6) PRIMARY KEY, name varchar(20), qty integer, "
                            "price double precision)")
        self.psql(database, f"\\copy items FROM '{self.path(name + '.txt')}' WITH (FORMAT csv)")
        self.psql(database, "VACUUM ANALYZE items")

    # -- programs under load -----------------------------------------------------------------

    def program_folder(self, name):
        folder = self.path(name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        shutil.copy(os.path.join(self.bin, "Resource.mst"), folder)
        return folder

    def setup(self, name, source):
        """A working state in its own folder: `source` is ["--convert", ...] or ["--datalink", ...]."""
        folder = self.program_folder(name)
        command = [self.tool("ferrolink"), "setup", "--dir", folder, "--template", TEMPLATE, "--stamp", "no",
                   "--reading-file", os.path.join(folder, "readings.txt"), "--reading-mode", "append",
                   "--slots", "100"] + source
        started = time.monotonic()
        try:
            result = subprocess.run(command, capture_output=True, text=True, timeout=START_PATIENCE)
        except subprocess.TimeoutExpired:
            raise RuntimeError(f"setup of {name} did not end within {START_PATIENCE} s")
        if result.returncode != 0:
            raise RuntimeError(f"setup of {name}: {result.stderr.strip()[-2000:]}")
        return folder, time.monotonic() - started

    def serve(self, folder):
        port = free_port()
        return Process("ferrolink serve", [self.tool("ferrolink"), "serve", "--dir", folder, "--port", str(port),
                                           "--slots", "100"], os.path.join(folder, "serve.log"))

    def load(self, server, keys, pattern, terminals=None, source="127.0.0.2", seconds=None, warmup=None):
        a = self.args
        command = [self.tool("ferroterm"), "load", "--terminals", str(terminals or a.terminals),
                   "--from", source, "--seconds", str(seconds or a.seconds),
                   "--warmup", str(a.warmup if warmup is None else warmup), "--keys", self.path(keys + ".keys"),
                   "--pattern", pattern, "--pid", str(server.pid), "--quiet", "127.0.0.1", str(server.port)]
        return subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    @staticmethod
    def finish(name, process):
        out, err = process.communicate()
        if "requests/s" not in out:
            raise RuntimeError(f"{name}: the load did not run: {err.strip()}")
        return Load(name, out)

    def measure(self, key, road, what, server, keys, pattern):
        say(f"{road}: {what}")
        self.rows[key] = Row.of(road, what, self.finish(what, self.load(server, keys, pattern)))

    def failed(self, keys, road, what, error):
        say(f"{road}: {error}")
        for key in keys:
            if key not in self.rows:
                self.rows[key] = Row(road, what, note=str(error))

    def serve_and_measure(self, prefix, road, name, source, keys):
        """Setup, serve, lookups then adds; a road that cannot be measured is reported as such."""
        try:
            folder, took = self.setup(name, source)
            say(f"{road}: setup took {took:.1f} s")
            server = self.serve(folder)
        except RuntimeError as error:
            self.failed([prefix + "lookup", prefix + "add"], road, "lookups and adds", error)
            return None
        say(f"{road}: listening after {server.ready_after:.1f} s")
        try:
            self.measure(prefix + "lookup", road, "lookups `Q11{key}`", server, keys, "Q11{key}")
            self.measure(prefix + "add", road, "adds `U11{key},1`", server, keys, "U11{key},1")
        except RuntimeError as error:
            self.failed([prefix + "lookup", prefix + "add"], road, "lookups and adds", error)
        return server

    def pgbench(self, key, what, script):
        say(f"pgbench: {what}")
        path = self.path(key + ".sql")
        with open(path, "w") as out:
            out.write(script)
        a = self.args
        result = subprocess.run([os.path.join(self.pgbin, "pgbench"), "-n", "-h", "127.0.0.1", "-p", str(self.pg_port),
                                 "-U", self.pg_user, "-c", str(a.pgbench_clients), "-j", "2", "-T",
                                 str(max(1, int(round(a.seconds)))), "-f", path, "bench"], capture_output=True, text=True)
        tps = re.search(r"^tps = ([\d.]+)", result.stdout, re.MULTILINE)
        latency = re.search(r"^latency average = ([\d.]+) ms", result.stdout, re.MULTILINE)
        failed = re.search(r"^number of failed transactions: (\d+)", result.stdout, re.MULTILINE)
        if result.returncode != 0 or not tps:
            self.rows[key] = Row("pgbench", what, note=(result.stderr or result.stdout).strip()[-500:])
            return
        self.rows[key] = Row("pgbench", what, rate=float(tps.group(1)),
                             errors=int(failed.group(1)) if failed else 0, not_found=0,
                             note=f"latency average {latency.group(1)} ms" if latency else "")

    # -- the row lock --------------------------------------------------------------------------

    def measure_lock(self, server, keys):
        """One terminal's add waits on a row that another session holds for 2 s while the other
        terminals look up; their latencies are measured over a window that holds the lock."""
        road = "PostgreSQL"
        say(f"{road}: one add waiting on a row lock held 2 s, {self.args.terminals - 1} terminals looking up")
        locked = key_of(LOCKED_ROW)
        lookups = self.load(server, keys, "Q11{key}", terminals=self.args.terminals - 1, source="127.0.0.3",
                            seconds=3, warmup=1)
        time.sleep(1.0)
        holder = subprocess.Popen([os.path.join(self.pgbin, "psql"), "-X", "-q", "-h", "127.0.0.1", "-p",
                                   str(self.pg_port), "-U", self.pg_user, "-d", "bench", "-v", "ON_ERROR_STOP=1", "-c",
                                   f"BEGIN; SELECT code FROM items WHERE code = '{locked}' FOR UPDATE; "
                                   "SELECT pg_sleep(2); COMMIT;"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        time.sleep(0.3)
        update = subprocess.Popen([self.tool("ferroterm"), "load", "--terminals", "1", "--from", "127.0.0.2",
                                   "--request", f"U11{locked},1", "--count", "1", "--timeout", "10000", "--quiet",
                                   "127.0.0.1", str(server.port)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  text=True)
        others = self.finish("lookups beside the lock", lookups)
        waiting = self.finish("the add on the locked row", update)
        _, error = holder.communicate()
        if holder.returncode != 0:
            raise RuntimeError(f"the session holding the lock failed: {error.strip()}")
        self.rows["lock"] = Row.of(road, f"{self.args.terminals - 1} terminals' lookups while one add waits "
                                         "on a row locked 2 s", others)
        answered = re.search(r"^answered\s+(\d+)", waiting.output, re.MULTILINE)
        errors = re.search(r"^errors\s+(.*)$", waiting.output, re.MULTILINE)
        self.notes.append(f"- The add on the locked row (`U11{locked},1`, one request): its reply after "
                          f"{waiting.max / 1000:,.0f} ms; answered {answered.group(1) if answered else '?'}, "
                          f"errors {errors.group(1) if errors else '?'}.")

    # -- the run -------------------------------------------------------------------------------

    def run(self):
        a = self.args
        try:
            say(f"writing lookup files of {a.rows:,}" + (f" and {a.big_rows:,}" if a.big_rows else "") + " lines")
            self.write_items(a.rows, "items")
            if a.big_rows:
                self.write_items(a.big_rows, "big")
            self.start_postgres()
            try:
                self.fill_database("bench", "items")
                if a.big_rows:
                    self.fill_database("bench_big", "big")
                self.run_loads()
            finally:
                self.stop_postgres()
        finally:
            if not a.keep:
                shutil.rmtree(self.work, ignore_errors=True)
        self.duration = time.monotonic() - self.started
        self.load_at_end = os.getloadavg()

    def run_loads(self):
        a = self.args
        self.pgbench("pgbench_select", "one `SELECT` of the row by random key",
                     f"\\set n random(0, {a.rows - 1})\n"
                     "SELECT code, name, qty, price FROM items WHERE code = "
                     "chr(65 + :n / 100000) || lpad((:n % 100000)::text, 5, '0');\n")
        self.pgbench("pgbench_update", "`UPDATE items SET qty = qty + 1 WHERE code = :key` by random key",
                     f"\\set n random(0, {a.rows - 1})\n"
                     "UPDATE items SET qty = qty + 1 WHERE code = "
                     "chr(65 + :n / 100000) || lpad((:n % 100000)::text, 5, '0');\n")

        server = self.serve_and_measure("embedded_", "embedded", "embedded", ["--convert", "1=" + self.path("items.txt")],
                                        "items")
        if server:
            server.stop()

        mapping = ["--map", "1=items:code,name,qty,price"]
        postgres = f"Provider=PostgreSQL;Host=127.0.0.1;Port={{port}};Database={{database}};User ID={self.pg_user}"
        server = self.serve_and_measure("pg_", "PostgreSQL", "postgres",
                                        ["--datalink", postgres.format(port=self.pg_port, database="bench")] + mapping,
                                        "items")
        if server:
            try:
                self.measure_lock(server, "items")
            except RuntimeError as error:
                self.failed(["lock"], "PostgreSQL", "lookups beside a row lock", error)
            server.stop()
        else:
            self.failed(["lock"], "PostgreSQL", "lookups beside a row lock", "serve did not start")

        proxy = Process("delayproxy", [self.tool("delayproxy"), "--listen", "127.0.0.1:0", "--to",
                                       f"127.0.0.1:{self.pg_port}", "--delay-us", str(a.delay_us)],
                        self.path("delayproxy.log"))
        try:
            server = self.serve_and_measure("proxy_", f"PostgreSQL + {a.delay_us / 1000:g} ms each way", "proxy",
                                            ["--datalink", postgres.format(port=proxy.port, database="bench")] + mapping,
                                            "items")
            if server:
                server.stop()
        finally:
            proxy.stop()

        odbc = (f"Provider=MSDASQL;Driver={{{{{ODBC_DRIVER}}}}};Server=127.0.0.1;Port={self.pg_port};"
                f"Database={{database}};Uid={self.pg_user};")
        server = self.serve_and_measure("odbc_", "ODBC", "odbc", ["--datalink", odbc.format(database="bench")] + mapping,
                                        "items")
        if server:
            server.stop()
        if a.big_rows:
            server = self.serve_and_measure("odbcbig_", f"ODBC, {a.big_rows:,} rows", "odbcbig",
                                            ["--datalink", odbc.format(database="bench_big")] + mapping, "big")
            if server:
                server.stop()

    # -- report --------------------------------------------------------------------------------

    def report(self):
        a, R = self.args, self.rows

        def rate(row):
            return f"{row.rate:,.0f}" if row.rate is not None else "-"

        lines = ["| road | load | requests/s | p50 | p99 | server CPU per request | not found | errors | note |",
                 "|---|---|---:|---:|---:|---:|---:|---:|---|"]
        order = ["embedded_lookup", "embedded_add", "pgbench_select", "pgbench_update", "pg_lookup", "pg_add",
                 "proxy_lookup", "proxy_add", "odbc_lookup", "odbc_add", "odbcbig_lookup", "odbcbig_add", "lock"]
        for key in order:
            if key not in R:
                continue
            r = R[key]
            cpu = f"{r.cpu:,.1f} us" if r.cpu is not None else "-"
            found = "-" if r.not_found is None else f"{r.not_found:,}"
            errors = "-" if r.errors is None else f"{r.errors:,}"
            note = r.note.replace("|", "/").replace("\n", " ")
            lines.append(f"| {r.road} | {r.load} | {rate(r)} | {ms(r.p50)} | {ms(r.p99)} | {cpu} | {found} | "
                         f"{errors} | {note} |")
        table = "\n".join(lines)

        targets = []

        def against(name, key, base_key, factor):
            r, base = R.get(key), R.get(base_key)
            if not r or not base or r.rate is None or base.rate is None:
                targets.append((name, "not measured", f">= {factor:g}", False))
                return
            targets.append((f"{name} ({r.rate:,.0f} / {base.rate:,.0f})", f"{r.rate / base.rate:.3f}", f">= {factor:g}",
                            r.clean and r.rate >= factor * base.rate))

        def at_least(name, key, goal):
            r = R.get(key)
            if not r or r.rate is None:
                targets.append((name, "not measured", f">= {goal:,}", False))
                return
            targets.append((name, f"{r.rate:,.0f}", f">= {goal:,}", r.clean and r.rate >= goal))

        def within(name, key, base_key, factor):
            r, base = R.get(key), R.get(base_key)
            if not r or not base or r.rate is None or not base.rate:
                targets.append((name, "not measured", f"<= {factor:g}", False))
                return
            slower = base.rate / r.rate if r.rate else float("inf")
            targets.append((f"{name} ({base.rate:,.0f} / {r.rate:,.0f})", f"{slower:.2f}", f"<= {factor:g}",
                            r.clean and slower <= factor))

        clients = a.pgbench_clients
        against(f"lookups through serve on PostgreSQL / pgbench `SELECT`, {clients} clients", "pg_lookup",
                "pgbench_select", 0.8)
        against(f"adds through serve on PostgreSQL / pgbench `UPDATE`, {clients} clients", "pg_add", "pgbench_update", 0.8)
        delay = f"{a.delay_us / 1000:g} ms"
        at_least(f"lookups/s through the {delay} proxy", "proxy_lookup", 5000)
        at_least(f"adds/s through the {delay} proxy", "proxy_add", 2000)
        at_least("lookups/s through ODBC", "odbc_lookup", 5000)
        at_least("adds/s through ODBC", "odbc_add", 2000)
        if a.big_rows:
            within(f"ODBC lookups: {a.rows:,} rows / {a.big_rows:,} rows", "odbcbig_lookup", "odbc_lookup", 1.5)
            within(f"ODBC adds: {a.rows:,} rows / {a.big_rows:,} rows", "odbcbig_add", "odbc_add", 1.5)
        lock = R.get("lock")
        if lock and lock.p99 is not None:
            targets.append((f"p99 of the other {a.terminals - 1} terminals' lookups while one add waits on a row "
                            "locked 2 s", ms(lock.p99), "< 50 ms", lock.clean and lock.p99 < 50000))
        else:
            targets.append(("p99 of lookups beside a row lock", "not measured", "< 50 ms", False))
        goals = target_table(targets)

        now = datetime.datetime.now().astimezone()
        notes = "\n".join(self.notes)
        return f"""{SECTION}

Written by `bench/linked` on {now:%Y-%m-%d %H:%M %Z} (the whole part took {self.duration / 60:.1f} minutes);
load average {self.load_at_start[0]:.2f} at the start, {self.load_at_end[0]:.2f} at the end.

- The table `items(code varchar(6) primary key, name varchar(20), qty integer, price double precision)`
  of {a.rows:,} rows (keys A00000 onwards), converted into the embedded database by `setup --convert` and
  copied into a private {self.pg_version} on 127.0.0.1 with fsync on (every commit flushed), mapped by
  `setup --datalink ... --map 1=items:code,name,qty,price`; the template `examples/stock.ulv` (form 1: the
  row's four values; an update adds its value to the quantity).
- Every load: `ferroterm load`, {a.terminals} terminals each from its own loopback address, closed loop, random
  keys, {a.warmup:g} s warm-up then {a.seconds:g} s measured; one round. pgbench: {clients} clients, 2 threads,
  {int(round(a.seconds))} s, simple protocol, each statement its own transaction, keys random over the same rows.
- Proxy: `delayproxy --delay-us {a.delay_us}` between `serve` and PostgreSQL. ODBC: `Provider=MSDASQL;Driver={{{ODBC_DRIVER}}};...`
  to the same server{f"; the {a.big_rows:,}-row table is the same table in a second database" if a.big_rows else ""}.
- A figure meets its target only with replies, no error and no "not found" (every key exists).

{table}

{notes}

{goals}
"""


def main():
    parser = argparse.ArgumentParser(description="The linked-database road (bench/linked runs it after a release build).")
    parser.add_argument("--build", required=True)
    parser.add_argument("--results", required=True)
    parser.add_argument("--seconds", type=float, default=5)
    parser.add_argument("--warmup", type=float, default=1)
    parser.add_argument("--terminals", type=int, default=100)
    parser.add_argument("--rows", type=int, default=100_000)
    parser.add_argument("--big-rows", type=int, default=1_000_000, help="the second ODBC table; 0 leaves it out")
    parser.add_argument("--pgbench-clients", type=int, default=16)
    parser.add_argument("--delay-us", type=int, default=250, help="the proxy's delay each way")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    if max(args.rows, args.big_rows) > 1_000_000:
        sys.exit("at most 1,000,000 rows: the keys have six characters")
    if args.terminals < 2:
        sys.exit("--terminals takes at least 2")

    linked = Linked(args)
    linked.run()
    text = linked.report()
    write_section(args.results, SECTION, text)
    print(text)
    say(f"written to {args.results}")


if __name__ == "__main__":
    main()
