#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The ARM count gate (bench/arm/arm_counts.py check) on made-up counts: a
rise of at most 1 % passes, a larger one fails and names the operation, by
how much and the functions; a goal met in the baseline fails when missed,
one never met does not; a program left out of the run is not held to its
figures."""
import contextlib
import io
import pathlib
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "bench" / "arm"))
import arm_counts  # noqa: E402

GOALS = """\
ours to floor | ours | floor | 1.20
ours to peer | ours | peer | 0.50
"""


def write_program(results, program, figures):
    """FIGURES: {name: {function: instructions or (instructions, stores) per
    operation}}, written as the program and the plugin would for n = 10; the
    region's totals are its functions' sums plus a few of the marks'."""
    listing, report = [], []
    for region, (name, functions) in enumerate(figures.items()):
        counts = {f: c if isinstance(c, tuple) else (c, 0) for f, c in functions.items()}
        once, twice = 2 * region, 2 * region + 1
        listing.append(f"figure {once} {twice} 10 {name}")
        for number, iterations in ((once, 10), (twice, 20)):
            insns = sum(c[0] for c in counts.values()) * iterations + 7
            stores = sum(c[1] for c in counts.values()) * iterations + 1
            report.append(f"region {number} thread 0 insns {insns} loads 0 stores {stores}")
            report += [f"  {c[0] * iterations} 0 {c[1] * iterations} {f}" for f, c in counts.items()]
    (results / f"{program}.figures").write_text("\n".join(listing) + "\n")
    (results / f"{program}.report").write_text("\n".join(report) + "\n")


class Gate(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp())
        self.results = self.dir / "results"
        self.results.mkdir()
        self.goals = self.dir / "goals.txt"
        self.goals.write_text(GOALS)
        self.baseline = self.dir / "baseline.json"
        write_program(self.results, "lib", {"ours": {"ours_body": (100, 4)}, "floor": {"floor_body": 90}})
        write_program(self.results, "peers", {"peer": {"peer_body": 150}})
        self.run_command("baseline", str(self.results), str(self.baseline), str(self.goals))

    def tearDown(self):
        shutil.rmtree(self.dir)

    def run_command(self, *argv):
        output = io.StringIO()
        sys.argv = ["arm_counts.py", *argv]
        with contextlib.redirect_stdout(output):
            try:
                arm_counts.main()
                code = 0
            except SystemExit as exit_:
                code = exit_.code or 0
        return code, output.getvalue()

    def check(self):
        return self.run_command("check", str(self.results), str(self.baseline), str(self.goals), "--label", "t")

    def test_unchanged_counts_pass(self):
        self.assertEqual(self.check()[0], 0)

    def test_a_rise_of_one_percent_passes(self):
        write_program(self.results, "lib", {"ours": {"ours_body": (101, 4)}, "floor": {"floor_body": 90}})
        self.assertEqual(self.check()[0], 0)

    def test_a_larger_rise_fails_and_says_where(self):
        write_program(self.results, "lib",
                      {"ours": {"ours_body": (100, 4), "new_helper": 2}, "floor": {"floor_body": 90}})
        code, output = self.check()
        self.assertEqual(code, 1)
        self.assertIn("ours: 102 instructions per operation, 2.0 % above the baseline 100", output)
        self.assertIn("new_helper: 2 (baseline 0)", output)

    def test_a_rise_in_stores_fails_and_names_the_function_that_stores(self):
        # Fewer instructions, but a stack frame's stores more in a helper.
        write_program(self.results, "lib",
                      {"ours": {"ours_body": (60, 4), "spilling_helper": (20, 3)}, "floor": {"floor_body": 90}})
        code, output = self.check()
        self.assertEqual(code, 1)
        self.assertIn("ours: 7 stores per operation, 75.0 % above the baseline 4", output)
        self.assertIn("spilling_helper: 3 (baseline 0)", output)

    def test_a_met_goal_missed_fails(self):
        # 1.25 x the floor, against at most 1.20, but within 1 % of nothing:
        # the floor fell instead.
        write_program(self.results, "lib", {"ours": {"ours_body": (100, 4)}, "floor": {"floor_body": 80}})
        code, output = self.check()
        self.assertEqual(code, 1)
        self.assertIn("ours: goal of at most 1.20 x floor missed (1.250", output)

    def test_a_goal_never_met_does_not_fail(self):
        # ours / peer goes from 0.67 to 0.83 against at most 0.50: missed
        # before, missed now, and no count rose.
        write_program(self.results, "peers", {"peer": {"peer_body": 120}})
        self.assertEqual(self.check()[0], 0)

    def test_a_program_left_out_is_not_checked(self):
        (self.results / "peers.figures").unlink()
        (self.results / "peers.report").unlink()
        self.assertEqual(self.check()[0], 0)

    def test_a_figure_gone_from_a_program_that_ran_fails(self):
        write_program(self.results, "lib", {"ours": {"ours_body": (100, 4)}})
        code, output = self.check()
        self.assertEqual(code, 1)
        self.assertIn("floor: no longer counted", output)


if __name__ == "__main__":
    unittest.main()
