#!/usr/bin/env python3
"""Writes resources.qrc: every picture, font and page under this folder, sorted, in the bundle
":/resources". Run it after picturegen, make_fonts.py or update_translations.py added a file."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
KEPT = ('.png', '.gif', '.jpg', '.html', '.TTF')

files = []
for base, folders, names in os.walk(HERE):
    folders.sort()
    for name in names:
        path = os.path.relpath(os.path.join(base, name), HERE)
        if os.sep in path and name.endswith(KEPT) or path == 'velk_logo.png':
            files.append(path.replace(os.sep, '/'))
files.sort()
with open(os.path.join(HERE, 'resources.qrc'), 'w', encoding='utf-8') as qrc:
    qrc.write('<!DOCTYPE RCC>\n<RCC version="1.0">\n  <qresource prefix="/resources">\n')
    qrc.writelines('    <file>%s</file>\n' % path for path in files)
    qrc.write('  </qresource>\n</RCC>\n')
