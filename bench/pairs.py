"""Runs in alternating pairs and the rows made of them. A pair is one run of
ZEK and one of its peer, back to back, the order swapped from one pair to
the next, so that both see the same moment of a machine whose speed drifts;
a row's ratio is the median of the pairs' ratios, not a ratio of medians.
Runs that stalled stay in: they are counted and shown."""
from harness import median


def alternate(count, zek, peer, say=None, label=""):
    """`count` pairs of (ZEK's result, the peer's result)."""
    pairs = []
    for i in range(count):
        if i % 2 == 0:
            a = zek()
            b = peer()
        else:
            b = peer()
            a = zek()
        pairs.append((a, b))
        if say:
            say(f"  {label} pair {i + 1}: ZEK {a}, peer {b}")
    return pairs


def pair_row(pairs, value, **row):
    """A row from pairs of results: `value(result)` is the figure of one run
    (None when the run gave none). ZEK's and the peer's columns are medians;
    the ratio ZEK / peer is the median of the pairs' ratios."""
    zek = [value(a) for a, _ in pairs]
    peer = [value(b) for _, b in pairs]
    ratios = [z / p for z, p in zip(zek, peer) if z is not None and p]
    row.update(zek=median(zek), peer=median(peer), ratio=median(ratios), runs=len(pairs))
    return row
