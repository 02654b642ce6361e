#!/usr/bin/env python3
"""A network camera on loopback for tests and benchmarks, fed by videotestsrc.

    camera_server.py rtsp h264|h265|mjpeg [--port N] [--width W] [--height H] [--fps F]
    camera_server.py http mjpeg [--port N] [--width W] [--height H] [--fps F]

rtsp: GStreamer's RTSP server at rtsp://127.0.0.1:PORT/cam.
http: MJPEG over HTTP (multipart/x-mixed-replace) at http://127.0.0.1:PORT/cam.
Port 0 (the default) takes a free one. Once it listens it prints
"ready PORT" on its standard output. It ends on SIGTERM or SIGINT, or when
its standard input closes, so it never outlives the test that started it.
"""
import argparse
import os
import signal
import sys
import threading

import gi

gi.require_version("Gst", "1.0")
from gi.repository import GLib, Gst  # noqa: E402

ENCODERS = {
    "h264": "x264enc tune=zerolatency speed-preset=ultrafast key-int-max={fps} ! rtph264pay name=pay0 pt=96 config-interval=-1",
    "h265": "x265enc tune=zerolatency speed-preset=ultrafast key-int-max={fps} ! rtph265pay name=pay0 pt=96 config-interval=-1",
    "mjpeg": "jpegenc quality=80 ! rtpjpegpay name=pay0 pt=26",
}


def raw(args):
    return ("videotestsrc is-live=true pattern=ball ! video/x-raw,format=I420,width={w},height={h},framerate={f}/1"
            .format(w=args.width, h=args.height, f=args.fps))


def serve_rtsp(args, loop):
    gi.require_version("GstRtspServer", "1.0")
    from gi.repository import GstRtspServer

    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(str(args.port))
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch("( {} ! {} )".format(raw(args), ENCODERS[args.codec].format(fps=args.fps)))
    factory.set_shared(True)  # every client sees the same stream
    server.get_mount_points().add_factory("/cam", factory)
    if server.attach(None) == 0:
        sys.exit("camera_server: cannot listen on port {}".format(args.port))
    return server.get_bound_port()


class Frames:
    """The newest JPEG of the encoding pipeline, for every HTTP client."""

    def __init__(self, args):
        self.cond = threading.Condition()
        self.jpeg = None
        self.count = 0
        self.pipeline = Gst.parse_launch("{} ! jpegenc quality=80 ! appsink name=sink max-buffers=1 drop=true "
                                         "emit-signals=true sync=false".format(raw(args)))
        self.pipeline.get_by_name("sink").connect("new-sample", self.on_sample)
        self.pipeline.set_state(Gst.State.PLAYING)

    def on_sample(self, sink):
        sample = sink.emit("pull-sample")
        buf = sample.get_buffer()
        data = buf.extract_dup(0, buf.get_size())
        with self.cond:
            self.jpeg = data
            self.count += 1
            self.cond.notify_all()
        return Gst.FlowReturn.OK

    def next_after(self, seen, timeout=5.0):
        with self.cond:
            self.cond.wait_for(lambda: self.count != seen, timeout)
            return self.count, self.jpeg


def serve_http(args, loop):
    from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

    frames = Frames(args)
    boundary = "frame"

    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *unused):
            pass

        def do_GET(self):
            if self.path != "/cam":
                self.send_error(404)
                return
            self.send_response(200)
            self.send_header("Content-Type", "multipart/x-mixed-replace; boundary=" + boundary)
            self.send_header("Cache-Control", "no-cache")
            self.end_headers()
            seen = 0
            try:
                while not stopping.is_set():
                    seen, jpeg = frames.next_after(seen)
                    if jpeg is None:
                        continue
                    self.wfile.write("--{}\r\nContent-Type: image/jpeg\r\nContent-Length: {}\r\n\r\n"
                                     .format(boundary, len(jpeg)).encode("ascii"))
                    self.wfile.write(jpeg)
                    self.wfile.write(b"\r\n")
                    self.wfile.flush()
            except (BrokenPipeError, ConnectionResetError):
                pass

    class Server(ThreadingHTTPServer):
        daemon_threads = True
        allow_reuse_address = True

    httpd = Server(("127.0.0.1", args.port), Handler)
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    return httpd.server_address[1]


stopping = threading.Event()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("protocol", choices=["rtsp", "http"])
    parser.add_argument("codec", choices=sorted(ENCODERS))
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--width", type=int, default=1280)
    parser.add_argument("--height", type=int, default=720)
    parser.add_argument("--fps", type=int, default=25)
    args = parser.parse_args()
    if args.protocol == "http" and args.codec != "mjpeg":
        parser.error("http serves mjpeg only")
    Gst.init(None)
    loop = GLib.MainLoop()

    def stop(*unused):
        stopping.set()
        loop.quit()
        return GLib.SOURCE_REMOVE

    for s in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_HIGH, s, stop)
    # The test's end, however it ends, closes our standard input.
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP | GLib.IOCondition.ERR,
                      lambda *unused: (os.read(sys.stdin.fileno(), 4096) or stop()) and True)
    port = serve_rtsp(args, loop) if args.protocol == "rtsp" else serve_http(args, loop)
    print("ready {}".format(port), flush=True)
    loop.run()


if __name__ == "__main__":
    main()
