#!/usr/bin/env python3
"""tavrin-report as a command, on journals written by journal_fixture.

    report_cli_test.py BIN_DIR ARTIFACTS_DIR csv|html|verify|verify_paths|speeds|usage|default

Exit 0 passed, 1 failed, 77 skipped (with the reason printed).
"""
import csv
import hashlib
import io
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile

BIN, ARTIFACTS, CASE = sys.argv[1], sys.argv[2], sys.argv[3]
REPORT = os.path.join(BIN, "tavrin-report")
FIXTURE = os.path.join(BIN, "journal_fixture")
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def run(*args, archive=None):
    cmd = [REPORT] + (["--archive", archive] if archive else []) + list(args)
    return subprocess.run(cmd, capture_output=True, timeout=120)


def make_archive(*fixture_args):
    folder = tempfile.mkdtemp(prefix="reportcli")
    subprocess.run([FIXTURE, folder] + list(fixture_args), check=True, timeout=300)
    return folder


def digest_tree(folder):
    """Every file below folder with its SHA-256: what a reader must not change."""
    sums = {}
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                sums[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
    return sums


def case_csv():
    archive = make_archive()
    before = digest_tree(archive)
    out = run("csv", archive=archive)
    check(out.returncode == 0, "csv exits 0: %r" % out.stderr)
    raw = out.stdout
    check(raw.endswith(b"\r\n"), "records end with CRLF")
    rows = list(csv.reader(io.StringIO(raw.decode("utf-8"), newline="")))
    header = rows[0]
    check(header[:7] == ["id", "local_time", "utc_time", "utc_offset", "list_time", "list_text", "speed_kmh"],
          "header: %r" % header)
    records = [dict(zip(header, r)) for r in rows[1:]]
    check(len(records) == 11, "11 events, got %d" % len(records))
    check(all(len(r) == len(header) for r in rows), "every record has every field")
    check([int(r["speed_kmh"]) for r in records] == [30, 40, 40, 50, 50, 50, 60, 70, 80, 100, 42], "speeds in order")
    check(records[0]["camera"] == 'cam "one", the road', "quotes and comma kept: %r" % records[0]["camera"])
    check(records[3]["photo_error"] == 'Cannot create /archive/photos/2008/3/7\nsecond line, "quoted"',
          "line break kept: %r" % records[3]["photo_error"])
    check(records[3]["photo_path"] == "" and records[10]["photos_on"] == "0", "absent values are empty fields")
    check(records[0]["photo_path"] == "2008/3/7/9_5_0.jpg", "photo path relative to the archive")
    check(records[0]["utc_time"] == "2008-03-07T08:05:00Z" and records[0]["utc_offset"] == "'+01:00",
          "UTC and offset (the offset kept as text): %r" % records[0]["utc_offset"])
    one_day = list(csv.reader(io.StringIO(run("csv", "--from", "2008-03-08", archive=archive).stdout.decode(),
                                          newline="")))
    check(len(one_day) == 2 and one_day[1][6] == "42", "--from keeps the later day only: %r" % one_day)
    check(digest_tree(archive) == before, "the archive is unchanged")

    # Texts a spreadsheet would take for formulas stay text; numbers stay numbers.
    edit(archive, "UPDATE speed_event SET camera = '=HYPERLINK(\"http://x\",\"y\")', list_text = '-5 km/h',"
                  " photo_error = '@SUM(1)' WHERE id = 1")
    rows = csv_records(run("csv", archive=archive).stdout)
    check(rows[0]["camera"] == "'=HYPERLINK(\"http://x\",\"y\")", "formula as text: %r" % rows[0]["camera"])
    check(rows[0]["list_text"] == "'-5 km/h" and rows[0]["photo_error"] == "'@SUM(1)",
          "texts beginning with - and @: %r" % rows[0])
    check(rows[0]["speed_kmh"] == "30" and rows[0]["id"] == "1", "numbers as they are")
    shutil.rmtree(archive)

    # The hour that the change back from summer time repeats: one local time,
    # two instants, each event with its own.
    archive = make_archive()
    edit(archive, "DELETE FROM speed_event",
         "INSERT INTO speed_event VALUES (1, '2026-10-25 02:30:00', '2026-10-25T00:30:00Z', '+02:00',"
         " '2026.10.25 2:30:0', 'first', 50, NULL, NULL, 1, NULL, NULL, 'no picture', '', '', '', '', '', '')",
         "INSERT INTO speed_event VALUES (2, '2026-10-25 02:30:00', '2026-10-25T01:30:00Z', '+01:00',"
         " '2026.10.25 2:30:0', 'second', 60, NULL, NULL, 1, NULL, NULL, 'no picture', '', '', '', '', '', '')")
    out = subprocess.run([REPORT, "--archive", archive, "csv"], capture_output=True, timeout=120,
                         env=dict(os.environ, TZ="Europe/Berlin"))
    rows = csv_records(out.stdout)
    check([(r["local_time"], r["utc_time"], r["utc_offset"]) for r in rows] ==
          [("2026-10-25 02:30:00", "2026-10-25T00:30:00Z", "'+02:00"),
           ("2026-10-25 02:30:00", "2026-10-25T01:30:00Z", "'+01:00")], "each event's own instant: %r" % rows)
    shutil.rmtree(archive)


def edit(archive, *statements):
    """Changes the journal by SQL, as a hand or a damaged disk might."""
    con = sqlite3.connect(os.path.join(archive, "journal.sqlite"))
    for sql in statements:
        con.execute(sql)
    con.commit()
    con.close()


def csv_records(raw):
    rows = list(csv.reader(io.StringIO(raw.decode("utf-8"), newline="")))
    return [dict(zip(rows[0], r)) for r in rows[1:]]


def as_user(cmd):
    """The command as the unprivileged user when run by root."""
    if os.geteuid() == 0:
        return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + cmd
    return cmd


def open_to_all(folder):
    for root, dirs, files in os.walk(folder):
        os.chmod(root, 0o755)
        for name in files:
            if os.path.isfile(os.path.join(root, name)) and not os.path.islink(os.path.join(root, name)):
                os.chmod(os.path.join(root, name), 0o644)


def case_html():
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    archive = make_archive("--many", "3000")
    os.makedirs(ARTIFACTS, exist_ok=True)
    page = os.path.join(ARTIFACTS, "report.html")
    before = digest_tree(archive)
    out = run("html", "-o", page, "--limit", "50", archive=archive)
    check(out.returncode == 0, "html exits 0: %r" % out.stderr)
    with open(page, encoding="utf-8") as f:
        text = f.read()
    check("http" not in text and "<script" not in text, "the page refers to nothing outside itself")
    check(text.count("<svg") == 2, "two plots")
    check(digest_tree(archive) == before, "the archive is unchanged")
    over = run("html", "-o", os.path.join(archive, "journal.sqlite"), archive=archive)
    check(over.returncode == 1 and b"over the journal" in over.stderr, "no report over the journal: %r" % over.stderr)
    check(digest_tree(archive) == before, "the journal is unchanged")
    if not chromium:
        print("SKIPPED: chromium is not installed; the page was written to", page)
        shutil.rmtree(archive)
        return 77
    profile = tempfile.mkdtemp(prefix="chromium-profile")
    shot = os.path.join(ARTIFACTS, "report_html.png")
    if os.path.exists(shot):
        os.remove(shot)
    flags = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + profile, "--hide-scrollbars", "--window-size=880,1560"]
    url = "file://" + os.path.abspath(page)
    shown = subprocess.run([chromium] + flags + ["--screenshot=" + shot, url], capture_output=True, timeout=180)
    check(shown.returncode == 0, "chromium exits 0: %r" % shown.stderr[-2000:])
    check(os.path.exists(shot) and os.path.getsize(shot) > 20000, "a screenshot with something on it")
    dom = subprocess.run([chromium] + flags + ["--dump-dom", url], capture_output=True, timeout=180).stdout.decode()
    check(dom.count("<svg") == 2 and dom.count("<rect") > 20, "the browser parsed both plots")
    check("85th percentile" in dom and "limit 50 km/h" in dom, "the marks are in the parsed page")
    print("screenshot:", shot)
    shutil.rmtree(profile, ignore_errors=True)
    shutil.rmtree(archive)


