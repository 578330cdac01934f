#!/usr/bin/env python3
"""The target mark of figure_table.py: which medians miss the target their detail names."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import figure_table  # noqa: E402


class TargetMark(unittest.TestCase):
    def test_misses_target(self):
        cases = [
            (0.29, "target <= 0.3 %", False),
            (0.3, "target <= 0.3 %, 276 messages/s", False),
            (0.31, "target <= 0.3 %, 276 messages/s", True),
            (0.3, "target < 0.3 %", True),
            (1001, "target <= 1,000 ms", True),
            (44, "target >= 44", False),
            (43.9, "target >= 44", True),
            (44, "target > 44", True),
            (-4.9, "target within 5 %; 13 MiB file", False),
            (-5.1, "target within 5 %; 13 MiB file", True),
            (5.1, "target within 5 %", True),
            (0.25, "target <= 0.2 points of a core; median of 5 runs", True),
            (99, "target -", False),
            (99, "over 2.0 s", False),
            (99, "", False),
            (99, None, False),
        ]
        for value, detail, misses in cases:
            with self.subTest(value=value, detail=detail):
                self.assertEqual(figure_table.misses_target(value, detail), misses)

    def test_rows_mark_the_median_only(self):
        # One run over the target, the median under it: not marked; the detail of the run
        # nearest the median speaks for it.
        entries = [{"name": "cpu", "value": v, "unit": "%", "detail": "target <= 0.9 %"}
                   for v in (0.5, 0.6, 2.0)]
        over = [{"name": "hot", "value": v, "unit": "%", "detail": "target <= 0.9 %"}
                for v in (0.95, 1.0)]
        rows = figure_table.rows_of({"b": {"cpu": entries, "hot": over}})
        self.assertEqual([r[6] for r in rows],
                         ["target <= 0.9 %", "OVER TARGET: target <= 0.9 %"])


if __name__ == "__main__":
    unittest.main()
