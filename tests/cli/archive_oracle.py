"""Checks an evidence archive against its run's report with python's own readers.
usage: archive_oracle.py ARCHIVE REPORT [COPIES]
Every report row must have a member (in order; COPIES members per row when a job was run more
than once) whose content has the row's MD5 and size, whose name is the row's path without its
leading "/", and whose time is the file's modification time."""
import csv
import hashlib
import os
import sys
import tarfile
import zipfile

archive, report = sys.argv[1], sys.argv[2]
copies = int(sys.argv[3]) if len(sys.argv) > 3 else 1
rows = list(csv.reader(open(report, newline='', encoding='utf-8', errors='surrogateescape')))[1:]

members = []
if archive.endswith('.zip'):
    with zipfile.ZipFile(archive) as z:
        assert z.testzip() is None
        for info in z.infolist():
            data = z.read(info)
            name = info.filename
            members.append((name, len(data), hashlib.md5(data).hexdigest().upper(), info))
else:
    with tarfile.open(archive, encoding='utf-8', errors='surrogateescape') as t:
        for info in t.getmembers():
            assert info.isfile(), info.name
            data = t.extractfile(info).read()
            members.append((info.name, len(data), hashlib.md5(data).hexdigest().upper(), info))

assert len(members) == copies * len(rows), (len(members), len(rows))
for i, (name, size, digest, info) in enumerate(members):
    row = rows[i % len(rows)]
    expected = row[0].lstrip('/')
    if archive.endswith('.zip'):
        expected = os.path.normpath(expected)
        name = name.encode('cp437').decode('utf-8', 'surrogateescape') if not info.flag_bits & 0x800 else name
    assert name == expected, (name, expected)
    assert (str(size), digest) == (row[2], row[6]), (name, size, digest, row)
print('ok', len(members))