def case_verify():
    archive = make_archive()
    photo = os.path.join(archive, "2008/3/7/9_5_0.jpg")
    journal = os.path.join(archive, "journal.sqlite")
    with open(journal, "rb") as f:
        journal_bytes = f.read()

    out = run("verify", archive=archive)
    check(out.returncode == 0, "untouched archive: exit 0, got %d %r" % (out.returncode, out.stdout))

    with open(photo, "r+b") as f:
        original = f.read()
        f.seek(2)
        f.write(bytes([original[2] ^ 1]))
    out = run("verify", archive=archive)
    check(out.returncode == 1 and b"changed   2008/3/7/9_5_0.jpg" in out.stdout, "one changed byte: %r" % out.stdout)
    with open(photo, "wb") as f:
        f.write(original)

    os.remove(photo)
    out = run("verify", archive=archive)
    check(out.returncode == 1 and b"missing   2008/3/7/9_5_0.jpg" in out.stdout, "deleted photo: %r" % out.stdout)
    with open(photo, "wb") as f:
        f.write(original)

    extra = os.path.join(archive, "2008/3/7/9_5_59.jpg")
    with open(extra, "wb") as f:
        f.write(b"not in the journal")
    out = run("verify", archive=archive)
    check(out.returncode == 1 and b"no row    2008/3/7/9_5_59.jpg" in out.stdout, "photo without a row: %r" % out.stdout)
    os.remove(extra)

    check(run("verify", archive=archive).returncode == 0, "restored archive: exit 0")
    with open(journal, "rb") as f:
        check(f.read() == journal_bytes, "the journal's bytes are unchanged")
    check(not os.path.exists(journal + "-wal") and not os.path.exists(journal + "-shm"), "no log or index was made")

    # A temporary file of a photo being stored is no failure; an event
    # without a camera picture neither; an empty file never matches.
    temp = photo + ".aB3xY9"
    with open(temp, "wb") as f:
        f.write(b"half a photo")
    edit(archive, "UPDATE speed_event SET photo_error = 'no picture', photo_path = NULL, photo_sha256 = NULL"
                  " WHERE id = 4")
    out = run("verify", archive=archive)
    check(out.returncode == 0 and b"unfinished 2008/3/7/9_5_0.jpg.aB3xY9" in out.stdout and
          b"1 event without a camera picture" in out.stdout, "temporary file and no picture: %r" % out.stdout)
    os.remove(temp)
    empty = os.path.join(archive, "2008/3/7/9_5_1.jpg")
    open(empty, "wb").close()
    edit(archive, "UPDATE speed_event SET photo_sha256 = '%s' WHERE photo_path = '2008/3/7/9_5_1.jpg'"
                  % hashlib.sha256(b"").hexdigest())
    out = run("verify", archive=archive)
    check(out.returncode == 1 and b"empty     2008/3/7/9_5_1.jpg" in out.stdout, "an empty photo: %r" % out.stdout)
    shutil.rmtree(archive)


