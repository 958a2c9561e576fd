"""Start sectors under Wine on a real NTFS volume presented as drive D:. Makes an NTFS image
(mkntfs), fills it through an ntfs-3g mount of a loop device with a resident file, a fragmented
file, a file that begins sparse, a file with an alternate data stream, a deep folder and a
non-ASCII name, mounts it again read-only, and points the Wine prefix's dosdevices/d: at the mount
and dosdevices/d:: (the raw volume \\\\.\\D:) at the image. Then:
- tavrin-cli.exe collect --physical-location, started with its working directory on D:, with the
  Sleuth Kit tools found in the TSK folder beside the program: every file's sector holds its first
  bytes in the image (or, for a resident file, its MFT entry), the sparse file is listed as
  "start sector not found", the drive-analysis log is in the item folder, and nothing was written
  on D: (the image's SHA-256 is unchanged);
- tavrin-cli.exe locate under Wine gives the same sectors;
- the Windows tools' lines at the columns the parser reads equal the Linux tools' on the image;
- the causes that hold for a whole run or volume, each said once, the files collected with sector
  0: no TSK folder beside the program, a drive with no raw volume (E:), a FAT volume (F:);
- files in use: two holder programs keep the fragmented and the sparse file open sharing nothing,
  and a lock breaks off every read of the resident file (a fault injected at the platform's
  read): a ZIP collection with a package reads all three through the volume, each with the MD5
  of its true bytes, archive and package agree, and verify --source agrees while the holders
  run; without the TSK folder the two held files fail with what would read them, said once.
Needs root (loop devices, mounts); without it prints why and exits 77 (skipped).
usage: sectors_under_wine.py --wine WINE --cli TAVRIN-CLI.EXE --holder FILE_HOLDER.EXE
                             --scratch FOLDER"""
import argparse
import csv
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import time
import zipfile

SKIP = 77
SECTOR = 512
CLUSTER = 4096

parser = argparse.ArgumentParser()
parser.add_argument('--wine', required=True)
parser.add_argument('--cli', required=True)
parser.add_argument('--holder', required=True)
parser.add_argument('--scratch', required=True)
options = parser.parse_args()

if os.geteuid() != 0:
    print('sectors_under_wine: skipped: loop devices and ntfs-3g mounts need root')
    sys.exit(SKIP)
for tool in ('mkntfs', 'ntfs-3g', 'losetup', 'fsstat', 'ifind', 'istat', 'mkfs.fat'):
    if not shutil.which(tool):
        print(f'sectors_under_wine: skipped: {tool} is not installed (bash scripts/setup)')
        sys.exit(SKIP)
tsk = os.path.join(os.path.dirname(os.path.abspath(options.cli)), 'TSK')
if not all(os.path.isfile(os.path.join(tsk, t + '.exe')) for t in ('fsstat', 'ifind', 'istat', 'icat')):
    print(f'sectors_under_wine: no Sleuth Kit tools in {tsk}; scripts/test-windows copies them '
          'there from the cache of scripts/build-tsk-windows')
    sys.exit(1)

root = os.path.abspath(os.path.join(options.scratch, 'sectors'))
image = os.path.join(root, 'ntfs.img')
mount = os.path.join(root, 'mnt')
fat_image = os.path.join(root, 'fat.img')
fat_mount = os.path.join(root, 'fatmnt')
plain = os.path.join(root, 'plain')
work = os.path.join(root, 'work')
prefix = os.environ.get('WINEPREFIX', os.path.expanduser('~/.wine'))
dosdevices = os.path.join(prefix, 'dosdevices')
failures = []
cleanup = []


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, check=False, **kwargs)


def must(argv, **kwargs):
    done = run(argv, **kwargs)
    if done.returncode != 0:
        raise SystemExit(f'{argv[0]} failed ({done.returncode}): '
                         f'{done.stdout.decode(errors="replace")}{done.stderr.decode(errors="replace")}')
    return done


def check(condition, what):
    if not condition:
        failures.append(what)
        print('FAIL:', what)


def unmount(folder):
    for _ in range(20):
        if not os.path.ismount(folder) or run(['umount', folder]).returncode == 0:
            return
        time.sleep(0.5)


def pattern(seed, size):
    out = bytearray()
    block = 0
    while len(out) < size:
        out += hashlib.sha256(f'{seed}:{block}'.encode()).digest()
        block += 1
    return bytes(out[:size])


def wine_env():
    # UTF-8 arguments reach the program unchanged only under a UTF-8 locale.
    return dict(os.environ, WINEDEBUG='-all', LANG='C.UTF-8', LC_ALL='C.UTF-8')


