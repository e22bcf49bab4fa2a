#!/usr/bin/env python3
"""Reference satellite positions, clocks and group delays of broadcast records.

Written from the public interface documents:
  GPS        IS-GPS-200 20.3.3.3.3 (clock, group delay), 20.3.3.4.3 table 20-IV
             (LNAV orbit), 20.3.3.5.2.1 and 20.3.3.5.2.3 (almanac orbit and
             clock), 30.3.3.1.3 table 30-II (CNAV orbit), 30.3.3.3.1.1 (ISCs)
  QZSS       IS-QZSS-PNT 4.1 (the GPS algorithms; almanac reference values
             e = 0.06, i = 0.25 semicircles for the quasi-zenith orbit)
  Galileo    OS SIS ICD 5.1.1 (orbit), 5.1.3 and 5.1.5 (clock, BGD), 5.1.10
             (almanac)
  BeiDou     BDS-SIS-ICD 5.2.4.10 (clock, TGD), 5.2.4.12 (orbit, GEO rotation),
             5.2.4.16 (almanac)
  GLONASS    ICD A.3.1.2 (orbit integration by 4th-order Runge-Kutta)
  SBAS       RTCA DO-229 A.4.4.11 (GEO position and clock)
with the numbers of the engine's model constants (each the document's value).
Where the documents leave a choice open it takes the engine's: the full week
of an almanac is the one congruent to its broadcast bits nearest the current
week; GLONASS integrates in steps of 80 s (the last one shorter) and serves
|t - tb| < 1,920 s, and again in steps of 1 s for comparison; an SBAS almanac
extrapolates with its velocity up to 1,800 s after t0; the E5 AltBOC and the
E1-A/E6-A group delays follow the engine's table.

It reads the RINEX navigation files of ../shared/data/rinex and a few typed
records (BeiDou, almanacs, GPS CNAV and group-delay variants), and writes one
table: the records' fields as the navigation store holds them (single
precision where the record is single precision, every float written exactly
as a hex float), then per record the positions over its span, the clock bias
and drift, and the group delay of each signal type.

  orbit_reference.py OUTPUT        writes the table to OUTPUT (- for stdout)
  orbit_reference.py --fit OUTPUT  writes the derivative table (below) of a
                                   selection of the records

Lines of the table (times are GPS seconds, whole or half):
  R id type constellation name=value ...   a record (ints decimal, floats hex)
  P id t x y z        position (m), GLONASS by the 80-s step schedule
  Q id t x y z        GLONASS position by 1-s steps
  F id t              no position: beyond the GLONASS integration range
  C id t bias drift   clock bias (m) and drift (m/s)
  D id signal delay   group delay (m) of a signal type 0-33
  W id t week         the full almanac week resolved at t

Lines of the derivative table, every 10 s over each record's span (every
60 s over the +-3 days of an almanac), for a typed record of each orbit model
and variant and a spread of up to six records of each file:
  V id t x y z vx vy vz ax ay az
      position (m) at t, velocity (m/s) and acceleration (m/s^2) as central
      differences of the positions at t - 0.5 s, t and t + 0.5 s; GLONASS
      positions by 1-s steps (a last half step for t +- 0.5 s), within
      |t - tb| <= 1,900 s
"""

import datetime
import gzip
import math
import os
import struct
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
RINEX = os.path.join(ROOT, "..", "shared", "data", "rinex")

SECONDS_PER_WEEK = 604800
PI = 3.1415926535898  # IS-GPS-200 20.3.3.4.3: semicircles to radians
C = 299792458.0  # m/s

GM_GPS = 3.986005e14  # IS-GPS-200 table 20-IV, IS-QZSS-PNT
OMEGA_E_GPS = 7.2921151467e-5  # IS-GPS-200 table 20-IV, Galileo OS SIS ICD 5.1.1
SQRT_GM_GAL = 19964980.385665298  # sqrt(3.986004418e14), Galileo OS SIS ICD 5.1.1
GM_BDS = 3.986004418e14  # BDS-SIS-ICD 5.2.4.10 (CGCS2000)
OMEGA_E_BDS = 7.292115e-5
BDS_WEEK0 = 1356  # GPS week of BeiDou week 0 (BDS-SIS-ICD 5.2.4.1)
BDS_OFFSET = 14.0  # GPS time - BeiDou time, s

GAL_SQRT_A_NOMINAL = 5440.588203494177  # sqrt(29,600,000 m), OS SIS ICD 5.1.10

GLO_GM = 398600.44  # km^3/s^2, GLONASS ICD A.3.1.2
GLO_AE = 6378.136  # km
GLO_J2 = 1082625.7e-9
GLO_OMEGA = 7.292115e-5  # rad/s
GLO_STEP = 80.0  # s, the engine's integration step
GLO_LIMIT = 1900.0  # s of elapsed time before the last step

SBAS_ALMANAC_EXTRAPOLATION = 1800.0  # s

UNKNOWN = -2e10


