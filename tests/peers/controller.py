#!/usr/bin/python3
"""A scripted stand-in for the home controller, written from the wire protocol.

It listens on a loopback TCP port and, optionally, on a UDP discovery port.
Everything it sees is reported on standard output, one event per line; the test
steers it with commands on standard input, one per line. It never imports
client code: frames, strings and the login check are done here on their own.

Events (stdout):
  LISTEN <tcp-port>           UDP <udp-port>        (at start)
  ACCEPT                      a client connected
  PRIMER ok | PRIMER bad <hex>
  RECV <handle> <id> <hex>    every complete frame from the client
  CHALLENGE <handle>          message 14 answered
  LOGIN ok <code> | LOGIN bad <reason>   verdict on message 27
  USER <hex-user> <hex-access>           message 11 (strings as UTF-8 hex)
  BADFRAME <length>           a frame header over the limit (link closed)
  EDIT <id> <chars>           an edit text's text report (20185 sub-code 21)
  END eof|reset <torn>         how the client's side ended, read at its end:
                              its end of the stream or a reset, and the
                              bytes of a frame it had begun and not
                              finished (0 when the last frame was whole);
                              the EOF line follows
  EOF                         the client closed (or was closed)
  LINKSTATE <state>           answer to "linkstate"
  UDPREQ <type> <length>      one discovery request
  SYNC <token>                all earlier commands are done
  TREE <frames>               the --tree frames followed a session start's answer
  ERROR <text>                a command could not be carried out

Commands (stdin):
  send <handle> <id> <hex>          one frame
  frames <count> <handle> <id> <hex>  that many frames in a single write
  raw <hex>                         bytes as they are (split frames, bad headers)
  header <handle> <id> <length>     only a header, with any length field
  fill <count>                      that many zero bytes (payload of a header)
  answers echo|silent|late|wrong    how queries are answered (default echo)
  login accept|reject|silent        how later logins are answered (--login);
                                    accept or reject also answers a challenge
                                    request that silent held on this client
  release                           send the answers held back by "late"
  close                             abrupt close (reset)
  shutdown                          orderly close: FIN, then what the client
                                    still sends is read and dropped until it
                                    closes (never a reset)
  sync <token>                      reply SYNC <token>
  keepalive <seconds>               once a session has started, send 20146
                                    {1} (which a client ignores) whenever the
                                    link was quiet that long (0: off), so that
                                    the client's idle rule never closes it
  pause                             stop reading from the client (what it
                                    sends waits in the sockets; keep-alives
                                    and commands still go out)
  resume                            read again, at full speed
  readrate <bytes-per-second>       read again, at most that fast (0: full
                                    speed)
  linkstate                         LINKSTATE with the kernel's state of the
                                    client's connection, read without
                                    reading from it: ESTABLISHED, CLOSE_WAIT
                                    (the client's orderly end has arrived),
                                    CLOSE (it was reset), or NONE without a
                                    client
  lasttext <id>                     TEXTOF <id> <hex>: the UTF-8 of the last
                                    text edit text <id> reported
  udp normal|junk|silent            discovery replies; junk first sends a
                                    wrong-length and a wrong-type datagram
  quit
Graphic-store messages (handle 0; <bytes> is hex, @path for a file's bytes or
- for none; <digest> is 32 hex digits):
  gadd <id> <flags> <stretch1> <stretch2> <format> <bytes>            20110
  gaddd <id> <flags> <stretch1> <stretch2> <format> <digest> <bytes>  20167
  gload <id> <flags> <stretch1> <stretch2> <format> <digest>          20166
  gdel <id>                                                           20111
  gclear                                                              20112
  padd <id> <flags> <word1> <word2> <format> <bytes> <offset-x> <offset-y>
       <reserved> <style> <gloss-start> <gloss-end> <gloss-bottom> <gloss-edge>  20173
  pdel <id>                                                           20174
  pclear                                                              20175
  gsave <kind> <digest> <bytes>                                       20186
  The stretch values (and the two words of padd) go out only when flags
  bit 0 is set.
Font messages (<text> is the hex of latin-1 bytes, - for empty; [length]
forces the chunk-length field):
  fannounce <audio1> <audio2> <title> <name> <sum>          20156
  ttfchunk <total> <bytes> [length] [handle]                8301, handle 0xD80
  bfont <total> <offset> <bytes> [length]                   20123
  fmeasure <value1> <value2> <size> <count> <text>...       20131
  fontfile <path> <chunk-size> [stop-after]   answer each font-file request
       (8398 on handle 0xD80) with 8301 chunks of that file, stopping after
       that many chunks when given; "fontfile -" answers none
  A request is reported as FONTREQ <name-hex>.
Main-window messages (handle 0):
  qmode <mode>                         20151 queue mode
  surfcmd <id> <code> <value> <arg>    20120 one command record
  image <id> <flags> <bytes>           20125 one record (no rectangle bits)
  echo <a> <b>                         20155      ping <value>       5500
  timereq <reply-id>                   21129      url <text>         20226
  tunnel <system> <address> <port>     20247 a device's web page through a
                                       tunnel (address as the u32 it carries)
  relayopen <port> <stream-id-hex> <host>   21222 (relay stream reference)
  sound <slot> <bytes>                 20159 a sound (a WAV image) in a slot
  playsound <slot> <volume>            20160 play a slot's sound
  clicksound <volume> <bytes>          20128 the click sound
  audioviewer <session> <host> <port> <flags>   20300 sub-code 6 kind 0: the
                                       client's microphone to that UDP address
  audioviewerend <session>             20300 sub-code 7
  intercom <url> <codec> <rate> <volume>   20158 start: the intercom plays the
                                       RTSP stream at <url> (RTSP context 4,
                                       over TCP; rate 16 for 16 kHz G.711)
  intercomstop                         20158 stop
  Answers the client sends are reported besides RECV: ACK <id> (20203),
  ECHO <a> <b> (20155), PONG <value> <zero> (5510), TIME <reply-id> <year>
  <month> <weekday> <day> <hour> <minute> <second> <ms> (20185 sub-code 31).
Session start: every 20000/20002 is reported as
  SESSION <id> <session> <marker> <screen-w> <screen-h> <window-w>
  <window-h> <orientation> <font-size> <scale1> <scale2> <zero> <zero>
  <constant> <profiles> <digests> <address> <netmask> <last>
  with profiles "<lead>/<flag>:<url>:<codec>:<w>x<h>/..." and digests
  "<count>:<hex>,<hex>..." ("<count>:-" for none); a payload that does not
  end right after the last field is an ERROR. With --session-id the query is
  answered with 20001 {that id} (unless answers are silent); otherwise it is
  echoed like any query.
Local device service (21127; <path> is the hex of the string's bytes,
<bytes> as for the graphic store, [length] forces the length field):
  devlist [second]                    command 0 {0, second (default 0)}
  radioread <reply> <path>            command 1
  radiowrite <reply> <path> <bytes> [length]   command 2
  serlist <reply>   serclose <reply>  commands 3 and 5
  seropen <reply> <path> <baud>       command 4
  serwrite <reply> <bytes> [length]   command 6
  Answers: VOLUMES <count> <path>... (20259 command 0), RADIO <reply> <length>
  <hex, or sha256:<digest> past 1024 bytes> (command 1), RADIOWRITE <reply>
  <result> (command 2), PORTS <reply> <count> <index>:<name>:<path>...
  (20185 sub-code 32), SERIALDATA <reply> <hex> (33), DEVICE <reply>
  <command> <result> (34); paths and names as hex.
File requests (<text> is the hex of UTF-8 text, - for empty; strings go out
8-bit unless "wide" is given; <bytes> as for the graphic store):
  fsave <request> <type> <name> [wide]       20134 {request, "", "", "", type, name}
  fopen <request> <filter> [wide]            21205 {request, "", "", "", filter}
  fdata <total> <offset> <bytes> [length]    20135
  uploads <dir>      keep the client's file bytes in <dir>/<request>.bin
  recvhex <max>      RECV lines of longer payloads carry +<length> instead of hex
  The client's answers are reported as SAVEOPEN <request> (20209),
  UPLOADFILE <request> <path-hex> <size> (20248; the path's bytes) and
  UPLOADCHUNK <request> <total> <position> <length> (20257).
"""

