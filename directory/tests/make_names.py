"""Writes data/names.txt, the entries of the SQLite differential test: a few
thousand people named from the Debian word lists (American, French and German:
accents, particles, multi-word and hyphenated surnames), and some groups,
conferences and remote names. Deterministic; run once and keep the output:

  /usr/bin/python3 make_names.py > data/names.txt

Each line: cid|kind|last name|first name|initials|user id (UTF-8).
"""
import random

LISTS = ['/usr/share/dict/american-english', '/usr/share/dict/french', '/usr/share/dict/ngerman']
PARTICLES = ['de', 'de la', 'van', 'van der', 'von', 'du', 'le', 'del', 'da']


def words(path):
    out = []
    for line in open(path, encoding='utf-8'):
        w = line.strip()
        if 3 <= len(w) <= 10 and w.isalpha() and "'" not in w:
            try:
                w.encode('cp1252')
            except UnicodeEncodeError:
                continue
            out.append(w[0].upper() + w[1:].lower())
    return sorted(set(out))


def main():
    rng = random.Random(1904)
    pools = [words(p) for p in LISTS]
    seen_ids = set()
    cid = 100
    lines = []
    for n in range(3000):
        pool = pools[n % 3]
        last = rng.choice(pool)
        shape = rng.random()
        if shape < 0.12:
            last = rng.choice(PARTICLES) + ' ' + last
        elif shape < 0.20:
            last = last + '-' + rng.choice(pool)
        elif shape < 0.26:
            last = last + ' ' + rng.choice(pool)
        elif shape < 0.40:
            last = rng.choice(pool[:200])  # shared surnames: equal keys
        last = last[:23].strip()
        first = rng.choice(pools[rng.randrange(3)]) if rng.random() < 0.9 else ''
        initials = ''.join(rng.choice('ABCDEFGHJKLMNPRSTW') for _ in range(rng.choice([0, 0, 1, 2]))) if first else ''
        base = ((first[:1] + last.replace(' ', '').replace('-', ''))[:12]).lower()
        uid = base
        k = 1
        while uid.upper() in seen_ids:
            k += 1
            uid = base + str(k)
        seen_ids.add(uid.upper())
        kind = 1 if n % 10 else 5
        lines.append('%d|%d|%s|%s|%s|%s' % (cid, kind, last, first, initials, uid))
        cid += rng.choice([1, 1, 2, 31, 30, 29])
    for name, kind in [('Sales Team', 11), ('Engineering', 2), ('Far Office', 8), ('Route North', 10),
                       ('Board Room', 2), ('Paris Gateway', 4)]:
        uid = '' if kind in (8, 10) else name.replace(' ', '').lower()
        lines.append('%d|%d|%s|||%s' % (cid, kind, name, uid))
        cid += 1
    print('\n'.join(lines))


if __name__ == '__main__':
    main()