def link_drive(name, target):
    path = os.path.join(dosdevices, name)
    if os.path.lexists(path):
        os.remove(path)
    os.symlink(target, path)
    cleanup.append(lambda: os.path.lexists(path) and os.remove(path))


def collect(cli, item, source, cwd, archive='tar', sectors=True, env=None):
    done = run([options.wine, cli, 'collect', '--case', 'CASE-S1', '--item', item, '--source', source,
                '--workdir', 'Z:' + work.replace('/', '\\'), '--archive', archive, '--vics',
                '--vics-types', 'image,document,archive', '--json']
               + (['--physical-location'] if sectors else []),
               cwd=cwd, env=env or wine_env())
    console = done.stderr.decode('utf-8', errors='replace')
    try:
        summary = json.loads(done.stdout.decode('utf-8'))
    except ValueError:
        raise SystemExit(f'collect {item} printed no JSON summary ({done.returncode}):\n{console}'
                         f'{done.stdout.decode(errors="replace")}')
    return done.returncode, summary, console


def report_rows(item):
    folder = os.path.join(work, 'TavData', 'Extractions', 'CASE-S1', item)
    with open(os.path.join(folder, f'CASE-S1_{item}_Report.csv'), newline='',
              encoding='utf-8-sig') as f:
        return folder, {row['Path']: row for row in csv.DictReader(f)}


def image_bytes(sector, count):
    with open(image, 'rb') as f:
        f.seek(sector * SECTOR)
        return f.read(count)


def sha256(path):
    digest = hashlib.sha256()
    with open(path, 'rb') as f:
        for block in iter(lambda: f.read(1 << 20), b''):
            digest.update(block)
    return digest.hexdigest()


# The shapes of the Linux start-sector tests, by path inside the volume.
tiny = b'resident text of a tiny file\n'
shapes = {
    'Evidence/tiny.txt': ('resident', tiny),
    'Evidence/\u00dcn\u00efc\u00f8d\u00e9 \u6587\u4ef6\u5939/bild \u00e4.jpg':
        ('data', pattern(1, 3 * CLUSTER + 100)),
    'Evidence/frag.bin': ('data', pattern(2, 2 * CLUSTER) + pattern(3, 3 * CLUSTER)),
    'Evidence/withstream.doc': ('data', pattern(4, 2 * CLUSTER)),
    'Evidence/a/b/c/d/e/f/g/h/deep.pdf': ('data', pattern(8, CLUSTER + 7)),
    'Evidence/spacer.bin': ('data', pattern(7, CLUSTER)),
    'Evidence/sparse.bin': ('sparse', pattern(6, 2 * CLUSTER)),
}


def fill_volume():
    def path_of(name):
        return os.path.join(mount, *name.split('/'))

    for name, (kind, data) in shapes.items():
        os.makedirs(os.path.dirname(path_of(name)), exist_ok=True)
    # Fragmented: with the rest of the volume filled, the only free clusters are the holes left
    # between small files, so the file is written in several runs.
    os.makedirs(path_of('holes'))
    for i in range(12):
        with open(path_of(f'holes/h{i}'), 'wb') as f:
            f.write(pattern(100 + i, CLUSTER))
    os.sync()
    with open(path_of('holes/fill'), 'wb') as f:
        try:
            while True:
                f.write(b'\0' * (1 << 20))
                f.flush()
        except OSError:
            pass
    for i in range(0, 12, 2):
        os.remove(path_of(f'holes/h{i}'))
    os.sync()
    with open(path_of('Evidence/frag.bin'), 'wb') as f:
        f.write(shapes['Evidence/frag.bin'][1])
    os.sync()
    os.remove(path_of('holes/fill'))
    os.sync()
    with open(path_of('Evidence/spacer.bin'), 'wb') as f:
        f.write(shapes['Evidence/spacer.bin'][1])
    for name, (kind, data) in shapes.items():
        if name in ('Evidence/frag.bin', 'Evidence/spacer.bin'):
            continue
        with open(path_of(name), 'wb') as f:
            if kind == 'sparse':
                f.seek(16 * CLUSTER)
            f.write(data)
    # The alternate data stream, through ntfs-3g's windows stream names.
    with open(path_of('Evidence/withstream.doc') + ':Zone.Identifier', 'wb') as f:
        f.write(pattern(5, 2 * CLUSTER))
    os.sync()


def istat_runs(inode):
    report = must(['istat', '-r', image, str(inode)]).stdout.decode()
    data = report[report.find('$DATA (128-'):]
    data = data[:data.find('\nType:')] if '\nType:' in data else data
    return data.count('Starting address')