import argparse
import errno
import hashlib
import os
import selectors
import socket
import struct
import sys
import time

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

from peerlib import CommandInput, emit
from surfwire import script_frames

PRIMER = b"CONNECTSERVERHOST\r\n\r\n"
MAX_FRAME = 1000000  # header plus payload
READ_SLOT = 0.05  # seconds between reads of a rate-limited client
# Linux's TCP states (include/net/tcp_states.h) that a client's connection
# can be in here.
TCP_STATES = {1: "ESTABLISHED", 7: "CLOSE", 8: "CLOSE_WAIT"}
BROADCAST = 0x7FFF
CLIENT_NAME = "Mac Viewer 8.8 Build 26.2 Rel"


def frame(handle, msg_id, payload, length=None):
    if length is None:
        length = len(payload)
    return struct.pack("<HHI", handle, msg_id, length) + payload


def pad4(n):
    return (n + 3) & ~3


def put_string(text, wide=False):
    if wide:
        # One 16-bit unit per character (its low 16 bits); no surrogate pairs.
        data = b"".join(struct.pack("<H", ord(c) & 0xFFFF) for c in text)
        word = len(data) | 0x80000000
    else:
        data = text.encode("latin-1")
        word = len(data)
    return struct.pack("<I", word) + data + b"\0" * (pad4(len(data)) - len(data))


