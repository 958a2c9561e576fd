"""Checks an archive continued after a killed run against the killed run's report and the
report of the run that continued it, with python's own readers.
usage: kill_oracle.py ARCHIVE KILLED_REPORT FINAL_REPORT
The killed run's rows (a torn last line aside) must each have their member, in order, at the
start of the archive, with the row's size and MD5; members of that run may follow without rows
(the report may lag the archive). The continuing run's rows must be the archive's last members."""
import csv
import hashlib
import io
import os
import sys
import tarfile
import zipfile

archive, killed, final = sys.argv[1:4]


def rows_of(path):
    text = open(path, 'rb').read()
    if not text.endswith(b'\n'):
        text = text[:text.rfind(b'\n') + 1]  # a torn last line is no row
    lines = text.decode('utf-8', 'surrogateescape')
    return list(csv.reader(io.StringIO(lines, newline='')))[1:]


members = []
if archive.endswith('.zip'):
    with zipfile.ZipFile(archive) as z:
        bad = z.testzip()
        assert bad is None, ('bad member', bad)
        for info in z.infolist():
            data = z.read(info)
            name = info.filename
            if not info.flag_bits & 0x800:
                name = name.encode('cp437').decode('utf-8', 'surrogateescape')
            members.append((name, len(data), hashlib.md5(data).hexdigest().upper()))
else:
    with tarfile.open(archive, encoding='utf-8', errors='surrogateescape') as t:
        for info in t.getmembers():
            assert info.isfile(), info.name
            data = t.extractfile(info).read()
            members.append((info.name, len(data), hashlib.md5(data).hexdigest().upper()))


def expect(row, member, where):
    path = row[0].lstrip('/')
    if archive.endswith('.zip'):
        path = os.path.normpath(path)
    assert member is not None, ('row without member', where, row)
    assert (member[0], str(member[1]), member[2]) == (path, row[2], row[6]), (where, member, row)


first, second = rows_of(killed), rows_of(final)
assert len(members) >= len(first) + len(second), \
    ('rows ahead of members', len(members), len(first), len(second))
for i, row in enumerate(first):
    expect(row, members[i], 'killed run row %d' % i)
for i, row in enumerate(second):
    expect(row, members[len(members) - len(second) + i], 'continuing run row %d' % i)
print('ok', len(first), 'rows of the killed run,', len(members) - len(first) - len(second),
      'members without rows,', len(second), 'rows of the continuing run')
