"""Runs the Windows tavrin-cli.exe under Wine with its workspace and its source under folders
whose names are not ASCII (Latin letters with marks, Chinese), collecting into a TAR or ZIP
archive and a VICS package, then runs `verify` (with --source) on what it made: it must find
everything in order. The report and the package are read back here with python's csv and json.
usage: unicode_folders_under_wine.py --wine WINE --cli TAVRIN-CLI.EXE --archive tar|zip
                                     --scratch FOLDER"""
import argparse
import csv
import hashlib
import json
import os
import shutil
import subprocess
import sys

parser = argparse.ArgumentParser()
parser.add_argument('--wine', required=True)
parser.add_argument('--cli', required=True)
parser.add_argument('--archive', choices=['tar', 'zip'], required=True)
parser.add_argument('--scratch', required=True)
options = parser.parse_args()

root = os.path.join(options.scratch, 'Pr\u00fcfung \u00c4', '\u6848\u4ef6', options.archive)
shutil.rmtree(root, ignore_errors=True)
source = os.path.join(root, 'Quelle \u00f6')
workdir = os.path.join(root, 'work \u00e4')
os.makedirs(workdir)
files = {
    'notiz \u00fc.txt': b'hello\r\n',
    'bild \u6848.jpg': b'\xff\xd8\xff' + bytes(range(256)) * 40,
    '\u0444\u043e\u0442\u043e/clip.mp4': b'\x00\x00\x00\x18ftypmp42' + b'v' * 3000,
}
for name, data in files.items():
    path = os.path.join(source, *name.split('/'))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)


def windows(path):
    return 'Z:' + path.replace('/', '\\')


def run(*arguments):
    done = subprocess.run([options.wine, options.cli, *arguments], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, env=dict(os.environ, WINEDEBUG='-all'))
    return done.returncode, done.stdout.decode('utf-8', 'replace')


case, item = 'CASE-\u00dc1', 'I\u00e41'
status, output = run('collect', '--case', case, '--item', item, '--source', windows(source),
                     '--workdir', windows(workdir), '--archive', options.archive, '--vics')
if status != 0:
    print(output)
    sys.exit(f'tavrin-cli.exe collect ended with status {status}')

folder = os.path.join(workdir, 'TavData', 'Extractions', case, item)
failures = []
for name in ['Settings', 'Logs', 'Temp', 'Extractions']:
    if not os.path.isdir(os.path.join(workdir, 'TavData', name)):
        failures.append(f'no TavData folder {name} under {workdir}')
with open(os.path.join(folder, f'{case}_{item}_Report.csv'), newline='', encoding='utf-8') as f:
    rows = {row[0]: row for row in list(csv.reader(f))[1:]}
for name, data in files.items():
    path = windows(os.path.join(source, *name.split('/')))
    if path not in rows:
        failures.append(f'no report row for {path}: {sorted(rows)}')
    elif rows[path][6] != hashlib.md5(data).hexdigest().upper():
        failures.append(f'{path}: MD5 {rows[path][6]}')
with open(os.path.join(folder, f'{item}.json'), encoding='utf-8') as f:
    media = json.load(f)['value'][0]['Media']
packaged = sorted(m['MediaFiles'][0]['FileName'] for m in media)
if packaged != ['bild \u6848.jpg', 'clip.mp4']:
    failures.append(f'package entries {packaged}')

status, output = run('verify', '--case', case, '--item', item, '--workdir', windows(workdir),
                     '--source', windows(source))
if status != 0:
    failures.append(f'verify ended with status {status}:\n{output}')
if failures:
    print('\n'.join(failures))
    sys.exit(1)
print(f'ok: collect and verify under {root}')
