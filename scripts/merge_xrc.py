#!/usr/bin/env python3
"""Merges XRC fragments into one layout file.

Each fragment is a complete <resource> document. The merged file holds every
top-level object of every fragment, in the order of the fragments given, under
one <resource> root. Two top-level objects with the same name are an error.

    scripts/merge_xrc.py -o OUT.xrc FRAGMENT.xrc [FRAGMENT.xrc ...]
"""
import argparse
import os
import sys
import xml.etree.ElementTree as ET

XRC_NS = 'http://www.wxwidgets.org/wxxrc'


def local(tag):
    return tag.split('}', 1)[1] if tag.startswith('{') else tag


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('-o', '--output', required=True)
    ap.add_argument('fragments', nargs='+')
    args = ap.parse_args()

    ET.register_namespace('', XRC_NS)
    root = ET.Element('{%s}resource' % XRC_NS, {'version': '2.5.3.0'})
    seen = {}
    errors = []
    for path in args.fragments:
        try:
            tree = ET.parse(path)
        except ET.ParseError as e:
            errors.append('%s: not well-formed: %s' % (path, e))
            continue
        frag = tree.getroot()
        if local(frag.tag) != 'resource':
            errors.append('%s: root element is <%s>, not <resource>' % (path, local(frag.tag)))
            continue
        for child in frag:
            if not isinstance(child.tag, str):
                continue  # comments
            name = child.get('name')
            if name:
                if name in seen:
                    errors.append('%s: %s is already defined in %s' % (path, name, seen[name]))
                    continue
                seen[name] = path
            # Fragments written without the namespace get it here.
            for el in child.iter():
                if isinstance(el.tag, str) and not el.tag.startswith('{'):
                    el.tag = '{%s}%s' % (XRC_NS, el.tag)
            root.append(child)
    if errors:
        for e in errors:
            print('merge_xrc: ' + e, file=sys.stderr)
        sys.exit(1)

    ET.indent(root) if hasattr(ET, 'indent') else None
    out_dir = os.path.dirname(os.path.abspath(args.output))
    os.makedirs(out_dir, exist_ok=True)
    tmp = args.output + '.tmp'
    ET.ElementTree(root).write(tmp, encoding='utf-8', xml_declaration=True)
    os.replace(tmp, args.output)


if __name__ == '__main__':
    main()
