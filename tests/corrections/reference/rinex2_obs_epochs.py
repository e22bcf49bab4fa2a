#!/usr/bin/env python3
"""Prints the first epochs of a RINEX 2.11 observation file.

Written from RINEX 2.11 (section 5.1 and table A1): epoch lines with the
satellite list (12 per line, continued), then per satellite the
observations in the order of "# / TYPES OF OBSERV", five per 80-column line,
each F14.3 plus the LLI and signal-strength digits. The file may be plain,
gzip (.gz) or compress (.Z, read with gzip -dc).

Usage: rinex2_obs_epochs.py OBS [EPOCHS] [TYPES]
TYPES is a comma list (default L1,L2,C1,P2,P1). Output per epoch:
  EPOCH <year> <month> <day> <hour> <minute> <second>
  <satellite> <value per type, "x" when blank>
"""
import subprocess
import sys


def read_lines(path):
    if path.endswith('.Z') or path.endswith('.gz'):
        text = subprocess.run(['gzip', '-dc', path], check=True, capture_output=True).stdout
    else:
        with open(path, 'rb') as f:
            text = f.read()
    return text.decode('ascii', 'replace').splitlines()


def main():
    path = sys.argv[1]
    epochs = int(sys.argv[2]) if len(sys.argv) > 2 else 2
    wanted = (sys.argv[3] if len(sys.argv) > 3 else 'L1,L2,C1,P2,P1').split(',')
    lines = read_lines(path)
    types = []
    i = 0
    while i < len(lines):
        line = lines[i]
        label = line[60:].strip()
        if label == '# / TYPES OF OBSERV':
            if not types:
                count = int(line[:6])
            types += line[6:60].split()
        i += 1
        if label == 'END OF HEADER':
            break
    assert len(types) == count
    rows = (count + 4) // 5
    printed = 0
    while i < len(lines) and printed < epochs:
        head = lines[i]
        i += 1
        flag = int(head[26:29])
        n = int(head[29:32])
        sats = head[32:68]
        while len(sats.replace(' ', '')) < 3 * n:
            sats += lines[i][32:68]
            i += 1
        if flag > 1:  # event records: n header lines follow
            i += n
            continue
        year, month, day, hour, minute = (int(head[k:k + 3]) for k in (0, 3, 6, 9, 12))
        second = float(head[15:26])
        print('EPOCH %d %d %d %d %d %.7f' % (2000 + year, month, day, hour, minute, second))
        names = [sats[3 * k:3 * k + 3].replace(' ', '0') for k in range(n)]
        for name in names:
            text = ''
            for r in range(rows):
                text += lines[i].ljust(80)[:80]
                i += 1
            values = {}
            for k, t in enumerate(types):
                field = text[16 * k:16 * k + 14].strip()
                values[t] = field if field else 'x'
            print(name, ' '.join(values.get(t, 'x') for t in wanted))
        printed += 1


if __name__ == '__main__':
    main()