def case_verify_paths():
    """Photo paths that lead out of the archive or to what is not a file are
    reported and never read: no hang on /dev/zero or a FIFO, as root and as
    the unprivileged user."""
    archive = make_archive()
    os.mkfifo(os.path.join(archive, "2008/3/7/fifo.jpg"))
    os.symlink("/dev/zero", os.path.join(archive, "2008/3/7/link.jpg"))
    os.symlink("/dev", os.path.join(archive, "2008/3/9"))
    crafted = {"/dev/zero": b"outside   /dev/zero", "../../../../dev/zero": b"outside   ../../../../dev/zero",
               "2008/3/7/fifo.jpg": b"not a file 2008/3/7/fifo.jpg",
               "2008/3/7/link.jpg": b"outside   2008/3/7/link.jpg",
               "2008/3/9/zero": b"outside   2008/3/9/zero", "2008/3": b"not a file 2008/3 "}
    edit(archive, *["INSERT INTO station_event(local_time, utc_time, utc_offset, kind, detail, photo_path,"
                    " photo_sha256) VALUES ('2008-03-07 09:06:00', '2008-03-07T08:06:00Z', '+01:00', 'photo saved',"
                    " '', '%s', '%s')" % (path, "0" * 64) for path in crafted])
    open_to_all(archive)
    for cmd in ([REPORT, "--archive", archive, "verify"], as_user([REPORT, "--archive", archive, "verify"])):
        try:
            out = subprocess.run(cmd, capture_output=True, timeout=60)
        except subprocess.TimeoutExpired:
            check(False, "%r did not end" % cmd)
            continue
        check(out.returncode == 1, "%r: exit 1, got %d %r" % (cmd, out.returncode, out.stderr))
        for path, line in crafted.items():
            check(line in out.stdout, "%r: %s reported: %r" % (cmd, path, out.stdout))
        check(b"4 outside the archive, 2 not a regular file" in out.stdout, "the counts: %r" % out.stdout)
    shutil.rmtree(archive)


