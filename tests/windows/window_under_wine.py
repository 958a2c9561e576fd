"""Starts the real tavrin.exe from the unpacked Windows bundle under Wine on a virtual X display,
waits for its main window and runs a small collection through it the way an examiner does, with
the keyboard (xdotool): Case #, Item #, source folder, the "Archive Format" dialog (TAR), then
Start. The bundle, and so TavData, lies under folders whose names are not ASCII; the source's
files have such names too (its folder path is typed, and xdotool cannot type such characters
into Wine reliably, so the folder itself is named in ASCII). Afterwards the report is checked
with csv and hashlib, the archive with tarfile, and the day's log in TavData (made beside the
program on its first start) for its start and run entries.
usage: window_under_wine.py --wine WINE --bundle ZIP --scratch FOLDER [--screenshot PNG]
                            [--screen WxH]"""
import argparse
import csv
import glob
import hashlib
import os
import shutil
import subprocess
import sys
import time
import tarfile
import zipfile

parser = argparse.ArgumentParser()
parser.add_argument('--wine', required=True)
parser.add_argument('--bundle', required=True)
parser.add_argument('--scratch', required=True)
parser.add_argument('--screenshot', help='a picture of the main window after the run')
parser.add_argument('--screen', default='1600x1000', help='the virtual display\'s size')
options = parser.parse_args()

root = os.path.join(os.path.abspath(options.scratch), 'window', 'Pr\u00fcfung \u00c4', '\u6848\u4ef6')
shutil.rmtree(os.path.dirname(os.path.dirname(root)), ignore_errors=True)
os.makedirs(root)
with zipfile.ZipFile(options.bundle) as z:
    z.extractall(root)
    program_folder = os.path.join(root, z.namelist()[0].split('/')[0])
source = os.path.join(os.path.dirname(os.path.dirname(root)), 'source')
files = {
    'brief \u00fc.txt': b'Sehr geehrte Damen und Herren\r\n',
    'fotos/bild \u6848.png': b'\x89PNG\r\n\x1a\n' + bytes(range(256)) * 20,
    'leer.bin': b'',
}
for name, data in files.items():
    path = os.path.join(source, *name.split('/'))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)


def windows(path):
    return 'Z:' + path.replace('/', '\\')


# The virtual display: the first free number from 90 on (display :0 is avoided, where Wine's
# window did not always appear).
for number in range(90, 400):
    if not os.path.exists(f'/tmp/.X{number}-lock') and \
            not os.path.exists(f'/tmp/.X11-unix/X{number}'):
        break
