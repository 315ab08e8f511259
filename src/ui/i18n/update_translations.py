#!/usr/bin/env python3
"""Makes the camera application's translations and translated pages.

    src/ui/i18n/update_translations.py [--report FILE]

1. The privacy page of the consent dialog (privacy_policy_page.cpp) is generated from
   src/ui/consent/pages/privacy_zh_CN.html, and the licence and privacy pages of the resource
   bundle (src/ui/resources/license/html, privacy/html) from the pages in src/ui/consent/pages:
   zh_CN and en as written, zh_TW converted from zh_CN with OpenCC; the same for the user
   manual's pages in manual/.
2. lupdate collects the texts: the application translations (language_*.ts) from src/ui, src/app
   and src/viewmodels, plus the texts that src/core and src/platform hand to
   QCoreApplication::translate through a one-line wrapper; the privacy translations
   (privacy_policy_*.ts) from src/ui/consent.
3. Every text gets its translation: zh_CN keeps the source, zh_TW is the source converted with
   OpenCC (s2twp plus the fixes below; texts written in English take their Chinese from
   chinese.json first), en comes from english.json ("source" or
   "context|source" -> English), else from the translation the file already had. A text with no
   English stays unfinished and is listed; the exit code is then 1.

Needs lupdate (Qt 6, /usr/lib/qt6/bin) and opencc (Debian package opencc).
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..', '..'))
LUPDATE = os.environ.get('LUPDATE', '/usr/lib/qt6/bin/lupdate')
LANGUAGES = ['zh_CN', 'zh_TW', 'en']
PAGES = os.path.join(ROOT, 'src/ui/consent/pages')
RESOURCES = os.path.join(ROOT, 'src/ui/resources')

# OpenCC's phrase tables turn a few words of ours into the wrong Taiwanese ones: its IT table
# reads a picture's 参数 as a program's argument (引數) and 权限 as a licence (許可權), and it
# leaves the mainland words for a picture, a mirror image and a camera. "Click" is one word,
# 點選, whichever of 单击 and 点击 the source used.
TW_FIXES = {
    '資訊保安': '資訊安全',
    '瀾嶽': '瀾岳',  # a product name keeps its character
    '影象': '影像',
    '圖象': '影像',
    '引數': '參數',
    '許可權': '權限',
    '映象': '鏡像',
    '攝像頭': '攝影機',
    '單擊': '點選',
    '點擊': '點選',
}

BUNDLES = [
    {
        'ts': 'src/ui/i18n/language_%s.ts',
        'scan': ['src/ui', 'src/app', 'src/viewmodels'],
        'wrapped': ['src/core', 'src/platform'],
    },
    {
        'ts': 'src/ui/consent/i18n/privacy_policy_%s.ts',
        'scan': ['src/ui/consent'],
        'wrapped': [],
    },
]


def read(path):
    with open(path, encoding='utf-8') as f:
        return f.read()


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path) and read(path) == text:
        return
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def to_traditional(texts):
    """Converts many texts with one OpenCC run."""
    if not texts:
        return []
    marker = '\n\u2063@@opencc-split@@\u2063\n'
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, 'in.txt'), os.path.join(tmp, 'out.txt')
        with open(src, 'w', encoding='utf-8') as f:
            f.write(marker.join(texts))
        subprocess.run(['opencc', '-c', 's2twp.json', '-i', src, '-o', dst], check=True)
        parts = read(dst).split(marker)
    if len(parts) != len(texts):
        sys.exit('opencc changed the split markers')
    out = []
    for part in parts:
        for wrong, right in TW_FIXES.items():
            part = part.replace(wrong, right)
        out.append(part)
    return out


def make_pages():
    privacy_zh = read(os.path.join(PAGES, 'privacy_zh_CN.html')).rstrip('\n')
    lines = privacy_zh.split('\n')

    def literal(line):
        return '"' + line.replace('\\', '\\\\').replace('"', '\\"') + '\\n"'

    body = '\n'.join('      ' + literal(line) for line in lines)
    source = ('// The privacy policy page: simplified Chinese in the source, the other languages in the privacy\n'
              '// translations. The table of contents links to the sections through the anchors s1 to s12.\n'
              '// Generated from pages/privacy_zh_CN.html by src/ui/i18n/update_translations.py.\n'
              '#include "frm_privacy_policy.h"\n\n'
              '// One literal per line of the page, as long as the line is.\n'
              '// clang-format off\n'
              'QString FrmPrivacyPolicy::privacyPageHtml() {\n'
              '  return tr(\n' + body + ');\n}\n'
              '// clang-format on\n')
    write_if_changed(os.path.join(ROOT, 'src/ui/consent/privacy_policy_page.cpp'), source)

    for name, folder in (('license', 'license/html'), ('privacy', 'privacy/html')):
        zh = read(os.path.join(PAGES, name + '_zh_CN.html'))
        en = read(os.path.join(PAGES, name + '_en.html'))
        tw = to_traditional([zh])[0]
        if name == 'privacy':  # the bundle's privacy pages are whole documents
            zh, tw, en = (wrap_document(page) for page in (zh, tw, en))
        for language, page in (('zh_CN', zh), ('zh_TW', tw), ('en', en)):
            write_if_changed(os.path.join(RESOURCES, folder, '%s_%s.html' % (name, language)), page)
    # The user manual's sources (manualgen.exe turns them into the PDFs).
    manual = os.path.join(HERE, 'manual')
    write_if_changed(os.path.join(manual, 'manual_zh_TW.html'),
                     to_traditional([read(os.path.join(manual, 'manual_zh_CN.html'))])[0])
    return privacy_zh + '\n', read(os.path.join(PAGES, 'privacy_en.html')).rstrip('\n') + '\n'


def wrap_document(page):
    return '<html><head><meta charset="utf-8"/></head><body>\n' + page + '</body></html>\n'


def run_lupdate(scan, ts_file, language):
    os.makedirs(os.path.dirname(os.path.join(ROOT, ts_file)), exist_ok=True)
    cmd = [LUPDATE, '-silent', '-no-obsolete', '-locations', 'none', '-source-language', 'zh_CN',
           '-target-language', language, '-extensions', 'cpp,h,ui']
    cmd += [os.path.join(ROOT, folder) for folder in scan if os.path.isdir(os.path.join(ROOT, folder))]
    cmd += ['-ts', os.path.join(ROOT, ts_file)]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)


WRAPPER = re.compile(r'QString\s+(\w+)\s*\(\s*const\s+char\s*\*\s*(\w+)\s*\)\s*\{\s*return\s+'
                     r'QCoreApplication::translate\(\s*"([^"]+)"\s*,\s*\2\s*\)\s*;\s*\}')
STRING = r'"((?:[^"\\]|\\.)*)"'


def wrapped_texts(folders):
    """(context, source) of texts handed to a translate() wrapper such as tr_manager("...")."""
    found = []
    for folder in folders:
        for base, _, files in os.walk(os.path.join(ROOT, folder)):
            for name in sorted(files):
                if not name.endswith('.cpp'):
                    continue
                text = read(os.path.join(base, name))
                for wrapper, _, context in WRAPPER.findall(text):
                    for literal in re.findall(r'\b' + wrapper + r'\(\s*' + STRING, text):
                        source = bytes(literal, 'utf-8').decode('unicode_escape').encode('latin-1').decode('utf-8')
                        if (context, source) not in found:
                            found.append((context, source))
    return found


def load_ts(path):
    tree = ET.parse(path)
    return tree


def add_wrapped(tree, texts):
    root = tree.getroot()
    contexts = {c.findtext('name'): c for c in root.findall('context')}
    for context, source in texts:
        ctx = contexts.get(context)
        if ctx is None:
            ctx = ET.SubElement(root, 'context')
            ET.SubElement(ctx, 'name').text = context
            contexts[context] = ctx
        if any(m.findtext('source') == source for m in ctx.findall('message')):
            continue
        message = ET.SubElement(ctx, 'message')
        ET.SubElement(message, 'source').text = source
        ET.SubElement(message, 'translation', {'type': 'unfinished'})


def messages(tree):
    for ctx in tree.getroot().findall('context'):
        name = ctx.findtext('name')
        for message in ctx.findall('message'):
            yield name, message


def indent(element, level=0):
    pad = '\n' + '    ' * level
    if len(element):
        if not (element.text or '').strip():
            element.text = pad + '    '
        for child in element:
            indent(child, level + 1)
        if not (child.tail or '').strip():
            child.tail = pad
    if level and not (element.tail or '').strip():
        element.tail = pad


def save_ts(tree, path):
    for _, message in messages(tree):
        for tag in ('source', 'translation'):
            node = message.find(tag)
            if node is not None:
                for child in list(node):
                    node.remove(child)
    indent(tree.getroot())
    body = ET.tostring(tree.getroot(), encoding='unicode')
    write_if_changed(path, '<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE TS>\n' + body + '\n')


def fill(tree, language, english, chinese, previous, page_zh, page_en):
    missing = []
    entries = list(messages(tree))
    sources = [message.findtext('source') or '' for _, message in entries]
    # A few texts of the core are written in English: chinese.json gives their Chinese.
    simplified = [chinese.get(source, source) for source in sources]
    traditional = to_traditional(simplified) if language == 'zh_TW' else []
    for index, (context, message) in enumerate(entries):
        source = sources[index]
        translation = message.find('translation')
        if translation is None:
            translation = ET.SubElement(message, 'translation')
        if message.get('numerus') == 'yes':
            sys.exit('plural texts are not supported: ' + source)
        if language == 'zh_CN':
            text = simplified[index]
        elif language == 'zh_TW':
            text = traditional[index]
        elif source == page_zh:
            text = page_en
        else:
            text = english.get(context + '|' + source, english.get(source, previous.get((context, source))))
        if text:
            translation.text = text
            translation.attrib.pop('type', None)
        else:
            translation.text = None
            translation.set('type', 'unfinished')
            missing.append((context, source))
    return missing


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--report', help='write the texts still without English to this file (JSON)')
    args = parser.parse_args()

    english = json.loads(read(os.path.join(HERE, 'english.json')))
    chinese = json.loads(read(os.path.join(HERE, 'chinese.json')))
    page_zh, page_en = make_pages()
    all_missing = []
    for bundle in BUNDLES:
        for language in LANGUAGES:
            ts_file = bundle['ts'] % language
            path = os.path.join(ROOT, ts_file)
            previous = {}
            if os.path.exists(path):
                previous = {(c, m.findtext('source')): m.findtext('translation') for c, m in messages(load_ts(path))
                            if m.find('translation') is not None and m.find('translation').get('type') is None}
            run_lupdate(bundle['scan'], ts_file, language)
            tree = load_ts(path)
            add_wrapped(tree, wrapped_texts(bundle['wrapped']))
            missing = fill(tree, language, english, chinese, previous, page_zh, page_en)
            save_ts(tree, path)
            if language == 'en':
                all_missing += [m for m in missing if m not in all_missing]
    if args.report:
        with open(args.report, 'w', encoding='utf-8') as f:
            json.dump({c + '|' + s: '' for c, s in all_missing}, f, ensure_ascii=False, indent=1)
    for context, source in all_missing:
        print('no English: %s | %s' % (context, source))
    return 1 if all_missing else 0


if __name__ == '__main__':
    sys.exit(main())
