"""Checks a Tavrin report against what python's own os.walk, os.stat and hashlib say.
usage: collect_oracle.py REPORT SOURCE
The report must hold one row per regular file (links, pipes and sockets left out), in os.walk's
top-down order, with exact sizes, MD5 digests and UTC times."""
import csv
import datetime
import hashlib
import os
import stat
import sys

report, source = sys.argv[1], sys.argv[2]


def utc(seconds):
    t = datetime.datetime.fromtimestamp(int(seconds // 1), datetime.timezone.utc)
    return t.strftime('%Y-%m-%dT%H:%M:%S+00:00')


expected = []
for folder, dirs, files in os.walk(source):
    for name in files:
        path = os.path.join(folder, name)
        st = os.lstat(path)
        if not stat.S_ISREG(st.st_mode):
            continue
        with open(path, 'rb') as f:
            digest = hashlib.md5(f.read()).hexdigest().upper()
        expected.append([path, name, str(st.st_size), utc(st.st_mtime_ns / 1e9 if False else st.st_mtime_ns // 10**9),
                         utc(st.st_atime_ns // 10**9), utc(st.st_ctime_ns // 10**9), digest, '0', ''])

with open(report, newline='', encoding='utf-8', errors='surrogateescape') as f:
    rows = list(csv.reader(f))

assert rows[0] == ['Path', 'File', 'Size', 'Modified Time', 'Accessed Time', 'Created Time',
                   'MD5', 'Sector', 'Keyword'], rows[0]
raw = open(report, 'rb').read()
assert raw.count(b'\r\n') >= len(rows), 'every line ends with CR LF'
got = rows[1:]
if got != expected:
    for g, e in zip(got, expected):
        if g != e:
            print('first difference:\n  report:', g, '\n  python:', e)
            break
    print('rows:', len(got), 'expected:', len(expected))
    sys.exit(1)
print('ok', len(got))
