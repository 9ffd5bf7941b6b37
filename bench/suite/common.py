"""What the linked-database and the balancer benchmarks share: the table of items, the private
PostgreSQL server, servers that say when they listen, and the results file's sections."""
import os
import re
import select
import subprocess
import sys
import time

from suite import stop

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
START_PATIENCE = 300  # seconds: the old road reads a whole linked table before it listens


def key_of(n):
    """Six characters, as the table's code column takes: A00000 .. J99999."""
    return f"{chr(ord('A') + n // 100000)}{n % 100000:05d}"


def write_items(items_path, keys_path, rows):
    """The items table as CSV for psql's \\copy and setup --convert, and its keys one a line."""
    with open(items_path, "w", newline="") as items, open(keys_path, "w") as keys:
        for n in range(rows):
            key = key_of(n)
            items.write(f"{key},Item {n},{n % 1000},{(n % 400) * 0.25:.2f}\r\n")
            keys.write(key + "\n")


def postgres_bin():
    found = sorted((d for d in os.listdir("/usr/lib/postgresql") if os.path.isdir(f"/usr/lib/postgresql/{d}/bin")),
                   key=lambda v: [int(p) for p in re.findall(r"\d+", v)]) if os.path.isdir("/usr/lib/postgresql") else []
    if not found:
        sys.exit("no PostgreSQL installed (scripts/install-deps.sh installs the postgresql package)")
    return f"/usr/lib/postgresql/{found[-1]}/bin"


def start_postgres(folder, *options):
    """Starts a private server in `folder` (scripts/pg-start.sh): its (port, user)."""
    subprocess.run([os.path.join(ROOT, "scripts", "pg-start.sh"), folder, *options], check=True,
                   stdout=subprocess.DEVNULL)
    env = {}
    with open(os.path.join(folder, "pg.env")) as lines:
        for line in lines:
            key, _, value = line.strip().partition("=")
            env[key] = value
    return int(env["FERRO_PG_PORT"]), env["FERRO_PG_USER"]


def stop_postgres(folder):
    subprocess.run([os.path.join(ROOT, "scripts", "pg-stop.sh"), folder], stdout=subprocess.DEVNULL)


class Process:
    """A server that says "listening on PORT" on standard output once it is ready."""

    def __init__(self, name, command, log, patience=START_PATIENCE):
        self.name = name
        started = time.monotonic()
        with open(log, "wb") as errors:
            self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=errors)
        line = b""
        while not line.endswith(b"\n"):
            left = patience - (time.monotonic() - started)
            ready, _, _ = select.select([self.process.stdout], [], [], max(left, 0))
            if not ready:
                self.stop()
                raise RuntimeError(f"{name} did not say it listens within {patience} s")
            byte = os.read(self.process.stdout.fileno(), 1)
            if not byte:
                self.stop()
                with open(log, errors="replace") as errors:
                    error = errors.read()[-2000:]
                raise RuntimeError(f"{name} ended before it listened: {error}")
            line += byte
        self.ready_after = time.monotonic() - started
        match = re.match(rb"listening on (\d+)", line)
        if not match:
            self.stop()
            raise RuntimeError(f"{name} said {line!r}")
        self.port = int(match.group(1))

    @property
    def pid(self):
        return self.process.pid

    def stop(self):
        stop(self.process)
        self.process.stdout.close()


def ms(us):
    return f"{us / 1000:.2f} ms" if us is not None else "-"


def target_table(targets):
    """(measure, measured, target, met) rows as the results file's table."""
    lines = ["| measure | measured | target | met |", "|---|---:|---:|---|"]
    for name, value, goal, met in targets:
        lines.append(f"| {name} | {value} | {goal} | {'yes' if met else '**no**'} |")
    return "\n".join(lines)


def write_section(path, section, text):
    """Puts the section in the results file in place of the one before it, or at its end."""
    try:
        with open(path) as results:
            old = results.read()
    except FileNotFoundError:
        old = ""
    start = old.find(section)
    if start < 0:
        new = old.rstrip("\n") + ("\n\n" if old else "") + text
    else:
        following = re.search(r"^#{1,2} ", old[start + len(section):], re.MULTILINE)
        end = start + len(section) + following.start() if following else len(old)
        new = old[:start] + text + ("\n" + old[end:] if following else "")
    with open(path, "w") as results:
        results.write(new)
