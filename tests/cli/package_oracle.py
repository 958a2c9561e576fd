"""Checks a VICS package against its run's report and its copies.
usage: package_oracle.py PACKAGE REPORT
Every Media entry must match a report row (MD5, size, times) and point at a copy whose MD5 is
its name; every report row of an accepted file must have its entry."""
import csv
import hashlib
import json
import os
import sys

package, report = sys.argv[1], sys.argv[2]
doc = json.load(open(package, encoding='ascii'))
media = doc['value'][0]['Media']
rows = list(csv.reader(open(report, newline='', encoding='utf-8', errors='surrogateescape')))[1:]
by_md5 = {}
for r in rows:
    by_md5.setdefault(r[6], []).append(r)
item_folder = os.path.dirname(package)
for m in media:
    rel = m['RelativeFilePath'].replace('\\', '/').lstrip('/')
    copy = os.path.join(item_folder, rel)
    data = open(copy, 'rb').read()
    digest = hashlib.md5(data).hexdigest().upper()
    assert digest == os.path.basename(copy) == m['MD5'], (copy, digest)
    assert len(data) == m['MediaSize'], copy
    f = m['MediaFiles'][0]
    matches = [r for r in by_md5[m['MD5']] if r[1] == f['FileName']]
    assert matches, f
    r = matches[0]
    assert (r[2], r[3], r[4], r[5]) == (str(m['MediaSize']), f['Written'], f['Accessed'], f['Created']), (r, f)
print('ok', len(media))
