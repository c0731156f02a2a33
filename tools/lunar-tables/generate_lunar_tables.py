#!/usr/bin/python3
"""Computes the Chinese lunisolar calendar's year table and solar-term table for 1890-2100.

The sun's apparent longitude comes from VSOP87 (PyEphem's series, with nutation and aberration), the moon's from
PyEphem's lunar theory; PyEphem applies Delta T to reach UT. Both positions are turned into apparent ecliptic
longitudes of date here with the true obliquity. The test checks the result against published new-year days whose
new moons fall minutes from midnight and against solar terms near midnight.
The calendar rules are applied to calendar days in Beijing time: UTC+8 (the 120° E meridian) from 1929 on, and
Beijing's local mean time (116°25' E, UTC+7:45:40) before, as the calendars published before 1929 were reckoned. A new
moon or term in the first quarter hour after midnight therefore falls a day earlier before 1929 (the new years of 1896
and 1916, for instance).
- a month begins on the day of the new moon and ends the day before the next one;
- the month holding the winter solstice (the 冬至 term, 270°) is the 11th month;
- between two such months lie 12 or 13 months; with 13, the first of them holding no principal term (a term whose
  longitude is a multiple of 30°) is a leap month and repeats the number of the month before it.
2033's leap 11th month follows from the same rule: the solstice-to-solstice span 2033-2034 holds 13 months.

Writes the C++ table file that the lunar-calendar library includes (format described in its README):
    generate_lunar_tables.py OUTPUT.inc
"""
import bisect
import datetime
import math
import sys

import ephem
from ephem import _libastro

FIRST_YEAR = 1890
LAST_YEAR = 2100
BEIJING = 8.0 / 24.0  # days ahead of UT, from 1929 on
BEIJING_MEAN = (7.0 + 45.0 / 60.0 + 40.0 / 3600.0) / 24.0  # Beijing's local mean time, before 1929
TWO_PI = 2.0 * math.pi


def _true_obliquity(d):
    """Mean obliquity plus the main nutation terms in obliquity, radians (good to ~0.1")."""
    jd = float(d) + 2415020.0  # ephem dates count days from 1899-12-31 12:00 UT
    t = (jd - 2451545.0) / 36525.0
    eps0 = 84381.448 - 46.8150 * t - 0.00059 * t * t + 0.001813 * t ** 3
    omega = math.radians(125.04452 - 1934.136261 * t)
    l_sun = math.radians(280.4665 + 36000.7698 * t)
    l_moon = math.radians(218.3165 + 481267.8813 * t)
    deps = 9.20 * math.cos(omega) + 0.57 * math.cos(2 * l_sun) + 0.10 * math.cos(2 * l_moon) - 0.09 * math.cos(
        2 * omega)
    return math.radians((eps0 + deps) / 3600.0)


def _ecliptic_longitude(d, ra, dec):
    """Apparent ecliptic longitude of date from apparent right ascension and declination of date."""
    eps = _true_obliquity(d)
    return math.atan2(math.sin(ra) * math.cos(eps) + math.tan(dec) * math.sin(eps), math.cos(ra)) % TWO_PI


_sun = ephem.Sun()
_moon = ephem.Moon()


def sun_longitude(d):
    _sun.compute(d)
    return _ecliptic_longitude(d, _sun.g_ra, _sun.g_dec)


def moon_longitude(d):
    _moon.compute(d)
    return _ecliptic_longitude(d, _moon.g_ra, _moon.g_dec)


def _wrap(a):
    """An angle folded into [-pi, pi)."""
    return (a + math.pi) % TWO_PI - math.pi


def _solve(f, rate, guess):
    """The moment near `guess` (an ephem date, UT) where f, an angle rising at about `rate` radians a day, is 0."""
    d = guess
    for _ in range(50):
        step = _wrap(f(d)) / rate
        d -= step
        if abs(step) < 1e-8:  # a millisecond
            break
    return d


def solar_term_moment(longitude_deg, guess):
    target = math.radians(longitude_deg)
    return _solve(lambda d: sun_longitude(d) - target, TWO_PI / 365.2422, guess)


def new_moon_moment(guess):
    return _solve(lambda d: moon_longitude(d) - sun_longitude(d), TWO_PI / 29.530589, guess)


# The first moment reckoned in UTC+8: 1929-01-01 00:00 UTC+8. No new moon or term of December 1928 or January 1929
# lies near enough to midnight for the choice of this boundary to move a day.
UTC8_FROM = float(ephem.Date((1929, 1, 1))) - BEIJING


def beijing_offset(d):
    """Days ahead of UT of the time the calendar of the moment `d` (an ephem date, UT) was reckoned in."""
    return BEIJING if float(d) >= UTC8_FROM else BEIJING_MEAN


def beijing_date(d):
    """The calendar day in Beijing time of an ephem date (UT)."""
    y, m, day, hh, mm, ss = ephem.Date(float(d) + beijing_offset(d)).tuple()
    return datetime.date(y, m, day)


def beijing_time(d):
    return ephem.Date(float(d) + beijing_offset(d)).datetime()


def _date(y, m, d):
    return ephem.Date((y, m, d))


