"""The wine suite's modules; win/wine_suite.py runs them. They import the
model and the reporter the DOSBox suite shares (tests/suites/), which
wine_suite.py puts on the path first."""
