"""One call carries mail both ways: the called server's run comes back over the caller's line.

  two_way_line_e2e.py <twspra> <twpomake> <twscript> <scratch folder> <gw_run> <server resources>

Sites A and B as in the site-sync test, each with a gateway to the other. With a message
waiting at each site for the other, only one site's administrator starts a run ("Replicate
Now"). The caller's run logs in at the partner and takes what waits there; its walk done, it
offers its line, and the called server's own gateway to the caller runs over that same
connection (reason TwoWay), logging in at the caller, whose session now answers it. Checked,
for either site calling: both messages arrive with their whole subjects; the called server
accepted the one connection of the call and the caller none (the run back made no call of its
own); the caller's console says its line was turned around; neither console says a packet, a
reply or data had no place, or that a line dropped.
A caller of an older build never offers its line (gw_run, whose run logs in at A as toB as an
older server's would): while mail for B waits at A, its login brings A's own run to B along
as before, over A's own line (B accepts that call); that run, as every run of a server here,
offers its line at its end, and B's run comes back over it.
"""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from sitesync_e2e import define_gateways, two_sites  # noqa: E402
from gateway_e2e import LIMIT, RESOURCES, RUN, outcome  # noqa: E402
from two_servers_e2e import SCRATCH, SUBJECT_IN_ITEM, quiet, send, settle  # noqa: E402

ACCEPTED = b'Accepted by Session'
TURNED = b'Gateway line turned around'
NOISE = (b'Unexpected reply packet', b'Link Dropped', b'Carrier Lost', b'Not expecting an open reply')


def main():
    base = os.path.join(SCRATCH, 'twoway-%d' % os.getpid())
    shutil.rmtree(base, ignore_errors=True)
    a, b, to_a, to_b = two_sites(base)
    users = {'A': ('alice', 'al1ce', 'toB'), 'B': ('bob', 'b0b', 'toA')}
    gateways = {'A': 'SiteB', 'B': 'SiteA'}
    try:
        define_gateways(a, b, to_a, to_b)
        for caller, called in ((b, a), (a, b)):
            subjects = {}
            for site, other in ((a, 'B'), (b, 'A')):
                user, password, via = users[site.name]
                subjects[site.name] = 'From %s when %s calls, for the other site' % (user, caller.name)
                send(site, user, password, ['%s,Site%s' % (users[other][0], other)], via, subjects[site.name])
            # Each console has said all it had to say of the sends (a command's answer comes after it).
            settle(a, b)
            marks = {site.name: len(site.server.out) for site in (a, b)}
            ran = caller.replicate(gateways[caller.name])
            assert 'Error' not in ran, ran
            # The called side's run goes over the caller's line, not a line of its own.
            called.server.expect('Gateway %s start (TwoWay)' % gateways[called.name])
            back = called.server.expect('Gateway %s completed.' % gateways[called.name])
            assert 'Error' not in back, back
            settle(a, b)
            said = {site.name: site.server.out[marks[site.name]:] for site in (a, b)}
            assert said[called.name].count(ACCEPTED) == 1, (said[called.name].count(ACCEPTED),
                                                            called.server.text()[-3000:])
            assert said[caller.name].count(ACCEPTED) == 0, caller.server.text()[-3000:]
            assert said[caller.name].count(TURNED) == 1, caller.server.text()[-3000:]
            assert TURNED not in said[called.name], called.server.text()[-3000:]
            for site in (a, b):
                for line in NOISE:
                    assert line not in said[site.name], (site.name, line, site.server.text()[-3000:])
            # Both messages arrived, each with its whole subject.
            for site, sender in ((b, 'A'), (a, 'B')):
                user, password, _ = users[site.name]
                got, _ = site.read(user, password, subjects[sender][:SUBJECT_IN_ITEM])
                assert got == subjects[sender], (got, site.server.text()[-3000:])
        # An older caller at A while mail for B waits there.
        subject = 'Waiting at A when an older caller comes'
        send(a, 'alice', 'al1ce', ['bob,SiteB'], 'toB', subject)
        settle(a, b)
        marks = {site.name: len(site.server.out) for site in (a, b)}
        older = subprocess.run([RUN, os.path.join(base, 'older'), RESOURCES, '333', str(a.port), 'toB', 'pwb'],
                               capture_output=True, text=True, timeout=LIMIT)
        assert older.returncode == 0, older.stdout + older.stderr
        got = outcome(older.stdout)
        assert got['RESULT'] == 0 and got['STORED'] == 1, (got, a.server.text()[-3000:])
        a.server.expect('Gateway SiteB start (TwoWay)')
        settle(a, b)
        said = {site.name: site.server.out[marks[site.name]:] for site in (a, b)}
        assert said['B'].count(ACCEPTED) == 1, (said['B'].count(ACCEPTED), b.server.text()[-3000:])
        assert said['A'].count(TURNED) == 1 and TURNED not in said['B'], a.server.text()[-3000:]
        assert b'Gateway SiteA start (TwoWay)' in said['B'], b.server.text()[-3000:]
        for site in (a, b):
            for line in NOISE:
                assert line not in said[site.name], (site.name, line, site.server.text()[-3000:])
        quiet(a, b)
    finally:
        for site in (a, b):
            site.stop()
    shutil.rmtree(base, ignore_errors=True)
    print('two-way line e2e: OK')


if __name__ == '__main__':
    main()