def inode_of(name):
    return int(must(['ifind', '-n', name, image]).stdout.decode().strip())


def true_bytes(name):
    kind, data = shapes[name]
    return b'\0' * (16 * CLUSTER) + data if kind == 'sparse' else data


def hold(*names):
    """Starts a holder program that keeps the files of D: open, sharing nothing."""
    holder = subprocess.Popen([options.wine, options.holder] +
                              ['D:\\' + n.replace('/', '\\') for n in names],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=wine_env())
    line = holder.stdout.readline().decode(errors='replace').strip()
    if line != 'held':
        holder.kill()
        raise SystemExit(f'the holder of {names} did not hold them: {line!r}')

    def release():
        holder.stdin.close()
        holder.wait(timeout=60)
    cleanup.append(release)
    return release


def files_in_use(tsk_less_cli):
    held = ['Evidence/frag.bin', 'Evidence/sparse.bin']
    locked = 'Evidence/tiny.txt'
    windows = {n: 'D:\\' + n.replace('/', '\\') for n in shapes}
    releases = [hold(held[0]), hold(held[1])]
    env = dict(wine_env(), TAVRIN_FAULT_LOCKED_READS=windows[locked])
    status, summary, console = collect(options.cli, 'HELD', 'D:\\Evidence', cwd=root, archive='zip',
                                       sectors=False, env=env)
    check(status == 0 and summary['files_failed'] == 0 and summary['files_read'] == len(shapes),
          f'HELD: status {status}, {summary["files_read"]} read, failures {summary["failures"]}'
          f'\n{console}')
    through = sorted(e['path'] for e in summary['read_through_volume'])
    check(through == sorted(windows[n] for n in held + [locked]),
          f'HELD: read through the volume: {summary["read_through_volume"]}')
    check(all(e['reason'] == '' for e in summary['read_through_volume']),
          f'HELD: notes on files read through the volume: {summary["read_through_volume"]}')
    check(f'Total Read Through the Volume:\t3' in console, 'HELD: the summary does not count them')
    folder, rows = report_rows('HELD')
    with zipfile.ZipFile(os.path.join(folder, 'CASE-S1_HELD.zip')) as archive:
        members = {i.filename: archive.read(i) for i in archive.infolist()}
    for name in shapes:
        row = rows.get(windows[name])
        want = hashlib.md5(true_bytes(name)).hexdigest().upper()
        check(row is not None and row['MD5'].upper() == want and int(row['Size']) == len(true_bytes(name)),
              f'HELD: {name}: row {row} for MD5 {want}')
        member = [data for member, data in members.items() if member.endswith(name.split('/')[-1])]
        check(len(member) == 1 and hashlib.md5(member[0]).hexdigest().upper() == want,
              f'HELD: {name}: the archive member does not hold its true bytes')
    done = run([options.wine, options.cli, 'verify', '--case', 'CASE-S1', '--item', 'HELD',
                '--workdir', 'Z:' + work.replace('/', '\\'), '--source', 'D:\\Evidence', '--json'],
               cwd=root, env=wine_env())
    check(done.returncode == 0, f'HELD: verify --source while the holders run ended with '
          f'{done.returncode}:\n{done.stdout.decode(errors="replace")}{done.stderr.decode(errors="replace")}')

    # Without the Sleuth Kit's tools the held files fail with what would read them, said once.
    status, summary, console = collect(tsk_less_cli, 'HELDNOTSK', 'D:\\Evidence', cwd=root,
                                       sectors=False)
    failed = {e['path']: e['reason'] for e in summary['failures']}
    check(summary['files_read'] == len(shapes) - 2 and sorted(failed) == sorted(windows[n] for n in held),
          f'HELDNOTSK: {summary["files_read"]} read, failures {failed}')
    check(all(r.startswith("in use by another program; the Sleuth Kit's tools cannot be started")
              for r in failed.values()), f'HELDNOTSK: reasons {failed}')
    said = [line for line in console.splitlines()
            if line.startswith('Files in use will not be read through the volume: ')]
    check(len(said) == 1, f'HELDNOTSK: the cause is not said once:\n{console}')
    for release in releases:
        release()