def put_int(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


class Reader:
    """Reads values from one payload; any read past the end raises ValueError."""

    def __init__(self, payload):
        self.data = payload
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("short payload at %d" % self.pos)
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def int(self):
        return struct.unpack("<I", self.take(4))[0]

    def data_block(self, n):
        out = self.take(n)
        self.take(pad4(n) - n)
        return out

    def string(self):
        word = self.int()
        n = word & 0x7FFFFFFF
        raw = self.take(n)
        pad = self.take(pad4(n) - n)
        if pad.strip(b"\0"):
            raise ValueError("non-zero string padding")
        if word & 0x80000000:
            if n % 2:
                raise ValueError("odd wide string length")
            # Each unit is one character; surrogates are not paired.
            units = struct.unpack("<%dH" % (n // 2), raw)
            return "".join(chr(u) for u in units), True
        return raw.decode("latin-1"), False


# --- graphic-store payloads, field by field in wire order ----------------------

def graphic_head(gid, flags, stretch):
    body = put_int(gid) + put_int(flags)
    if flags & 1:
        body += put_int(stretch[0]) + put_int(stretch[1])
    return body


def graphic_add(gid, flags, stretch, fmt, data, digest=None):
    """20110, or 20167 when a digest is given."""
    body = graphic_head(gid, flags, stretch) + put_int(fmt)
    if digest is not None:
        body += digest
    return body + put_int(len(data)) + data


def graphic_load(gid, flags, stretch, fmt, digest):
    """20166."""
    return graphic_head(gid, flags, stretch) + put_int(fmt) + digest


def primitive_add(gid, flags, words, fmt, data, offset, reserved, style, gloss):
    """20173: the data padded to 4 bytes, then the layout fields."""
    body = graphic_head(gid, flags, words) + put_int(fmt) + put_int(len(data)) + data
    body += b"\0" * (pad4(len(data)) - len(data))
    body += struct.pack("<hhHI", offset[0], offset[1], reserved, style)
    return body + struct.pack("<HHHHH", *gloss, 0)


def resource_save(kind, digest, data):
    """20186."""
    return put_int(kind) + put_int(0) + put_int(0) + put_int(len(data)) + digest + data


# --- client audio player: payloads the controller sends, reports it reads ----

def wave_format(tag, channels, rate, bits, last=20):
    """The 20-byte wave format block."""
    align = channels * (bits // 8)
    return struct.pack("<HHIIHHI", tag, channels, rate, rate * align, align, bits, last)


def audio_open(channels, bits, rate, bytes_per_second):
    """20129: the sample rate starts at byte 2."""
    return struct.pack("<BBII", channels, bits, rate, bytes_per_second)


def audio_stream_format(fmt, announced, offset=None):
    """5067 (with the offset already played) or 5511 (without)."""
    body = fmt + put_int(announced)
    return body + (put_int(offset) if offset is not None else b"")


def stream_profile(url, codec, transport, params=(0, 0, 0, 0, 0), payload_type=0):
    """A stream profile in its message form: URL, set-up URL, user, password
    and a third URL as strings, codec, transport, payload type, five
    parameters, then extra data (none)."""
    body = put_string(url) + put_string(url) + put_string("") * 3
    body += put_int(codec) + put_int(transport) + put_int(payload_type)
    return body + b"".join(put_int(p) for p in params) + put_int(0)


def intercom_start(profile, context, stream_id, port, pair, interface, group, volume):
    """20158 start {1, profile, context, stream id, local port, 32-byte peer
    pair, 4-byte interface address, 4-byte group address, i32 volume}."""
    return (put_int(1) + profile + put_int(context) + put_int(stream_id) + put_int(port) + pair +
            interface + group + put_int(volume))


def sound_block(data):
    """A sound's image as 20128 and 20159 carry it: its length, the bytes,
    padding to 4."""
    return put_int(len(data)) + data + b"\0" * (pad4(len(data)) - len(data))


def audio_counted(data, count=None):
    """6004 and 6006: a count and the bytes (the count may lie)."""
    return put_int(len(data) if count is None else count) + data


def capture_start(request, started_id, data_id, stopped_id, seconds):
    """20141: the time limit starts at byte 10."""
    return struct.pack("<IhhhII", request, started_id, data_id, stopped_id, seconds, 0)


def decode_audio_report(msg_id, payload, ids):
    """A report of the player as one line: PROGRESS <announced> <played>,
    STARTED <request> <tag> <channels> <rate> <bytes/s> <align> <bits> <last>,
    DATA <request> <hex>, STOPPED <request>, PONG <value> <zero>.
    `ids` maps the capture message ids to "started", "data", "stopped"."""
    r = Reader(payload)
    kind = ids.get(msg_id)
    if msg_id == 20213:
        out = "PROGRESS %d %d" % (r.int(), r.int())
    elif msg_id == 5510:
        out = "PONG %d %d" % (r.int(), r.int())
    elif kind == "started":
        req = r.int()
        out = "STARTED %d %d %d %d %d %d %d %d" % ((req,) + struct.unpack("<HHIIHHI", r.take(20)))
    elif kind == "data":
        req = r.int()
        n = r.int()
        out = "DATA %d %s" % (req, r.data_block(n).hex())
    elif kind == "stopped":
        out = "STOPPED %d" % r.int()
    else:
        raise ValueError("unknown report %d" % msg_id)
    if r.pos != len(payload):
        raise ValueError("%d bytes left over" % (len(payload) - r.pos))
    return out


# --- the client's local camera and microphone server: 20300 with target 0 ---
# Bodies as the controller sends them: u32 target 0, u32 sub-code, the
# sub-code's fields (all u32 unless said otherwise).

def address_block(host, port):
    """A 16-byte IPv4 socket address in the client platform's layout: length
    byte 0, family 2, port and address in network order, eight zero bytes."""
    return b"\0\x02" + struct.pack(">H", port) + socket.inet_aton(host) + bytes(8)


def address_pair(host, port, host2=None, port2=None):
    """The 32-byte pair {first, second}; the second repeats the first unless
    given (the two halves differ only for a relayed side)."""
    return address_block(host, port) + address_block(host2 or host,
                                                     port if port2 is None else port2)


def relay_stream_ref(port, stream_id, host, mode=1):
    """A relay stream reference: mode, port (0 = the default), the 64-byte
    stream id, the relay host as a string."""
    return put_int(mode) + put_int(port) + stream_id.ljust(64, b"\0")[:64] + put_string(host)


def stun_server_table(servers, active=0):
    """Sub-code 8's 2184-byte table: count, active index, 16 records of a
    128-byte IPv4 address block, its length 16 and family 2 (unused records
    zero). `servers` is a list of (host, port)."""
    body = put_int(len(servers)) + put_int(active)
    for host, port in servers[:16]:
        body += address_block(host, port).ljust(128, b"\0") + put_int(16) + put_int(2)
    return body + bytes(136 * (16 - min(len(servers), 16)))


def media_server(sub_code, *fields):
    """20300 target 0: ints and byte strings after the sub-code, in order."""
    body = put_int(0) + put_int(sub_code)
    for f in fields:
        body += f if isinstance(f, bytes) else put_int(f)
    return body


def attach_video(session, transport, pair, port=0, fps=0, flag=0, bitrate=(0, 0, 0), camera=0):
    """Sub-code 4: a video viewer at the pair, sent from the local UDP port;
    the bitrate triple (bitrate, minimum, maximum) in kbit/s."""
    return media_server(4, camera, session, transport, fps, port, pair, flag, *bitrate)


def attach_video_relay(session, ref, transport=1, fps=0, flag=0, camera=0):
    """Sub-code 10: a video viewer over the relay stream `ref`."""
    return media_server(10, camera, session, transport, fps, flag, ref)


def detach_video(session):
    return media_server(5, session)


def attach_audio(session, kind, pair, port=0, flags=0):
    """Sub-code 6: kind 0 Opus on a local UDP port, 1 over a relay socket,
    6 raw blocks; audio flags bit 1 raw PCM, bit 2 no polling."""
    return media_server(6, session, kind, port, pair, flags)


def attach_audio_relay(session, ref, flags=0, unused=0):
    """Sub-code 11: an audio viewer over the relay stream `ref`."""
    return media_server(11, session, unused, flags, ref)


def detach_audio(session):
    return media_server(7, session)


def session_message(session, data=b""):
    """Sub-code 9: the rest goes to the session."""
    return media_server(9, session, data)


def echo_params(mode, parameter):
    """20162."""
    return put_int(mode) + put_int(parameter)


def decode_block(b):
    if len(b) != 16 or b[1] != 2:
        raise ValueError("not an IPv4 address block: %s" % b.hex())
    return "%s:%d" % (socket.inet_ntoa(b[4:8]), struct.unpack(">H", b[2:4])[0])


def decode_relay_setup(payload):
    """The client's 20300 relay set-up {0, 0, kind, session, own pair} as
    "SETUP <kind> <session> <first> <second>"."""
    r = Reader(payload)
    target, zero, kind, session = r.int(), r.int(), r.int(), r.int()
    first, second = r.take(16), r.take(16)
    if target != 0 or zero != 0 or r.pos != len(payload):
        raise ValueError("not a relay set-up: %s" % payload.hex())
    return "SETUP %d %d %s %s" % (kind, session, decode_block(first), decode_block(second))


def decode_profile(r):
    """One stream profile in its message form as "<url>:<codec>:<w>x<h>"."""
    url, _ = r.string()
    r.string()
    r.string()
    r.string()
    r.string()
    codec, _transport, _pt = r.int(), r.int(), r.int()
    params = [r.int() for _ in range(5)]
    r.data_block(r.int())
    return "%s:%d:%dx%d" % (url, codec, params[0], params[1])


def session_start_head(r, msg_id):
    """Both programs' session start up to the netmask: id, session, marker,
    the eleven words, profiles, digests, address, netmask."""
    words = [msg_id, r.int(), "%08x" % r.int()]
    words += [r.int() for _ in range(11)]
    lead = r.int()
    profiles = [str(lead)]
    for _ in range(2):
        flag = r.int()
        profiles.append("%d:%s" % (flag, decode_profile(r)))
    words.append("/".join(profiles))
    count = r.int()
    digests = [r.data_block(16).hex() for _ in range(count)]
    words.append("%d:%s" % (count, ",".join(digests) or "-"))
    words.append(socket.inet_ntoa(r.take(4)))
    words.append(socket.inet_ntoa(r.take(4)))
    return words


def decode_session_start(msg_id, payload):
    """20000/20002 down to the last field, as the SESSION line's words."""
    r = Reader(payload)
    words = session_start_head(r, msg_id)
    words.append(r.int())
    if r.pos != len(payload):
        raise ValueError("%d bytes after the last field" % (len(payload) - r.pos))
    return words


def device_answer(msg_id, payload):
    """The words of a local device answer (20259, 20185 sub-codes 32-34), or None."""
    r = Reader(payload)
    if msg_id == 20259:
        command, zero = r.int(), r.int()
        if zero != 0:
            raise ValueError("non-zero second word")
        if command == 0:
            count = r.int()
            words = ["VOLUMES", count] + [r.string()[0].encode("latin-1").hex() for _ in range(count)]
        elif command == 1:
            reply, n = r.int(), r.int()
            data = r.data_block(n)
            shown = data.hex() if n <= 1024 else "sha256:" + hashlib.sha256(data).hexdigest()
            words = ["RADIO", reply, n, shown or "-"]
        elif command == 2:
            words = ["RADIOWRITE", r.int(), r.int()]
        else:
            raise ValueError("unknown command %d" % command)
    elif msg_id == 20185 and len(payload) >= 8 and struct.unpack_from("<I", payload, 4)[0] in (32, 33, 34):
        reply, sub = r.int(), r.int()
        if sub == 32:
            count = r.int()
            ports = []
            for _ in range(count):
                index = r.int()
                name = r.string()[0].encode("latin-1").hex()
                path = r.string()[0].encode("latin-1").hex()
                ports.append("%d:%s:%s" % (index, name, path))
            words = ["PORTS", reply, count] + ports
        elif sub == 33:
            n = r.int()
            words = ["SERIALDATA", reply, r.data_block(n).hex() or "-"]
        else:
            words = ["DEVICE", reply, r.int(), r.int()]
    else:
        return None
    if r.pos != len(payload):
        raise ValueError("%d bytes after the last field" % (len(payload) - r.pos))
    return words


def decode_viewer_session_start(msg_id, payload):
    """The viewer's 20000/20002/20011 as the VSESSION line's words: id,
    session, marker, the eleven words, profiles, digests, address, netmask,
    capabilities, then the text (20011 only, hex) and the four signed 16-bit
    margins when capability bit 0x800 says they follow."""
    r = Reader(payload)
    words = session_start_head(r, msg_id)
    caps = r.int()
    words.append(caps)
    if msg_id == 20011:
        text, _ = r.string()
        words.append(text_hex(text))
    if caps & 0x800:
        words += list(struct.unpack("<4h", r.take(8)))
    if r.pos != len(payload):
        raise ValueError("%d bytes after the last field" % (len(payload) - r.pos))
    return words


def session_start(msg_id, payload, viewer, session_id):
    """A session start as its report line's words (SESSION, or VSESSION for
    the viewer's form, or ERROR) and its answer (id, payload): 20001, in the
    viewer's form the query's id + 1, {session id}; None without an id."""
    try:
        if viewer:
            words = ["VSESSION"] + decode_viewer_session_start(msg_id, payload)
        else:
            words = ["SESSION"] + decode_session_start(msg_id, payload)
    except (ValueError, UnicodeError) as e:
        words = ["ERROR", "session start:", str(e).replace(" ", "_")]
    if session_id is None:
        return words, None
    return words, (msg_id + 1 if viewer else 20001, put_int(session_id))


def device_command(w):
    """(21127, payload) of a local device command, or None for other words."""
    op = w[0]

    def n(i):
        return int(w[i], 0)

    def path(i):
        data = bytes.fromhex(w[i]) if w[i] != "-" else b""
        return struct.pack("<I", len(data)) + data + b"\0" * (pad4(len(data)) - len(data))

    def block(i):
        data = arg_bytes(w[i])
        length = n(i + 1) if len(w) > i + 1 else len(data)
        return put_int(length) + data + b"\0" * (pad4(len(data)) - len(data))

    if op == "devlist":
        return 21127, put_int(0) + put_int(n(1) if len(w) > 1 else 0)
    if op == "radioread":
        return 21127, put_int(1) + put_int(0) + put_int(n(1)) + path(2)
    if op == "radiowrite":
        return 21127, put_int(2) + put_int(0) + put_int(n(1)) + path(2) + block(3)
    if op == "serlist":
        return 21127, put_int(3) + put_int(n(1))
    if op == "seropen":
        return 21127, put_int(4) + put_int(n(1)) + path(2) + put_int(n(3))
    if op == "serclose":
        return 21127, put_int(5) + put_int(n(1))
    if op == "serwrite":
        return 21127, put_int(6) + put_int(n(1)) + block(2)
    return None


def decode_answer(msg_id, payload):
    """The words of an answer line for the main window's replies, or None."""
    words = device_answer(msg_id, payload)
    if words:
        return words
    r = Reader(payload)
    if msg_id == 20203:
        return ["ACK", r.int()]
    if msg_id == 20155:
        return ["ECHO", r.int(), r.int()]
    if msg_id == 5510:
        return ["PONG", r.int(), r.int()]
    if msg_id == 20185 and len(payload) == 28:
        reply, sub, zero = r.int(), r.int(), r.int()
        if sub == 31 and zero == 0:
            return ["TIME", reply] + list(struct.unpack("<8H", r.take(16)))
    return None


def main_window_command(w):
    """(id, payload) of a main-window command, or None for other words."""
    op = w[0]

    def n(i):
        return int(w[i], 0)

    if op == "qmode":
        return 20151, put_int(n(1))
    if op == "surfcmd":
        return 20120, put_int(n(1)) + put_int(n(2)) + put_int(n(3)) + put_int(n(4))
    if op == "image":
        data = arg_bytes(w[3])
        return 20125, put_int(n(1)) + put_int(n(2)) + data
    if op == "echo":
        return 20155, put_int(n(1)) + put_int(n(2))
    if op == "ping":
        return 5500, put_int(n(1))
    if op == "timereq":
        return 21129, put_int(n(1))
    if op == "url":
        return 20226, put_string(w[1])
    if op == "tunnel":
        return 20247, put_string(w[1]) + put_int(n(2)) + put_int(n(3))
    if op == "relayopen":
        return 21222, relay_stream_ref(n(1), bytes.fromhex(w[2]), w[3])
    if op == "sound":
        return 20159, put_int(n(1)) + sound_block(arg_bytes(w[2]))
    if op == "playsound":
        return 20160, put_int(n(1)) + put_int(n(2))
    if op == "clicksound":
        return 20128, put_int(n(1)) + sound_block(arg_bytes(w[2]))
    if op == "audioviewer":
        return 20300, attach_audio(n(1), 0, address_pair(w[2], n(3)), flags=n(4))
    if op == "audioviewerend":
        return 20300, detach_audio(n(1))
    if op == "intercom":
        profile = stream_profile(w[1], n(2), 1, (0, 0, 0, 0, n(3)))
        return 20158, intercom_start(profile, 4, 42, 0, bytes(32), bytes(4), bytes(4), n(4))
    if op == "intercomstop":
        return 20158, put_int(0)
    return None


def arg_bytes(word):
    if word == "-":
        return b""
    if word.startswith("@"):
        with open(word[1:], "rb") as f:
            return f.read()
    return bytes.fromhex(word)


def graphic_command(w):
    """(id, payload) of a graphic-store command, or None for other words."""
    op = w[0]

    def n(i):
        return int(w[i], 0)

    if op == "gadd":
        return 20110, graphic_add(n(1), n(2), (n(3), n(4)), n(5), arg_bytes(w[6]))
    if op == "gaddd":
        return 20167, graphic_add(n(1), n(2), (n(3), n(4)), n(5), arg_bytes(w[7]),
                                  bytes.fromhex(w[6]))
    if op == "gload":
        return 20166, graphic_load(n(1), n(2), (n(3), n(4)), n(5), bytes.fromhex(w[6]))
    if op == "gdel":
        return 20111, put_int(n(1))
    if op == "gclear":
        return 20112, b""
    if op == "padd":
        return 20173, primitive_add(n(1), n(2), (n(3), n(4)), n(5), arg_bytes(w[6]),
                                    (n(7), n(8)), n(9), n(10), (n(11), n(12), n(13), n(14)))
    if op == "pdel":
        return 20174, put_int(n(1))
    if op == "pclear":
        return 20175, b""
    if op == "gsave":
        return 20186, resource_save(n(1), bytes.fromhex(w[2]), arg_bytes(w[3]))
    return None


def font_command(w):
    """(handle, id, payload) of a font command, or None for other words."""
    op = w[0]

    def n(i):
        return int(w[i], 0)

    if op == "fannounce":
        return 0, 20156, (put_int(n(1)) + put_int(n(2)) + put_string(arg_text(w[3])) + put_int(0)
                          + put_string(arg_text(w[4])) + put_int(n(5)))
    if op == "ttfchunk":
        data = arg_bytes(w[2])
        length = n(3) if len(w) > 3 else len(data)
        return (n(4) if len(w) > 4 else 0xD80), 8301, put_int(n(1)) + put_int(length) + data
    if op == "bfont":
        data = arg_bytes(w[3])
        length = n(4) if len(w) > 4 else len(data)
        return 0, 20123, put_int(n(1)) + put_int(n(2)) + put_int(length) + data
    if op == "fmeasure":
        body = put_int(n(1)) + put_int(n(2)) + put_int(n(3)) + put_int(n(4))
        return 0, 20131, body + b"".join(put_string(arg_text(t)) for t in w[5:])
    return None


def arg_text(word):
    return arg_bytes(word).decode("latin-1")


def file_command(w):
    """(id, payload) of a file-request command, or None for other words."""
    op = w[0]

    def text(word):
        return arg_bytes(word).decode("utf-8")

    if op in ("fsave", "fopen"):
        named = [text(x) for x in w[2:4 if op == "fsave" else 3]]
        wide = w[-1] == "wide"
        body = put_int(int(w[1], 0))
        body += b"".join(put_string(t, wide) for t in ["", "", ""] + named)
        return (20134 if op == "fsave" else 21205), body
    if op == "fdata":
        data = arg_bytes(w[3])
        length = int(w[4], 0) if len(w) > 4 else len(data)
        return 20135, put_int(int(w[1], 0)) + put_int(int(w[2], 0)) + put_int(length) + data
    return None


def text_hex(text):
    """UTF-8 hex of a received text (lone surrogates kept), "-" when empty."""
    return text.encode("utf-8", "surrogatepass").hex() or "-"


def login_response(password, challenge):
    """16-byte answer to a challenge: one AES block under the padded password."""
    key = password.encode("latin-1")
    key = key + b"\0" * (16 - len(key) if len(key) <= 16 else 32 - len(key))
    block = challenge.encode("latin-1")[:16]
    block = block + b"\0" * (16 - len(block))
    enc = Cipher(algorithms.AES(key), modes.ECB()).encryptor()
    return enc.update(block) + enc.finalize()


class Controller:
    def __init__(self, args):
        self.args = args
        self.sel = selectors.DefaultSelector()
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        # A controller started again on the port of one that ended keeps it,
        # although the old link's end may linger in TIME_WAIT.
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if args.rcvbuf:
            # Taken over by the accepted connections: a controller that
            # stops reading holds little, and the client's side fills soon.
            self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, args.rcvbuf)
        self.listener.bind(("127.0.0.1", args.port))
        self.listener.listen(4)
        self.sel.register(self.listener, selectors.EVENT_READ, self.on_accept)
        self.udp = None
        if args.udp:
            self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            # Bound to the wildcard so that broadcasts to 127.255.255.255 arrive.
            self.udp.bind(("0.0.0.0", 0))
            self.sel.register(self.udp, selectors.EVENT_READ, self.on_udp)
        self.udp_mode = "normal"
        self.conn = None
        self.inbuf = b""
        self.primed = False
        self.answers = "echo"
        self.held = []
        # The handle of a challenge request (14) held by "--login silent" on
        # the current client; a later "login accept|reject" answers it.
        self.held_challenge = None
        self.login_handle = None
        self.font_file = None  # (bytes, chunk size, chunks to send or None)
        self.upload_dir = None
        self.recv_hex_max = None
        self.keepalive = 0
        self.session_started = False
        self.last_write = time.monotonic()
        # Reading from the client: paused, or at most read_rate bytes a
        # second (0: at once), in slots of READ_SLOT seconds.
        self.paused = False
        self.read_rate = 0
        self.next_read = 0.0
        self.texts = {}  # edit text id -> its last reported text
        # The frames sent once a session start is answered (--tree).
        self.tree = script_frames(args.tree) if args.tree else []
        self.commands = CommandInput(self.command, lambda w, e: emit("ERROR", "command", w[0], e))
        self.running = True
        os.set_blocking(sys.stdin.fileno(), False)
        self.sel.register(sys.stdin.fileno(), selectors.EVENT_READ, self.on_stdin)

    # --- TCP side ---------------------------------------------------------
    def on_accept(self, sock):
        conn, _ = sock.accept()
        if self.conn is not None:
            conn.close()  # one client at a time
            return
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.conn = conn
        self.session_started = False
        self.inbuf = b""
        self.primed = False
        self.held = []
        self.held_challenge = None
        self.sel.register(conn, selectors.EVENT_READ, self.on_data)
        if self.paused:
            self.set_reading(False)
        emit("ACCEPT")

    def drop(self, reset=False, orderly=False):
        if self.conn is None:
            return
        self.set_reading(False)
        if reset:
            self.conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        if orderly:
            # Closing a socket with unread bytes makes the kernel answer with
            # a reset, and the client may still be sending: send our FIN and
            # read on, unheard, until the client closes its side too.
            try:
                self.conn.shutdown(socket.SHUT_WR)
                self.sel.register(self.conn, selectors.EVENT_READ, self.on_lingering)
            except OSError:
                self.conn.close()
        else:
            self.conn.close()
        self.conn = None
        emit("EOF")

    def on_lingering(self, sock):
        try:
            if sock.recv(1 << 20):
                return
        except OSError:
            pass
        self.sel.unregister(sock)
        sock.close()

    def write(self, data):
        if self.conn is None:
            emit("ERROR", "no client")
            return
        try:
            self.conn.sendall(data)
            self.last_write = time.monotonic()
        except OSError as e:
            emit("ERROR", "send", e.errno)

    def link_state(self):
        """The kernel's TCP state of the client's connection (the first byte
        of struct tcp_info)."""
        if self.conn is None:
            return "NONE"
        state = self.conn.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 8)[0]
        return TCP_STATES.get(state, str(state))

    def set_reading(self, reading):
        """Whether the selector hands the client's socket to on_data."""
        if self.conn is None:
            return
        registered = self.sel.get_map().get(self.conn) is not None
        if reading and not registered:
            self.sel.register(self.conn, selectors.EVENT_READ, self.on_data)
        elif not reading and registered:
            self.sel.unregister(self.conn)

    def on_data(self, sock):
        size = 1 << 20
        if self.read_rate:
            # One slot's share, then the socket rests until the next slot.
            size = max(1, int(self.read_rate * READ_SLOT))
            self.next_read = time.monotonic() + READ_SLOT
            self.set_reading(False)
        try:
            chunk = sock.recv(size)
            end = "eof"
        except OSError as e:
            chunk = b""
            end = "reset" if e.errno == errno.ECONNRESET else "error-%d" % e.errno
        if not chunk:
            emit("END", end, len(self.inbuf))
            self.drop()
            return
        self.inbuf += chunk
        if not self.primed:
            if len(self.inbuf) < len(PRIMER):
                return
            head, self.inbuf = self.inbuf[:len(PRIMER)], self.inbuf[len(PRIMER):]
            if head != PRIMER:
                emit("PRIMER", "bad", head.hex())
                self.drop()
                return
            self.primed = True
            emit("PRIMER", "ok")
        while len(self.inbuf) >= 8 and self.conn is not None:
            handle, msg_id, length = struct.unpack("<HHI", self.inbuf[:8])
            if length > MAX_FRAME - 8:
                emit("BADFRAME", length)
                self.drop()
                return
            if len(self.inbuf) < 8 + length:
                return
            payload = self.inbuf[8:8 + length]
            self.inbuf = self.inbuf[8 + length:]
            if self.recv_hex_max is not None and length > self.recv_hex_max:
                emit("RECV", handle, msg_id, "+%d" % length)
            else:
                emit("RECV", handle, msg_id, payload.hex())
            self.on_message(handle, msg_id, payload)

    def send_tree(self):
        for data in self.tree:
            if self.answers == "late":
                self.held.append(data)
            else:
                self.write(data)
        if self.tree:
            emit("TREE", len(self.tree))

    def answer(self, handle, msg_id, payload):
        data = frame(handle, msg_id, payload)
        if self.answers == "late":
            self.held.append(data)
        else:
            self.write(data)

    def answer_challenge(self, handle):
        emit("CHALLENGE", handle)
        self.answer(handle, 15, put_string(self.args.challenge, self.args.wide_challenge))

    def on_message(self, handle, msg_id, payload):
        a = self.args
        if msg_id == 14:
            if a.login == "silent":
                self.held_challenge = handle
                return
            self.answer_challenge(handle)
            return
        if msg_id == 27:
            verdict = self.check_login(payload)
            emit("LOGIN", *verdict)
            if a.login == "silent":
                return
            if verdict[0] == "ok" and a.login == "accept":
                self.answer(handle, 28, b"")
            else:
                # A refusal comes back under the same handle with another id.
                self.answer(handle, 29, b"")
            return
        if msg_id == 8120:
            return
        if msg_id == 8398 and handle == 0xD80:
            self.on_font_request(payload)
            return
        viewer_start = a.viewer and msg_id in (20000, 20002, 20011)
        if viewer_start or msg_id in (20000, 20002):
            self.session_started = True
            words, reply = session_start(msg_id, payload, a.viewer, a.session_id)
            emit(*words)
            if reply is not None and self.answers != "silent":
                self.answer(handle, *reply)
                self.send_tree()
            if viewer_start or reply is not None:
                return
        if handle == 0 and msg_id == 20185 and len(payload) >= 12:
            sid, sub = struct.unpack_from("<II", payload)
            if sub == 21:
                try:
                    text, _ = Reader(payload[8:]).string()
                except ValueError as e:
                    emit("ERROR", "edit text report:", str(e).replace(" ", "_"))
                    return
                self.texts[sid] = text
                emit("EDIT", sid, len(text))
                return
        if handle == 0:
            try:
                words = decode_answer(msg_id, payload)
            except ValueError as e:
                words = ["ERROR", "answer", msg_id, str(e).replace(" ", "_")]
            if words:
                emit(*words)
        if msg_id == 11:
            try:
                r = Reader(payload)
                user, _ = r.string()
                access, _ = r.string()
                emit("USER", text_hex(user), text_hex(access))
            except ValueError as e:
                emit("ERROR", "message 11:", e)
            if a.version:
                parts = [int(x) for x in a.version.split(".")]
                body = put_string("controller") + put_int(0)
                body += b"".join(put_int(x) for x in (parts + [0, 0, 0, 0])[:4])
                self.write(frame(0, 8121, body))
            return
        if msg_id in (20209, 20248, 20257):
            self.on_file_message(msg_id, payload)
            return
        if handle in (0, BROADCAST) or self.answers == "silent":
            return
        if self.answers == "wrong":
            self.answer(handle, (msg_id + 2) & 0xFFFF, payload)
        else:
            self.answer(handle, (msg_id + 1) & 0xFFFF, payload)

    def on_file_message(self, msg_id, payload):
        try:
            r = Reader(payload)
            if msg_id == 20209:
                fields = ["SAVEOPEN", r.int()]
            elif msg_id == 20248:
                request = r.int()
                path, wide = r.string()
                size = r.int()
                data = r.data_block(size)
                self.keep_upload(request, 0, data)
                raw = path.encode("utf-8" if wide else "latin-1", "surrogatepass")
                fields = ["UPLOADFILE", request, raw.hex() or "-", size]
            else:
                request, total, position, n = r.int(), r.int(), r.int(), r.int()
                self.keep_upload(request, position, r.take(n))
                fields = ["UPLOADCHUNK", request, total, position, n]
            if r.pos != len(payload):
                raise ValueError("%d bytes after the fields" % (len(payload) - r.pos))
            emit(*fields)
        except ValueError as e:
            emit("ERROR", "message %d:" % msg_id, e)

    def keep_upload(self, request, position, data):
        if self.upload_dir is None:
            return
        name = os.path.join(self.upload_dir, "%d.bin" % request)
        with open(name, "r+b" if os.path.exists(name) else "wb") as f:
            f.seek(position)
            f.write(data)

    def on_font_request(self, payload):
        try:
            name, _ = Reader(payload).string()
        except ValueError as e:
            emit("ERROR", "message 8398:", e)
            return
        emit("FONTREQ", text_hex(name))
        if self.font_file is None:
            return
        data, size, limit = self.font_file
        chunks = [data[i:i + size] for i in range(0, len(data), size)] or [b""]
        for chunk in chunks[:limit]:
            self.write(frame(0xD80, 8301, put_int(len(data)) + put_int(len(chunk)) + chunk))

    def check_login(self, payload):
        a = self.args
        try:
            r = Reader(payload)
            if r.int() != 1596:
                return ("bad", "magic")
            code = r.int()
            if a.client_code is not None and code != a.client_code:
                return ("bad", "client-code", code)
            name, wide = r.string()
            if wide or name != CLIENT_NAME:
                return ("bad", "client-name")
            if r.int() != 16:
                return ("bad", "response-length")
            response = r.data_block(16)
            if r.int() != 22:
                return ("bad", "platform")
            uuid1, w1 = r.string()
            uuid2, w2 = r.string()
            osver, w3 = r.string()
            machine, w4 = r.string()
            if w1 or w2 or w3 or not w4:
                return ("bad", "identity-kinds")
            if a.uuid and uuid1 != a.uuid:
                return ("bad", "uuid")
            if uuid2 != (a.uuid2 or a.uuid or uuid1):
                return ("bad", "uuid")
            if r.pos != len(r.data):
                return ("bad", "trailing-bytes")
            if response != login_response(a.password, a.challenge):
                return ("bad", "response")
            return ("ok", code, osver, text_hex(machine))
        except (ValueError, UnicodeError) as e:
            return ("bad", "format", str(e).replace(" ", "_"))

    # --- UDP discovery ----------------------------------------------------
    def on_udp(self, sock):
        data, addr = sock.recvfrom(4096)
        req = struct.unpack("<I", data[:4])[0] if len(data) >= 4 else -1
        emit("UDPREQ", req, len(data))
        if self.udp_mode == "silent" or len(data) != 8 or data[4:] != b"\0\0\0\0":
            return
        for rec in self.args.record:
            name, cls, model, port = rec.split(":")
            port = int(port) if port else self.listener.getsockname()[1]
            body = (socket.inet_aton("127.0.0.1") + struct.pack("<HBB", port, int(cls), int(model, 0))
                    + name.encode("latin-1")[:28].ljust(28, b"\0"))
            if req == 1:
                out = struct.pack("<I", 2) + body
            elif req == 18503:
                out = (struct.pack("<I", 18504) + body + b"00A0B1C2D3E4"
                       + b"free text".ljust(128, b"\0"))
            else:
                continue
            if self.udp_mode == "junk":
                sock.sendto(out + b"\0", addr)  # one byte too long
                sock.sendto(struct.pack("<I", 99) + out[4:], addr)  # unknown type
            sock.sendto(out, addr)

    # --- commands ---------------------------------------------------------
    def on_stdin(self, fd):
        if not self.commands.feed(fd):
            self.running = False

    def command(self, w):
        op = w[0]
        if op == "send":
            self.write(frame(int(w[1], 0), int(w[2], 0), bytes.fromhex(w[3] if len(w) > 3 else "")))
        elif op == "frames":
            one = frame(int(w[2], 0), int(w[3], 0), bytes.fromhex(w[4] if len(w) > 4 else ""))
            self.write(one * int(w[1]))
        elif op == "raw":
            self.write(bytes.fromhex(w[1]))
        elif op == "header":
            self.write(struct.pack("<HHI", int(w[1], 0), int(w[2], 0), int(w[3], 0)))
        elif op == "fill":
            self.write(bytes(int(w[1], 0)))
        elif op == "answers":
            self.answers = w[1]
        elif op == "login":
            self.args.login = w[1]
            if w[1] != "silent" and self.held_challenge is not None and self.conn is not None:
                handle, self.held_challenge = self.held_challenge, None
                self.answer_challenge(handle)
        elif op == "release":
            held, self.held = self.held, []
            for data in held:
                self.write(data)
        elif op == "close":
            self.drop(reset=True)
        elif op == "shutdown":
            self.drop(orderly=True)
        elif op == "udp":
            self.udp_mode = w[1]
        elif op == "sync":
            emit("SYNC", w[1])
        elif op == "keepalive":
            self.keepalive = float(w[1])
        elif op == "pause":
            self.paused = True
            self.set_reading(False)
        elif op == "resume":
            self.paused = False
            self.read_rate = 0
            self.set_reading(True)
        elif op == "readrate":
            self.paused = False
            self.read_rate = int(w[1], 0)
            self.set_reading(True)
        elif op == "linkstate":
            emit("LINKSTATE", self.link_state())
        elif op == "lasttext":
            sid = int(w[1], 0)
            emit("TEXTOF", sid, self.texts.get(sid, "").encode("utf-8", "surrogatepass").hex())
        elif op == "quit":
            self.running = False
        elif op == "uploads":
            self.upload_dir = w[1]
        elif op == "recvhex":
            self.recv_hex_max = int(w[1], 0)
        elif op == "fontfile":
            if w[1] == "-":
                self.font_file = None
            else:
                self.font_file = (arg_bytes("@" + w[1]), int(w[2], 0),
                                  int(w[3], 0) if len(w) > 3 else None)
        else:
            msg = graphic_command(w) or main_window_command(w)
            if msg is None:
                msg = file_command(w) or device_command(w)
            font = font_command(w) if msg is None else None
            if msg is not None:
                self.write(frame(0, *msg))
            elif font is not None:
                self.write(frame(*font))
            else:
                emit("ERROR", "unknown", op)

    def run(self):
        emit("LISTEN", self.listener.getsockname()[1])
        if self.udp:
            emit("UDP", self.udp.getsockname()[1])
        while self.running:
            timeout = None
            if self.keepalive and self.conn is not None and self.session_started:
                timeout = max(0.0, self.last_write + self.keepalive - time.monotonic())
            resting = (self.read_rate and not self.paused and self.conn is not None and
                       self.sel.get_map().get(self.conn) is None)
            if resting:
                left = max(0.0, self.next_read - time.monotonic())
                timeout = left if timeout is None else min(timeout, left)
            for key, _ in self.sel.select(timeout):
                key.data(key.fileobj)
                if not self.running:
                    break
            if resting and self.conn is not None and time.monotonic() >= self.next_read:
                self.set_reading(True)
            if (self.keepalive and self.conn is not None and self.session_started and
                    time.monotonic() - self.last_write >= self.keepalive):
                self.write(frame(0, 20146, put_int(1)))
        self.drop()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--password", default="")
    p.add_argument("--challenge", default="0123456789ABCDEF")
    p.add_argument("--wide-challenge", action="store_true")
    p.add_argument("--client-code", type=int)
    p.add_argument("--uuid", default="", help="first identity string of message 27")
    p.add_argument("--uuid2", default="", help="the third one (default: as the first)")
    p.add_argument("--login", choices=["accept", "reject", "silent"], default="accept")
    p.add_argument("--version", default="", help="a.b.c[.d] sent in 8121 after message 11")
    p.add_argument("--udp", action="store_true", help="also answer discovery requests")
    p.add_argument("--rcvbuf", type=int, default=0,
                   help="receive buffer of the client's connection in bytes (0: the system's)")
    p.add_argument("--session-id", type=lambda v: int(v, 0),
                   help="answer the session start with 20001 {this id}")
    p.add_argument("--viewer", action="store_true",
                   help="read session starts in the viewer's form (VSESSION lines)")
    p.add_argument("--tree", help="a file of surfwire.py expressions whose frames follow the "
                   "answer to a session start (tests/peers/session_tree.txt)")
    p.add_argument("--record", action="append", default=[],
                   help="discovery record name:class:model:port (empty port: own)")
    args = p.parse_args()
    # The cipher's first use sets up OpenSSL behind it, tens of milliseconds
    # on a busy machine: done before LISTEN, so that a login is answered as
    # soon as a controller would, and start-up timings measure the client.
    login_response("", "")
    Controller(args).run()


if __name__ == "__main__":
    main()
