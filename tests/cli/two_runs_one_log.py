"""Runs two tavrin-cli collections at the same time in one work folder, so that both write the
same day's log: a long one into item I1 and, started while it runs, a short one into item I2.
Both must succeed, and the log must hold every line of both runs whole: each source file's
"no keyword match" line exactly once, no line broken by another's bytes, no bytes written over.
Under Wine (--wine) this is the Windows program, whose log a second process must be able to open
while the first holds it; without --wine the native program.
usage: two_runs_one_log.py [--wine WINE] --cli TAVRIN-CLI --scratch FOLDER"""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import threading
import time

parser = argparse.ArgumentParser()
parser.add_argument('--wine', default='')
parser.add_argument('--cli', required=True)
parser.add_argument('--scratch', required=True)
options = parser.parse_args()

root = os.path.join(options.scratch, 'two-runs-one-log')
shutil.rmtree(root, ignore_errors=True)
workdir = os.path.join(root, 'work')
os.makedirs(workdir)


def native(path):
    """The path as the program sees it: Wine shows the Linux root as drive Z:."""
    return 'Z:' + path.replace('/', '\\') if options.wine else path


# Every file whose path holds the keyword is collected (and printed); every other one is logged
# as skipped, one line naming the file. Long names make much printed output.
def make_source(name, files):
    source = os.path.join(root, name)
    skipped, printed = [], 0
    for i in range(files):
        kind = 'wanted' if i % 2 else 'other'
        path = os.path.join(source, f'folder {i // 100:02}', f'{kind} {name} {i:05} {"n" * 80}.txt')
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(f'{name} {i}\n'.encode() * (i % 50))
        if kind == 'other':
            skipped.append(native(path))
        else:
            printed += len(f'Found Keyword Match in: {native(path)}\n'.encode())
    return source, skipped, printed


long_source, long_skipped, long_printed = make_source('long', 5000)
short_source, short_skipped, _ = make_source('short', 1000)
keywords = os.path.join(root, 'keywords.txt')
with open(keywords, 'w') as f:
    f.write('wanted\n')

environment = dict(os.environ, WINEDEBUG='-all')
wine = [options.wine] if options.wine else []


def start(item, source, *more):
    return subprocess.Popen(wine + [options.cli, 'collect', '--case', 'CASE-L1', '--item', item,
                                    '--source', native(source), '--keywords', native(keywords),
                                    '--workdir', native(workdir), *more],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=environment)


class SlowReader(threading.Thread):
    """Reads a run's printed output slowly, so that the run goes on slowly, and reads no more than
    `budget` bytes until released: a run cannot end while more than a pipe's capacity of what it
    prints is still unread, so it is still running when released."""

    def __init__(self, stream, budget):
        super().__init__(daemon=True)
        self.stream, self.budget, self.released = stream, budget, threading.Event()
        self.output = bytearray()

    def run(self):
        while True:
            if not self.released.is_set():
                if len(self.output) >= self.budget:
                    self.released.wait()
                    continue
                time.sleep(0.02)
            chunk = os.read(self.stream.fileno(), 1024)
            if not chunk:
                return
            self.output += chunk


def logs():
    return sorted(glob.glob(os.path.join(workdir, 'TavData', 'Logs', '*_Tavrin.log')))


def log_text():
    return b''.join(open(path, 'rb').read() for path in logs())


# The long run first, read slowly; the short one once the long one logs the files it skips (its
# entries reach the file twice a second), so that the short one opens a log another process holds
# open and both write to it at the same time. The long run's unread output keeps it from ending
# before the short one has.
budget = long_printed - 192 * 1024
assert budget > 0, 'the long run prints too little to be held'
first = start('I1', long_source)
reader = SlowReader(first.stdout, budget)
reader.start()
deadline = time.monotonic() + 120
while b'Skipped, NO Keyword Match' not in log_text():
    if first.poll() is not None or time.monotonic() > deadline:
        first.kill()
        sys.exit(f'the long run did not log a skipped file:\n{reader.output.decode()}')
    time.sleep(0.1)
second = start('I2', short_source, '--quiet')
second_output = second.communicate(timeout=500)[0].decode('utf-8', 'replace')
overlapped = first.poll() is None
reader.released.set()
first.wait(timeout=500)
reader.join()
first_output = reader.output.decode('utf-8', 'replace')

failures = []
for name, run, output in [('long', first, first_output), ('short', second, second_output)]:
    if run.returncode != 0:
        failures.append(f'the {name} run ended with status {run.returncode}:\n{output[-3000:]}')
if not overlapped:
    failures.append('the long run ended before the short one did: the runs did not overlap')

text = log_text()
if b'\0' in text:
    failures.append('the log holds NUL bytes: one run wrote over or past the other')
stamp = re.compile(rb'\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} ')
entries, broken = {}, []
for number, line in enumerate(text.split(b'\n')[:-1], start=1):
    # A continuation line of a message with line breaks has no stamp; no line holds one inside.
    if stamp.search(line, 1):
        broken.append(f'line {number}: {line[:200]!r}')
    if stamp.match(line):
        message = line[stamp.match(line).end():].decode('utf-8', 'replace')
        entries[message] = entries.get(message, 0) + 1
if broken:
    failures.append(f'{len(broken)} lines hold a second entry; the first, {broken[0]}')
if not text.endswith(b'\n'):
    failures.append('the log does not end with a whole line')
if entries.get('Program Started') != 2:
    failures.append(f'"Program Started" {entries.get("Program Started")} times, not twice')
for name, skipped in [('long', long_skipped), ('short', short_skipped)]:
    lines = [f"['{path}', Skipped, NO Keyword Match]".replace('\\', '\\\\') for path in skipped]
    wrong = [f'{entries.get(line, 0)} times: {line}' for line in lines if entries.get(line) != 1]
    if wrong:
        failures.append(f'{len(wrong)} of the {name} run\'s {len(lines)} skipped-file lines are not '
                        f'there once, whole; the first: {wrong[0]}')

if failures:
    print('\n'.join(failures))
    print(f'({len(failures)} failures; the log: {logs()})')
    sys.exit(1)
print(f'ok: two runs at once, {len(long_skipped) + len(short_skipped)} skipped-file lines and '
      f'{sum(entries.values())} entries whole in {len(logs())} log file(s)')
