#!/usr/bin/python3
"""An independent agent for interop tests: Debian's aiortc behind the agent double's local interface
(README.md: POST /screen and /file-link, DELETE /links/<id>, GET /ice-servers, POST /script/send,
GET /script/received, POST /script/kill). It answers the console's offer with its screens and a tone,
and speaks the agent's side of layout, ping, pointer shape and the files hello with its own code.

    /usr/bin/python3 aiortc-agent.py [--port N] [--screens 640x360,...]
prints http://127.0.0.1:N on its first line."""
import argparse
import asyncio
import base64
import fractions
import json
import math
import os
import sys
import uuid
import zlib

import aioice.ice
import numpy
from aiortc import RTCConfiguration, RTCPeerConnection, RTCSessionDescription
from aiortc.mediastreams import AudioStreamTrack, VideoStreamTrack
from aiortc.rtcsctptransport import RTCSctpCapabilities, RTCSctpTransport
from av import AudioFrame, VideoFrame

MAX_MESSAGE_SIZE = 262144
# Host candidates on every host address, as a remote computer offers them, and on 127.0.0.1, which aioice
# leaves out (a console kept on loopback pairs there); and the message size the console announces.
_host_addresses = aioice.ice.get_host_addresses
aioice.ice.get_host_addresses = lambda use_ipv4, use_ipv6: ["127.0.0.1"] + [
    a for a in _host_addresses(use_ipv4, use_ipv6) if a != "127.0.0.1"]
RTCSctpTransport.getCapabilities = classmethod(lambda cls: RTCSctpCapabilities(maxMessageSize=MAX_MESSAGE_SIZE))


def envelope(kind, **members):
    return json.dumps({"v": 1, "t": kind, **members}, separators=(",", ":"))


class Desktop(VideoStreamTrack):
    """A moving gradient of the screen's size."""

    def __init__(self, width, height):
        super().__init__()
        self.width, self.height, self.n = width, height, 0

    async def recv(self):
        pts, time_base = await self.next_timestamp()
        self.n += 1
        x = numpy.arange(self.width, dtype=numpy.uint16)
        row = ((x + self.n * 4) % 256).astype(numpy.uint8)
        image = numpy.repeat(numpy.stack([row, row[::-1], numpy.full_like(row, 128)], axis=1)[None], self.height, 0)
        frame = VideoFrame.from_ndarray(image, format="rgb24")
        frame.pts, frame.time_base = pts, time_base
        return frame


class Tone(AudioStreamTrack):
    def __init__(self):
        super().__init__()
        self.samples = 0

    async def recv(self):
        if not hasattr(self, "_start"):
            self._start = asyncio.get_event_loop().time()
        wait = self._start + self.samples / 48000 - asyncio.get_event_loop().time()
        if wait > 0:
            await asyncio.sleep(wait)
        t = (numpy.arange(960) + self.samples) / 48000
        pcm = (numpy.sin(2 * math.pi * 440 * t) * 3000).astype(numpy.int16)
        frame = AudioFrame.from_ndarray(pcm.reshape(1, -1), format="s16", layout="mono")
        frame.sample_rate, frame.pts = 48000, self.samples
        frame.time_base = fractions.Fraction(1, 48000)
        self.samples += 960
        return frame


