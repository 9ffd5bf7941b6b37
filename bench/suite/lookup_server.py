#!/usr/bin/env python3
"""A lookup server as an integrator might write it in an afternoon instead: Python's asyncio
streams and sqlite3 module (standard library only) over the same SQLite table. A request
Q<L><F><key> ended by a carriage return gets D<L><F> followed by the row's values joined by commas
(nothing when the key is not there); anything else gets its first three characters and NG.

    lookup_server.py DATABASE TABLE KEYCOLUMN PORT
"""
import asyncio
import sqlite3
import sys


async def main(database, table, key, port):
    db = sqlite3.connect(database)
    find = f'SELECT * FROM "{table}" WHERE "{key}" = ?'

    async def terminal(reader, writer):
        try:
            while True:
                request = (await reader.readuntil(b"\r"))[:-1].decode("latin-1")
                if request[:1] == "Q":
                    row = db.execute(find, (request[3:],)).fetchone()
                    values = ",".join("" if v is None else str(v) for v in row) if row else ""
                    reply = "D" + request[1:3] + values
                else:
                    reply = request[:3] + "NG"
                writer.write((reply + "\r").encode("latin-1"))
                await writer.drain()
        except (asyncio.IncompleteReadError, asyncio.LimitOverrunError, ConnectionError):
            pass
        finally:
            writer.close()

    server = await asyncio.start_server(terminal, "0.0.0.0", port, backlog=256)
    print(f"listening on {port}", flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    try:
        asyncio.run(main(sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])))
    except KeyboardInterrupt:
        pass
