"""Check values of service packets, computed from the packet layout alone: the
16-bit sum of all bytes with the check field zeroed, stored high byte first.
Reads hex packets (check field ignored), one per line; prints the two check bytes."""
import sys

for line in sys.stdin:
    packet = bytearray.fromhex(line.strip())
    packet[4] = packet[5] = 0
    total = sum(packet) & 0xFFFF
    print("%02x%02x" % (total >> 8, total & 0xFF))