try:
    shutil.rmtree(root, ignore_errors=True)
    for folder in (mount, fat_mount, plain, work):
        os.makedirs(folder)

    # --- the NTFS volume, filled through a loop device, then mounted read-only
    with open(image, 'wb') as f:
        f.truncate(64 << 20)
    must(['mkntfs', '-F', '-Q', '-q', '-s', str(SECTOR), '-c', str(CLUSTER), '-L', 'EVIDENCE', image])
    loop = must(['losetup', '--find', '--show', image]).stdout.decode().strip()
    cleanup.append(lambda: run(['losetup', '-d', loop]))
    must(['ntfs-3g', '-o', 'streams_interface=windows', loop, mount])
    cleanup.append(lambda: unmount(mount))
    fill_volume()
    unmount(mount)
    run(['losetup', '-d', loop])
    frag_runs = istat_runs(inode_of('Evidence/frag.bin'))
    check(frag_runs >= 2, f'the fixture\'s frag.bin came out in {frag_runs} run')
    check(istat_runs(inode_of('Evidence/sparse.bin')) == 2,
          'the fixture\'s sparse.bin does not begin with a sparse run')
    must(['ntfs-3g', '-o', 'ro,streams_interface=windows', image, mount])
    image_digest = sha256(image)
    listing_before = sorted(os.path.relpath(os.path.join(d, n), mount)
                            for d, ds, fs in os.walk(mount) for n in ds + fs)

    # --- a FAT volume and a drive without a raw volume, for the causes that hold for a volume
    # F: shows a folder, its raw volume (\\.\F:) is a FAT image: every file of F: lies on a
    # volume that is not NTFS, so no file's own lookup is ever made.
    with open(fat_image, 'wb') as f:
        f.truncate(8 << 20)
    must(['mkfs.fat', fat_image])
    with open(os.path.join(fat_mount, 'photo.jpg'), 'wb') as f:
        f.write(pattern(9, 5000))
    with open(os.path.join(plain, 'note.pdf'), 'wb') as f:
        f.write(b'%PDF-1.4 plain')

    link_drive('d:', mount)
    link_drive('d::', image)
    link_drive('e:', plain)
    link_drive('f:', fat_mount)
    link_drive('f::', fat_image)

    # --- collect D:\Evidence with the working directory on D:
    status, summary, console = collect(options.cli, 'D1', 'D:\\Evidence', cwd=mount)
    check(status == 0, f'collect on D: ended with {status}:\n{console}')
    folder, rows = report_rows('D1')
    check(len(rows) == len(shapes), f'{len(rows)} report rows for {len(shapes)} files')
    sectors = {}
    for name, (kind, data) in shapes.items():
        row = rows.get('D:\\' + name.replace('/', '\\'))
        if row is None:
            check(False, f'no report row for {name}')
            continue
        sector = int(row['Sector'])
        sectors[name] = sector
        if kind == 'data':
            check(sector != 0 and image_bytes(sector, 64) == data[:64],
                  f'{name}: sector {sector} does not hold its first bytes')
        elif kind == 'resident':
            entry = image_bytes(sector, 1024)
            check(sector != 0 and entry[:4] == b'FILE' and data[:16] in entry,
                  f'{name}: sector {sector} does not hold its MFT entry')
        else:
            check(sector == 0, f'{name}: a file that begins sparse got sector {sector}')
    missing = {entry['path']: entry['reason'] for entry in summary['start_sector_not_found']}
    check(list(missing) == ['D:\\Evidence\\sparse.bin'],
          f'files listed without a start sector: {missing}')
    check(all('no cluster for its first byte' in reason for reason in missing.values()),
          f'reasons: {missing}')
    check('Start sector not found: D:\\Evidence\\sparse.bin' in console,
          'the console does not name the file without a start sector')
    log = os.path.join(folder, 'CASE-S1_D1_FSStatdiskanalysis.log')
    check(os.path.isfile(log) and open(log, encoding='utf-8', errors='replace').read()
          .startswith('FILE SYSTEM INFORMATION'), f'no drive-analysis log in {folder}')
    # The drive-analysis log is the item folder's as much as its report: the seal covers it.
    with open(os.path.join(folder, 'CASE-S1_D1_Seal.sha256'), encoding='utf-8') as f:
        check('  CASE-S1_D1_FSStatdiskanalysis.log\n' in f.read(),
              'the seal does not cover the drive-analysis log')
    with open(os.path.join(folder, 'D1.json'), encoding='utf-8') as f:
        package = f.read()
    for name in ('Evidence/\u00dcn\u00efc\u00f8d\u00e9 \u6587\u4ef6\u5939/bild \u00e4.jpg',
                 'Evidence/withstream.doc'):
        check(re.search(r'"PhysicalLocation"\s*:\s*%d\b' % sectors.get(name, -1), package),
              f'the package does not carry the sector of {name}')
    check(sha256(image) == image_digest, 'the image of D: changed during the run')
    listing_after = sorted(os.path.relpath(os.path.join(d, n), mount)
                           for d, ds, fs in os.walk(mount) for n in ds + fs)
    check(listing_after == listing_before, 'the run wrote on D:')

    # --- locate under Wine: the same sectors
    names = [n for n, (kind, _) in shapes.items() if kind != 'sparse']
    done = run([options.wine, options.cli, 'locate', '--volume', '\\\\.\\D:'] + names,
               env=wine_env())
    located = {}
    for line in done.stdout.decode('utf-8', errors='replace').splitlines():
        path, _, sector = line.rpartition('\t')
        located[path] = int(sector)
    check(located == {n: sectors.get(n) for n in names},
          f'locate gave {located}, collect {sectors}\n{done.stderr.decode(errors="replace")}')

    # --- the Windows tools' lines at the columns the parser reads equal the Linux tools'
    def wine_tool(tool, *args):
        out = run([options.wine, os.path.join(tsk, tool + '.exe'), *args], env=wine_env())
        return out.stdout.decode('utf-8', errors='replace').replace('\r\n', '\n')

    def linux_tool(tool, *args):
        return run([tool, *args]).stdout.decode('utf-8', errors='replace')

    labels = ('File System Type:', 'Sector Size:', 'Cluster Size:', 'Size of MFT Entries:',
              'First Cluster of MFT:')

    def parsed_fsstat(text):
        return [line for line in text.splitlines() if line.startswith(labels)]

    check(parsed_fsstat(wine_tool('fsstat', '\\\\.\\D:')) == parsed_fsstat(linux_tool('fsstat', image))
          and len(parsed_fsstat(linux_tool('fsstat', image))) == len(labels),
          'fsstat.exe and fsstat differ on the lines the parser reads')
    timestamp = re.compile(r'\d{4}-\d\d-\d\d \d\d:\d\d:\d\d')
    for name in names:
        wine_inode = wine_tool('ifind', '-a', '-n', name, '\\\\.\\D:').strip()
        linux_inode = linux_tool('ifind', '-a', '-n', name, image).strip()
        check(wine_inode == linux_inode, f'ifind on {name}: {wine_inode!r} and {linux_inode!r}')

        def untimed(text):
            return [line for line in text.splitlines() if not timestamp.search(line)]

        check(untimed(wine_tool('istat', '-r', '\\\\.\\D:', linux_inode)) ==
              untimed(linux_tool('istat', '-r', image, linux_inode)),
              f'istat -r on {name} differs beyond its times')

    # --- causes that hold for a whole run or volume: said once, the files collected with 0
    bare = os.path.join(root, 'no-tsk')
    os.makedirs(bare)
    shutil.copy2(options.cli, bare)
    for item, cli, source, reason, count in (
            ('NOTSK', os.path.join(bare, os.path.basename(options.cli)), 'D:\\Evidence',
             "The Sleuth Kit's tools cannot be started", len(shapes)),
            # A drive with no raw volume of its own: Wine opens none, or the device that holds
            # the folder, which is not NTFS; either way the cause holds for the whole volume.
            ('PLAIN', options.cli, 'E:\\',
             ('fsstat could not read the volume \\\\.\\E:', 'the volume \\\\.\\E: holds'), 1),
            ('FAT', options.cli, 'F:\\', 'the volume \\\\.\\F: holds FAT', 1)):
        status, summary, console = collect(cli, item, source, cwd=root)
        check(status == 0, f'{item}: collect ended with {status}:\n{console}')
        check(summary['files_read'] == count and summary['files_failed'] == 0,
              f'{item}: {summary["files_read"]} read, {summary["files_failed"]} failed')
        listed = summary['start_sector_not_found']
        check(len(listed) == count and all(e['reason'].startswith(reason) for e in listed),
              f'{item}: listed {listed}')
        said = [line for line in console.splitlines()
                if line.startswith('Start sectors will not be found: ')]
        check(len(said) == 1 and said[0][len('Start sectors will not be found: '):].startswith(reason),
              f'{item}: the cause is not said once at the start:\n{console}')
        _, rows = report_rows(item)
        check(len(rows) == count and all(r['Sector'] == '0' for r in rows.values()),
              f'{item}: report rows {rows}')
    files_in_use(tsk_less_cli=os.path.join(bare, os.path.basename(options.cli)))
finally:
    for step in reversed(cleanup):
        try:
            step()
        except Exception as error:  # cleanup goes on whatever one step says
            print('cleanup:', error)

if failures:
    print(f'sectors_under_wine: {len(failures)} checks failed')
    sys.exit(1)
print('sectors_under_wine: every file of every shape has the sector of its first bytes on D:')
