#!/usr/bin/python3
"""GStreamer's RTSP server (through python3-gi) as a real camera on loopback.

  gst_rtsp.py [--auth none|basic|digest] [--user U] [--password P]

Mounts, each a live test source:
  /h264   H.264 (x264enc tune=zerolatency), payload type 96
  /h264s1 H.264 of one slice a picture (x264enc threads=1), payload type 96
  /h264s4 H.264 of four slices a picture (x264's slices=4, as cameras
          with sliced threads send), payload type 96
  /h264m  H.264 at 15 fps of a picture that scrolls, so that every part of
          every picture differs from the one before, payload type 96
  /h264m-<i>-<n>  the same, each picture sent at i / n of the interval
          (0 < n <= 9, i < n) on the monotonic clock, so that streams of
          different mounts arrive at phases spread as asked
  /mjpeg  Motion JPEG (I420 before jpegenc), payload type 26
  /pcmu   G.711 mu-law 8 kHz, payload type 0
  /pcma   G.711 A-law 8 kHz, payload type 8
  /l16    linear PCM 44.1 kHz mono, payload type 11
  /l16k   linear PCM 16 kHz mono, payload type 96
  /opus   Opus 48 kHz, payload type 97

Prints "PORT <n>" once the server listens on 127.0.0.1, and for every
request the server handles "REQ <method> <session id>" ("-" without a
Session header). End of standard input ends it.
"""
import argparse
import os
import sys
import threading

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

AUDIO = "audiotestsrc is-live=true wave=sine freq=440 ! audioconvert ! audioresample"
MOUNTS = {
    "/h264": "videotestsrc is-live=true ! video/x-raw,width=320,height=240,framerate=25/1"
             " ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=25"
             " ! rtph264pay name=pay0 pt=96 config-interval=1",
    "/h264s1": "videotestsrc is-live=true ! video/x-raw,width=320,height=240,framerate=25/1"
               " ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=25 threads=1"
               " ! rtph264pay name=pay0 pt=96 config-interval=1",
    "/h264s4": "videotestsrc is-live=true ! video/x-raw,width=320,height=240,framerate=25/1"
               " ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=25 threads=1"
               " option-string=slices=4 ! rtph264pay name=pay0 pt=96 config-interval=1",
    "/h264m": "videotestsrc is-live=true horizontal-speed=4"
              " ! video/x-raw,width=320,height=240,framerate=15/1"
              " ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=30"
              " ! rtph264pay name=pay0 pt=96 config-interval=1",
    **{"/h264m-%d-%d" % (i, n): "videotestsrc is-live=true horizontal-speed=4"
       " ! video/x-raw,width=320,height=240,framerate=15/1"
       " ! x264enc name=enc tune=zerolatency speed-preset=ultrafast key-int-max=30"
       " ! rtph264pay name=pay0 pt=96 config-interval=1"
       for n in range(1, 10) for i in range(n)},
    "/mjpeg": "videotestsrc is-live=true ! video/x-raw,width=320,height=240,framerate=10/1"
              " ! videoconvert ! video/x-raw,format=I420 ! jpegenc ! rtpjpegpay name=pay0 pt=26",
    "/pcmu": AUDIO + " ! audio/x-raw,rate=8000,channels=1 ! mulawenc ! rtppcmupay name=pay0 pt=0",
    "/pcma": AUDIO + " ! audio/x-raw,rate=8000,channels=1 ! alawenc ! rtppcmapay name=pay0 pt=8",
    "/l16": AUDIO + " ! audio/x-raw,format=S16BE,rate=44100,channels=1"
            " ! rtpL16pay name=pay0 pt=11",
    "/l16k": AUDIO + " ! audio/x-raw,format=S16BE,rate=16000,channels=1"
             " ! rtpL16pay name=pay0 pt=96",
    "/opus": AUDIO + " ! audio/x-raw,rate=48000 ! opusenc ! rtpopuspay name=pay0 pt=97",
}


def send_at_phase(media, index, count):
    """Shifts the running time of the media's pictures after the encoder so
    that its sink sends them at a place in the grid of intervals (15 fps) on
    the clock that is index / count of an interval later than a stream of
    index 0 (the sink's own latency is the same for every stream)."""
    interval = Gst.SECOND // 15
    target = interval * index // count
    src = media.get_element().get_by_name("enc").get_static_pad("src")
    base = []

    def probe(pad, info):
        buf = info.get_buffer()
        element = pad.get_parent_element()
        start = element.get_base_time()
        if buf.pts == Gst.CLOCK_TIME_NONE or base == [start]:
            return Gst.PadProbeReturn.OK
        # The live source's time stamps are running time; the base time
        # changes when the media goes from its preroll to playing.
        base[:] = [start]
        src.set_offset((target - start - buf.pts) % interval)
        return Gst.PadProbeReturn.OK

    src.get_parent_element().get_static_pad("sink").add_probe(Gst.PadProbeType.BUFFER, probe)


REQUESTS = ["options", "describe", "setup", "play", "teardown"]


def log_requests(client):
    def logger(method):
        def on_request(_client, ctx):
            ok, value = ctx.request.get_header(GstRtsp.RTSPHeaderField.SESSION, 0)
            session = value.split(";")[0] if ok == GstRtsp.RTSPResult.OK and value else "-"
            print("REQ %s %s" % (method.upper(), session), flush=True)
        return on_request
    for method in REQUESTS:
        client.connect(method + "-request", logger(method))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--auth", default="none", choices=["none", "basic", "digest"])
    ap.add_argument("--user", default="admin")
    ap.add_argument("--password", default="secret")
    a = ap.parse_args()

    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service("0")
    mounts = server.get_mount_points()
    for path, launch in MOUNTS.items():
        f = GstRtspServer.RTSPMediaFactory()
        f.set_launch("( " + launch + " )")
        f.set_shared(False)
        if path.startswith("/h264m-"):
            index, count = (int(x) for x in path.split("-")[1:])
            f.connect("media-configure",
                      lambda _f, media, i=index, n=count: send_at_phase(media, i, n))
        if a.auth != "none":
            f.add_role_from_structure(Gst.Structure.new_from_string(
                "user, media.factory.access=(boolean)true, media.factory.construct=(boolean)true"))
        mounts.add_factory(path, f)
    if a.auth != "none":
        auth = GstRtspServer.RTSPAuth()
        token = GstRtspServer.RTSPToken()
        token.set_string("media.factory.role", "user")
        if a.auth == "basic":
            auth.add_basic(GstRtspServer.RTSPAuth.make_basic(a.user, a.password), token)
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.BASIC)
        else:
            auth.add_digest(a.user, a.password, token)
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
        server.set_auth(auth)
    server.connect("client-connected", lambda _server, client: log_requests(client))
    loop = GLib.MainLoop()
    server.attach(None)
    print("PORT %d" % server.get_bound_port(), flush=True)

    def watch_stdin():
        while os.read(sys.stdin.fileno(), 4096):
            pass
        GLib.idle_add(loop.quit)

    threading.Thread(target=watch_stdin, daemon=True).start()
    loop.run()


if __name__ == "__main__":
    main()
