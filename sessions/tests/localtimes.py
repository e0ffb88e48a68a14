"""Local wall-clock times around daylight-saving changes, as zoneinfo gives them.

Prints one line per instant: year month day hour minute second weekday seconds,
where weekday is 1 for Sunday to 7 for Saturday and seconds is the local time's
count of seconds since 1904-01-01 00:00, modulo 2**32 (server time).
"""
import datetime
import zoneinfo

EPOCH = datetime.datetime(1904, 1, 1)
ZONES = ['Europe/Berlin', 'America/New_York', 'Australia/Sydney', 'Asia/Tokyo']
STARTS = [datetime.datetime(2026, 3, 28), datetime.datetime(2026, 10, 24), datetime.datetime(2026, 4, 4),
          datetime.datetime(2040, 2, 5), datetime.datetime(1999, 12, 31)]

for name in ZONES:
    zone = zoneinfo.ZoneInfo(name)
    for start in STARTS:
        t = start.replace(tzinfo=datetime.timezone.utc)
        for _ in range(4 * 24 * 3):  # three days in quarter hours
            local = t.astimezone(zone).replace(tzinfo=None)
            secs = int((local - EPOCH).total_seconds()) % 2**32
            print(local.year, local.month, local.day, local.hour, local.minute, local.second,
                  local.isoweekday() % 7 + 1, secs)
            t += datetime.timedelta(minutes=15, seconds=7)
