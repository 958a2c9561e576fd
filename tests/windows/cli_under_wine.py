"""Runs the Windows tavrin-cli.exe under Wine over a mixed tree made here on Linux, then checks
what it wrote with python's own readers: every report row against os.stat and hashlib (MD5,
size, modification and access time), and the TAR or ZIP archive with tarfile or zipfile (the
windows member names: the path without its drive, "/" between the parts). Then, started from
another current folder with a relative source, TavData is made beside the program and the rows
hold absolute paths; a file as the source is refused.
usage: cli_under_wine.py --wine WINE --cli TAVRIN-CLI.EXE --archive tar|zip --scratch FOLDER"""
import argparse
import csv
import datetime
import hashlib
import os
import random
import shutil
import stat
import struct
import subprocess
import sys
import tarfile
import zipfile

parser = argparse.ArgumentParser()
parser.add_argument('--wine', required=True)
parser.add_argument('--cli', required=True)
parser.add_argument('--archive', choices=['tar', 'zip'], required=True)
parser.add_argument('--scratch', required=True)
options = parser.parse_args()

root = os.path.join(options.scratch, options.archive)
shutil.rmtree(root, ignore_errors=True)
source = os.path.join(root, 'source')
workdir = os.path.join(root, 'work')
os.makedirs(workdir)

# The mixed tree: empty, small and multi-megabyte files, non-ASCII and spaced names, nested
# folders, a read-only file.
rng = random.Random(15)
files = {
    'empty.txt': b'',
    'hello.txt': b'hello\r\n',
    'caf\u00e9 \u65e5\u672c.bin': bytes(rng.randrange(256) for _ in range(5000)),
    'docs/report, final.pdf': b'%PDF-1.4\n' + bytes(rng.randrange(256) for _ in range(70000)),
    'docs/\u043f\u0430\u043f\u043a\u0430/\U0001F600 emoji.jpg': b'\xff\xd8\xff' + b'j' * 1000,
    'large/data.bin': bytes(rng.randrange(256) for _ in range(3 * 1024 * 1024 + 17)),
    'read-only.txt': b'cannot be changed\n',
    'deep/a/b/c/d/e/f/leaf.txt': b'leaf',
}
modified = 1_600_000_000.5  # 2020-09-13, with a fraction the report drops
for i, (name, data) in enumerate(sorted(files.items())):
    path = os.path.join(source, *name.split('/'))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)
    # Access later than modification and recent, so that reading does not move it (relatime).
    now = datetime.datetime.now().timestamp()
    os.utime(path, (int(now) - i, modified + 3600 * i))
os.chmod(os.path.join(source, 'read-only.txt'), 0o444)


def windows(path):
    return 'Z:' + path.replace('/', '\\')


def utc(seconds):
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).strftime(
        '%Y-%m-%dT%H:%M:%S+00:00')


