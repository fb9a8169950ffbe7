"""Reads the traces the state-test games print: lines "<stamp>\t<event>",
where stamp is time.ms() when the event happened. The stamp changes at the
end of every frame, so the n-th distinct stamp (from 0) is frame n; the main
script, the loop's start and frame 0 share the stamp 0."""


def frames(stdout):
    """Returns [(frame, event)] for every trace line."""
    out = []
    stamps = []
    for line in stdout.splitlines():
        stamp, sep, event = line.partition("\t")
        if not sep:
            continue
        if not stamps or stamps[-1] != stamp:
            stamps.append(stamp)
        out.append((len(stamps) - 1, event))
    return out


def events(stdout):
    """Returns [(stamp in ms as float, event)]."""
    out = []
    for line in stdout.splitlines():
        stamp, sep, event = line.partition("\t")
        if sep:
            out.append((float(stamp), event))
    return out
