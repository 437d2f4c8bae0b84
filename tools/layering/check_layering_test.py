#!/usr/bin/env python3
"""Each rule of the layering check fails on one probe that breaks it, on the real tree."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import check_layering  # noqa: E402

LIBRARIES = check_layering.read_libraries(ROOT)
RENDERER = LIBRARIES['engine/renderer']
LAYERS = RENDERER['LAYERS']
NO_GL = RENDERER['NO_GL']


def run(*probes):
    """The check on the real tree with the probes added: its exit status and output."""
    with tempfile.TemporaryDirectory() as folder:
        args = [sys.executable, os.path.join(HERE, 'check_layering.py'), '--root', ROOT]
        for n, (path, text) in enumerate(probes):
            file = os.path.join(folder, f'probe{n}')
            with open(file, 'w') as out:
                out.write(text)
            args += ['--probe', f'{path}={file}']
        result = subprocess.run(args, capture_output=True, text=True)
        return result.returncode, result.stdout


class LayeringCheck(unittest.TestCase):
    def test_the_tree_as_it_stands_passes(self):
        status, output = run()
        self.assertEqual(status, 0, output)

    def test_each_probe_fails_naming_its_rule(self):
        second, last = LAYERS[1], LAYERS[-1]
        cases = [
            ('layer', f'src/engine/renderer/{second}/Probe.h', f'#include "engine/renderer/{last}/Anything.h"\n'),
            ('layer', f'src/engine/renderer/{second}/detail/Probe.h', '#include "engine/renderer/RendererExports.h"\n'),
            ('folder', 'src/engine/renderer/undeclared/Probe.h', '#pragma once\n'),
            ('library', f'src/engine/renderer/{second}/Probe.cpp', '#include "engine/client/Anything.h"\n'),
            ('face', 'src/engine/client/Probe.cpp', f'#include "engine/renderer/{last}/Anything.h"\n'),
            ('public', f'src/engine/renderer/{RENDERER["FACE"][0]}', '#include <GL/glew.h>\n'),
            ('public', 'src/engine/audio/Probe.h', '#include <AL/al.h>\n'),
            ('public', 'src/engine/core/Probe.h', '#include <SDL2/SDL_events.h>\n'),
            ('gl', f'src/engine/renderer/{NO_GL[0]}/Probe.cpp', 'void F() { glStencilFunc(0, 0, 0); }\n'),
            ('gl', f'src/engine/renderer/{NO_GL[-1]}/Probe.cpp', '#include <GL/glew.h>\n'),
        ]
        for rule, path, text in cases:
            with self.subTest(rule=rule, path=path):
                status, output = run((path, text))
                self.assertEqual(status, 1, output)
                self.assertIn(f'layering: {rule} {path} ', output)

    def test_allowed_includes_pass(self):
        first, second = LAYERS[0], LAYERS[1]
        cases = [
            (f'src/engine/renderer/{first}/Probe.h', f'#include "engine/renderer/{first}/Anything.h"\n'),
            (f'src/engine/renderer/{second}/Probe.h', f'#include "engine/renderer/{first}/Anything.h"\n'),
            (f'src/engine/renderer/{LAYERS[-1]}/Probe.cpp', f'#include "engine/renderer/{second}/Anything.h"\n'),
            ('src/engine/renderer/Probe.cpp', f'#include "engine/renderer/{LAYERS[-1]}/Anything.h"\n'),
            # Tests reach into what they test, and comments name GL freely.
            (f'src/engine/renderer/{second}/ProbeTest.cpp', f'#include "engine/renderer/{LAYERS[-1]}/Anything.h"\n'),
            (f'src/engine/renderer/{NO_GL[0]}/Probe.cpp', '// glStencilFunc(0, 0, 0) is the back end\'s\n'),
            ('src/engine/client/Probe.cpp', '#include "engine/renderer/RendererExports.h"\n'),
        ]
        for path, text in cases:
            with self.subTest(path=path):
                status, output = run((path, text))
                self.assertEqual(status, 0, output)

    def test_an_allowlist_line_that_no_longer_matches_fails(self):
        with tempfile.NamedTemporaryFile('w', suffix='.txt') as allowlist:
            with open(os.path.join(HERE, 'allowlist.txt')) as today:
                allowlist.write(today.read())
            allowlist.write('layer src/engine/renderer/Gone.cpp engine/renderer/Gone.h\n')
            allowlist.flush()
            result = subprocess.run([sys.executable, os.path.join(HERE, 'check_layering.py'), '--root', ROOT,
                                     '--allowlist', allowlist.name], capture_output=True, text=True)
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn('no longer found', result.stdout)


if __name__ == '__main__':
    unittest.main()
