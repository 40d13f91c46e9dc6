#!/usr/bin/python3
"""Records real peers' answers as seeds for the fuzz targets; capture_seeds.py [TARGET ...] with
the targets response, tunnel, smtp and lzexpand (default: all).

response: starts nginx and tinyproxy on 127.0.0.1 with their own configuration in a temporary
folder, sends the requests SITELARK sends (HTTP/1.0 GET and PUT, with and without credentials,
direct and through the proxy) and writes each raw answer to fuzz/corpus/response/, after one byte
that picks the piece sizes (0: whole pieces of 255 bytes).
tunnel: tinyproxy's answers to the tunnel request, to a port that listens and to one that does
not, to fuzz/corpus/tunnel/ after the piece-size byte.
smtp: aiosmtpd's replies to the commands SITELARK sends, one turn a command joined by NUL bytes,
for a message accepted and for a recipient refused, to fuzz/corpus/smtp/ after the piece-size
byte.
lzexpand: texts compressed by Debian's mscompress (an independent SZDD writer), one cut short,
one plain and one of another mode, to fuzz/corpus/lzexpand/ after a byte whose low bit is 0 (the
file as it stands); and one text after a byte of 1 (wrapped by the target itself)."""
import base64
import os
import socket
import subprocess
import sys
import tempfile
import time

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def write_seeds(target, name, data, seeds=(0, 7)):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    for seed in seeds:
        with open(os.path.join(folder, f"{name}-{seed}"), "wb") as f:
            f.write(bytes([seed]) + data)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port):
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return
        except OSError:
            time.sleep(0.05)
    sys.exit(f"nothing listens on {port}")


def ask(port, request):
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall(request)
        answer = b""
        while True:
            try:
                piece = s.recv(65536)
            except ConnectionResetError:
                break
            if not piece:
                break
            answer += piece
        return answer