expected = {}
for name in files:
    path = os.path.join(source, *name.split('/'))
    digest = hashlib.md5(files[name]).hexdigest().upper()
    st = os.stat(path)
    expected[windows(path)] = {'name': os.path.basename(path), 'size': st.st_size, 'md5': digest,
                               'modified': utc(st.st_mtime_ns // 10**9),
                               'accessed': utc(st.st_atime_ns // 10**9),
                               'mtime': st.st_mtime_ns // 10**9}

environment = dict(os.environ, WINEDEBUG='-all')
run = subprocess.run([options.wine, options.cli, 'collect', '--case', 'CASE-W1', '--item', 'I1',
                      '--source', windows(source), '--workdir', windows(workdir),
                      '--archive', options.archive],
                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=environment)
output = run.stdout.decode('utf-8', 'replace')
if run.returncode != 0:
    print(output)
    sys.exit(f'tavrin-cli.exe collect ended with status {run.returncode}')
assert f'Total Files Successfully Read:\t{len(files)}' in output, output

item = os.path.join(workdir, 'TavData', 'Extractions', 'CASE-W1', 'I1')
report = os.path.join(item, 'CASE-W1_I1_Report.csv')
with open(report, newline='', encoding='utf-8') as f:
    rows = list(csv.reader(f))
assert rows[0] == ['Path', 'File', 'Size', 'Modified Time', 'Accessed Time', 'Created Time',
                   'MD5', 'Sector', 'Keyword'], rows[0]
assert open(report, 'rb').read().count(b'\r\n') == len(rows), 'every line ends with CR LF'
failures = []
seen = set()
for row in rows[1:]:
    path, name, size, mtime, atime, ctime, md5, sector, keyword = row
    want = expected.get(path)
    if want is None:
        failures.append(f'a row for a file that is not in the tree: {row}')
        continue
    seen.add(path)
    got = {'name': name, 'size': int(size), 'md5': md5, 'modified': mtime, 'accessed': atime}
    for key, value in got.items():
        if value != want[key]:
            failures.append(f'{path}: {key} is {value!r}, python says {want[key]!r}')
    datetime.datetime.strptime(ctime, '%Y-%m-%dT%H:%M:%S+00:00')
    if sector != '0' or keyword != '':
        failures.append(f'{path}: sector {sector!r}, keyword {keyword!r}')
for path in set(expected) - seen:
    failures.append(f'no row for {path}')


def member_name(path):
    return path[len('Z:'):].lstrip('\\').replace('\\', '/')


archive = os.path.join(item, 'CASE-W1_I1.' + options.archive)
members = {}
if options.archive == 'zip':
    with zipfile.ZipFile(archive) as z:
        assert z.testzip() is None
        for info in z.infolist():
            extra, mtime = info.extra, None
            while len(extra) >= 4:
                tag, length = struct.unpack('<HH', extra[:4])
                if tag == 0x5455 and length >= 5:
                    mtime = struct.unpack('<i', extra[5:9])[0]
                extra = extra[4 + length:]
            members[info.filename] = (z.read(info), mtime)
else:
    with tarfile.open(archive, encoding='utf-8') as t:
        for info in t.getmembers():
            assert info.isfile(), info.name
            members[info.name] = (t.extractfile(info).read(), int(info.mtime))
for path, want in expected.items():
    name = member_name(path)
    if name not in members:
        failures.append(f'no member {name!r} in {sorted(members)}')
        continue
    data, mtime = members[name]
    if hashlib.md5(data).hexdigest().upper() != want['md5'] or len(data) != want['size']:
        failures.append(f'member {name!r} holds other bytes than the file')
    if mtime != want['mtime']:
        failures.append(f'member {name!r} has time {mtime}, the file {want["mtime"]}')
if len(members) != len(expected):
    failures.append(f'{len(members)} members for {len(expected)} files')

# Wine reads a file with the host's read(), so whether the access time stays as it was depends on
# the host's mount options, not on Tavrin; it is shown here and not judged.
moved = [p for p in files
         if os.stat(os.path.join(source, *p.split('/'))).st_atime_ns // 10**9 !=
         datetime.datetime.strptime(expected[windows(os.path.join(source, *p.split('/')))]['accessed'],
                                    '%Y-%m-%dT%H:%M:%S+00:00').replace(
             tzinfo=datetime.timezone.utc).timestamp()]
print(f'note: access time moved under Wine for {len(moved)} of {len(files)} files')

# Started from another current folder (an elevated prompt starts in C:\Windows\System32) with a
# relative source and no --workdir: TavData is made beside the program, nothing in the current
# folder, and the rows hold absolute paths. A file as the source is refused.
if options.archive == 'tar':
    program_folder = os.path.dirname(os.path.abspath(options.cli))
    beside = os.path.join(program_folder, 'TavData')
    made_here = not os.path.exists(beside)
    run = subprocess.run([options.wine, options.cli, 'collect', '--case', 'CASE-W2', '--item', 'I1',
                          '--source', 'source', '--quiet'], cwd=root, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, env=environment)
    said = run.stdout.decode('utf-8', 'replace')
    if run.returncode != 0:
        failures.append(f'collect from another folder ended with {run.returncode}: {said}')
    if os.path.exists(os.path.join(root, 'TavData')):
        failures.append('collect wrote TavData into the current folder')
    report = os.path.join(beside, 'Extractions', 'CASE-W2', 'I1', 'CASE-W2_I1_Report.csv')
    if not os.path.isfile(report):
        failures.append(f'no report beside the program: {report}')
    else:
        with open(report, newline='', encoding='utf-8') as f:
            paths = [r[0] for r in list(csv.reader(f))[1:]]
        if not paths or not all(p.startswith(windows(source) + '\\') for p in paths):
            failures.append(f'rows of a relative source are not absolute: {paths[:3]}')
    if made_here:
        shutil.rmtree(beside, ignore_errors=True)
    a_file = os.path.join(root, 'a-file.txt')
    open(a_file, 'w').write('x')
    run = subprocess.run([options.wine, options.cli, 'collect', '--case', 'CASE-W3', '--source',
                          windows(a_file), '--workdir', windows(workdir)],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=environment)
    said = run.stdout.decode('utf-8', 'replace')
    if run.returncode != 2 or 'is a file, not a folder' not in said:
        failures.append(f'a file as the source gave {run.returncode}: {said[-500:]}')

if failures:
    print('\n'.join(failures))
    sys.exit(1)
print(f'ok: {len(rows) - 1} rows and {len(members)} {options.archive} members match')
