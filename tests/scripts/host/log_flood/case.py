# Warnings raised every frame do not flood the log: each is written the
# first time in full, then counted ("(repeated N times)"), and the counts
# add up to every warning raised.
import re

COUNTED = re.compile(r"(.*) \(repeated (\d+) times\)$")


def check(r):
    sent = {}
    written = {}
    for line in r.log_lines:
        m = COUNTED.match(line)
        message, n = (m.group(1), int(m.group(2))) if m else (line, 1)
        sent[message] = sent.get(message, 0) + n
        written[message] = written.get(message, 0) + 1
    font, sound = "WARNING: Can't find the menu font", "WARNING: Skipping sound"
    assert sent.get(font) == 150 and sent.get(sound) == 3, sent
    # A count line every 10 seconds at most: 150 frames take a few seconds.
    assert written[font] <= 3 and written[sound] <= 2, written
    assert r.log_lines.index(font) < r.log_lines.index(sound), r.log_lines
