"""Checks the user guide PDF against its source: pdftotext finds the text of every heading of
docs/guide.md, in the same order. usage: guide_oracle.py GUIDE.md GUIDE.pdf"""
import re
import subprocess
import sys

source, pdf = sys.argv[1:3]
headings = [re.sub(r'[`*]', '', line.lstrip('#').strip())
            for line in open(source, encoding='utf-8') if line.startswith('#')]
text = subprocess.run(['pdftotext', '-layout', pdf, '-'], check=True,
                      stdout=subprocess.PIPE).stdout.decode('utf-8')
flat = ' '.join(text.split())
at = 0
for heading in headings:
    found = flat.find(heading, at)
    assert found >= 0, f'the guide PDF lacks the heading {heading!r} (after offset {at})'
    at = found + len(heading)
assert 'Tavrin on Windows' in headings, headings
print(f'OK: {len(headings)} headings in order')