def case_speeds():
    """Speeds that are no radar's are left out of the figures and listed by verify."""
    archive = make_archive()
    edit(archive, "UPDATE speed_event SET speed_kmh = 'fast' WHERE id = 1",
         "UPDATE speed_event SET speed_kmh = -5 WHERE id = 2", "UPDATE speed_event SET speed_kmh = 50.5 WHERE id = 3")
    out = run("summary", archive=archive)
    check(out.returncode == 0 and b"Total              8    62.8      50    80   100   100" in out.stdout and
          b"3 events are left out" in out.stdout, "summary without them: %r" % out.stdout)
    out = run("verify", archive=archive)
    check(out.returncode == 1 and b"invalid   event 1 at 2008-03-07 09:05:00: speed 'fast'" in out.stdout and
          b"speed -5 " in out.stdout and b"speed 50.5 " in out.stdout, "verify lists them: %r" % out.stdout)
    page = os.path.join(archive, "report.html")
    out = run("html", "-o", page, archive=archive)
    with open(page, encoding="utf-8") as f:
        check("3 events are left out" in f.read(), "the page says so")
    shutil.rmtree(archive)


def case_usage():
    archive = make_archive()
    bad = [[], ["report"], ["summary", "--limit"], ["summary", "--limit", "x"], ["summary", "--from", "2008-02-30"],
           ["html"], ["csv", "extra"], ["verify", "--to", "2008-03-07"], ["--archive"]]
    for args in bad:
        out = run(*args, archive=archive if args != ["--archive"] else None)
        check(out.returncode == 2, "%r: exit 2, got %d" % (args, out.returncode))
        check(b"Usage: tavrin-report" in out.stderr, "%r: a usage line" % args)
    check(run("--help").returncode == 0, "--help: exit 0")
    out = run("summary", "--limit", "50", archive=archive)
    check(out.returncode == 0 and b"Total             11    55.6      50    80   100   100    36.4 %" in out.stdout,
          "summary of the fixture: %r" % out.stdout)
    empty = tempfile.mkdtemp(prefix="reportcli")
    out = run("summary", archive=empty)
    check(out.returncode == 1 and b"there is no journal at" in out.stderr, "no journal: exit 1: %r" % out.stderr)
    shutil.rmtree(empty)
    shutil.rmtree(archive)


def case_default():
    """Without --archive, the archive the station itself would use."""
    program = tempfile.mkdtemp(prefix="reportcli")
    os.chmod(program, 0o755)
    report = os.path.join(program, "tavrin-report")
    shutil.copy(REPORT, report)
    subprocess.run([FIXTURE, os.path.join(program, "photos")], check=True, timeout=120)
    out = subprocess.run([report, "summary"], capture_output=True, timeout=120)
    check(out.returncode == 0 and ("Journal: %s/photos/journal.sqlite\n" % program).encode() in out.stdout,
          "a portable copy reads photos/ beside itself: %r %r" % (out.stdout[:200], out.stderr))
    out = subprocess.run([report, "--archive", "photos", "verify"], capture_output=True, timeout=120, cwd=program)
    check(out.returncode == 0, "--archive as the station takes it, relative to the working folder: %r" % out.stdout)

    # Installed: a program folder the user may not write; the user's pictures folder then.
    pictures = tempfile.mkdtemp(prefix="reportcli")
    os.chmod(pictures, 0o755)
    subprocess.run([FIXTURE, os.path.join(pictures, "tavrin")], check=True, timeout=120)
    env = dict(os.environ, XDG_PICTURES_DIR=pictures)
    if os.geteuid() == 0:
        cmd = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", report, "summary"]
    else:
        os.chmod(program, 0o555)
        cmd = [report, "summary"]
    out = subprocess.run(cmd, capture_output=True, timeout=120, env=env)
    check(out.returncode == 0 and ("Journal: %s/tavrin/journal.sqlite\n" % pictures).encode() in out.stdout,
          "an installed copy reads the pictures folder's archive: %r %r" % (out.stdout[:200], out.stderr))
    os.chmod(program, 0o755)
    shutil.rmtree(program)
    shutil.rmtree(pictures)


status = {"csv": case_csv, "html": case_html, "verify": case_verify, "verify_paths": case_verify_paths,
          "speeds": case_speeds, "usage": case_usage, "default": case_default}[CASE]()
if failures:
    sys.exit(1)
sys.exit(status or 0)