def term_moment(year, longitude_deg):
    """The moment the sun reaches the longitude within Gregorian year `year` (285°..345° fall in Jan-Mar)."""
    year_length = 365.2422
    guess = float(_date(year, 3, 20)) + ((longitude_deg % 360) / 360.0) * year_length
    if longitude_deg % 360 >= 285:
        guess -= year_length
    return solar_term_moment(longitude_deg % 360, ephem.Date(guess))


def term_row(year):
    """The 24 Beijing dates of Gregorian year `year`: 立春 (315°) ... 冬至 (270°), then 小寒 (285°), 大寒 (300°)."""
    return [beijing_date(term_moment(year, 315 + 15 * k)) for k in range(24)]


def new_moons(first, last):
    """Beijing dates of every new moon from `first` to `last` (datetime.date), in order."""
    days = []
    d = float(_date(first.year, first.month, first.day)) - 30
    end = float(_date(last.year, last.month, last.day)) + 30
    d = float(new_moon_moment(ephem.Date(d)))
    while d < end:
        days.append(beijing_date(d))
        d = float(new_moon_moment(ephem.Date(d + 29.53)))
    return [x for x in days if first <= x <= last]


class Month:
    def __init__(self, start, end):
        self.start = start  # first day
        self.end = end      # first day of the next month
        self.number = 0
        self.leap = False

    @property
    def length(self):
        return (self.end - self.start).days


def build_months(first_year, last_year):
    """Numbered months from the 11th month of `first_year - 1` to the 11th month of `last_year + 1`."""
    starts = new_moons(datetime.date(first_year - 2, 10, 1), datetime.date(last_year + 3, 3, 1))
    months = [Month(a, b) for a, b in zip(starts, starts[1:])]
    principal = []
    solstices = {}
    for y in range(first_year - 1, last_year + 3):
        for lon in range(0, 360, 30):
            principal.append(beijing_date(term_moment(y, lon)))
        solstices[y] = beijing_date(term_moment(y, 270))
    principal.sort()

    month_starts = [m.start for m in months]

    def holding(day):
        i = bisect.bisect_right(month_starts, day) - 1
        if i < 0 or not months[i].start <= day < months[i].end:
            raise ValueError("no month holds %s" % day)
        return i

    numbered = []
    for y in range(first_year - 1, last_year + 2):
        a, b = holding(solstices[y]), holding(solstices[y + 1])
        span = months[a:b]
        leap_index = -1
        if b - a == 13:
            for k in range(1, 13):
                m = span[k]
                if bisect.bisect_left(principal, m.end) == bisect.bisect_left(principal, m.start):
                    leap_index = k
                    break
            if leap_index < 0:
                raise ValueError("13 months without a leap month after %d" % y)
        elif b - a != 12:
            raise ValueError("%d months between solstices after %d" % (b - a, y))
        number = 11
        for k, m in enumerate(span):
            if k == leap_index:
                m.number, m.leap = span[k - 1].number, True
            else:
                m.number = number
                number = number % 12 + 1
        numbered.extend(span)
    return numbered


def year_rows(months, first_year, last_year):
    """(leap month, new-year month, new-year day, month bits) for each lunar year."""
    starts = [i for i, m in enumerate(months) if m.number == 1 and not m.leap]
    rows = []
    for year in range(first_year, last_year + 1):
        i = next(i for i in starts if months[i].start.year == year)
        j = next(k for k in starts if k > i)
        year_months = months[i:j]
        leap = next((m.number for m in year_months if m.leap), 0)
        bits = 0
        for k, m in enumerate(year_months):
            if m.length == 30:
                bits |= 1 << (15 - k)
            elif m.length != 29:
                raise ValueError("a month of %d days in %d" % (m.length, year))
        rows.append((leap, months[i].start.month, months[i].start.day, bits))
    return rows


def term_rows(first_year, last_year):
    return [term_row(y) for y in range(first_year, last_year + 1)]


def write_tables(path, rows, terms):
    out = []
    out.append("// Generated by tools/lunar-tables/generate_lunar_tables.py; do not edit by hand.")
    out.append("// Year table: one row per lunar year %d..%d: {leap month, new-year month, new-year day, month bits}."
               % (FIRST_YEAR, LAST_YEAR))
    out.append("static constexpr LunarYearRow kLunarYearRows[%d] = {" % len(rows))
    for n, (leap, mon, day, bits) in enumerate(rows):
        out.append("    {%d, %d, %d, 0x%04X},  // %d" % (leap, mon, day, bits, FIRST_YEAR + n))
    out.append("};")
    out.append("// Solar-term table: one row per Gregorian year %d..%d, 24 {month, day} in Beijing time (local mean time before 1929):" %
               (FIRST_YEAR, LAST_YEAR))
    out.append("// 立春 (315°) ... 冬至 (270°), then 小寒 and 大寒 of January.")
    out.append("static constexpr LunarTermDay kLunarTermRows[%d][24] = {" % len(terms))
    for n, row in enumerate(terms):
        cells = ", ".join("{%d, %d}" % (d.month, d.day) for d in row)
        out.append("    {%s},  // %d" % (cells, FIRST_YEAR + n))
    out.append("};")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    months = build_months(FIRST_YEAR, LAST_YEAR)
    write_tables(argv[1], year_rows(months, FIRST_YEAR, LAST_YEAR), term_rows(FIRST_YEAR, LAST_YEAR))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
