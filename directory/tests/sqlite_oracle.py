"""The directory's look-ups answered by SQLite, for the differential test.

  sqlite_oracle.py <names.txt>

Loads the entries into an SQLite database with their texts folded by Python's
unicodedata (upper case, accents stripped; a character whose folded form is not
one Windows-1252 character stays as it is), builds a fixed set of queries from
the entries and prints, one line each, "<kind>\\t<query>\\t<cids>", the CIDs
sorted and comma-separated. Kinds: uid (exact user id), uidp (user id prefix),
cid, first and firstp (first-name index, exact and prefix), lastw (a last-name
word, exact), name (a name query of one to four words, prefixes allowed).
"""
import random
import re
import sqlite3
import sys
import unicodedata


def fold_char(c):
    s = ''.join(x for x in unicodedata.normalize('NFD', c) if not unicodedata.combining(x))
    u = unicodedata.normalize('NFC', s.upper())
    try:
        return u if len(u.encode('cp1252')) == 1 else c
    except UnicodeEncodeError:
        return c


def fold(s):
    return ''.join(fold_char(c) for c in s)


def key(word):
    return fold(re.sub(r'\s', '', word))[:10]


def split(s):
    return [w[:23] for w in s.split() if w]


def load(path):
    db = sqlite3.connect(':memory:')
    db.execute('CREATE TABLE e (cid INTEGER PRIMARY KEY, kind, last, first, initials, userid, nwords)')
    db.execute('CREATE TABLE w (cid, word, key)')      # last-name words
    db.execute('CREATE TABLE d (cid, word)')           # display-name words
    for c in ['CREATE INDEX eu ON e(userid)', 'CREATE INDEX ef ON e(first)', 'CREATE INDEX el ON e(last)',
              'CREATE INDEX ww ON w(word)', 'CREATE INDEX wk ON w(key)', 'CREATE INDEX dc ON d(cid, word)']:
        db.execute(c)
    rows = []
    for line in open(path, encoding='utf-8'):
        cid, kind, last, first, initials, uid = line.rstrip('\n').split('|')
        first = first.replace(' ', '')
        ini = ''.join(c for c in initials if c.isalnum())[:3]
        words = split(last)
        db.execute('INSERT INTO e VALUES (?,?,?,?,?,?,?)',
                   (int(cid), int(kind), fold(last), fold(first), fold(ini), fold(uid), len(words)))
        for w in words:
            db.execute('INSERT INTO w VALUES (?,?,?)', (int(cid), fold(w), key(w)))
        disp = ([fold(first)] if first else []) + [fold(c) + '.' for c in ini] if (first or ini) else []
        for w in disp + [fold(w) for w in words]:
            db.execute('INSERT INTO d VALUES (?,?)', (int(cid), w))
        rows.append((int(cid), last, first, ini, uid, words))
    return db, rows


HIGH = '\U0010FFFF'


def starts(column):
    """A prefix test SQLite answers from an index: column in [p, p + the highest character)."""
    return '(%s >= ? AND %s < ?)' % (column, column)


def prefix(p):
    return [p, p + HIGH]


def name_query(db, q):
    words = [fold(w) for w in split(q)]
    last = words[-1]
    if len(words) == 1:
        # A first name, a one-word last name, or a word of a longer one whose key is met
        # while the word is the start of a word of the display name.
        sql = ('SELECT cid FROM e WHERE first <> \'\' AND ' + starts('first') +
               ' UNION SELECT cid FROM e WHERE nwords = 1 AND ' + starts('last') +
               ' UNION SELECT w.cid FROM w JOIN e ON e.cid = w.cid WHERE e.nwords > 1 AND ' + starts('w.key') +
               ' AND EXISTS (SELECT 1 FROM d WHERE d.cid = w.cid AND ' + starts('d.word') + ')')
        args = prefix(last) + prefix(last) + prefix(key(last)) + prefix(last)
    else:
        f = words[0][:-1] if words[0].endswith('.') else words[0]
        ini = ''.join(c for c in words[1] if c.isalnum())[:3] if len(words) >= 3 else ''
        one = ('SELECT cid FROM e WHERE nwords = 1 AND ' + starts('last') + ' AND ' + starts('first') +
               ''.join(' AND instr(initials, ?) > 0' for _ in ini))
        args = prefix(last) + prefix(f) + list(ini)
        many = ('SELECT w.cid FROM w JOIN e ON e.cid = w.cid WHERE e.nwords > 1 AND ' + starts('w.key') +
                ''.join(' AND EXISTS (SELECT 1 FROM d WHERE d.cid = w.cid AND ' + starts('d.word') + ')'
                        for _ in words))
        args += prefix(key(last))
        for x in words:
            args += prefix(x)
        sql = one + ' UNION ' + many
    return [r[0] for r in db.execute(sql, args)]


def main():
    db, rows = load(sys.argv[1])
    rng = random.Random(2026)
    queries = []
    for cid, last, first, ini, uid, words in rng.sample(rows, 250):
        if uid:
            queries += [('uid', uid), ('uidp', uid[:3])]
        queries.append(('cid', str(cid)))
        if first:
            queries += [('first', first), ('firstp', first[:2])]
        w = rng.choice(words)
        queries += [('lastw', w), ('name', w[:rng.randint(2, 6)])]
        if first:
            queries += [('name', first + ' ' + words[-1]), ('name', first[:2] + ' ' + words[-1][:3]),
                        ('name', first[0] + '. ' + words[0])]
            if ini:
                queries += [('name', first + ' ' + ini + ' ' + words[-1]),
                            ('name', first + ' ' + ini[0] + '. X ' + words[-1])]
    queries += [('name', 'Zzqx'), ('uid', 'nobody'), ('cid', '99999999'), ('name', 'de'), ('name', 'van der')]
    for kind, q in queries:
        if kind == 'name' and len(' '.join(split(q))) > 41:
            continue
        fq = fold(q)
        if kind == 'uid':
            found = [r[0] for r in db.execute('SELECT cid FROM e WHERE userid = ?', (fq,))]
        elif kind == 'uidp':
            found = [r[0] for r in db.execute('SELECT cid FROM e WHERE ' + starts('userid'), prefix(fq))]
        elif kind == 'cid':
            found = [r[0] for r in db.execute('SELECT cid FROM e WHERE cid = ?', (int(q),))]
        elif kind == 'first':
            found = [r[0] for r in db.execute('SELECT cid FROM e WHERE first <> \'\' AND first = ?', (fq,))]
        elif kind == 'firstp':
            found = [r[0] for r in db.execute('SELECT cid FROM e WHERE first <> \'\' AND ' + starts('first'), prefix(fq))]
        elif kind == 'lastw':
            found = [r[0] for r in db.execute('SELECT cid FROM w WHERE word = ?', (fq,))]
        else:
            found = name_query(db, q)
        print('%s\t%s\t%s' % (kind, q, ','.join(str(c) for c in sorted(found))))


if __name__ == '__main__':
    main()
