"""Checks an item's record forms with readers Tavrin did not write: the DFXML with xmllint and
the shared DFXML schema and with python's XML parser against the report, the bodyfile with the
Sleuth Kit's mactime, the acquisition record printed to PDF by a headless chromium and read back
by pdftotext, and the seal with sha256sum.
usage: record_oracle.py ITEM_FOLDER JOB SCHEMA_OR_EMPTY EXAMINER
Prints OK on success; fails with an assertion otherwise."""
import csv
import datetime
import io
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

item, job, schema, examiner = sys.argv[1:5]
path = lambda name: os.path.join(item, name)
NS = '{http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML}'

report = open(path(job + '_Report.csv'), 'rb').read().decode('utf-8', 'surrogateescape')
rows = list(csv.reader(io.StringIO(report, newline='')))[1:]
assert rows, 'the report has no rows'


def markup_form(text):
    """The name as the DFXML shows it: characters XML cannot carry as \\xNN."""
    out = ''
    for ch in text:
        code = ord(ch)
        if 0xDC80 <= code <= 0xDCFF:
            out += '\\x%02X' % (code - 0xDC00)
        elif (code < 0x20 and ch not in '\t\n\r') or 0x7F <= code <= 0x9F:
            out += ''.join('\\x%02X' % b for b in ch.encode('utf-8'))
        else:
            out += ch
    return out


# DFXML: valid against the schema, one fileobject per row with its name, size and digests.
dfxml = path(job + '.dfxml')
if schema:
    r = subprocess.run(['xmllint', '--noout', '--schema', schema, dfxml], capture_output=True)
    assert r.returncode == 0, r.stderr.decode()
root = ET.parse(dfxml).getroot()
assert root.tag == NS + 'dfxml' and root.get('version') == '2.0.0'
creator = root.find(NS + 'creator')
assert creator.find(NS + 'program').text == 'Tavrin'
assert 'collect' in creator.find(NS + 'execution_environment/' + NS + 'command_line').text
assert root.find(NS + 'metadata/{http://purl.org/dc/elements/1.1/}creator').text == examiner
objects = [o for o in root.iter(NS + 'fileobject') if o.find(NS + 'error') is None]
assert len(objects) == len(rows), (len(objects), len(rows))
for row, obj in zip(rows, objects):
    assert obj.find(NS + 'filename').text == markup_form(row[0]), (obj.find(NS + 'filename').text, row[0])
    assert obj.find(NS + 'filesize').text == row[2]
    digests = {d.get('type'): d.text for d in obj.findall(NS + 'hashdigest')}
    assert digests['md5'] == row[6].lower()
    mtime = obj.find(NS + 'mtime').text
    assert mtime == row[3], (mtime, row[3])

# Bodyfile: mactime gives a line per file with its modification time.
body = path(job + '_body.txt')
r = subprocess.run(['mactime', '-b', body, '-z', 'UTC', '-d', '-y'], capture_output=True)
assert r.returncode == 0, r.stderr.decode()
timeline = r.stdout.decode('utf-8', 'surrogateescape')
for row in rows:
    if '\n' in row[0] or '\r' in row[0]:
        continue  # mactime prints such a name over two lines; its escaped form is checked below
    when = datetime.datetime.fromisoformat(row[3]).strftime('%Y-%m-%dT%H:%M:%SZ')
    wanted = [l for l in timeline.splitlines()
              if l.startswith(when + ',') and l.endswith(',"' + row[0] + '"') and 'm' in l.split(',')[2]]
    assert len(wanted) == 1, (row[0], when, timeline[:3000])
lines = open(body, 'rb').read().decode('utf-8', 'surrogateescape').splitlines()
assert len(lines) == len(rows)
for line, row in zip(lines, rows):
    fields = line.split('|')
    assert len(fields) == 11, line
    assert '\n' not in fields[1] and fields[0] == row[6].lower() and fields[6] == row[2], line

# The record: no script from a name, and what a browser prints holds the case, the examiner,
# every output's SHA-256 as sha256sum gives it and the hostile names as text.
record = path(job + '_Acquisition.html')
html = open(record, 'rb').read().decode('utf-8')
assert '<script' not in html.lower(), 'a name became markup'
sums = {}
for line in open(path(job + '_Seal.sha256')).read().splitlines():
    digest, name = line.split('  ', 1)
    if name != job + '_Acquisition.html':
        out = subprocess.run(['sha256sum', path(name)], capture_output=True, check=True)
        sums[name] = out.stdout.decode().split()[0]
r = subprocess.run(['sha256sum', '-c', job + '_Seal.sha256'], cwd=item, capture_output=True)
assert r.returncode == 0, r.stdout.decode()
with tempfile.TemporaryDirectory() as scratch:
    pdf = os.path.join(scratch, 'record.pdf')
    r = subprocess.run(['chromium', '--headless', '--no-sandbox', '--disable-gpu',
                        '--no-pdf-header-footer', '--user-data-dir=' + scratch,
                        '--print-to-pdf=' + pdf, 'file://' + os.path.abspath(record)],
                       capture_output=True, timeout=180)
    assert os.path.exists(pdf), r.stderr.decode()[-2000:]
    text = subprocess.run(['pdftotext', '-raw', pdf, '-'], capture_output=True,
                          check=True).stdout.decode()
# Lines are broken where the page is narrow: compared without any blank.
flat = ''.join(text.split())
for wanted in ['Acquisition Record', job.split('_')[0], examiner, '<script>alert(1)</script>',
               'Completed', 'Examiner', 'Date'] + list(sums.values()):
    assert ''.join(wanted.split()) in flat, (wanted, flat[:3000])
print('OK')