class Link:
    def __init__(self, agent, kind):
        self.agent, self.kind, self.id = agent, kind, str(uuid.uuid4())
        self.pc = RTCPeerConnection(RTCConfiguration(iceServers=[]))
        self.channels, self.received = {}, []
        self.pc.on("datachannel", self.adopt)

    def adopt(self, channel):
        self.channels[channel.label] = channel
        channel.on("message", lambda m: self.on_message(channel, m))
        if channel.label == "screen-feedback":
            x, screens = 0, []
            for i, (w, h) in enumerate(self.agent.screens):
                screens.append({"i": i, "x": x, "y": 0, "w": w, "h": h, "p": 1 if i == 0 else 0})
                x += w
            self.send(channel.label, envelope("layout", screens=screens))
        elif channel.label == "pointer-shape":
            self.send_shape()

    def send(self, label, text_or_bytes):
        channel = self.channels.get(label)
        if channel is None or channel.readyState != "open":
            return False
        channel.send(text_or_bytes.encode() if isinstance(text_or_bytes, str) else text_or_bytes)
        return True

    def send_shape(self):
        bgra = bytes([255, 255, 255, 255]) * 256
        self.send("pointer-shape", envelope("shape", w=16, h=16, hx=0, hy=0,
                                            px=base64.b64encode(zlib.compress(bgra)).decode()))

    def on_message(self, channel, message):
        data = message.encode() if isinstance(message, str) else message
        self.received.append({"channel": channel.label, "binary": not isinstance(message, str), "size": len(data),
                              "base64": base64.b64encode(data).decode()})
        if channel.label == "files":
            if data[:1] == b"\x01":
                control = json.loads(data[1:])
                if control.get("t") == "hello":
                    self.send("files", b"\x01" + envelope("hello", id=control["id"], caps=6).encode())
            return
        try:
            m = json.loads(data)
        except ValueError:
            return
        if channel.label == "screen-feedback" and m.get("t") == "ping":
            self.send("screen-feedback", envelope("pong", id=m.get("id"), s=[{"i": i, "r": 0} for i in range(len(self.agent.screens))]))
        elif channel.label == "pointer-shape" and m.get("t") == "refresh":
            self.send_shape()

    async def answer(self, offer):
        await self.pc.setRemoteDescription(RTCSessionDescription(sdp=offer, type="offer"))
        if self.kind == "screen":
            for w, h in self.agent.screens:
                self.pc.addTrack(Desktop(w, h))
            self.pc.addTrack(Tone())
        await self.pc.setLocalDescription(await self.pc.createAnswer())
        return self.pc.localDescription.sdp


class Agent:
    def __init__(self, screens):
        self.screens, self.links = screens, {}

    async def handle(self, method, path, body):
        if method == "POST" and path in ("/screen", "/file-link"):
            link = Link(self, "screen" if path == "/screen" else "file-link")
            sdp = await link.answer(body.get("sdp", ""))
            self.links[link.id] = link
            return 200, {"id": link.id, "sdp": sdp}
        if method == "DELETE" and path.startswith("/links/"):
            link = self.links.pop(path[len("/links/"):], None)
            if link is None:
                return 404, {"code": "not_found"}
            await link.pc.close()
            return 200, {}
        if method == "GET" and path == "/ice-servers":
            return 200, {"urls": []}
        if method == "POST" and path == "/script/send":
            link = self.links.get(body.get("link"))
            data = base64.b64decode(body["base64"]) if "base64" in body else body.get("text", "")
            ok = link is not None and link.send(body.get("channel"), data)
            return (200, {}) if ok else (404, {"code": "not_found"})
        if method == "GET" and path == "/script/received":
            return 200, {"sessions": [{"id": l.id, "kind": l.kind, "state": l.pc.connectionState,
                                       "messages": l.received} for l in self.links.values()]}
        if method == "POST" and path == "/script/kill":
            asyncio.get_event_loop().call_later(0.05, os._exit, 9)
            return 200, {}
        return 404, {"code": "not_found"}

    async def serve(self, reader, writer):
        try:
            head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), 30)
            lines = head.decode("latin-1").split("\r\n")
            method, path, _ = lines[0].split(" ", 2)
            length = 0
            for line in lines[1:]:
                if line.lower().startswith("content-length:"):
                    length = int(line.split(":", 1)[1])
            raw = await asyncio.wait_for(reader.readexactly(length), 30) if length else b""
            body = json.loads(raw) if raw else {}
            try:
                status, answer = await self.handle(method, path, body)
            except Exception as e:  # a broken offer, for example
                status, answer = 400, {"code": "offer_refused", "detail": str(e)}
            data = json.dumps(answer, separators=(",", ":")).encode()
            writer.write(b"HTTP/1.1 %d X\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
                         b"Connection: close\r\n\r\n" % (status, len(data)) + data)
            await writer.drain()
        except (asyncio.IncompleteReadError, asyncio.TimeoutError, ValueError):
            pass
        finally:
            writer.close()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--screens", default="640x360")
    args = parser.parse_args()
    screens = [tuple(int(v) for v in s.split("x")) for s in args.screens.split(",")]
    agent = Agent(screens)
    server = await asyncio.start_server(agent.serve, "127.0.0.1", args.port)
    print("http://127.0.0.1:%d" % server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
