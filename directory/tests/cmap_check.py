"""Checks the directory's character map ('CMap' 132 in resources/cmap.r) on all
256 bytes against ICU's uconv: upper case with accents stripped, and a byte
whose folded form is not one Windows-1252 character stays as it is.

  cmap_check.py
"""
import concurrent.futures
import subprocess
import sys

sys.path.insert(0, __import__('os').path.dirname(__file__))
import orgdir  # noqa: E402

RULES = '::NFD; ::[:Nonspacing Mark:] Remove; ::Upper; ::NFC;'


def uconv(byte):
    run = subprocess.run(['uconv', '-f', 'cp1252', '-t', 'utf-8', '-x', RULES],
                         input=bytes([byte]), capture_output=True, timeout=30)
    if run.returncode != 0:
        return None
    try:
        return run.stdout.decode('utf-8').encode('cp1252')
    except UnicodeEncodeError:
        return None


def main():
    wrong = []
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        results = list(pool.map(uconv, range(256)))
    for b, folded in enumerate(results):
        want = folded[0] if folded is not None and len(folded) == 1 else b
        if orgdir.CMAP[b] != want:
            wrong.append('%02X: map %02X, uconv %r' % (b, orgdir.CMAP[b], folded))
    if wrong:
        print('\n'.join(wrong))
        sys.exit(1)
    print('ok')


if __name__ == '__main__':
    main()
