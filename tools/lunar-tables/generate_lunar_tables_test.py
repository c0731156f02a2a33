#!/usr/bin/python3
"""Checks the table generator against published calendar data and the tables' own invariants."""
import datetime
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate_lunar_tables as gen  # noqa: E402


def month_lengths(row):
    leap, _, _, bits = row
    return [30 if bits & (1 << (15 - k)) else 29 for k in range(13 if leap else 12)]


class GeneratedTables(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.months = gen.build_months(gen.FIRST_YEAR, gen.LAST_YEAR)
        cls.rows = gen.year_rows(cls.months, gen.FIRST_YEAR, gen.LAST_YEAR)
        cls.terms = gen.term_rows(gen.FIRST_YEAR, gen.LAST_YEAR)

    def row(self, year):
        return self.rows[year - gen.FIRST_YEAR]

    def test_published_year_rows(self):
        published = [  # lunar year, leap month, new-year month and day, month bits
            (1890, 2, 1, 21, 0x56A8), (1891, 0, 2, 9, 0x55B0), (1900, 8, 1, 31, 0x4B68), (2007, 0, 2, 18, 0x25D0),
            (2017, 6, 1, 28, 0x52B8), (2019, 0, 2, 5, 0xA930), (2020, 4, 1, 25, 0x74A8),
            (2033, 11, 1, 31, 0x4AE8), (2100, 0, 2, 9, 0xD520),
        ]
        for year, *expected in published:
            with self.subTest(year=year):
                self.assertEqual(self.row(year), tuple(expected))

    def test_new_year_days_near_midnight_new_moons(self):
        # The new moons of 1954, 2027 and 2030 fall within minutes of midnight in Beijing; 1987's leap month
        # follows the 6th month.
        cases = [(1954, 2, 3, None), (1987, 1, 29, 6), (2027, 2, 6, None), (2030, 2, 3, None)]
        for year, month, day, leap in cases:
            with self.subTest(year=year):
                self.assertEqual(self.row(year)[1:3], (month, day))
                if leap is not None:
                    self.assertEqual(self.row(year)[0], leap)

    def test_month_starts_in_beijing_mean_time_before_1929(self):
        # Calendars before 1929 were reckoned in Beijing's local mean time (UTC+7:45:40): these new moons fell just
        # after midnight at UTC+8 but before midnight in Beijing, so the month began a day earlier than at UTC+8.
        starts = {  # first day: (month number, leap)
            datetime.date(1896, 2, 13): (1, False), datetime.date(1906, 4, 23): (4, False),
            datetime.date(1914, 11, 17): (10, False), datetime.date(1916, 2, 3): (1, False),
            datetime.date(1920, 11, 10): (10, False),
        }
        by_start = {m.start: m for m in self.months}
        for day, expected in starts.items():
            with self.subTest(day=day):
                self.assertTrue(day in by_start, "no month begins on %s" % day)
                self.assertEqual((by_start[day].number, by_start[day].leap), expected)
        self.assertEqual(self.row(1896), (0, 2, 13, 0xE950))
        self.assertEqual(self.row(1916), (0, 2, 3, 0xD6A0))
        # Terms too: 1911's 立夏 at 00:00:28 UTC+8 and 1896's 小暑 at 00:06:49 fell on the evening before.
        self.assertEqual(self.terms[1911 - gen.FIRST_YEAR][6], datetime.date(1911, 5, 6))
        self.assertEqual(self.terms[1896 - gen.FIRST_YEAR][10], datetime.date(1896, 7, 6))
        # From 1929 on UTC+8 holds.
        self.assertEqual(gen.beijing_offset(gen.UTC8_FROM), gen.BEIJING)
        self.assertEqual(gen.beijing_offset(gen.UTC8_FROM - 1e-6), gen.BEIJING_MEAN)

    def test_published_solar_term_rows(self):
        published = {
            1890: "02-04 02-18 03-05 03-20 04-05 04-20 05-05 05-21 06-06 06-21 07-07 07-23 08-07 08-23 09-08 09-23 "
                  "10-08 10-23 11-07 11-22 12-07 12-22 01-05 01-20",
            2000: "02-04 02-19 03-05 03-20 04-04 04-20 05-05 05-21 06-05 06-21 07-07 07-22 08-07 08-23 09-07 09-23 "
                  "10-08 10-23 11-07 11-22 12-07 12-21 01-06 01-21",
            2019: "02-04 02-19 03-06 03-21 04-05 04-20 05-06 05-21 06-06 06-21 07-07 07-23 08-08 08-23 09-08 09-23 "
                  "10-08 10-24 11-08 11-22 12-07 12-22 01-05 01-20",
            2020: "02-04 02-19 03-05 03-20 04-04 04-19 05-05 05-20 06-05 06-21 07-06 07-22 08-07 08-22 09-07 09-22 "
                  "10-08 10-23 11-07 11-22 12-07 12-21 01-06 01-20",
            2100: "02-04 02-18 03-05 03-20 04-05 04-20 05-05 05-21 06-05 06-21 07-07 07-23 08-07 08-23 09-07 09-23 "
                  "10-08 10-23 11-07 11-22 12-07 12-22 01-05 01-20",
        }
        for year, text in published.items():
            with self.subTest(year=year):
                got = " ".join("%02d-%02d" % (d.month, d.day) for d in self.terms[year - gen.FIRST_YEAR])
                self.assertEqual(got, text)

    def test_near_midnight_solar_terms(self):
        # Term moments within minutes of midnight, Beijing time: the day must come out as published.
        cases = [(2008, 7, (5, 21)), (2014, 2, (3, 6)), (2016, 10, (7, 7)), (2051, 3, (3, 20)), (2082, 23, (1, 20))]
        for year, index, (month, day) in cases:
            with self.subTest(year=year, index=index):
                d = self.terms[year - gen.FIRST_YEAR][index]
                self.assertEqual((d.month, d.day), (month, day))

    def test_rows_chain(self):
        for n in range(len(self.rows) - 1):
            year = gen.FIRST_YEAR + n
            with self.subTest(year=year):
                start = datetime.date(year, self.rows[n][1], self.rows[n][2])
                nxt = datetime.date(year + 1, self.rows[n + 1][1], self.rows[n + 1][2])
                self.assertEqual(start + datetime.timedelta(days=sum(month_lengths(self.rows[n]))), nxt)
                self.assertEqual(self.rows[n][3] & ((1 << (16 - len(month_lengths(self.rows[n])))) - 1), 0)

    def test_term_dates_rise_and_leap_months_hold_no_principal_term(self):
        principal = set()
        for n, row in enumerate(self.terms):
            year = gen.FIRST_YEAR + n
            with self.subTest(year=year):
                dated = [datetime.date(year, d.month, d.day) for d in row]
                self.assertEqual(dated[:22], sorted(dated[:22]))
                self.assertLess(dated[23], dated[0])
                self.assertTrue(dated[22] < dated[23] and dated[23].month == 1)
            principal.update(row[k] for k in range(1, 24, 2))  # 雨水, 春分, ... 冬至, 大寒
        for m in self.months:
            if m.leap and gen.FIRST_YEAR <= m.start.year <= gen.LAST_YEAR:
                with self.subTest(leap_month=m.start):
                    self.assertFalse(any(m.start <= p < m.end for p in principal))


if __name__ == "__main__":
    unittest.main()
