"""Starts tavrin-cli collect, asks it to stop with a signal once the report holds rows, and
checks how it ended with python's own readers.
usage: stop_driver.py CLI SOURCE WORKDIR FORMAT SIGNAL [SECOND]
SIGNAL is INT, TERM or HUP. With SECOND, a second signal follows at once and the process must
end at once with 128 + the signal's number, its report whole up to its last line.
Prints OK on success; fails with an assertion otherwise."""
import csv
import glob
import io
import os
import signal
import subprocess
import sys
import tarfile
import time
import zipfile

cli, source, work, fmt, name = sys.argv[1:6]
second = len(sys.argv) > 6
sig = getattr(signal, 'SIG' + name)
item = os.path.join(work, 'TavData', 'Extractions', 'STOP-0001', 'A')
report = os.path.join(item, 'STOP-0001_A_Report.csv')
proc = subprocess.Popen([cli, 'collect', '--case', 'STOP-0001', '--item', 'A', '--source', source,
                         '--workdir', work, '--archive', fmt, '--vics', '--threads', '2'],
                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
deadline = time.time() + 60
while time.time() < deadline:
    if os.path.exists(report) and open(report, 'rb').read().count(b'\n') > 20:
        break
    time.sleep(0.01)
proc.send_signal(sig)
if second:
    time.sleep(0.05)
    proc.send_signal(sig)
out, _ = proc.communicate(timeout=60)
text = out.decode('utf-8', 'replace')
assert proc.returncode == 128 + sig, (proc.returncode, text[-2000:])

data = open(report, 'rb').read()
assert data.endswith(b'\r\n'), 'the report ends inside a row'
rows = list(csv.reader(io.StringIO(data.decode('utf-8', 'surrogateescape'), newline='')))[1:]
total = sum(len(files) for _, _, files in os.walk(source))
assert 0 < len(rows) < total, (len(rows), total)
archive = os.path.join(item, 'STOP-0001_A.' + fmt)
if fmt == 'zip':
    with zipfile.ZipFile(archive) as z:
        assert z.testzip() is None
        members = [i.filename for i in z.infolist()]
else:
    with tarfile.open(archive) as t:
        members = t.getnames()
record = open(os.path.join(item, 'STOP-0001_A_Acquisition.html'), 'rb').read()
if second:
    # Ended at once: every row on disk has its member; members may be ahead of rows.
    assert len(members) >= len(rows), (len(members), len(rows))
    # The record says that the run did not end, or, when the second signal came after the stop
    # had written its end, that it was stopped: never anything else, and never torn.
    assert (b'<td>Not ended: ' in record or
            b'<th>How it ended</th><td>Stopped by the examiner</td>' in record), record[-3000:]
    assert b'</html>' in record, record[-300:]
    print('OK')
    sys.exit(0)
assert 'Run stopped on request:' in text, text[-2000:]
assert 'Total Files Successfully Read:' in text, text[-2000:]
# A clean stop: one member per row, and the package lists what was collected.
assert len(members) == len(rows), (len(members), len(rows))
import json
package = json.load(open(os.path.join(item, 'A.json')))
media = package['value'][0]['Media']
# Every collected picture has its entry (large.bin is no picture).
assert len(media) == sum(1 for r in rows if r[1].endswith('.jpg')), (len(media), len(rows))
log = open(glob.glob(os.path.join(work, 'TavData', 'Logs', '*_Tavrin.log'))[0], 'rb').read()
assert b'Run stopped on request:' in log
# The record says how the run ended, and is sealed with the outputs it lists.
assert b'<th>How it ended</th><td>Stopped by the examiner</td>' in record, record[-3000:]
seal = open(os.path.join(item, 'STOP-0001_A_Seal.sha256')).read()
assert 'STOP-0001_A_Acquisition.html' in seal, seal
# verify reads from the record how the item's last run ended and how many files it found.
checked = subprocess.run([cli, 'verify', '--case', 'STOP-0001', '--item', 'A', '--workdir', work,
                          '--json'], stdout=subprocess.PIPE, check=False)
said = json.loads(checked.stdout)['acquisition_record']
assert said['last_run_ending'] == 'Stopped by the examiner', said
assert said['last_run_files_found'] == total, (said, total)
print('OK')
