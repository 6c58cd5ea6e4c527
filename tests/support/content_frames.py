"""The framing both editor protocols use on standard input and output: a
Content-Length header, a blank line, then a JSON body. Shared by the tests'
clients of the language server and the debug adapter."""
import json


def write_frame(stream, body):
    """Writes one body (bytes) with its header and flushes."""
    stream.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
    stream.flush()


def read_frame(stream):
    """The next message as JSON, or None when the stream has ended."""
    length = None
    while True:
        line = stream.readline()
        if not line:
            return None
        line = line.strip()
        if not line:
            break
        name, _, value = line.partition(b":")
        if name.lower() == b"content-length":
            length = int(value)
    return json.loads(stream.read(length))
