"""The checks of one browser-side run: a line per check as it goes, and the
summary line that scripts/test reads ("NAME: N passed, M failed")."""


class CheckList:
    def __init__(self, name):
        self.name = name
        self.results = []

    def check(self, what, passed, detail=""):
        self.results.append(bool(passed))
        print(f"{'ok' if passed else 'FAILED'}: {what}" + (f" ({detail})" if detail else ""),
              flush=True)
        return passed

    def finish(self):
        """Prints the summary; the exit status: 0 only when checks ran and all passed."""
        passed = sum(self.results)
        print(f"{self.name}: {passed} passed, {len(self.results) - passed} failed")
        return 0 if self.results and all(self.results) else 1
