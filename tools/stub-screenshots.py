#!/usr/bin/env python3
"""Takes the screenshots of the stub's windows shown in the README: the
install-location dialog, its question for a missing directory, the progress
window during a large extraction, and the dialog of a branded installer. Runs the x86_64 stub under Wine
on a private Xvfb display, inside a Wine virtual desktop so that the windows
get their title bars.

Usage: tools/stub-screenshots.py BUILD_DIR [OUT_DIR]   (OUT_DIR: docs/)
Needs BUILD_DIR/host/quillmar, BUILD_DIR/host/tests/stub/qlm_make_installer
and BUILD_DIR/stub/quillmar-sfx-x64.exe.
"""

import os
import subprocess
import sys
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, 'tests', 'stub'))

from extraction_fixture import SETUP_TITLE, StubSession, filetime, random_bytes, write_file  # noqa: E402
from qlm_harness import windows_path  # noqa: E402

DESKTOP = (480, 240)
PROGRESS_TITLE = 'Quillmar Self-extracting EXE'
BRANDED_TITLE = 'My App 2.3 Setup'


def desktop(session, installer, env=None):
    """Starts installer inside a Wine virtual desktop of DESKTOP's size."""
    return session.start_program('explorer', ['/desktop=Quillmar,%dx%d' % DESKTOP,
                                              windows_path(installer)], env=env)


def shoot(session, path):
    """Saves the virtual desktop's area of the display."""
    full = session.workpath('full.png')
    session.screenshot(full)
    subprocess.run(['convert', full, '-crop', '%dx%d+0+0' % DESKTOP, '+repage', path], check=True)
    print('wrote', path)


def dialog_shots(session, out):
    tree = session.workpath('tree')
    write_file(os.path.join(tree, 'hello.txt'), b'hello')
    installer = session.installer_from_tree(tree, 'hello-setup.exe', '--name', 'Hello',
                                            '--install-dir', 'C:\\Program Files\\Hello')
    p = desktop(session, installer)
    session.wait_for(lambda: session.windows(SETUP_TITLE))
    dialog = session.windows(SETUP_TITLE)[0]
    time.sleep(1)
    shoot(session, os.path.join(out, 'install-dialog.png'))
    session.press(dialog, 'Return')  # C:\Program Files\Hello does not exist yet
    session.wait_for(lambda: len(session.windows(SETUP_TITLE)) > 1)
    time.sleep(1)
    shoot(session, os.path.join(out, 'create-question.png'))
    p.kill()


def branded_shot(session, out):
    """The example of the README's Branding section."""
    tree = session.workpath('tree')
    write_file(os.path.join(tree, 'app.exe'), b'MZ')
    icon = session.workpath('app.ico')
    subprocess.run(['convert', '-size', '256x256', 'radial-gradient:#f0c040-#2050a0',
                    '-define', 'icon:auto-resize=256,48,32,16', icon], check=True)
    installer = session.installer_from_tree(
        tree, 'MyApp-2.3-setup.exe', '--name', 'My App', '--install-dir',
        'C:\\Program Files\\My App', '--title', BRANDED_TITLE, '--icon', icon,
        '--product-version', '2.3.0', '--company', 'Example Corp')
    p = desktop(session, installer)
    session.wait_for(lambda: session.windows(BRANDED_TITLE))
    time.sleep(1)
    shoot(session, os.path.join(out, 'branded-dialog.png'))
    p.kill()


def progress_shot(session, out):
    # Many 1 MiB files from one source: large enough for the window to stay.
    source = write_file(session.workpath('one-mib'), random_bytes(1 << 20, 7))
    lines = ['stub\t' + os.environ['QLM_STUB'], 'output\t' + session.workpath('big.exe'),
             'flags\t1']
    for i in range(600):
        lines.append('file\t0\t0x20\t%d\t%d\t%d\t%s\tpart%03d.bin'
                     % (filetime(0), filetime(0), filetime(0), source, i))
    manifest = write_file(session.workpath('big.manifest'), ('\n'.join(lines) + '\n').encode())
    subprocess.run([os.environ['QLM_MAKE_INSTALLER'], manifest], check=True)
    tmp = session.make_dir('tmp')
    p = desktop(session, session.workpath('big.exe'),
                env={'WINETMP': windows_path(tmp), 'WINETEMP': windows_path(tmp)})
    session.wait_for(lambda: session.windows(PROGRESS_TITLE), timeout=60)
    time.sleep(1.5)
    shoot(session, os.path.join(out, 'progress.png'))
    p.kill()


def main(argv):
    build = os.path.abspath(argv[1])
    out = os.path.abspath(argv[2] if len(argv) > 2 else os.path.join(TOP, 'docs'))
    os.environ.setdefault('QLM_TOOL', os.path.join(build, 'host', 'quillmar'))
    os.environ.setdefault('QLM_STUB', os.path.join(build, 'stub', 'quillmar-sfx-x64.exe'))
    os.environ.setdefault('QLM_MAKE_INSTALLER',
                          os.path.join(build, 'host', 'tests', 'stub', 'qlm_make_installer'))
    os.makedirs(out, exist_ok=True)
    with StubSession('screenshots') as session:
        dialog_shots(session, out)
    with StubSession('screenshots') as session:
        branded_shot(session, out)
    with StubSession('screenshots') as session:
        progress_shot(session, out)


if __name__ == '__main__':
    main(sys.argv)
