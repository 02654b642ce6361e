#!/usr/bin/env python3
"""Writes the seeds of the report_journal fuzzer: small journals (512-byte
pages, no write-ahead log, a few KB each) with the schema of a journal that
journal_fixture wrote through the station's own writer.

    fuzz/report_journal_seeds.py BUILD/bin/journal_fixture fuzz/corpus/report_journal
"""
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile

FIXTURE, OUT = sys.argv[1], sys.argv[2]


def schema_of(journal):
    con = sqlite3.connect(journal)
    sql = [row[0] for row in con.execute("SELECT sql FROM sqlite_schema WHERE sql IS NOT NULL ORDER BY rowid")]
    version = con.execute("PRAGMA user_version").fetchone()[0]
    rows = {table: con.execute("SELECT * FROM %s ORDER BY id" % table).fetchall()
            for table in ("speed_event", "station_event")}
    con.close()
    return sql, version, rows


def write(name, sql, version, rows, statements=()):
    path = os.path.join(OUT, name)
    if os.path.exists(path):
        os.remove(path)
    con = sqlite3.connect(path)
    con.execute("PRAGMA page_size=512")
    con.execute("PRAGMA journal_mode=DELETE")
    for s in sql:
        con.execute(s)
    for table, values in rows.items():
        for v in values:
            con.execute("INSERT INTO %s VALUES (%s)" % (table, ",".join("?" * len(v))), v)
    for s in statements:
        con.execute(s)
    con.execute("PRAGMA user_version=%d" % version)
    con.commit()
    con.execute("VACUUM")
    con.close()
    print(name, os.path.getsize(path), "bytes")


def main():
    os.makedirs(OUT, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="seeds")
    try:
        subprocess.run([FIXTURE, folder], check=True)
        sql, version, rows = schema_of(os.path.join(folder, "journal.sqlite"))
    finally:
        shutil.rmtree(folder)
    few = {"speed_event": rows["speed_event"][:2], "station_event": rows["station_event"][:2]}
    write("few_events", sql, version, few)
    # What a journal edited by hand or cut short may hold.
    write("odd_rows", sql, version, {"speed_event": rows["speed_event"][:2], "station_event": []}, [
        "UPDATE speed_event SET speed_kmh = 'fast' WHERE id = 1",
        "UPDATE speed_event SET camera = '=1+1', photo_path = '../../dev/zero' WHERE id = 2",
        "INSERT INTO speed_event SELECT 3, local_time, utc_time, utc_offset, list_time, '-5 km/h', 50.5, NULL, NULL,"
        " 1, NULL, NULL, 'no picture', direction, position, angle, speed_value, port, camera FROM speed_event"
        " WHERE id = 1",
        "INSERT INTO station_event(local_time, utc_time, utc_offset, kind, detail) VALUES ('2008-03-07 09:06:00',"
        " '2008-03-07T08:06:00Z', '+01:00', 'save interrupted', '2008/3/7/9_5_9.jpg.aB3xY9')",
    ])
    # A version-1 journal: its paths began with photos/.
    old = {"speed_event": [tuple("photos/" + v if i == 10 and v else v for i, v in enumerate(r))
                           for r in rows["speed_event"][:2]], "station_event": []}
    write("version_one", sql, 1, old)


main()
