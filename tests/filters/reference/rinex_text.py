"""Reading helpers shared by the RINEX reference scripts of this folder."""
import calendar
import gzip

WEEK = 604800
GPS_EPOCH = calendar.timegm((1980, 1, 6, 0, 0, 0))


def open_text(path):
    """A RINEX file, plain or gzip-compressed, as ASCII text."""
    if path.endswith(".gz"):
        return gzip.open(path, "rt", encoding="ascii", errors="replace")
    return open(path, "r", encoding="ascii", errors="replace")


def gps_seconds(y, mo, d, h, mi, s):
    """GPS seconds since 1980-01-06 of a calendar time on the GPS time scale."""
    return calendar.timegm((y, mo, d, h, mi, 0)) - GPS_EPOCH + s


def num(text):
    """A RINEX number field (Fortran D exponents allowed); blank reads as 0."""
    text = text.strip().replace("D", "E").replace("d", "e")
    return float(text) if text else 0.0