def f32(x):
    """The single-precision value of x (round to nearest)."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


UNKNOWN_F = f32(UNKNOWN)
GAL_ALMANAC_INCLINATION = f32(56.0 / 180.0)  # semicircles, single precision

# Carrier frequencies (Hz): IS-GPS-200 3.3.1.1, OS SIS ICD 2.4, BDS-SIS-ICD 4.2.
F_L1 = 1575.42e6
F_L2 = 1227.6e6
F_E5A = 1176.45e6
F_E5B = 1207.14e6
F_E6 = 1278.75e6

# Signal types of the engine's signal table.
GPS_L1CA, GPS_L1P, GPS_L2P, GPS_L2C, GPS_L5 = 0, 1, 2, 3, 4
QZS_L1CA, QZS_L2C = 6, 7
GLO_L1CA, GLO_L1P, GLO_L2P, GLO_L2CA = 8, 9, 10, 11
GAL_E1A, GAL_E1BC, GAL_E6A, GAL_E5A, GAL_E5B, GAL_E5 = 16, 17, 18, 20, 21, 22
BDS_B1I, BDS_B2I, BDS_B3I = 28, 29, 30
SIGNAL_TYPES = 34


# --- time ------------------------------------------------------------------------

GPS_ZERO = datetime.datetime(1980, 1, 6)


def gps_seconds(year, month, day, hour, minute, second):
    if year < 80:
        year += 2000
    elif year < 100:
        year += 1900
    whole = int(second)
    delta = datetime.datetime(year, month, day, hour, minute, whole) - GPS_ZERO
    return delta.days * 86400 + delta.seconds + (second - whole)


def week_and_tow(t):
    week = int(t // SECONDS_PER_WEEK)
    return week, t - week * SECONDS_PER_WEEK


# --- RINEX navigation files --------------------------------------------------------

def number(text):
    text = text.strip().replace("D", "E").replace("d", "e")
    return float(text) if text else 0.0


def read_records(name):
    """(system letter, PRN, epoch fields, values) of each record of a file, in
    file order; a record whose numbers do not parse is None."""
    path = os.path.join(RINEX, name)
    opener = gzip.open if name.endswith(".gz") else open
    with opener(path, "rt") as f:
        lines = f.read().splitlines()
    version = float(lines[0][:9])
    file_system = lines[0][40] if version >= 3 else {"N": "G", "G": "R", "E": "E"}[lines[0][20]]
    body = lines[[i for i, l in enumerate(lines) if "END OF HEADER" in l][0] + 1:]
    records = []
    i = 0
    while i < len(body):
        line = body[i]
        if not line.strip():
            i += 1
            continue
        if version >= 3:
            system, prn, head, first, column = line[0], int(line[1:3]), line[4:23], 23, 4
        else:
            system, prn, head, first, column = file_system, int(line[0:2]), line[3:22], 22, 3
        extra = 3 if system in "RS" else 7
        try:
            parts = head.split()
            epoch = [int(p) for p in parts[:5]] + [float(parts[5])]
            values = [number(line[first + 19 * k:first + 19 * (k + 1)]) for k in range(3)]
            for row in body[i + 1:i + 1 + extra]:
                values += [number(row[column + 19 * k:column + 19 * (k + 1)]) for k in range(4)]
            records.append((system, prn, epoch, values))
        except ValueError:
            records.append(None)
        i += 1 + extra
    return records


# --- records ------------------------------------------------------------------------

class Record:
    """A store record: its type, constellation code and fields (name -> (kind, value))."""

    def __init__(self, rid, rtype, constellation):
        self.id = rid
        self.type = rtype
        self.constellation = constellation
        self.fields = {}

    def set(self, name, kind, value):
        if kind == "f32":
            value = f32(value)
        elif kind != "f64":
            value = int(value)
        self.fields[name] = (kind, value)

    def __getitem__(self, name):
        return self.fields[name][1]

    def copy(self, rid):
        r = Record(rid, self.type, self.constellation)
        r.fields = dict(self.fields)
        return r

    def line(self):
        out = ["R", self.id, self.type, str(self.constellation)]
        for name, (kind, value) in self.fields.items():
            out.append(f"{name}={value.hex() if kind in ('f32', 'f64') else value}")
        return " ".join(out)


def kepler_fields(r, v, sqrt_a, a0_single=False):
    """Orbit fields of a GPS/Galileo/QZSS/BeiDou ephemeris from RINEX values
    (radians become semicircles)."""
    r.set("SQRT_A", "f64", sqrt_a)
    r.set("DEL_N", "f32", v[5] / math.pi)
    r.set("M_0", "f64", v[6] / math.pi)
    r.set("C_uc", "f32", v[7])
    r.set("e", "f64", v[8])
    r.set("C_us", "f32", v[9])
    r.set("t_oe", "u32", v[11])
    r.set("C_ic", "f32", v[12])
    r.set("OMEGA_0", "f64", v[13] / math.pi)
    r.set("C_is", "f32", v[14])
    r.set("i_0", "f64", v[15] / math.pi)
    r.set("C_rc", "f32", v[16])
    r.set("omega", "f64", v[17] / math.pi)
    r.set("OMEGADOT", "f32", v[18] / math.pi)
    r.set("IDOT", "f32", v[19] / math.pi)
    r.set("C_rs", "f32", v[4])


def clock_fields(r, epoch, v, af0_kind):
    """Clock polynomial and the weeks of toc and toe of a GPS-like record."""
    toc_week, toc = week_and_tow(gps_seconds(*epoch))
    r.set("t_oc", "u32", toc)
    r.set("a_f2", "f32", v[2])
    r.set("a_f1", "f32", v[1])
    r.set("a_f0", af0_kind, v[0])
    r.set("WNt_oe", "u16", v[21])
    r.set("WNt_oc", "u16", toc_week)


def gps_record(rid, prn, epoch, v):
    r = Record(rid, "GPSEph", 0)
    r.set("SVID", "u8", prn)
    r.set("kind", "u8", 5)
    r.set("IODE", "u8", v[3])
    kepler_fields(r, v, v[10])
    r.set("A_DOT", "f64", 0.0)
    r.set("DEL_N_DOT", "f32", 0.0)
    clock_fields(r, epoch, v, "f64")
    r.set("T_gd", "f32", v[25])
    for name in ("ISC_L1CA", "ISC_L2C", "ISC_L5I5", "ISC_L5Q5"):
        r.set(name, "f32", UNKNOWN)
    return r


def qzs_record(rid, prn, epoch, v):
    r = Record(rid, "QZSEph", 5)
    r.set("PRN", "u8", 200 + prn)
    kepler_fields(r, v, v[10])
    clock_fields(r, epoch, v, "f32")
    r.set("T_gd", "f32", v[25])
    return r


def gal_record(rid, prn, epoch, v):
    fnav = int(v[20]) & 2 != 0  # data sources: bit 1 F/NAV
    r = Record(rid, "GALEph", 1)
    r.set("SVID", "u8", 70 + prn)
    r.set("Source", "u8", 16 if fnav else 2)
    r.set("IODnav", "u16", v[3])
    kepler_fields(r, v, v[10])
    clock_fields(r, epoch, v, "f64")
    # F/NAV carries BGD(E1,E5a) only, I/NAV both (OS SIS ICD 4.2).
    r.set("BGD_L1E5a", "f32", v[25])
    r.set("BGD_L1E5b", "f32", UNKNOWN if fnav else v[26])
    r.set("BGD_L1AE6A", "f32", UNKNOWN)
    return r


def glo_record(rid, prn, epoch, v, leap_seconds):
    # The RINEX epoch is tb in UTC; the record holds it in GPS time. The file
    # holds -tau_n and +gamma_n.
    week, tb = week_and_tow(gps_seconds(*epoch) + leap_seconds)
    r = Record(rid, "GLOEph", 3)
    r.set("SVID", "u8", 37 + prn)
    r.set("freqNr", "u8", int(v[10]) + 8)
    r.set("x", "f64", v[3])
    r.set("y", "f64", v[7])
    r.set("z", "f64", v[11])
    r.set("dx", "f32", v[4])
    r.set("dy", "f32", v[8])
    r.set("dz", "f32", v[12])
    r.set("ddx", "f32", v[5])
    r.set("ddy", "f32", v[9])
    r.set("ddz", "f32", v[13])
    r.set("gamma", "f32", v[1])
    r.set("tau", "f32", -v[0])
    r.set("dtau", "f32", UNKNOWN)
    r.set("t_oe", "u32", tb)
    r.set("WNt_oe", "u16", week)
    return r


def geo_record(rid, prn, epoch, v):
    r = Record(rid, "GEOEph", 2)
    r.set("PRN", "u8", 100 + prn)
    r.set("t0", "u32", gps_seconds(*epoch))
    for k, axis in enumerate("XYZ"):
        r.set(f"{axis}G", "f64", v[3 + 4 * k] * 1000.0)
        r.set(f"{axis}Gdot", "f64", v[4 + 4 * k] * 1000.0)
        r.set(f"{axis}Gdotdot", "f64", v[5 + 4 * k] * 1000.0)
    r.set("aGf0", "f32", v[0])
    r.set("aGf1", "f32", v[1])
    return r


FILES = [
    # file, systems taken, GLONASS leap seconds (UTC -> GPS)
    ("brdc2800.15n", "G", 0),
    ("demo_nav3.17n", "G", 0),
    ("spare_filled_nav3.rnx", "G", 0),
    ("ceda2100.18e", "E", 0),
    ("galileo3.15n", "E", 0),
    ("BRDC00IGS_R_20201360000_01D_MN.rnx", "E", 0),
    ("CEDA00USA_R_20182100000_01D_MN.rnx.gz", "E", 0),
    ("p1462100.18g", "R", 18),
    ("qzss_nav3.14n", "J", 0),
    ("minimal3.10n", "S", 0),
]


def file_records():
    out = []
    left_out = []
    for name, systems, leap in FILES:
        for n, rec in enumerate(read_records(name), 1):
            rid = f"{name}#{n}"
            if rec is None:
                left_out.append(rid)
                continue
            system, prn, epoch, v = rec
            if system not in systems:
                continue
            if system == "G":
                out.append(gps_record(rid, prn, epoch, v))
            elif system == "E":
                out.append(gal_record(rid, prn, epoch, v))
            elif system == "R":
                out.append(glo_record(rid, prn, epoch, v, leap))
            elif system == "J":
                out.append(qzs_record(rid, prn, epoch, v))
            elif system == "S":
                out.append(geo_record(rid, prn, epoch, v))
    return out, left_out


# --- typed records -------------------------------------------------------------------

def bds_ephemeris(rid, prn, sqrt_a, e, i0, omega0, omega, m0, toe_gps_week, toe):
    r = Record(rid, "BDSEph", 4)
    r.set("PRN", "u8", prn)
    r.set("SQRT_A", "f64", sqrt_a)
    r.set("e", "f64", e)
    r.set("i_0", "f64", i0)
    r.set("OMEGA_0", "f64", omega0)
    r.set("omega", "f64", omega)
    r.set("M_0", "f64", m0)
    r.set("DEL_N", "f32", 1.2e-9)
    r.set("OMEGADOT", "f32", -2.1e-9)
    r.set("IDOT", "f32", 1.5e-11)
    r.set("C_uc", "f32", 2.3e-6)
    r.set("C_us", "f32", 8.1e-6)
    r.set("C_rc", "f32", 210.5)
    r.set("C_rs", "f32", 55.25)
    r.set("C_ic", "f32", -4.7e-8)
    r.set("C_is", "f32", 1.2e-7)
    r.set("t_oe", "u32", toe)
    r.set("t_oc", "u32", toe)
    r.set("a_f0", "f32", -3.1e-4)
    r.set("a_f1", "f32", 4.6e-11)
    r.set("a_f2", "f32", 1.1e-20)
    r.set("T_GD1", "f32", 5.3e-9)
    r.set("T_GD2", "f32", -2.1e-9)
    r.set("WNt_oe", "u16", toe_gps_week)
    r.set("WNt_oc", "u16", toe_gps_week)
    return r


def typed_records(files):
    out = []
    # BeiDou: GEO C01, IGSO C06, MEO C11 (BDS week 700 = GPS week 2056).
    out.append(bds_ephemeris("typed:bds-geo", 161, 6493.4512, 0.00041, 0.0052, -0.42, 0.71, 0.33, 2056, 345600))
    out.append(bds_ephemeris("typed:bds-igso", 166, 6493.2874, 0.0068, 0.3057, 0.61, -0.62, -0.81, 2056, 345600))
    out.append(bds_ephemeris("typed:bds-meo", 171, 5282.6235, 0.0021, 0.3049, -0.17, 0.08, 0.57, 2056, 345600))
    # The GEO elements taken as a medium-orbit satellite: no GEO rotation.
    geo_as_meo = out[0].copy("typed:bds-geo-as-meo")
    geo_as_meo.set("PRN", "u8", 171)
    out.append(geo_as_meo)

    by_id = {r.id: r for r in files}
    gps = by_id["brdc2800.15n#1"]
    # GPS CNAV (kind 7): rates of A and delta n, group delays with and without ISCs.
    cnav = gps.copy("typed:gps-cnav")
    cnav.set("kind", "u8", 7)
    cnav.set("IODE", "u8", 255)  # none in CNAV
    cnav.set("A_DOT", "f64", 0.0123)
    cnav.set("DEL_N_DOT", "f32", 2.5e-14)
    cnav.set("T_gd", "f32", -1.1641532182693481e-08)
    cnav.set("ISC_L1CA", "f32", 2.9103830456733704e-10)
    cnav.set("ISC_L2C", "f32", -1.4551915228366852e-09)
    cnav.set("ISC_L5I5", "f32", 3.4924596548080444e-09)
    cnav.set("ISC_L5Q5", "f32", 3.7834979593753815e-09)
    out.append(cnav)
    cnav_no_isc = cnav.copy("typed:gps-cnav-no-isc")
    for name in ("ISC_L1CA", "ISC_L2C", "ISC_L5I5", "ISC_L5Q5"):
        cnav_no_isc.set(name, "f32", UNKNOWN)
    out.append(cnav_no_isc)
    cnav_no_tgd = cnav.copy("typed:gps-cnav-no-tgd")
    cnav_no_tgd.set("T_gd", "f32", UNKNOWN)
    out.append(cnav_no_tgd)

    # Galileo group-delay variants of a file record.
    gal = by_id["ceda2100.18e#1"]
    only_e5a = gal.copy("typed:gal-only-e5a")
    only_e5a.set("BGD_L1E5b", "f32", UNKNOWN)
    out.append(only_e5a)
    only_e6 = gal.copy("typed:gal-only-e1a-e6a")
    only_e6.set("BGD_L1E5a", "f32", UNKNOWN)
    only_e6.set("BGD_L1E5b", "f32", UNKNOWN)
    only_e6.set("BGD_L1AE6A", "f32", -4.190951585769653e-09)
    out.append(only_e6)
    no_bgd = only_e6.copy("typed:gal-no-bgd")
    no_bgd.set("BGD_L1AE6A", "f32", UNKNOWN)
    out.append(no_bgd)

    # GLONASS with the L1/L2 delay difference.
    glo = by_id["p1462100.18g#1"].copy("typed:glo-dtau")
    glo.set("dtau", "f32", -2.7939677238464355e-09)
    out.append(glo)

    out += typed_almanacs()
    return out


def gps_layout_almanac(rid, constellation, prn, week, toa, e, delta_i, omega_dot, sqrt_a, omega0, omega, m0,
                       af0, af1):
    r = Record(rid, "GPSAlm", constellation)
    r.set("PRN", "u8", prn)
    r.set("e", "f32", e)
    r.set("t_oa", "i32", toa)
    r.set("delta_i", "f32", delta_i)
    r.set("OMEGADOT", "f32", omega_dot)
    r.set("SQRT_A", "f32", sqrt_a)
    r.set("OMEGA_0", "f32", omega0)
    r.set("omega", "f32", omega)
    r.set("M_0", "f32", m0)
    r.set("a_f1", "f32", af1)
    r.set("a_f0", "f32", af0)
    r.set("WN_a", "u8", week % 256)
    r.full_week = week
    return r


def gal_almanac(rid, week, toa):
    r = Record(rid, "GALAlm", 1)
    r.set("SVID", "u8", 83)
    r.set("e", "f32", 0.000213623046875)
    r.set("t_oa", "i32", toa)
    r.set("delta_i", "f32", -0.0044097900390625)
    r.set("OMEGADOT", "f32", -1.7826096154749393e-09)
    r.set("delta_SQRT_A", "f32", 0.0234375)
    r.set("OMEGA_0", "f32", -0.69451904296875)
    r.set("omega", "f32", 0.2110595703125)
    r.set("M_0", "f32", 0.9420166015625)
    r.set("a_f1", "f32", -5.4569682106375694e-12)
    r.set("a_f0", "f32", 0.00029277801513671875)
    r.set("WNa", "u8", week % 4)
    r.set("almSVID", "u8", 83)
    r.full_week = week
    return r


def bds_almanac(rid, prn, bds_week, toa, sqrt_a, e, delta_i):
    r = Record(rid, "BDSAlm", 4)
    r.set("PRN", "u8", prn)
    r.set("WN_a", "u8", bds_week % 256)
    r.set("t_oa", "u32", toa)
    r.set("SQRT_A", "f32", sqrt_a)
    r.set("e", "f32", e)
    r.set("omega", "f32", 0.1875)
    r.set("M_0", "f32", -0.40625)
    r.set("OMEGA_0", "f32", 0.7421875)
    r.set("OMEGADOT", "f32", -2.0e-9)
    r.set("delta_i", "f32", delta_i)
    r.set("a_f0", "f32", -1.9073486328125e-4)
    r.set("a_f1", "f32", 3.637978807091713e-12)
    r.full_week = bds_week
    return r


def geo_almanac(rid):
    r = Record(rid, "GEOAlm", 2)
    r.set("PRN", "u8", 135)
    r.set("t_oa", "u32", 2056 * SECONDS_PER_WEEK + 345600)
    r.set("XG", "f64", -36293800.0)
    r.set("YG", "f64", -21039400.0)
    r.set("ZG", "f64", 26000.0)
    r.set("XGdot", "f64", 10.0)
    r.set("YGdot", "f64", -20.0)
    r.set("ZGdot", "f64", 60.0)
    r.full_week = 2056
    return r


def typed_almanacs():
    out = []
    def gps(rid, week, toa):
        return gps_layout_almanac(rid, 0, 1, week, toa, 0.0047512054443359375, 0.00646209716796875,
                                  -2.5612942408770323e-09, 5153.65234375, 0.628842830657959,
                                  0.15459632873535156, -0.033939361572265625, 1.8715858459472656e-06,
                                  7.275957614183426e-12)

    out.append(gps("typed:gps-alm", 1865, 405504))
    # Week rules: almanac week 200 and 24 seen in week 2200, Galileo 1 in week 1000.
    out.append(gps("typed:gps-alm-w200", 2248, 61440))
    out.append(gps("typed:gps-alm-w24", 2328, 61440))
    out.append(gal_almanac("typed:gal-alm", 2012, 10800))
    out.append(gal_almanac("typed:gal-alm-w1", 1001, 10800))
    out.append(bds_almanac("typed:bds-alm-meo", 171, 700, 348160, 5282.625, 0.00199127197265625, 0.0048828125))
    out.append(bds_almanac("typed:bds-alm-geo", 161, 700, 348160, 6493.4375, 0.000408172607421875,
                           0.00518798828125))
    out.append(bds_almanac("typed:bds-alm-w200", 171, 200 + 256 * 3, 348160, 5282.625, 0.00199127197265625,
                           0.0048828125))
    # QZSS quasi-zenith J01 (e and i relative to 0.06 and 0.25 semicircles) and
    # geostationary J07 (relative to 0).
    out.append(gps_layout_almanac("typed:qzs-alm", 5, 201, 1792, 208896, 0.0154266357421875, 0.0128173828125,
                                  -1.6643805429339409e-09, 6493.375, -0.29302978515625, -0.5009765625,
                                  0.241302490234375, 3.318786621094e-04, -1.8189894035458565e-11))
    out.append(gps_layout_almanac("typed:qzs-alm-geo", 5, 207, 1792, 208896, 0.000213623046875,
                                  0.0005035400390625, -1.5e-09, 6493.375, 0.5, 0.25, 0.125, 1.2e-5, 0.0))
    # GLONASS in the GPS almanac layout (a_f0 holds tau).
    out.append(gps_layout_almanac("typed:glo-alm", 3, 45, 2012, 0, 0.00054931640625, 0.0508453369140625,
                                  -2.6e-09, 5050.96875, 0.3424072265625, -0.4404296875, 0.8121337890625,
                                  -6.0558319091796875e-05, 0.0))
    out.append(geo_almanac("typed:geo-alm"))
    return out


# --- models ---------------------------------------------------------------------------

def solve_kepler(m, e):
    ek = m
    for _ in range(30):
        step = (m - ek + e * math.sin(ek)) / (1.0 - e * math.cos(ek))
        ek += step
        if abs(step) <= 1e-14:
            break
    return ek


def anomalies(mk, e):
    """Eccentric and true anomaly of mean anomaly mk."""
    ek = solve_kepler(mk, e)
    return ek, math.atan2(math.sqrt(1.0 - e * e) * math.sin(ek), math.cos(ek) - e)


def to_ecef(r, u, i, node):
    """Orbital-plane position (r, u) rotated by the inclination and the node."""
    x, y = r * math.cos(u), r * math.sin(u)
    return (x * math.cos(node) - y * math.cos(i) * math.sin(node),
            x * math.sin(node) + y * math.cos(i) * math.cos(node),
            y * math.sin(i))


def kepler_ephemeris(rec, t):
    """IS-GPS-200 table 20-IV / 30-II, OS SIS ICD 5.1.1, BDS-SIS-ICD 5.2.4.12."""
    c = rec.constellation
    toe_time = rec["WNt_oe"] * SECONDS_PER_WEEK + rec["t_oe"]
    if c == 4:
        toe_time += BDS_OFFSET
    tk = t - toe_time
    a0 = rec["SQRT_A"] ** 2
    if c == 1:
        n0 = SQRT_GM_GAL / (a0 * rec["SQRT_A"])
    elif c == 4:
        n0 = math.sqrt(GM_BDS / a0 ** 3)
    else:
        n0 = math.sqrt(GM_GPS / a0 ** 3)
    if rec.type == "GPSEph":
        a = a0 + rec["A_DOT"] * tk
        n = n0 + (rec["DEL_N"] + 0.5 * rec["DEL_N_DOT"] * tk) * PI
    else:
        a = a0
        n = n0 + rec["DEL_N"] * PI
    mk = rec["M_0"] * PI + n * tk
    e = rec["e"]
    ek, nu = anomalies(mk, e)
    phi = nu + rec["omega"] * PI
    s2, c2 = math.sin(2 * phi), math.cos(2 * phi)
    u = phi + rec["C_us"] * s2 + rec["C_uc"] * c2
    r = a * (1.0 - e * math.cos(ek)) + rec["C_rs"] * s2 + rec["C_rc"] * c2
    i = (rec["i_0"] + rec["IDOT"] * tk) * PI + rec["C_is"] * s2 + rec["C_ic"] * c2
    if c == 4:
        we = OMEGA_E_BDS
        if 161 <= rec["PRN"] <= 165:
            # GEO: inertial node, then Rz(we tk) Rx(-5 degrees).
            node = rec["OMEGA_0"] * PI + rec["OMEGADOT"] * PI * tk - we * rec["t_oe"]
            x, y, z = to_ecef(r, u, i, node)
            f = -5.0 * math.pi / 180.0
            y1 = math.cos(f) * y + math.sin(f) * z
            z1 = -math.sin(f) * y + math.cos(f) * z
            g = we * tk
            return (math.cos(g) * x + math.sin(g) * y1, -math.sin(g) * x + math.cos(g) * y1, z1)
    else:
        we = OMEGA_E_GPS
    node = rec["OMEGA_0"] * PI + (rec["OMEGADOT"] * PI - we) * tk - we * rec["t_oe"]
    return to_ecef(r, u, i, node)


def nearest_week(current, low_bits, modulus):
    """The week congruent to low_bits modulo `modulus` in (current - modulus/2, current + modulus/2]."""
    week = current - (current - low_bits) % modulus
    if week <= current - modulus // 2:
        week += modulus
    return week


def almanac_reference(rec, t):
    """(full week, reference time) of an almanac at time t."""
    current = int(t / SECONDS_PER_WEEK)
    if rec.type == "GALAlm":
        week = nearest_week(current, rec["WNa"], 4)
        return week, week * SECONDS_PER_WEEK + rec["t_oa"]
    if rec.type == "BDSAlm":
        week = nearest_week(current - BDS_WEEK0, rec["WN_a"], 256)
        return week, (week + BDS_WEEK0) * SECONDS_PER_WEEK + rec["t_oa"] + BDS_OFFSET
    week = nearest_week(current, rec["WN_a"], 256)
    return week, week * SECONDS_PER_WEEK + rec["t_oa"]


def kepler_almanac(rec, t):
    """IS-GPS-200 20.3.3.5.2.1, IS-QZSS-PNT, OS SIS ICD 5.1.10, BDS-SIS-ICD 5.2.4.16."""
    _, ref = almanac_reference(rec, t)
    tk = t - ref
    e = rec["e"]
    if rec.type == "GALAlm":
        sqrt_a = GAL_SQRT_A_NOMINAL + rec["delta_SQRT_A"]
        a = sqrt_a * sqrt_a
        n0 = SQRT_GM_GAL / (a * sqrt_a)
        i_ref = GAL_ALMANAC_INCLINATION
        we = OMEGA_E_GPS
    elif rec.type == "BDSAlm":
        a = rec["SQRT_A"] ** 2
        n0 = math.sqrt(GM_BDS / a ** 3)
        i_ref = 0.0 if 161 <= rec["PRN"] <= 165 else 0.30
        we = OMEGA_E_BDS
    else:
        a = rec["SQRT_A"] ** 2
        n0 = math.sqrt(GM_GPS / a ** 3)
        we = OMEGA_E_GPS
        i_ref = 0.30
        if rec.constellation == 5:
            geo = rec["PRN"] == 207
            i_ref = 0.0 if geo else 0.25
            e = e if geo else e + 0.06
    mk = rec["M_0"] * PI + n0 * tk
    ek, nu = anomalies(mk, e)
    u = nu + rec["omega"] * PI
    r = a * (1.0 - e * math.cos(ek))
    i = (rec["delta_i"] + i_ref) * PI
    node = rec["OMEGA_0"] * PI + (rec["OMEGADOT"] * PI - we) * tk - we * rec["t_oa"]
    return to_ecef(r, u, i, node)


def glo_rates(s, acc):
    """GLONASS ICD A.3.1.2: time derivative of (x, y, z, vx, vy, vz) in km, km/s."""
    x, y, z, vx, vy, vz = s
    r2 = x * x + y * y + z * z
    r = math.sqrt(r2)
    mu = GLO_GM / (r2 * r)
    j = 1.5 * GLO_J2 * GLO_GM * GLO_AE ** 2 / (r2 * r2 * r)
    k = 5.0 * z * z / r2
    w2 = GLO_OMEGA * GLO_OMEGA
    return (vx, vy, vz,
            -mu * x - j * x * (1.0 - k) + w2 * x + 2.0 * GLO_OMEGA * vy + acc[0],
            -mu * y - j * y * (1.0 - k) + w2 * y - 2.0 * GLO_OMEGA * vx + acc[1],
            -mu * z - j * z * (3.0 - k) + acc[2])


def rk4(s, acc, h):
    k1 = glo_rates(s, acc)
    k2 = glo_rates([a + 0.5 * h * b for a, b in zip(s, k1)], acc)
    k3 = glo_rates([a + 0.5 * h * b for a, b in zip(s, k2)], acc)
    k4 = glo_rates([a + h * b for a, b in zip(s, k3)], acc)
    return [a + h / 6.0 * (b1 + 2.0 * b2 + 2.0 * b3 + b4) for a, b1, b2, b3, b4 in zip(s, k1, k2, k3, k4)]


def glo_state(rec):
    return ([rec["x"], rec["y"], rec["z"], rec["dx"], rec["dy"], rec["dz"]],
            (rec["ddx"], rec["ddy"], rec["ddz"]))


def glo_80s(rec, t):
    """Steps of 80 s, the last one shorter; None once more than 1900 s have
    been integrated before the last step."""
    dt = t - (rec["WNt_oe"] * SECONDS_PER_WEEK + rec["t_oe"])
    s, acc = glo_state(rec)
    h = GLO_STEP if dt >= 0 else -GLO_STEP
    done = 0.0
    while abs(dt - done) >= abs(h):
        s = rk4(s, acc, h)
        done += h
        if abs(done) > GLO_LIMIT:
            return None
    s = rk4(s, acc, dt - done)
    return tuple(v * 1000.0 for v in s[:3])


def glo_1s(rec, times):
    """Positions at the times by steps of 1 s (a last half step for half seconds)."""
    toe_time = rec["WNt_oe"] * SECONDS_PER_WEEK + rec["t_oe"]
    out = {}
    for sign in (1.0, -1.0):
        wanted = sorted((abs(t - toe_time), t) for t in times if (t - toe_time) * sign >= 0)
        s, acc = glo_state(rec)
        done = 0.0
        for span, t in wanted:
            while done + 1.0 <= span:
                s = rk4(s, acc, sign)
                done += 1.0
            last = s if span == done else rk4(s, acc, sign * (span - done))
            out[t] = tuple(v * 1000.0 for v in last[:3])
    return out


def position(rec, t):
    if rec.type in ("GPSEph", "GALEph", "BDSEph", "QZSEph"):
        return kepler_ephemeris(rec, t)
    if rec.type in ("GPSAlm", "GALAlm", "BDSAlm"):
        return kepler_almanac(rec, t)
    if rec.type == "GLOEph":
        return glo_80s(rec, t)
    if rec.type == "GEOEph":
        dt = t - rec["t0"]
        return tuple(rec[f"{a}G"] + rec[f"{a}Gdot"] * dt + 0.5 * rec[f"{a}Gdotdot"] * dt * dt for a in "XYZ")
    if rec.type == "GEOAlm":
        dt = t - rec["t_oa"]
        if dt > SBAS_ALMANAC_EXTRAPOLATION:
            dt = 0.0
        return tuple(rec[f"{a}G"] + rec[f"{a}Gdot"] * dt for a in "XYZ")
    raise ValueError(rec.type)


def clock(rec, t):
    """Bias (m) and drift (m/s), without the relativistic term."""
    if rec.type in ("GPSEph", "GALEph", "BDSEph", "QZSEph"):
        ref = rec["WNt_oc"] * SECONDS_PER_WEEK + rec["t_oc"] + (BDS_OFFSET if rec.type == "BDSEph" else 0.0)
        dt = t - ref
        af0, af1, af2 = rec["a_f0"], rec["a_f1"], rec["a_f2"]
        return (af0 + af1 * dt + af2 * dt * dt) * C, (af1 + 2.0 * af2 * dt) * C
    if rec.type == "GLOEph":
        dt = t - (rec["WNt_oe"] * SECONDS_PER_WEEK + rec["t_oe"])
        return (-rec["tau"] + rec["gamma"] * dt) * C, rec["gamma"] * C
    if rec.type == "GEOEph":
        return (rec["aGf0"] + rec["aGf1"] * (t - rec["t0"])) * C, rec["aGf1"] * C
    if rec.type == "GEOAlm":
        return 0.0, 0.0
    if rec.type == "GPSAlm" and rec.constellation == 3:
        # GLONASS: tau_n(A) = GLONASS time - satellite time (ICD 4.5).
        return -rec["a_f0"] * C, 0.0
    _, ref = almanac_reference(rec, t)
    return (rec["a_f0"] + rec["a_f1"] * (t - ref)) * C, rec["a_f1"] * C


def present(v):
    return v != UNKNOWN_F


def group_delays(rec):
    """Group delay (m) per signal type: what the signal's clock correction
    subtracts from the broadcast clock."""
    d = [0.0] * SIGNAL_TYPES
    t = rec.type
    if t == "GPSEph":
        gamma = (F_L1 / F_L2) ** 2  # IS-GPS-200 20.3.3.3.3.2
        tgd = rec["T_gd"] if present(rec["T_gd"]) else None
        if tgd is not None:
            d[GPS_L1P] = tgd * C
            d[GPS_L2P] = gamma * tgd * C
        if rec["kind"] == 5:
            if tgd is not None:
                d[GPS_L1CA] = tgd * C
                d[GPS_L2C] = gamma * tgd * C
        elif tgd is not None:
            # IS-GPS-200 30.3.3.3.1.1.1, IS-GPS-705 20.3.3.3.1.2.1 (Q5).
            for signal, isc in ((GPS_L1CA, "ISC_L1CA"), (GPS_L2C, "ISC_L2C"), (GPS_L5, "ISC_L5Q5")):
                if present(rec[isc]):
                    d[signal] = (tgd - rec[isc]) * C
    elif t == "QZSEph":
        if present(rec["T_gd"]):
            d[QZS_L1CA] = rec["T_gd"] * C
            d[QZS_L2C] = (F_L1 / F_L2) ** 2 * rec["T_gd"] * C
    elif t == "GALEph":
        # OS SIS ICD 5.1.5: single-frequency users of the pair the BGD belongs to.
        if present(rec["BGD_L1E5b"]):
            bgd = rec["BGD_L1E5b"]
            d[GAL_E1BC] = bgd * C
            d[GAL_E5B] = d[GAL_E5] = (F_L1 / F_E5B) ** 2 * bgd * C
        elif present(rec["BGD_L1E5a"]):
            bgd = rec["BGD_L1E5a"]
            d[GAL_E1BC] = bgd * C
            d[GAL_E5A] = d[GAL_E5] = (F_L1 / F_E5A) ** 2 * bgd * C
        elif present(rec["BGD_L1AE6A"]):
            bgd = rec["BGD_L1AE6A"]
            d[GAL_E1A] = bgd * C
            d[GAL_E6A] = (F_L1 / F_E6) ** 2 * bgd * C
    elif t == "BDSEph":
        d[BDS_B1I] = rec["T_GD1"] * C
        d[BDS_B2I] = rec["T_GD2"] * C
    elif t == "GLOEph" and present(rec["dtau"]):
        # dtau = t(L2) - t(L1); with gamma = (f1/f2)^2 = (9/7)^2 the delays
        # against the ionosphere-free clock are dtau / (gamma - 1) on L1 and
        # gamma dtau / (gamma - 1) on L2.
        gamma = (9.0 / 7.0) ** 2
        d[GLO_L1CA] = d[GLO_L1P] = rec["dtau"] / (gamma - 1.0) * C
        d[GLO_L2P] = d[GLO_L2CA] = gamma * rec["dtau"] / (gamma - 1.0) * C
    return d


# --- sampling ---------------------------------------------------------------------------

def span(start, stop, step, extra):
    return sorted(set([float(k) for k in range(start, stop + 1, step)] + extra))


EPHEMERIS_OFFSETS = {
    "GPSEph": span(-7200, 7200, 900, [-3599.5, 1234.5]),
    "QZSEph": span(-7200, 7200, 900, [-3599.5, 1234.5]),
    "BDSEph": span(-7200, 7200, 900, [-3599.5, 1234.5]),
    "GALEph": span(-10800, 10800, 1200, [-5399.5, 2345.5]),
    "GLOEph": span(-1900, 1900, 400, [-1919.0, -1899.5, -1000.0, -80.0, -0.5, 1.0, 79.5, 80.0, 1500.5, 1840.0,
                                      1899.5, 1919.0]),
    "GEOEph": span(-3600, 3600, 600, [-1799.5, 1234.5]),
}
ALMANAC_OFFSETS = span(-259200, 259200, 21600, [-129599.5, 1800.0, 1801.0, 77777.5])
GLO_BEYOND = [-1920.0, 1920.0, 2000.0]


def reference_time(rec):
    if rec.type in ("GPSEph", "GALEph", "QZSEph", "GLOEph"):
        return rec["WNt_oe"] * SECONDS_PER_WEEK + rec["t_oe"]
    if rec.type == "BDSEph":
        return rec["WNt_oe"] * SECONDS_PER_WEEK + rec["t_oe"] + BDS_OFFSET
    if rec.type == "GEOEph":
        return float(rec["t0"])
    if rec.type == "GEOAlm":
        return float(rec["t_oa"])
    if rec.type == "BDSAlm":
        return (rec.full_week + BDS_WEEK0) * SECONDS_PER_WEEK + rec["t_oa"] + BDS_OFFSET
    return rec.full_week * SECONDS_PER_WEEK + rec["t_oa"]


# Almanacs seen from another week: (record, week the time lies in).
WEEK_RULE_TIMES = {
    "typed:gps-alm-w200": 2200,
    "typed:gps-alm-w24": 2200,
    "typed:gal-alm-w1": 1000,
    "typed:bds-alm-w200": 1356 + 1000,
}


def table(records):
    out = []
    for rec in records:
        out.append(rec.line())
        t0 = reference_time(rec)
        if rec.id in WEEK_RULE_TIMES:
            base = WEEK_RULE_TIMES[rec.id] * SECONDS_PER_WEEK
            times = [base + 1000.0, base + 302400.5, base + 604799.0]
        elif rec.type in EPHEMERIS_OFFSETS:
            times = [t0 + dt for dt in EPHEMERIS_OFFSETS[rec.type]]
        else:
            times = [t0 + dt for dt in ALMANAC_OFFSETS]
        for t in times:
            p = position(rec, t)
            if p is None:
                out.append(f"F {rec.id} {t.hex()}")
            else:
                out.append(f"P {rec.id} {t.hex()} " + " ".join(v.hex() for v in p))
            b, d = clock(rec, t)
            out.append(f"C {rec.id} {t.hex()} {b.hex()} {d.hex()}")
            if rec.type in ("GPSAlm", "GALAlm", "BDSAlm"):
                out.append(f"W {rec.id} {t.hex()} {almanac_reference(rec, t)[0]}")
        if rec.type == "GLOEph":
            for t in [t0 + dt for dt in GLO_BEYOND]:
                if glo_80s(rec, t) is None:
                    out.append(f"F {rec.id} {t.hex()}")
            for t, p in sorted(glo_1s(rec, [t for t in times if abs(t - t0) < 1920]).items()):
                out.append(f"Q {rec.id} {t.hex()} " + " ".join(v.hex() for v in p))
        for signal, delay in enumerate(group_delays(rec)):
            out.append(f"D {rec.id} {signal} {delay.hex()}")
    return out


# --- derivatives for the polynomial fits ---------------------------------------------------

FIT_STEP = 10
ALMANAC_FIT_STEP = 60
FIT_HALF_SPANS = {"GPSEph": 7200, "QZSEph": 7200, "BDSEph": 7200, "GALEph": 10800, "GLOEph": 1900, "GEOEph": 3600}
ALMANAC_FIT_HALF_SPAN = 259200
# The typed records of each orbit model and variant (the group-delay and
# week-rule records repeat the orbits of others).
FIT_TYPED = ["typed:bds-geo", "typed:bds-igso", "typed:bds-meo", "typed:bds-geo-as-meo", "typed:gps-cnav",
             "typed:gps-alm", "typed:gal-alm", "typed:bds-alm-meo", "typed:bds-alm-geo", "typed:qzs-alm",
             "typed:qzs-alm-geo", "typed:glo-alm", "typed:geo-alm"]
FIT_RECORDS_PER_FILE = 6


def fit_selection(records):
    by_file = {}
    for rec in records:
        if not rec.id.startswith("typed:"):
            by_file.setdefault(rec.id.split("#")[0], []).append(rec)
    out = []
    for recs in by_file.values():
        picks = sorted(set(i * len(recs) // FIT_RECORDS_PER_FILE for i in range(FIT_RECORDS_PER_FILE)))
        out += [recs[i] for i in picks]
    by_id = {r.id: r for r in records}
    out += [by_id[rid] for rid in FIT_TYPED]
    return out


def central_differences(minus, middle, plus, h=0.5):
    v = [(b - a) / (2.0 * h) for a, b in zip(minus, plus)]
    a = [(b - 2.0 * m + a) / (h * h) for a, m, b in zip(minus, middle, plus)]
    return v, a


def fit_lines(records):
    out = []
    for rec in fit_selection(records):
        t0 = reference_time(rec)
        if rec.type in FIT_HALF_SPANS:
            half, step = FIT_HALF_SPANS[rec.type], FIT_STEP
        else:
            half, step = ALMANAC_FIT_HALF_SPAN, ALMANAC_FIT_STEP
        times = [t0 + k for k in range(-half, half + 1, step)]
        if rec.type == "GLOEph":
            p = glo_1s(rec, [t + d for t in times for d in (-0.5, 0.0, 0.5)])
            positions = lambda t: p[t]
        else:
            positions = lambda t: position(rec, t)
        for t in times:
            middle = positions(t)
            v, a = central_differences(positions(t - 0.5), middle, positions(t + 0.5))
            out.append(f"V {rec.id} {t:.1f} " + " ".join(f"{x:.6f}" for x in middle) + " " +
                       " ".join(f"{x:.7f}" for x in v) + " " + " ".join(f"{x:.10f}" for x in a))
    return out


def write(path, lines):
    text = "\n".join(lines) + "\n"
    if path == "-":
        sys.stdout.write(text)
        return
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, path)


def main():
    fit = len(sys.argv) == 3 and sys.argv[1] == "--fit"
    if len(sys.argv) != 2 and not fit:
        sys.exit(__doc__)
    records, left_out = file_records()
    records += typed_records(records)
    if fit:
        write(sys.argv[2], fit_lines(records))
        return
    write(sys.argv[1], [f"# left out (numbers do not parse): {rid}" for rid in left_out] + table(records))


if __name__ == "__main__":
    main()
