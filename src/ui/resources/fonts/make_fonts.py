#!/usr/bin/python3
"""Makes the application's two fonts from free CJK fonts of the Debian packages.

    src/ui/resources/fonts/make_fonts.py

FZLTHJW_3.TTF (the regular face, the application font) is WenQuanYi Micro Hei
(fonts-wqy-microhei; Apache License 2.0 or GPLv3 with font exception), FZLTCHJW_0.TTF (the heavy
face) is Noto Sans CJK SC Bold (fonts-noto-cjk; SIL Open Font License 1.1). Both are cut down to
the characters the application shows: ASCII, Latin-1, common punctuation and every other
character found in the camera application's sources, translations and pages. As modified
versions they carry their own family names, "Vistorra Hei" and "Vistorra Hei Heavy". Their
licences are copied beside them. Run it again after update_translations.py has added texts.

Needs fonttools (Debian package fonttools) and the two font packages.
"""
import os
import shutil
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..', '..', '..'))

FACES = [
    {
        'source': '/usr/share/fonts/truetype/wqy/wqy-microhei.ttc', 'number': 0,
        'output': 'FZLTHJW_3.TTF', 'family': 'Vistorra Hei', 'style': 'Regular',
        'licence': ('/usr/share/doc/fonts-wqy-microhei/copyright', 'LICENSE-WenQuanYi-Micro-Hei.txt'),
    },
    {
        'source': '/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc', 'number': 2,
        'output': 'FZLTCHJW_0.TTF', 'family': 'Vistorra Hei Heavy', 'style': 'Regular',
        'licence': ('/usr/share/doc/fonts-noto-cjk/copyright', 'LICENSE-Noto-Sans-CJK.txt'),
    },
]

# Folders whose text files name the characters to keep.
TEXT_FOLDERS = ['src/ui', 'src/app', 'src/viewmodels', 'src/core', 'src/platform']
TEXT_ENDINGS = ('.cpp', '.h', '.ui', '.ts', '.html', '.json')

RANGES = [
    (0x20, 0x7E),      # ASCII
    (0xA0, 0xFF),      # Latin-1
    (0x2010, 0x2027),  # dashes, quotes, ellipsis
    (0x2030, 0x203A),
    (0x2190, 0x2193),  # arrows
    (0x3000, 0x3011),  # CJK punctuation
    (0x3014, 0x301F),
    (0xFF01, 0xFF5E),  # full-width forms
]


def characters():
    """(every character to keep, the characters the application's texts use)."""
    chars = set()
    for folder in TEXT_FOLDERS:
        for base, _, files in os.walk(os.path.join(ROOT, folder)):
            for name in files:
                if name.endswith(TEXT_ENDINGS):
                    with open(os.path.join(base, name), encoding='utf-8', errors='ignore') as f:
                        chars.update(ord(c) for c in f.read() if ord(c) > 0x7E)
    used = {c for c in chars if c >= 0x20 and not 0xD800 <= c <= 0xDFFF} | set(range(0x21, 0x7F))
    every = set(used)
    for low, high in RANGES:
        every.update(range(low, high + 1))
    return sorted(every), used


def rename(font, family, style):
    full = family if style == 'Regular' else family + ' ' + style
    postscript = full.replace(' ', '')
    names = font['name']
    for record in list(names.names):
        if record.nameID in (16, 17, 21, 22):
            names.removeNames(nameID=record.nameID)
    for name_id, text in ((1, family), (2, style), (3, postscript + '-subset'), (4, full), (6, postscript)):
        names.setName(text, name_id, 3, 1, 0x409)
        names.setName(text, name_id, 1, 0, 0)
    if 'CFF ' in font:
        cff = font['CFF '].cff
        cff.fontNames = [postscript]
        top = cff.topDictIndex[0]
        for key in ('FullName', 'FamilyName'):
            if hasattr(top, key):
                setattr(top, key, full if key == 'FullName' else family)


def make(face, unicodes):
    options = subset.Options()
    options.font_number = face['number']
    options.layout_features = ['*']
    options.name_IDs = ['*']
    options.name_languages = ['*']
    options.notdef_outline = True
    options.hinting = False
    font = subset.load_font(face['source'], options)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=unicodes)
    subsetter.subset(font)
    rename(font, face['family'], face['style'])
    output = os.path.join(HERE, face['output'])
    subset.save_font(font, output, options)
    missing = [c for c in unicodes if c not in TTFont(output).getBestCmap()]
    return output, missing


def main():
    unicodes, used = characters()
    status = 0
    for face in FACES:
        output, missing = make(face, unicodes)
        shutil.copyfile(face['licence'][0], os.path.join(HERE, face['licence'][1]))
        print('%s: %d bytes, %d characters' % (output, os.path.getsize(output), len(unicodes) - len(missing)))
        # Characters the regular face lacks would show as boxes.
        visible = [c for c in missing if c in used and c > 0x20 and not 0x2000 <= c <= 0x200F]
        if face['output'] == 'FZLTHJW_3.TTF' and visible:
            print('missing from %s: %s' % (face['output'], ''.join(chr(c) for c in visible)))
            status = 1
    return status


if __name__ == '__main__':
    sys.exit(main())
