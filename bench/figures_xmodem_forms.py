"""XMODEM-CRC, XMODEM-1K and YMODEM throughput: the file and the line of
figures_xmodem (a sender's rows: the receiver rx on socat's socket end, the
sender on its pseudo-terminal; a receiver's rows: both on a pair of
pseudo-terminals), ZEK beside lrzsz with lrzsz in the same form (ZEK's sb
sends 1K blocks, so lrzsz's sb runs with -k), in alternating pairs. Times and stalls as
in figures_xmodem: the data phase from socat's tap, and the total to the
receiver's end.

Rows: 128-byte CRC blocks and 1K CRC blocks in each direction against lrzsz
(sx -k / rx -c), ZEK's YMODEM batch to lrzsz rb beside sb to rb, and ZEK to
ZEK with 1K CRC blocks beside ZEK's own 128-byte checksum form (goal 6 x)."""
from figures_xmodem import Transfers, rate_rows
from pairs import alternate, pair_row

CRC_RX = ("rx", "-q", "-c")


def measure(binary, floor_tool, work, runs, mib, say):
    size = int(mib * 1024 * 1024)
    t = Transfers(binary, floor_tool, work, size)
    mb, label = size / 1e6, f"{mib:g} MiB"
    show = lambda r: f"{r['data']:.3f}/{r['total']:.3f} s{' STALLED' if r['stalled'] else ''}"
    forms = [
        ("XMODEM-CRC ZEK sn -> lrzsz rx -c", "sx -> rx -c", "CRC zek -> rx -c",
         lambda: t.zek_to_rx(["set block 128"], receive=CRC_RX),
         lambda: t.sx_to_rx(receive=CRC_RX)),
        ("XMODEM-CRC lrzsz sx -> ZEK rn (crc on)", "sx -> rx -c", "CRC sx -> zek",
         lambda: t.sx_to_zek(settings=["set crc on"]), lambda: t.sx_to_rx_pty(receive=CRC_RX)),
        ("XMODEM-1K ZEK sn (block 1k) -> lrzsz rx -c", "sx -k -> rx -c", "1K zek -> rx -c",
         lambda: t.zek_to_rx(["set block 1k"], receive=CRC_RX),
         lambda: t.sx_to_rx(("sx", "-q", "-k"), CRC_RX)),
        ("XMODEM-1K lrzsz sx -k -> ZEK rn (crc on)", "sx -k -> rx -c", "1K sx -k -> zek",
         lambda: t.sx_to_zek(("sx", "-q", "-k"), ["set crc on"]),
         lambda: t.sx_to_rx_pty(("sx", "-q", "-k"), CRC_RX)),
        ("YMODEM ZEK sb -> lrzsz rb", "sb -k -> rb", "YMODEM zek -> rb",
         lambda: t.zek_to_rx(command="sb", receive=("rb", "-q"), done=b"End of BATCH",
                             batch=True),
         lambda: t.sx_to_rx(("sb", "-q", "-k"), ("rb", "-q"), batch=True)),
    ]
    rows = []
    for figure, peer_name, short, zek, peer in forms:
        pairs = alternate(runs, zek, peer)
        for i, (a, b) in enumerate(pairs):
            say(f"  {short} pair {i + 1}: ZEK {show(a)}, peer {show(b)}")
        rows += rate_rows(pairs, mb, figure, label, peer_name, short, goal=1.0)
    pairs = alternate(runs, lambda: t.zek_to_zek_socat(["set block 1k"], ["set crc on"]),
                      t.zek_to_zek_socat)
    for i, (a, b) in enumerate(pairs):
        say(f"  1K zek -> zek pair {i + 1}: 1K {show(a)}, checksum {show(b)}")
    rows.append(pair_row(pairs, lambda r: mb / r["data"],
                         figure=f"XMODEM-1K ZEK -> ZEK beside ZEK's 128-byte checksum form, {label}",
                         unit="MB/s", peer_name="ZEK -> ZEK checksum", better="higher",
                         goal_ratio=6.0, short="1K zek -> zek vs sum",
                         stalls=(sum(a["stalled"] for a, _ in pairs),
                                 sum(b["stalled"] for _, b in pairs))))
    return rows
