#!/usr/bin/env python3
"""Checks who includes whom in the engine against the order its CMakeLists declare.

Rules, each named as the allowlist names it:
  library  an engine file includes a header of a library its own does not depend on
           (the DEPS of vexmor_library, followed through)
  layer    inside a library that declares LAYERS, a folder includes a folder after it;
           a folder may include records/ (the first layer), itself and the layers before it,
           and the library's root may include all of them
  folder   a library with LAYERS has a subfolder it does not declare
  face     a library includes a header of one that declares a FACE, outside that face
  public   a public header includes a GL, SDL or OpenAL header: a header of the FACE where the
           library declares one, else any outside detail/, testing/ and testdata/
  gl       a file in a folder the library declares NO_GL calls GL or includes a GL header

Test code (*Test.cpp, *Fuzz.cpp, *Bench.cpp, testing/, testdata/) is left out: tests may
reach into what they test.

The allowlist holds today's exceptions, one "<rule> <file> <what>" a line. A violation that is
not on it fails the check, and so does a line on it that no longer matches anything: the list
may only shrink.

  check_layering.py [--root DIR] [--allowlist FILE] [--probe PATH=FILE ...]
A probe adds FILE's text to the tree as if it stood at PATH (below the root), to show that
the check catches what it should.
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
CALL = re.compile(r'\bgl[A-Z][A-Za-z0-9]*\s*\(')
PLATFORM_HEADER = re.compile(r'^(GL|SDL2|AL|EGL|GLES\d*)/|^SDL[_.]|^glew\.h$|^al\.h$|^alc\.h$')
GL_HEADER = re.compile(r'^(GL|EGL|GLES\d*)/|^glew\.h$')
COMMENTS = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"', re.S)
TEST_FILE = re.compile(r'(Test|Fuzz|Bench)\.cpp$')
KEYWORDS = ('DEPS', 'LINK', 'LAYERS', 'FACE', 'NO_GL')


def read_libraries(root):
    """Every vexmor_library call below src/engine: {folder: {name, DEPS, LAYERS, FACE, NO_GL}}."""
    libraries = {}
    engine = os.path.join(root, 'src', 'engine')
    for folder, _, files in os.walk(engine):
        if 'CMakeLists.txt' not in files:
            continue
        text = open(os.path.join(folder, 'CMakeLists.txt')).read()
        text = re.sub(r'#[^\n]*', '', text)
        call = re.search(r'vexmor_library\(([^)]*)\)', text)
        if not call:
            continue
        words = call.group(1).split()
        library = {'name': words[0]}
        key = None
        for word in words[1:]:
            if word in KEYWORDS:
                key = word
                library[key] = []
            elif key:
                library[key].append(word)
        libraries[os.path.relpath(folder, os.path.join(root, 'src')).replace(os.sep, '/')] = library
    return libraries


def closure(libraries):
    by_name = {lib['name']: lib for lib in libraries.values()}
    reach = {}

    def visit(name):
        if name not in reach:
            reach[name] = set()
            for dep in by_name[name].get('DEPS', []):
                reach[name] |= {dep} | visit(dep)
        return reach[name]

    for name in by_name:
        visit(name)
    return reach


def owner(path, libraries):
    """The innermost library folder that holds a path below src/, and the rest of the path."""
    best = None
    for folder in libraries:
        if path.startswith(folder + '/') and (best is None or len(folder) > len(best)):
            best = folder
    return best, (path[len(best) + 1:] if best else None)


def is_test_code(inner):
    parts = inner.split('/')
    return bool(TEST_FILE.search(parts[-1])) or 'testing' in parts[:-1] or 'testdata' in parts[:-1]


def in_face(inner, face):
    return any(inner == f or (f.endswith('/') and inner.startswith(f)) for f in face)


def layer_of(inner, layers):
    """A file's layer: the index of its first folder in LAYERS, the root's after them all."""
    first = inner.split('/')[0] if '/' in inner else None
    if first in layers:
        return layers.index(first)
    return len(layers)


def scan(root, libraries, probes):
    files = {}
    for folder in libraries:
        base = os.path.join(root, 'src', folder)
        for here, dirs, names in os.walk(base):
            for name in names:
                if name.endswith(('.h', '.cpp')):
                    path = os.path.relpath(os.path.join(here, name), os.path.join(root, 'src'))
                    files[path.replace(os.sep, '/')] = os.path.join(here, name)
    text = {path: open(real, encoding='utf-8', errors='replace').read() for path, real in files.items()}
    for path, source in probes.items():
        text[path] = source
    return text


def violations(root, probes=None):
    libraries = read_libraries(root)
    reach = closure(libraries)
    by_name = {lib['name']: (folder, lib) for folder, lib in libraries.items()}
    found = set()
    for path, source in scan(root, libraries, probes or {}).items():
        folder, inner = owner(path, libraries)
        if folder is None or is_test_code(inner):
            continue
        library = libraries[folder]
        layers = library.get('LAYERS', [])
        parts = inner.split('/')
        subfolders = [p for p in parts[:-1] if p != 'detail']
        if layers and subfolders and subfolders[0] not in layers:
            # A nested library is another library's folder, not an undeclared layer.
            found.add(('folder', 'src/' + path, subfolders[0] + '/'))
        face = library.get('FACE')
        public_header = path.endswith('.h') and (in_face(inner, face) if face else 'detail' not in parts[:-1])
        no_gl = parts[0] in library.get('NO_GL', []) and len(parts) > 1
        if no_gl and CALL.search(COMMENTS.sub('', source)):
            found.add(('gl', 'src/' + path, 'GL call'))
        own_layer = layer_of(inner, layers)
        for kind, included in INCLUDE.findall(source):
            if kind == '<' or not included.startswith('engine/'):
                if public_header and PLATFORM_HEADER.search(included):
                    found.add(('public', 'src/' + path, included))
                if no_gl and GL_HEADER.search(included):
                    found.add(('gl', 'src/' + path, included))
                continue
            target_folder, target_inner = owner(included, libraries)
            if target_folder is None:
                continue
            target = libraries[target_folder]
            if target_folder != folder:
                if target['name'] not in reach[library['name']]:
                    found.add(('library', 'src/' + path, included))
                if target.get('FACE') and not in_face(target_inner, target['FACE']):
                    found.add(('face', 'src/' + path, included))
                continue
            if layers and layer_of(target_inner, layers) > own_layer and layer_of(target_inner, layers) != 0:
                found.add(('layer', 'src/' + path, included))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument('--root', default=os.path.dirname(os.path.dirname(here)))
    parser.add_argument('--allowlist', default=os.path.join(here, 'allowlist.txt'))
    parser.add_argument('--probe', action='append', default=[], metavar='PATH=FILE')
    parser.add_argument('--write-allowlist', action='store_true',
                        help='write every violation found into the allowlist (for its first draft)')
    args = parser.parse_args()
    probes = {}
    for probe in args.probe:
        path, _, file = probe.partition('=')
        probes[path.removeprefix('src/')] = open(file).read()
    found = violations(args.root, probes)
    lines = sorted(' '.join(v) for v in found)
    if args.write_allowlist:
        with open(args.allowlist, 'w') as out:
            out.write('# Today\'s exceptions to the layering rules (see check_layering.py). Mend one, then remove\n# its line: the list may only shrink.\n')
            out.writelines(line + '\n' for line in lines)
        print(f'{len(lines)} lines written')
        return 0
    allowed = set()
    if os.path.exists(args.allowlist):
        allowed = {l.strip() for l in open(args.allowlist) if l.strip() and not l.startswith('#')}
    new = [l for l in lines if l not in allowed]
    gone = sorted(allowed - set(lines))
    for line in new:
        print(f'layering: {line}')
    for line in gone:
        print(f'layering: allowed but no longer found, remove it from the allowlist: {line}')
    if new or gone:
        return 1
    print(f'layering: {len(lines)} known exceptions, nothing new')
    return 0


if __name__ == '__main__':
    sys.exit(main())
