#!/usr/bin/python3
"""Reads an strace log (-f, trace=connect,sendto,sendmsg,sendmmsg,openat)
and lists every step that reaches beyond loopback: a connect or a send to an
IPv4 address outside 127.0.0.0/8 or an IPv6 address other than ::1 (or a
mapped 127.x), anything sent to port 53, and every name lookup (the
resolver's files opened). Exit status 1 when there is one.
Usage: netcheck.py LOG | --self-test"""
import ipaddress
import re
import sys

CALLS = re.compile(r"\b(connect|sendto|sendmsg|sendmmsg)\(")
V4 = re.compile(r'sin_port=htons\((\d+)\), sin_addr=inet_addr\("([0-9.]+)"\)')
V6 = re.compile(r'sin6_port=htons\((\d+)\).*?inet_pton\(AF_INET6, "([0-9a-fA-F:.]+)"')
LOOKUP_FILES = re.compile(r'openat\([^"]*"(/etc/resolv\.conf|/etc/hosts|/etc/host\.conf)"')


def loopback(text):
    addr = ipaddress.ip_address(text)
    if addr.version == 6 and addr.ipv4_mapped:
        addr = addr.ipv4_mapped
    return addr.is_loopback


def findings(lines):
    for line in lines:
        line = line.rstrip("\n")
        m = LOOKUP_FILES.search(line)
        if m:
            yield "name lookup (%s read): %s" % (m.group(1), line)
            continue
        if not CALLS.search(line):
            continue
        for pattern in (V4, V6):
            for port, addr in pattern.findall(line):
                if port == "53":
                    yield "DNS traffic: " + line
                elif not loopback(addr):
                    yield "beyond loopback (%s): %s" % (addr, line)


# Lines as strace 6.1 prints them, and whether each is a finding.
SELF_TEST = [
    ('1 connect(7, {sa_family=AF_INET, sin_port=htons(2198), sin_addr=inet_addr("127.0.0.1")}, 16) = 0', False),
    ('1 connect(7, {sa_family=AF_INET, sin_port=htons(0), sin_addr=inet_addr("3.4.0.0")}, 16) = -1 ENETUNREACH', True),
    ('1 connect(7, {sa_family=AF_INET, sin_port=htons(80), sin_addr=inet_addr("0.0.0.0")}, 16) = 0', True),
    ('1 sendto(5, "x", 1, 0, {sa_family=AF_INET, sin_port=htons(444), sin_addr=inet_addr("127.255.255.255")}, 16) = 1', False),
    ('1 sendto(5, "x", 1, 0, {sa_family=AF_INET, sin_port=htons(444), sin_addr=inet_addr("255.255.255.255")}, 16) = 1', True),
    ('1 sendto(5, "\\0", 1, MSG_NOSIGNAL, NULL, 0) = 1', False),
    ('1 sendmsg(5, {msg_name={sa_family=AF_INET, sin_port=htons(53), sin_addr=inet_addr("127.0.0.53")}, msg_namelen=16}, 0) = 30', True),
    ('1 connect(7, {sa_family=AF_INET6, sin6_port=htons(2198), sin6_flowinfo=htonl(0), inet_pton(AF_INET6, "::1", &sin6_addr), sin6_scope_id=0}, 28) = 0', False),
    ('1 connect(7, {sa_family=AF_INET6, sin6_port=htons(2198), sin6_flowinfo=htonl(0), inet_pton(AF_INET6, "2001:db8::1", &sin6_addr), sin6_scope_id=0}, 28) = -1', True),
    ('1 connect(7, {sa_family=AF_INET6, sin6_port=htons(1), sin6_flowinfo=htonl(0), inet_pton(AF_INET6, "::ffff:127.0.0.1", &sin6_addr), sin6_scope_id=0}, 28) = 0', False),
    ('1 connect(3, {sa_family=AF_UNIX, sun_path="/tmp/.X11-unix/X0"}, 110) = 0', False),
    ('1 openat(AT_FDCWD, "/etc/resolv.conf", O_RDONLY|O_CLOEXEC) = 9', True),
    ('1 openat(AT_FDCWD, "/etc/hosts", O_RDONLY|O_CLOEXEC) = 9', True),
    ('1 openat(AT_FDCWD, "/etc/passwd", O_RDONLY|O_CLOEXEC) = 9', False),
]


def self_test():
    bad = [(line, want) for line, want in SELF_TEST if bool(list(findings([line]))) != want]
    for line, want in bad:
        print("netcheck self-test: expected %s for: %s" % ("a finding" if want else "none", line))
    return 1 if bad else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1], errors="replace") as log:
        found = list(findings(log))
    for f in found[:20]:
        print(f)
    if len(found) > 20:
        print("... and %d more" % (len(found) - 20))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
