"""Runs tavrin-cli collect on this machine's live filesystems and checks the results with
python's own readers. usage: live_oracle.py CLI SCRATCH CHECK
CHECK is one of:
  proc    /proc/sys/kernel: every row's size and MD5 are what python reads from the file (files
          whose content changes from read to read excepted), the archive agrees, and the files
          python cannot open either are the failures;
  mounts  a tree holding fresh proc, sysfs and tmpfs mounts: the first two are listed and not
          entered; with --one-filesystem the tmpfs is too; the item folder lists them, and
          verify --source walks the source as the run did;
  bound   /sys/kernel/btf (a sysfs folder): its files are read to their end; with a bound of
          1 MiB the larger ones are listed as past it, not failed, and so is a process's page
          map (read only in whole records);
  root    / with --one-filesystem, stopped a few seconds into the examination: no pseudo
          filesystem was entered, each is listed once with its reason.
Prints OK on success; fails with an assertion otherwise."""
import csv
import hashlib
import io
import json
import os
import signal
import subprocess
import sys
import tarfile
import time

cli, scratch, check = sys.argv[1:4]
work = os.path.join(scratch, 'work')


def collect(item, source, *extra):
    run = subprocess.run([cli, 'collect', '--case', 'LIVE-1', '--item', item, '--source', source,
                          '--workdir', work, '--json', '--quiet'] + list(extra),
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    summary = json.loads(run.stdout)
    return summary, run.stderr.decode('utf-8', 'replace')


def rows_of(summary):
    with open(summary['output_files']['report'], newline='', encoding='utf-8') as f:
        return list(csv.reader(f))[1:]


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def contents(source):
    """Every file's content as python reads it, None for a file it cannot open."""
    found = {}
    for folder, _, files in os.walk(source):
        for name in files:
            path = os.path.join(folder, name)
            try:
                found[path] = read(path)
            except OSError:
                found[path] = None
    return found


def check_proc():
    source = '/proc/sys/kernel'
    before = contents(source)
    summary, _ = collect('PROC', source, '--archive', 'tar')
    after = contents(source)
    rows = rows_of(summary)
    with tarfile.open(summary['output_files']['tar']) as t:
        members = {m.name: t.extractfile(m).read() for m in t.getmembers()}
    unreadable = {path for path, data in after.items() if data is None}
    assert set(summary['failed_files']) == unreadable, (summary['failed_files'], unreadable)
    stable = 0
    for row in rows:
        data = members[row[0].lstrip('/')]
        assert str(len(data)) == row[2] and hashlib.md5(data).hexdigest().upper() == row[6], row
        if before[row[0]] != after[row[0]]:
            continue  # it changed while the run went (a counter, a random value)
        stable += 1
        assert str(len(after[row[0]])) == row[2], (row[0], len(after[row[0]]), row[2])
        assert hashlib.md5(after[row[0]]).hexdigest().upper() == row[6], row[0]
    assert stable >= 50 and len(rows) == summary['files_read'], (stable, len(rows))
    assert any(row[0] == '/proc/sys/kernel/ostype' and row[2] == '6' for row in rows), 'ostype'
    assert summary['files_changed'] == 0 and summary['not_collected'] == [], summary


def mount(kind, where):
    subprocess.run(['mount', '-t', kind, kind, where], check=True)


def check_mounts():
    source = os.path.join(scratch, 'src')
    names = {'p': 'proc', 's': 'sysfs', 't': 'tmpfs'}
    for name in list(names) + ['plain']:
        os.makedirs(os.path.join(source, name))
    mounted = []
    try:
        for name, kind in names.items():
            mount(kind, os.path.join(source, name))
            mounted.append(os.path.join(source, name))
        for name in ('t', 'plain'):
            with open(os.path.join(source, name, 'file.txt'), 'w') as f:
                f.write(name)
        for item, extra, left_out in (('ALL', [], 'ps'), ('ONE', ['--one-filesystem'], 'pst')):
            summary, text = collect(item, source, *extra)
            listed = {os.path.basename(n['path']): n['reason'] for n in summary['not_collected']}
            assert sorted(listed) == sorted(left_out), listed
            assert listed['p'].startswith('a proc pseudo filesystem'), listed
            assert listed['s'].startswith('a sysfs pseudo filesystem'), listed
            if 't' in listed:
                assert listed['t'].startswith('another filesystem (tmpfs)'), listed
            collected = sorted(os.path.relpath(r[0], source) for r in rows_of(summary))
            expected = ['plain/file.txt'] + ([] if 't' in left_out else ['t/file.txt'])
            assert collected == sorted(expected), collected
            for name in left_out:
                line = 'Not collected: %s -- %s' % (os.path.join(source, name), listed[name])
                assert text.count(line) == 1, (line, text)
            assert summary['status'] == 0 and summary['files_failed'] == 0, summary
            # The item folder lists the folders not entered, and the audit of the source walks
            # with the run's own boundary: the other filesystem's file is not new to it.
            with open(summary['output_files']['not_collected'], newline='',
                      encoding='utf-8') as f:
                rows = list(csv.reader(f))
            assert rows[0] == ['Run Started', 'Path', 'What', 'Reason'], rows
            assert sorted(os.path.basename(r[1]) for r in rows[1:]) == sorted(left_out), rows
            assert all(r[2] == 'Not Entered' for r in rows[1:]), rows
            audit = subprocess.run([cli, 'verify', '--case', 'LIVE-1', '--item', item, '--workdir',
                                    work, '--source', source], stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, timeout=600)
            said = audit.stdout.decode('utf-8', 'replace')
            assert audit.returncode == 0 and said.startswith('Verified'), said
    finally:
        for where in reversed(mounted):
            subprocess.run(['umount', where])


def check_bound():
    source = '/sys/kernel/btf'
    sizes = {}
    for name in os.listdir(source):
        sizes[os.path.join(source, name)] = len(read(os.path.join(source, name)))
    summary, _ = collect('BTF', source, '--archive', 'zip')
    got = {r[0]: int(r[2]) for r in rows_of(summary)}
    assert got == sizes, (got, sizes)
    summary, _ = collect('BOUND', source, '--pseudo-read-limit', '1', '--threads', '0')
    large = {p for p, size in sizes.items() if size > 1 << 20}
    listed = {n['path']: n['reason'] for n in summary['not_collected']}
    assert set(listed) == large, (listed, large)
    for reason in listed.values():
        assert reason.startswith('longer than the read bound of 1 MiB'), reason
    assert {r[0] for r in rows_of(summary)} == set(sizes) - large
    assert summary['files_failed'] == 0 and summary['status'] == 0, summary
    # A file read only in whole records, far longer than the bound (a process's page map): cut
    # at the bound, it is listed, never recorded as whole.
    sleeper = subprocess.Popen(['sleep', '600'])
    try:
        summary, _ = collect('PAGEMAP', '/proc/%d' % sleeper.pid, '--pseudo-read-limit', '1')
    finally:
        sleeper.kill()
    pagemap = '/proc/%d/pagemap' % sleeper.pid
    assert pagemap not in {r[0] for r in rows_of(summary)}, 'the cut page map has a row'
    listed = {n['path']: n['reason'] for n in summary['not_collected']}
    assert listed.get(pagemap, '').startswith('longer than the read bound of 1 MiB'), listed


def check_root():
    proc = subprocess.Popen([cli, 'collect', '--case', 'LIVE-1', '--item', 'ROOT', '--source', '/',
                             '--workdir', work, '--one-filesystem', '--json', '--threads', '1'],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    # The count walks the whole tree first; the examination starts after this line.
    seen = b''
    while b'Analyzing Disk Structure...' not in seen:
        line = proc.stderr.readline()
        assert line, seen[-2000:]
        seen += line
    time.sleep(2)
    proc.send_signal(signal.SIGINT)
    out, err = proc.communicate(timeout=600)
    assert proc.returncode == 130, (proc.returncode, err[-2000:])
    summary = json.loads(out)
    rows = rows_of(summary)
    assert rows, 'nothing was collected before the stop'
    for row in rows:
        for pseudo in ('/proc/', '/sys/', '/dev/'):
            assert not row[0].startswith(pseudo), row[0]
    listed = {}
    for n in summary['not_collected']:
        assert n['path'] not in listed, ('listed twice', n['path'])
        listed[n['path']] = n['reason']
    for path, kind in (('/proc', 'proc'), ('/sys', 'sysfs'), ('/dev', 'devtmpfs')):
        assert listed.get(path, '').startswith('a %s pseudo filesystem' % kind), (path, listed)
    assert listed.get(os.path.join(work, 'TavData'), '').startswith("the program's own TavData")
    text = (seen + err).decode('utf-8', 'replace')
    assert text.count('Not collected: /proc -- ') == 1, text[-3000:]


{'proc': check_proc, 'mounts': check_mounts, 'bound': check_bound, 'root': check_root}[check]()
print('OK')