def web_peers():
    """nginx and tinyproxy on free ports; returns the ports (web, proxy, one that is closed) and
    the processes."""
    root = tempfile.mkdtemp(prefix="sitelark-seeds-")
    for d in ("conf", "logs", "html/site", "html/upload"):
        os.makedirs(os.path.join(root, d), exist_ok=True)
    with open(os.path.join(root, "html/site/index.htm"), "w") as f:
        f.write("<html><head><title>Home</title></head>\n<body><p>Hello</p></body></html>\n")
    with open(os.path.join(root, "html/site/empty.htm"), "w"):
        pass
    subprocess.run(["htpasswd", "-bc", os.path.join(root, "conf/htpasswd"), "alice", "s3cret"],
                   check=True, capture_output=True)
    web, proxy, closed = free_port(), free_port(), free_port()
    user = "user root;\n" if os.getuid() == 0 else ""
    with open(os.path.join(root, "conf/nginx.conf"), "w") as f:
        f.write(f"""{user}daemon off; pid logs/nginx.pid; error_log logs/error.log;
events {{ worker_connections 64; }}
http {{
  access_log off;
  client_body_temp_path tmp_body; proxy_temp_path tmp_proxy; fastcgi_temp_path tmp_fcgi;
  uwsgi_temp_path tmp_uwsgi; scgi_temp_path tmp_scgi;
  server {{
    listen 127.0.0.1:{web};
    root html;
    location /upload/ {{
      dav_methods PUT DELETE MKCOL COPY MOVE; create_full_put_path on;
      dav_access user:rw group:r all:r; client_max_body_size 0;
      auth_basic "Upload area"; auth_basic_user_file htpasswd;
    }}
  }}
}}
""")
    with open(os.path.join(root, "tinyproxy.conf"), "w") as f:
        f.write(f"""Port {proxy}
Listen 127.0.0.1
Allow 127.0.0.1
PidFile "{root}/tinyproxy.pid"
LogFile "{root}/tinyproxy.log"
DefaultErrorFile "/usr/share/tinyproxy/default.html"
""")
    peers = [subprocess.Popen(["nginx", "-p", root, "-c", "conf/nginx.conf"]),
             subprocess.Popen(["tinyproxy", "-d", "-c", os.path.join(root, "tinyproxy.conf")],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
    wait_port(web)
    wait_port(proxy)
    return (web, proxy, closed), peers


def capture_responses(web, proxy, closed):
    agent = b"User-Agent: SITElark/1.0\r\n"
    auth = b"Authorization: Basic " + base64.b64encode(b"alice:s3cret") + b"\r\n"
    body = b"<html><body>Uploaded</body></html>\n"
    put = lambda path, creds: (b"PUT " + path + b" HTTP/1.0\r\n" + creds + agent +
                               b"Content-length: " + str(len(body)).encode() +
                               b"\r\n\r\n" + body)
    direct = f"http://127.0.0.1:{web}".encode()
    cases = {
        "nginx-200": (web, b"GET /site/index.htm HTTP/1.0\r\n" + agent + b"\r\n"),
        "nginx-200-empty": (web, b"GET /site/empty.htm HTTP/1.0\r\n" + agent + b"\r\n"),
        "nginx-404": (web, b"GET /site/missing.htm HTTP/1.0\r\n" + agent + b"\r\n"),
        "nginx-301": (web, b"GET /site HTTP/1.0\r\n" + agent + b"\r\n"),
        "nginx-401": (web, put(b"/upload/a.htm", b"")),
        "nginx-201": (web, put(b"/upload/a.htm", auth)),
        "nginx-204": (web, put(b"/upload/a.htm", auth)),
        "nginx-400": (web, b"GET nonsense\r\n\r\n"),
        "tinyproxy-200": (proxy, b"GET " + direct + b"/site/index.htm HTTP/1.0\r\n" +
                          agent + b"\r\n"),
        "tinyproxy-404": (proxy, b"GET " + direct + b"/site/missing.htm HTTP/1.0\r\n" +
                          agent + b"\r\n"),
        "tinyproxy-401": (proxy, b"GET " + direct + b"/upload/a.htm HTTP/1.0\r\n" +
                          agent + b"\r\n"),
        "tinyproxy-500": (proxy, f"GET http://127.0.0.1:{closed}/x.htm HTTP/1.0\r\n".encode()
                          + agent + b"\r\n"),
    }
    for name, (port, request) in cases.items():
        answer = ask(port, request)
        write_seeds("response", name, answer)
        print(name, answer.split(b"\r\n", 1)[0].decode(errors="replace"))


def capture_tunnel(web, proxy, closed):
    agent = b"User-Agent: SITElark/1.0\r\n\r\n"
    for name, port in (("tinyproxy-200", web), ("tinyproxy-refused", closed)):
        target = f"127.0.0.1:{port}".encode()
        with socket.create_connection(("127.0.0.1", proxy), timeout=5) as s:
            s.sendall(b"CONNECT " + target + b" HTTP/1.0\r\nHost: " + target + b"\r\n" + agent)
            answer = b""
            while b"\r\n\r\n" not in answer:
                piece = s.recv(65536)
                if not piece:
                    break
                answer += piece
        write_seeds("tunnel", name, answer)
        print(name, answer.split(b"\r\n", 1)[0].decode(errors="replace"))


def reply(conversation):
    """One SMTP reply, all its lines."""
    answer = b""
    while True:
        lines = answer.split(b"\r\n")
        if len(lines) > 1 and len(lines[-2]) >= 4 and lines[-2][3:4] == b" ":
            return answer
        piece = conversation.recv(65536)
        if not piece:
            return answer
        answer += piece


def capture_smtp():
    port = free_port()
    server = subprocess.Popen(["/usr/bin/python3", "-m", "aiosmtpd", "-n", "-l",
                               f"127.0.0.1:{port}"], stdout=subprocess.DEVNULL)
    try:
        wait_port(port)
        message = (b"From: reporter@example.org\r\nTo: developers@example.org\r\n"
                   b"Subject: A report\r\n\r\nIt broke.\r\n.\r\n")
        cases = {
            "aiosmtpd-accepted": [b"EHLO seeds.example", b"MAIL FROM:<reporter@example.org>",
                                  b"RCPT TO:<developers@example.org>",
                                  b"RCPT TO:<copy@example.org>", b"DATA", message, b"QUIT"],
            "aiosmtpd-recipient-refused": [b"EHLO seeds.example",
                                           b"MAIL FROM:<reporter@example.org>",
                                           b"RCPT TO:<bad address@>", b"QUIT"],
        }
        for name, commands in cases.items():
            with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
                turns = [reply(s)]
                for command in commands:
                    s.sendall(command if command.endswith(b"\r\n") else command + b"\r\n")
                    turns.append(reply(s))
            write_seeds("smtp", name, b"\0".join(turns))
            print(name, b" | ".join(t.split(b"\r\n", 1)[0] for t in turns).decode())
    finally:
        server.terminate()
        server.wait()


def capture_lz():
    page = (b"<html><head><title>Home</title></head>\n<body><p>Hello, hello, hello again: "
            b"the same words, the same words.</p></body></html>\n")
    texts = {"page": page, "repeats": b"abcabcabcabcabcabc" * 40 + b"tail\n",
             "spaces": b" " * 300 + b"after the spaces\n"}
    with tempfile.TemporaryDirectory() as folder:
        for name, text in texts.items():
            source = os.path.join(folder, name)
            with open(source, "wb") as f:
                f.write(text)
            subprocess.run(["mscompress", source], check=True, capture_output=True)
            with open(source + "_", "rb") as f:
                compressed = f.read()
            write_seeds("lzexpand", "mscompress-" + name, compressed, seeds=(0,))
            if name == "page":
                write_seeds("lzexpand", "mscompress-cut", compressed[:len(compressed) // 2],
                            seeds=(0,))
                write_seeds("lzexpand", "mode-b", compressed[:8] + b"B" + compressed[9:],
                            seeds=(0,))
    write_seeds("lzexpand", "plain", page, seeds=(0,))
    write_seeds("lzexpand", "wrapped", page, seeds=(1,))
    print("lzexpand", ", ".join(sorted(os.listdir(os.path.join(CORPUS, "lzexpand")))))


def main():
    targets = sys.argv[1:] or ["response", "tunnel", "smtp", "lzexpand"]
    if "response" in targets or "tunnel" in targets:
        ports, peers = web_peers()
        try:
            if "response" in targets:
                capture_responses(*ports)
            if "tunnel" in targets:
                capture_tunnel(*ports)
        finally:
            for p in peers:
                p.terminate()
                p.wait()
    if "smtp" in targets:
        capture_smtp()
    if "lzexpand" in targets:
        capture_lz()


if __name__ == "__main__":
    main()