display = f':{number}'
xvfb = subprocess.Popen(['Xvfb', display, '-screen', '0', options.screen + 'x24', '-nolisten', 'tcp'],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
for _ in range(100):
    if os.path.exists(f'/tmp/.X11-unix/X{number}'):
        break
    time.sleep(0.1)
environment = dict(os.environ, DISPLAY=display, WINEDEBUG='-all')
environment.pop('WAYLAND_DISPLAY', None)
program = None


def xdotool(*arguments, timeout=60):
    done = subprocess.run(['xdotool', *arguments], env=environment, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout)
    return done.stdout.decode().split()


def window(title, timeout=180):
    """The X window with this title, once it is shown."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = xdotool('search', '--onlyvisible', '--name', title)
        if found:
            return found[-1]
        if program.poll() is not None:
            sys.exit(f'tavrin.exe ended with status {program.returncode} before "{title}" showed')
        time.sleep(1)
    shown = [' '.join(xdotool('getwindowname', w)) for w in xdotool('search', '--name', '.')]
    sys.exit(f'no window "{title}" within {timeout} s on {display}; windows: {shown}')


def keys(target, *names):
    xdotool('windowfocus', '--sync', target)
    for name in names:
        xdotool('key', '--clearmodifiers', name)
        time.sleep(0.3)


def typed(target, text):
    xdotool('windowfocus', '--sync', target)
    xdotool('type', '--delay', '60', text)
    time.sleep(0.3)


def photograph(target, file):
    """The screen cut to the window (the completion message, topmost, is closed first)."""
    keys(target, 'Escape')
    time.sleep(2)
    geometry = dict(line.split('=') for line in
                    xdotool('getwindowgeometry', '--shell', target) if '=' in line)
    subprocess.run(['scrot', '--overwrite', file], env=environment, check=True)
    try:
        from PIL import Image
    except ImportError:
        return  # the whole screen then
    x, y = max(0, int(geometry['X'])), max(0, int(geometry['Y']))
    box = (x, y, x + int(geometry['WIDTH']), y + int(geometry['HEIGHT']))
    Image.open(file).crop(box).save(file)


def end_wine():
    """Ends every program of this Wine prefix and waits for its server: a server still running
    from before keeps the display it was started with, so a window would open there."""
    subprocess.run(['wineserver', '-k'], env=environment, stderr=subprocess.DEVNULL)
    subprocess.run(['wineserver', '-w'], env=environment, stderr=subprocess.DEVNULL, timeout=60)


failures = []
end_wine()
try:
    program = subprocess.Popen([options.wine, os.path.join(program_folder, 'tavrin.exe')],
                               cwd=program_folder, env=environment, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    main = window('Kelmorra | Tavrin')
    time.sleep(10)  # the first paint and the start-up lines, on a busy machine too
    # The form's focus starts in Case #; Tab goes on to Item #, Examiner, Notes, then the source.
    keys(main, 'ctrl+a')
    typed(main, 'CASE-W9')
    keys(main, 'Tab', 'ctrl+a')
    typed(main, 'HD01')
    keys(main, 'Tab', 'Tab', 'Tab', 'ctrl+a')
    typed(main, windows(source))
    # On to "Archive Format" (past the source's Browse button and the four check boxes: archive,
    # package, DFXML, bodyfile).
    keys(main, 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'space')
    dialog = window('Container Format', timeout=60)
    keys(dialog, 'Return')  # the dialog opens on TAR, the format of a first start: Apply
    time.sleep(2)
    # Back on "Archive Format": past "JSON Settings", "Collection Options", keyword filtering, the
    # keyword file and its Browse button to Start.
    keys(main, 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'space')
    item = os.path.join(program_folder, 'TavData', 'Extractions', 'CASE-W9', 'HD01')
    report = os.path.join(item, 'CASE-W9_HD01_Report.csv')
    archive = os.path.join(item, 'CASE-W9_HD01.tar')
    logs = os.path.join(program_folder, 'TavData', 'Logs')
    # The run has ended when its summary's last entry is in the day's log.
    deadline = time.monotonic() + 300
    log = ''
    while time.monotonic() < deadline and 'Total Runtime=' not in log:
        time.sleep(2)
        log = ''.join(open(f, encoding='utf-8', errors='replace').read()
                      for f in glob.glob(os.path.join(logs, '*_Tavrin.log')))
    time.sleep(3)  # the completion message and the result in the window
    if options.screenshot:
        photograph(main, options.screenshot)
    if not os.path.exists(report):
        sys.exit(f'no report {report} after Start; the item folder holds '
                 f'{os.listdir(item) if os.path.isdir(item) else "nothing"}')

    with open(report, newline='', encoding='utf-8') as f:
        rows = {row[0]: row for row in list(csv.reader(f))[1:]}
    expected = {windows(os.path.join(source, *n.split('/'))): d for n, d in files.items()}
    for path, data in expected.items():
        row = rows.get(path)
        if row is None:
            failures.append(f'no report row for {path}: {sorted(rows)}')
        elif (row[2], row[6]) != (str(len(data)), hashlib.md5(data).hexdigest().upper()):
            failures.append(f'{path}: size {row[2]}, MD5 {row[6]}')
    if len(rows) != len(expected):
        failures.append(f'{len(rows)} report rows for {len(expected)} files')
    with tarfile.open(archive, encoding='utf-8') as t:
        members = {i.name: t.extractfile(i).read() for i in t.getmembers() if i.isfile()}
    for path, data in expected.items():
        name = path[len('Z:'):].lstrip('\\').replace('\\', '/')
        if members.get(name) != data:
            failures.append(f'archive member {name!r} missing or other bytes: {sorted(members)}')
    for entry in ['Program Started', 'Total Files Successfully Read:\t3', 'Total Runtime=']:
        if entry not in log:
            failures.append(f'the log in {logs} has no entry {entry!r}')
finally:
    if program and program.poll() is None:
        program.kill()
    end_wine()
    xvfb.terminate()
    xvfb.wait()

if failures:
    print('\n'.join(failures))
    sys.exit(1)
print(f'ok: the window collected {len(files)} files from {source} into {item}')
